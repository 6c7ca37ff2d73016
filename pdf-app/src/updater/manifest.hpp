// The update manifest that the update server publishes, and the events the update workers send
// to the window's thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/error.hpp"
#include "platform/job.hpp"

namespace updater {

// One release description. The field order is also the order of the manifest's array form.
struct Manifest {
    std::string version;
    std::string url;
    std::string sha256;
    std::optional<std::string> sig;
    std::optional<std::string> notes;
    bool mandatory = false;
    std::optional<std::string> published;

    bool operator==(const Manifest &) const = default;
};

struct UpdateEvent {
    struct Checking {
        bool operator==(const Checking &) const = default;
    };
    // The server's version, which ranks at or below the running one.
    struct UpToDate {
        std::string version;
        bool operator==(const UpToDate &) const = default;
    };
    struct Available {
        Manifest manifest;
        bool operator==(const Available &) const = default;
    };
    // The part of the package received so far, 0 to 1.
    struct Downloading {
        float fraction = 0;
        bool operator==(const Downloading &) const = default;
    };
    struct Verified {
        bool operator==(const Verified &) const = default;
    };
    struct InstallerStarted {
        bool operator==(const InstallerStarted &) const = default;
    };
    // The outermost message of the job's error.
    using Failed = platform::JobFailed;

    using Kind = std::variant<Checking, UpToDate, Available, Downloading, Verified,
                              InstallerStarted, Failed>;
    Kind kind;

    UpdateEvent() = default;
    template <class K>
    requires std::is_constructible_v<Kind, K &&> UpdateEvent(K &&k) : kind(std::forward<K>(k)) {}

    template <class K> bool is() const { return std::holds_alternative<K>(kind); }
    template <class K> const K *get() const { return std::get_if<K>(&kind); }
    bool operator==(const UpdateEvent &) const = default;

    // A check ends with its answer, an install with the installer started; either with Failed.
    bool ends_job() const {
        return is<UpToDate>() || is<Available>() || is<InstallerStarted>() || is<Failed>();
    }
};

// A manifest body longer than this is refused unread.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// Reads the whole response body as one manifest: an object with the seven field names as keys
// (others are skipped, a field given twice is an error) or an array of the fields in order.
// The reader's wording is for the log; the check puts its own text on top.
engine::Result<Manifest> parse_manifest_json(std::string_view body);

} // namespace updater
