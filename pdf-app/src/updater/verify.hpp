// The package's tests: SHA-256 digest against the manifest, Ed25519 signature over that
// digest against the publisher's key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace updater {

using Digest = std::array<std::uint8_t, 32>;

// Digits 0-9 and a-f in either case, an even number of them; nothing else.
engine::Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);
std::string lower_hex(std::span<const std::uint8_t> bytes);

// Fails only when the library that computes it cannot be loaded.
engine::Result<Digest> sha256(std::span<const std::uint8_t> bytes);

// The manifest's digest text, white space around it ignored, equals the computed lower-case
// digits when letters are compared without regard to case.
bool digest_matches(std::string_view manifest_sha256, std::string_view computed_hex);

// Tests `signature_hex` as the Ed25519 signature of the 32 digest bytes under the public key
// `key_hex` (64 hexadecimal digits; empty or starting with # means none is built in).
engine::Status verify_signature(const Digest &digest, std::string_view signature_hex,
                                std::string_view key_hex);

} // namespace updater
