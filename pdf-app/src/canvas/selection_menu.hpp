// The right-click menu of a text selection on the canvas: copy, highlight in four colours,
// redact. Each entry appends one canvas action; the frame carries it out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas/canvas_action.hpp"
#include "engine/types.hpp"

namespace host {
struct Palette;
}

namespace canvas {

// "{n} Zeichen ausgewählt", counting Unicode scalar values (line breaks included).
std::string selection_count_label(std::string_view text);

// The smallest rectangle holding every box.
engine::Rect bounding_rect(std::span<const engine::Rect> boxes);

// The entries below the label and the separator, in menu order.
enum class SelectionMenuItem { Copy, Yellow, Green, Blue, Pink, Redact };
std::string_view selection_menu_label(SelectionMenuItem item);

CanvasAction selection_menu_choice(SelectionMenuItem item, std::string_view text,
                                   std::uint64_t page, std::span<const engine::Rect> boxes);

// The menu's content, inside the canvas's context-menu popup; `used` is set when any entry was
// chosen, and the canvas then ends the selection.
void selection_context_menu(std::string_view text, const host::Palette &palette,
                            CanvasActions &actions, std::uint64_t page,
                            std::span<const engine::Rect> boxes, bool &used);

} // namespace canvas
