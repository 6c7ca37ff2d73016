// Which pointer cursor the canvas shows.
#pragma once

#include "canvas/tools.hpp"
#include "host/cursors.hpp"

namespace canvas {

using host::CursorKind;

// The cursor over the canvas: panning shows the grabbing hand whatever the tool.
CursorKind canvas_cursor(Tool tool, bool over_page, bool over_object, bool panning);

} // namespace canvas
