#pragma once
// The host's key-value store: texts under keys, kept in one file between runs.
#include <cstdint>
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
    // Read from a damaged file (from_damaged_text): some of what it held may be lost.
    bool damaged() const { return damaged_; }

    // One "key=value" line per entry; backslash, line feed and carriage return are escaped so
    // that values of several lines (ImGui's settings) stay on one line.
    std::string to_text() const;
    // Reads what to_text() writes. A text with a line that is no "key=value" (the key a name of
    // letters, digits, '.', '_' and '-') or whose last line has no line feed is no store: every
    // entry of it is refused, so that foreign bytes never come back as keys of their own.
    static engine::Result<Store> from_text(std::string_view text);
    // What still reads of a text that from_text() refuses, for a store file a crash or a disk
    // fault damaged: every line that is a whole entry, and a last line cut short (its value as
    // far as it goes, for its reader to judge). Lines that are no entry are dropped.
    static Store from_damaged_text(std::string_view text);

  private:
    std::map<std::string, std::string, std::less<>> entries_;
    bool damaged_ = false;
};

// "$XDG_DATA_HOME/<app_id>", or "~/.local/share/<app_id>" when XDG_DATA_HOME is unset or empty;
// nothing when neither gives a folder.
std::optional<std::filesystem::path> store_folder(std::string_view app_id);

// A store file larger than this is not read: no store of ours comes near it.
inline constexpr std::uintmax_t kMaxStoreBytes = 16u << 20;

// A missing file is an empty store. Fails for a file that cannot be read, is no store, or is
// larger than kMaxStoreBytes.
engine::Result<Store> read_store(const std::filesystem::path &file);

struct OpenedStore {
    Store store;
    // Set when the file was not wholly used: why, and where it went.
    std::optional<std::string> warning;
};
// The store of a run: read_store(). A file that is there but no whole store is copied to
// "<file>.rejected" first, so that the next write cannot lose it, and what still reads of it
// is used (from_damaged_text). A file that cannot be read at all, or is too large, is renamed
// to "<file>.rejected" and the run starts with an empty store.
OpenedStore open_store(const std::filesystem::path &file);
// Written to a temporary file beside the target and renamed over it, so a crash mid-write
// never leaves half a store behind.
engine::Status write_store(const std::filesystem::path &file, const Store &store);

} // namespace host
