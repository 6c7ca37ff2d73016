// What the canvas paints over the page images: search hits, the text selection, annotation
// outlines and tooltips, the object overlay, and the preview of the drag in progress.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "canvas/document_view.hpp"
#include "canvas/state.hpp"
#include "canvas/tool_settings.hpp"
#include "canvas/tools.hpp"
#include "engine/types.hpp"
#include "host/theme.hpp"

struct ImDrawList;
namespace host {
struct Palette;
} // namespace host

namespace canvas {

// A PDF rectangle of a page `page_height` high mapped onto the page's screen rectangle.
RectF pdf_to_screen(const engine::Rect &r, const RectF &page_screen, float page_height, float zoom);
Vec2 pdf_to_screen(Vec2 p, const RectF &page_screen, float page_height, float zoom);

// The colour with its alpha times `factor`, rounded (straight alpha: the same colour, fainter).
host::Rgba faded(host::Rgba c, float factor);

// The tooltip of an annotation under the pointer: "kind: contents" (or the kind alone), then
// the hint that a click opens its options.
std::string annotation_tooltip_text(const engine::AnnotationInfo &a);

// With `LUMORA_AUTOTEST_VERBOSE` set, the object overlay's begin and end lines of a page on
// `out` (standard error in the program); nothing otherwise.
void trace_objects_overlay_begin(std::FILE *out, std::size_t page, bool cached);
void trace_objects_overlay_end(std::FILE *out, std::size_t page);

struct PagePaint {
    ImDrawList *dl = nullptr;
    const DocumentView &tab;
    const CanvasState &state;
    const host::Palette &palette;
    Tool tool = Tool::Select;
    std::size_t page = 0;
    RectF screen; // the page on screen
    float page_height = 0;
    float zoom = 1.0f;
    std::optional<Vec2> pointer; // while the canvas is hovered
};

// Search hits, then the selection, then (with the select tool) the outlines of the annotations
// under the pointer; their tooltips are added to `tooltips` to be drawn over every page.
struct Tooltip {
    Vec2 at;
    std::string text;
};
void paint_page_marks(const PagePaint &p, std::vector<Tooltip> &tooltips);
void paint_tooltips(ImDrawList *dl, const std::vector<Tooltip> &tooltips,
                    const host::Palette &palette);
// The objects tool's hover outline and the selected object with its handles.
void paint_objects_overlay(const PagePaint &p);

// The drag preview of the current tool, over all pages.
void paint_drag_preview(ImDrawList *dl, const CanvasState &state, const DocumentView &tab,
                        Tool tool, const ToolSettings &settings, const host::Palette &palette,
                        const RectF &page_screen, float page_height, float zoom);

} // namespace canvas
