#pragma once
// Everything lumora remembers between runs: one record, stored whole under the key "prefs".
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "canvas/tool_settings.hpp"
#include "panels/side_panels.hpp"
#include "print/settings.hpp"

namespace host {
class Store;
}

namespace app {

// The two records the app reads and writes in nearly every flow, under their own names here.
using canvas::ToolSettings;
using print::PrintSettings;

struct Prefs {
    bool dark = false;
    bool show_left = true;
    bool show_right = true;
    panels::LeftTab left_tab = panels::LeftTab::Pages;
    // Newest first, at most 10, no two equal (kept so by the writers, not by the record).
    std::vector<std::filesystem::path> recent;
    ToolSettings settings;
    // Seconds since 1970-01-01 UTC; 0: never.
    std::int64_t last_update_check = 0;
    PrintSettings print;

    bool operator==(const Prefs &) const = default;

    // Removes every recent entry equal to `path` (component by component); the others keep
    // their order.
    void drop_missing_recent(const std::filesystem::path &path);

    // Reads the record stored under "prefs" field by field: a field that cannot be read takes
    // its default (debug line). Nothing when absent or when the text is no record at all.
    static std::optional<Prefs> load(const host::Store &store);
    // The start-up read: load(), and when a stored text is there but not wholly readable, a
    // warning line names the fields that took their defaults and the text is kept under
    // "prefs.rejected" before the first save replaces it, so the user's settings can still be
    // looked at or mended by hand.
    static std::optional<Prefs> load_at_start(host::Store &store);
    // Writes the record under `key`.
    static void store(host::Store &store, const std::string &key, const Prefs &prefs);
};

} // namespace app
