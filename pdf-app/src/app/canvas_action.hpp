#pragma once
// What the canvas hands back to the frame, under the application's own names (it lives in
// canvas/canvas_action.hpp).
#include "canvas/canvas_action.hpp"

namespace app {

using canvas::CanvasAction;
using canvas::CanvasActions;
using canvas::push_canvas_action;

} // namespace app
