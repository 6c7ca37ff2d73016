// The canvas in the frame: reads the tab's view and caches, paints the pages and feeds the
// frame's input to the view, render and gesture rules.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "canvas/document_view.hpp"
#include "canvas/gestures.hpp"
#include "canvas/state.hpp"
#include "canvas/tool_settings.hpp"
#include "canvas/tools.hpp"
#include "host/events.hpp"

namespace engine {
class EngineHandle;
}
namespace host {
struct Palette;
} // namespace host

namespace canvas {

// Input state of the canvas that lives across frames beside `CanvasState`.
struct CanvasUi {
    GestureTracker gestures;
    std::optional<RectF> thumb; // the scroll bar thumb of the last frame
    bool thumb_dragged = false;
    Vec2 thumb_pointer;
};

struct CanvasArgs {
    DocumentView tab;
    const engine::EngineHandle *engine; // null when the engine did not start
    CanvasState &state;
    CanvasUi &ui;
    Tool tool;
    const host::Palette &palette;
    std::span<const host::Event> events;
    Instant now;
    host::Frame &frame; // repaint requests
    // The frame's list; the tools append what they ask the frame to do.
    CanvasActions &actions;
    const ToolSettings &settings;
};

// Draws the canvas over the remaining area of the current window and runs the tools.
void show_canvas(CanvasArgs &args);

} // namespace canvas
