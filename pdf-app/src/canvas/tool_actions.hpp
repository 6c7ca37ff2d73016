// What each tool does with the gestures of the canvas: text selection, the object tool, the
// drawing and area tools and the placing tools. Pure per-frame rules: they read the tab's caches
// and the tool settings, ask the engine for missing page data, and append canvas actions; they
// never change the document themselves.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "canvas/document_view.hpp"
#include "canvas/gestures.hpp"
#include "canvas/state.hpp"
#include "canvas/tool_settings.hpp"
#include "engine/types.hpp"

namespace engine {
class EngineHandle;
}

namespace canvas {

struct ToolContext {
    DocumentView tab;
    const engine::EngineHandle *engine; // null: nothing is requested
    CanvasState &state;
    const ToolSettings &settings;
    Instant now;
    CanvasActions &actions;
};

// Runs the current tool's hook for one gesture.
void run_tool_hook(ToolContext &ctx, const HookCall &call);

// The two keyboard commands of the canvas, only while no widget has keyboard focus: with the
// objects tool, Delete or Backspace deletes the selected object; with any tool, Ctrl+C copies the
// selected text.
void run_canvas_keys(ToolContext &ctx, Tool tool, std::span<const KeyEvent> keys,
                     bool keyboard_free);

// The nearest usable character to a PDF point: the nearer line first, then within about the
// same line the horizontally nearer character. Strict: none unless the point is near enough.
std::optional<std::size_t> char_at_point(std::span<const engine::CharBox> chars, float x, float y,
                                         bool strict);

// The paths an edit of object `path` on `page` must name: the cached object's member paths, or
// the path alone when the object is not (or no longer) cached.
std::vector<engine::ObjectPath> paths_to_edit(const DocumentView &tab, std::uint64_t page,
                                              const engine::ObjectPath &path);

// Placing: an image clicked at `at` on a page `page_width` wide (40 % of the page at most, the
// image at 150 dpi otherwise), its top-left corner at the point.
engine::Rect image_rect_at_click(Vec2 at, float page_width, std::uint32_t iw, std::uint32_t ih);
// An image in a dragged frame: the frame's width (at least 8 points) from its top-left corner.
engine::Rect image_rect_in_frame(const RectF &frame, std::uint32_t iw, std::uint32_t ih);
// A drawn signature, 160 points wide with its top edge at the click.
std::vector<std::vector<engine::Point>>
place_signature_strokes(const std::vector<std::vector<Vec2>> &strokes, Vec2 at, float width,
                        float height);

// Previews: the points of the ellipse inscribed in `rect` at angles i / segments × 2π for
// i = 0 ..= segments (the first repeated at the end).
std::vector<Vec2> ellipse_outline_points(int segments, Vec2 centre, const RectF &rect);
// The two head strokes of an arrow, from the tip outward, in screen coordinates.
std::array<Vec2, 2> arrow_head_points(Vec2 start, Vec2 tip, float width, float zoom);

} // namespace canvas
