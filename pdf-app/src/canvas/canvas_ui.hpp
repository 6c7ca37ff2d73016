// The canvas in the frame: reads the tab's view and caches, paints the pages and feeds the
// frame's input to the view, render and gesture rules.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "app/canvas_action.hpp"
#include "canvas/gestures.hpp"
#include "canvas/state.hpp"
#include "canvas/tools.hpp"
#include "host/events.hpp"

namespace engine {
class EngineHandle;
}
namespace app {
struct DocumentTab;
struct Palette;
struct ToolSettings;
} // namespace app

namespace canvas {

// Input state of the canvas that lives across frames beside `CanvasState`.
struct CanvasUi {
    GestureTracker gestures;
    std::optional<RectF> thumb; // the scroll bar thumb of the last frame
    bool thumb_dragged = false;
    Vec2 thumb_pointer;
};

struct CanvasArgs {
    app::DocumentTab &tab;
    const engine::EngineHandle *engine; // null when the engine did not start
    CanvasState &state;
    CanvasUi &ui;
    Tool tool;
    const app::Palette &palette;
    std::span<const host::Event> events;
    Instant now;
    host::Frame &frame; // repaint requests
    // The frame's list; the tools append what they ask the frame to do.
    app::CanvasActions &actions;
    const app::ToolSettings &settings;
};

// Draws the canvas over the remaining area of the current window and runs the tools.
void show_canvas(CanvasArgs &args);

} // namespace canvas
