// The sixteen canvas tools and their display tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "canvas/input.hpp"

namespace canvas {

struct CanvasState;

enum class Tool : std::uint8_t {
    Select = 0,
    Objects = 1,
    Hand = 2,
    Text = 3,
    Highlight = 4,
    Freehand = 5,
    Rect = 6,
    Ellipse = 7,
    Line = 8,
    Arrow = 9,
    Note = 10,
    Image = 11,
    Stamp = 12,
    Signature = 13,
    Redact = 14,
    Eraser = 15,
};

inline constexpr std::size_t kToolCount = 16;

// Every tool in value order: the order of the toolbar, the "Werkzeuge" menu and all tables.
std::span<const Tool> all_tools();

std::string_view tool_name(Tool t);
// The key's letter ("V") for the eight tools that have one, empty for the others.
std::string_view tool_key_letter(Tool t);
// The key of the tool's shortcut; `Key::Other` for the tools without one.
Key tool_key(Tool t);
// The icon glyph in UTF-8 (one private-use code point of the icon font).
std::string_view tool_icon(Tool t);
std::string_view tool_hint(Tool t);

// The tool chosen by this frame's key-down events, or none. Escape selects `Tool::Select` with any
// modifiers; the letters count only without Alt, Ctrl, Shift and Super. When several keys came,
// the last in the order Escape, V, O, H, T, M, P, R, N wins. While a text field has keyboard focus
// (or the text-entry window is open) the keys belong to the text and no tool is chosen.
std::optional<Tool> tool_key_shortcut(std::span<const KeyEvent> keys, bool text_has_focus);

// Switching to these two tools keeps the active tab's text selection; every other tool clears it.
bool tool_change_keeps_selection(Tool t);

// What every tool change does to the canvas, even when the tool stays the same: the drag in
// progress ends without an action and the freehand stroke is discarded.
void reset_for_tool_change(CanvasState &state);

} // namespace canvas
