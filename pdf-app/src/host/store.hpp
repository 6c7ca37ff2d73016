#pragma once
// The host's key-value store: texts under keys, kept in one file between runs.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace host {

class Store {
  public:
    std::optional<std::string> get(std::string_view key) const;
    void set(std::string key, std::string value);
    const std::map<std::string, std::string, std::less<>> &entries() const { return entries_; }

    // One "key=value" line per entry; backslash, line feed and carriage return are escaped so
    // that values of several lines (ImGui's settings) stay on one line.
    std::string to_text() const;
    static Store from_text(std::string_view text);

  private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// "$XDG_DATA_HOME/<app_id>", or "~/.local/share/<app_id>" when XDG_DATA_HOME is unset or empty;
// nothing when neither gives a folder.
std::optional<std::filesystem::path> store_folder(std::string_view app_id);

// A missing file is an empty store.
engine::Result<Store> read_store(const std::filesystem::path &file);
// Written to a temporary file beside the target and renamed over it, so a crash mid-write
// never leaves half a store behind.
engine::Status write_store(const std::filesystem::path &file, const Store &store);

} // namespace host
