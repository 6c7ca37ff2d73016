#pragma once
// Everything lumora remembers between runs: one record, stored whole under the key "prefs".
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {
class Store;
}

namespace app {

// Straight (not premultiplied) RGBA.
using Color = std::array<std::uint8_t, 4>;

enum class LeftTab : std::uint8_t { Pages, Bookmarks, Search };
enum class PageChoice : std::uint8_t { All, Current, Range };
enum class Orientation : std::uint8_t { Auto, Portrait, Landscape };
enum class Duplex : std::uint8_t { Default, Simplex, LongEdge, ShortEdge };
enum class Scaling : std::uint8_t { Fit, Actual, ShrinkOnly, Custom };

struct ToolSettings {
    Color color{230, 57, 70, 255};
    Color highlight{255, 235, 59, 255};
    float stroke_width = 2.0f;
    float font_size = 12.0f;
    bool bold = false;
    bool fill = false;
    Color fill_color{255, 235, 59, 90};
    std::string stamp_text = "GEPRÜFT";
    float stamp_size = 20.0f;
    Color stamp_color{230, 57, 70, 255};
    std::string note_text;

    bool operator==(const ToolSettings &) const = default;
};

struct PrintSettings {
    std::string printer;
    std::uint32_t copies = 1;
    bool collate = true;
    bool grayscale = false;
    PageChoice pages = PageChoice::All;
    std::string range;
    Scaling scaling = Scaling::Fit;
    std::uint32_t custom_scale = 100;
    std::uint8_t per_sheet = 1;
    Orientation orientation = Orientation::Auto;
    Duplex duplex = Duplex::Default;
    bool reverse = false;
    // The printer driver's settings block; lives only in the print dialog and the print job.
    std::optional<std::vector<std::uint8_t>> devmode;

    bool operator==(const PrintSettings &) const = default;
};

struct Prefs {
    bool dark = false;
    bool show_left = true;
    bool show_right = true;
    LeftTab left_tab = LeftTab::Pages;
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
