// Which pointer cursor the canvas shows.
#pragma once

#include "canvas/tools.hpp"
#include "host/cursors.hpp"

namespace canvas {

// The cursor over the canvas: panning shows the grabbing hand whatever the tool.
host::CursorKind canvas_cursor(Tool tool, bool over_page, bool over_object, bool panning);

} // namespace canvas
