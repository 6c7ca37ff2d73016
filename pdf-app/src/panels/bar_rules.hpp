// The decisions of the toolbar, tab bar and status bar that need no window: the toolbar's items,
// the page-number field, the shortened path, the button widths and the texts they show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas/tools.hpp"
#include "panels/command_table.hpp"

namespace panels {

// An icon glyph of the icon font as UTF-8.
std::string glyph(char32_t code_point);

// The page-number field's text as a 0-based page: blanks around it are ignored, an optional
// leading "+" is allowed, then decimal digits only; the number must lie in 1..page_count.
std::optional<std::uint64_t> parse_page_field(std::string_view text, std::uint64_t page_count);
// Before the field is drawn: shows the current page again unless the user is typing in it; "0"
// in a document without pages.
void refill_page_field(std::string &text, bool field_has_focus, std::uint64_t current_page,
                       std::uint64_t page_count);
// The field and the page buttons take input only while there is a page to go to.
bool page_turns_enabled(std::uint64_t page_count);

// How many characters of the path fit into `available` points: (w − 24) / 6.5, at least 12;
// no limit when the quotient is too large to count.
std::size_t path_char_limit(float available);
// The text itself when it has at most `limit` characters (Unicode scalar values), otherwise
// "…" and its last limit − 1 characters.
std::string shorten_left(std::string_view text, std::size_t limit);

// One place in the toolbar, left to right. The drawing and the width sum both read the list, so
// a button added to it is drawn and counted alike.
struct ToolbarItem {
    enum class Kind : std::uint8_t {
        Command,   // the command's icon button
        Separator, // a gap, a line and a gap
        Tools,     // every tool's button, with a gap after each group of tools
        Zoom,      // the zoom percentage, which opens the presets
        RightEnd,  // the items after this one end flush with the row's right end
    };
    Kind kind = Kind::Command;
    Command command = Command::Open;
    bool needs_document = false; // grey without a document, whatever the command's rule
};

std::span<const ToolbarItem> toolbar_items();

// The toolbar's spacing between items, the width of a separator and of a gap between groups.
inline constexpr float kToolbarSpacing = 2.0f;
inline constexpr float kToolbarGroupGap = 6.0f;
inline constexpr float kToolbarSeparatorWidth = 2 * kToolbarGroupGap + 1;

// Whether the tool ends a group of tools: a gap follows its button.
bool tool_group_ends(canvas::Tool tool);

// A run of toolbar items: how many icon buttons it holds and the points all the rest takes (the
// spacing between its items, the separators, the gaps and the zoom percentage `percent_width`).
struct ToolbarRun {
    int buttons = 0;
    float fixed = 0;
    float width(float button_width) const { return float(buttons) * button_width + fixed; }
    bool operator==(const ToolbarRun &) const = default;
};
ToolbarRun measure_toolbar(std::span<const ToolbarItem> items, float percent_width);
// The items after the `RightEnd` mark, or none.
std::span<const ToolbarItem> toolbar_right_end(std::span<const ToolbarItem> items);

// The width of each of the toolbar's `buttons` icon buttons when the row is `available` points
// wide and everything else in it takes `fixed`: the full 34 points when they fit, else narrower
// in whole points (not below 26, the glyph and its margin), so that the view group at the right
// end stays in the window down to its smallest width.
float toolbar_button_width(float available, float fixed, int buttons);

// "125 %": the zoom in whole per cent.
std::string percent_text(float zoom);

} // namespace panels
