// Where the update manifest comes from: the environment, then the machine's own setting, then
// the maker's update server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace updater {

struct UrlSources {
    // LUMORA_UPDATE_URL as the environment holds it; absent when unset.
    std::optional<std::string> env;
    // The administrator's file; it counts only when `trusted_owner` owns it and neither its
    // group nor others may write it.
    std::filesystem::path machine_file;
    uid_t trusted_owner = 0;
    std::string built_in;
};

// First match wins: a value that is valid UTF-8 and not blank, returned unchanged (the machine
// file loses one trailing line break).
std::string choose_update_url(const UrlSources &sources);

// The sources of this process and machine, read anew on every call.
UrlSources update_url_sources();

// The manifest's address; never fails.
std::string update_url();

} // namespace updater
