#include "canvas/cursor_choice.hpp"

namespace canvas {

CursorKind canvas_cursor(Tool tool, bool over_page, bool over_object, bool panning) {
    if (panning)
        return CursorKind::Grabbing;
    switch (tool) {
    case Tool::Select:
        return over_page ? CursorKind::Text : CursorKind::Arrow;
    case Tool::Objects:
        return over_object ? CursorKind::Move : CursorKind::Arrow;
    case Tool::Hand:
        return CursorKind::OpenHand;
    case Tool::Text:
    case Tool::Note:
    case Tool::Stamp:
    case Tool::Signature:
        return CursorKind::PointingHand;
    default:
        return CursorKind::Crosshair;
    }
}

} // namespace canvas
