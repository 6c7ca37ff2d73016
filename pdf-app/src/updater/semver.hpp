// Semantic versions (Semantic Versioning 2.0.0) and their order, with the build metadata as the
// last tie-break so that 0.1.2+1 ranks above 0.1.2.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "updater/manifest.hpp"

namespace updater {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;   // dot-separated pre-release identifiers
    std::vector<std::string> build; // dot-separated build identifiers
};

// The exact text: no blanks, no leading letter, no leading zeros in numbers.
engine::Result<SemVer> parse_semver(std::string_view text);

// Standard precedence, then the build metadata.
std::strong_ordering compare_semver(const SemVer &a, const SemVer &b);

// The version this program is.
std::string_view running_version();

// True when the manifest's version ranks strictly above the running version; a version that
// does not parse is never newer.
bool is_newer(const Manifest &manifest);

} // namespace updater
