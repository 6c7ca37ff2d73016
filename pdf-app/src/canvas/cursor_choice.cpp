/*
 * Picks the cursor from the tool and what is under the pointer. Panning overrides every tool, and
 * tools without a case of their own, such as the shape tools, get the crosshair.
 */
#include "canvas/cursor_choice.hpp"

namespace canvas {

host::CursorKind canvas_cursor(Tool tool, bool over_page, bool over_object, bool panning) {
    if (panning)
        return host::CursorKind::Grabbing;
    switch (tool) {
    case Tool::Select:
        return over_page ? host::CursorKind::Text : host::CursorKind::Arrow;
    case Tool::Objects:
        return over_object ? host::CursorKind::Move : host::CursorKind::Arrow;
    case Tool::Hand:
        return host::CursorKind::OpenHand;
    case Tool::Text:
    case Tool::Note:
    case Tool::Stamp:
    case Tool::Signature:
        return host::CursorKind::PointingHand;
    default:
        return host::CursorKind::Crosshair;
    }
}

} // namespace canvas
