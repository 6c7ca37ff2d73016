/*
 * Draws over the page images through an ImGui draw list, turning PDF coordinates (origin bottom
 * left, y upwards) into screen points (origin top left, y downwards) with pdf_to_screen. The
 * painters read the tab and the canvas state without changing them. Tooltips take two passes:
 * paint_page_marks collects them page by page, and paint_tooltips must run after the last page or
 * a later page would cover them. ImGui paints in call order, so within each function the later
 * shape lies on top.
 */
#include "canvas/canvas_paint.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <imgui.h>

#include "canvas/document_view.hpp"
#include "canvas/hit_tests.hpp"
#include "canvas/tool_actions.hpp"
#include "canvas/tool_settings.hpp"
#include "host/fonts.hpp"
#include "host/theme.hpp"

namespace canvas {

namespace {

ImVec2 iv(Vec2 v) {
    return {v.x, v.y};
}

ImU32 col(host::Rgba c) {
    return c.u32();
}

ImU32 col(const Color &c) {
    return IM_COL32(c[0], c[1], c[2], c[3]);
}

// The edges count as inside, so a pointer on a border shared by two rectangles is in both.
bool holds(const RectF &r, Vec2 p) {
    return r.x0 <= p.x && p.x <= r.x1 && r.y0 <= p.y && p.y <= r.y1;
}

// Used on rectangles already in screen points, so the margin keeps its size at every zoom.
RectF grown(const RectF &r, float by) {
    return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

void fill(ImDrawList *dl, const RectF &r, ImU32 c, float radius) {
    dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, c, radius);
}

void outline(ImDrawList *dl, const RectF &r, ImU32 c, float radius, float thickness) {
    dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, c, radius, 0, thickness);
}

// Being set is enough, even to an empty value; the environment is read again on each call.
bool verbose() {
    return std::getenv("LUMORA_AUTOTEST_VERBOSE") != nullptr;
}

} // namespace

// The y axis flips, so the PDF top edge y1 gives the smaller screen y. With h 800, zoom 2 and the
// page at (10, 20), x 100 to 200 and y 700 to 750 become x 210 to 410 and y 120 to 220.
RectF pdf_to_screen(const engine::Rect &r, const RectF &s, float h, float zoom) {
    return {s.x0 + r.x0 * zoom, s.y0 + (h - r.y1) * zoom, s.x0 + r.x1 * zoom,
            s.y0 + (h - r.y0) * zoom};
}

Vec2 pdf_to_screen(Vec2 p, const RectF &s, float h, float zoom) {
    return {s.x0 + p.x * zoom, s.y0 + (h - p.y) * zoom};
}

host::Rgba faded(host::Rgba c, float factor) {
    // Clamped before the narrowing cast, because a factor above 1 could otherwise wrap round to a
    // faint alpha. Alpha 200 with factor 0.45 gives 90.
    c.a = static_cast<std::uint8_t>(std::clamp(std::lround(c.a * factor), 0L, 255L));
    return c;
}

std::string annotation_tooltip_text(const engine::AnnotationInfo &a) {
    // Contents that are present but empty still give the kind followed by a colon.
    std::string label = a.contents ? fmt::format("{}: {}", a.kind, *a.contents) : a.kind;
    return label + "\nKlicken für Optionen";
}

void trace_objects_overlay_begin(std::FILE *out, std::size_t page, bool cached) {
    if (verbose())
        std::fprintf(out, "canvas: objects overlay page %zu begin (cached=%s)\n", page,
                     cached ? "true" : "false");
}

void trace_objects_overlay_end(std::FILE *out, std::size_t page) {
    if (verbose())
        std::fprintf(out, "canvas: objects overlay page %zu end\n", page);
}

void paint_page_marks(const PagePaint &p, std::vector<Tooltip> &tooltips) {
    const auto &tab = p.tab;
    auto to_screen = [&](const engine::Rect &r) {
        return pdf_to_screen(r, p.screen, p.page_height, p.zoom);
    };
    // Search hits, the current one stronger and outlined.
    for (std::size_t i = 0; i < tab.search.hits.size(); ++i) {
        const auto &hit = tab.search.hits[i];
        if (hit.page != p.page)
            continue;
        // The current hit is an index into the hits of the whole document, so the loop walks the
        // full list and skips other pages instead of counting per page.
        const bool current = tab.search.current && *tab.search.current == i;
        for (const auto &r : hit.rects) {
            const RectF s = grown(to_screen(r), 1.0f);
            fill(p.dl, s, IM_COL32(255, 200, 0, current ? 120 : 70), 2.0f);
            if (current)
                outline(p.dl, s, col(p.palette.warning), 2.0f, 1.5f);
        }
    }
    if (tab.selection && tab.selection->page == p.page)
        for (const auto &r : tab.selection_boxes())
            fill(p.dl, to_screen(r), col(p.palette.selection), 2.0f);

    // The rest is hover feedback; the pointer is empty while the canvas is not hovered.
    if (p.tool != Tool::Select || !p.pointer)
        return;
    auto it = tab.annotations.find(p.page);
    if (it == tab.annotations.end())
        return;
    for (const auto &a : it->second) {
        if (a.is_widget)
            continue;
        const RectF s = to_screen(a.rect);
        if (!holds(s, *p.pointer))
            continue;
        // The loop goes on after a match, so overlapping annotations are each outlined and each
        // add a tooltip at the same pointer position.
        outline(p.dl, grown(s, 2.0f), col(p.palette.accent), 3.0f, 1.0f);
        tooltips.push_back({*p.pointer, annotation_tooltip_text(a)});
    }
}

void paint_tooltips(ImDrawList *dl, const std::vector<Tooltip> &tooltips,
                    const host::Palette &palette) {
    constexpr float kSize = 12.5f;
    ImFont *font = host::font(12.5f);
    for (const auto &t : tooltips) {
        const char *b = t.text.c_str();
        const char *e = b + t.text.size();
        // The wrap width of 320 must equal the one given to AddText below, or the box would not
        // fit the wrapped lines.
        const ImVec2 size = font->CalcTextSizeA(kSize, FLT_MAX, 320.0f, b, e);
        const ImVec2 p0{t.at.x + 14, t.at.y + 16};
        // The extra 16 and 12 are twice the text inset of 8 and 6: text of 100 by 15 gets a box of
        // 116 by 27.
        const ImVec2 p1{p0.x + size.x + 16, p0.y + size.y + 12};
        dl->AddRectFilled(p0, p1, col(palette.card), 6.0f);
        dl->AddRect(p0, p1, col(palette.border), 6.0f, 0, 1.0f);
        dl->AddText(font, kSize, {p0.x + 8, p0.y + 6}, col(palette.text), b, e, 320.0f);
    }
}

void paint_objects_overlay(const PagePaint &p) {
    auto it = p.tab.objects.find(p.page);
    // Without an entry for the page there is nothing to outline yet; the overlay appears once its
    // objects are in the map.
    if (it == p.tab.objects.end())
        return;
    const auto &objects = it->second;
    auto to_screen = [&](const engine::Rect &r) {
        return pdf_to_screen(r, p.screen, p.page_height, p.zoom);
    };
    if (p.state.hover_valid && p.state.hover_page == p.page)
        if (const auto *o = smallest_object_at(p.state.hover_point, objects))
            outline(p.dl, grown(to_screen(o->rect), 1.0f), col(faded(p.palette.accent_hover, 0.7f)),
                    2.0f, 1.0f);
    const auto &sel = p.tab.selected_object;
    if (!sel || sel->page != p.page)
        return;
    const auto *o = find_object_by_path(sel->path, objects);
    // The selected path may not be among the page's current objects; then neither outline nor
    // handles are drawn.
    if (!o)
        return;
    RectF r = to_screen(o->rect);
    // While an object is dragged only this outline moves; the object's own rectangle stays as it
    // is. The drag is in PDF points, so it is scaled and its y negated: from y 100 to 130 at zoom
    // 2 the outline goes up by 60.
    if (const auto &d = p.state.drag; d && d->object && d->page == p.page) {
        const float dx = (d->current.x - d->start.x) * p.zoom;
        const float dy = -(d->current.y - d->start.y) * p.zoom;
        r = {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
    }
    outline(p.dl, grown(r, 1.0f), col(p.palette.accent), 2.0f, 1.5f);
    for (Vec2 c : {Vec2{r.x0, r.y0}, Vec2{r.x1, r.y0}, Vec2{r.x0, r.y1}, Vec2{r.x1, r.y1}}) {
        // Handles are 7 screen points wide at every zoom and cover the outline's corners.
        const RectF h{c.x - 3.5f, c.y - 3.5f, c.x + 3.5f, c.y + 3.5f};
        fill(p.dl, h, IM_COL32(255, 255, 255, 255), 1.0f);
        outline(p.dl, h, col(p.palette.accent), 1.0f, 1.0f);
    }
}

void paint_drag_preview(ImDrawList *dl, const CanvasState &state, const DocumentView &tab,
                        Tool tool, const ToolSettings &settings, const host::Palette &palette,
                        const RectF &page_screen, float h, float zoom) {
    if (!state.drag)
        return;
    const auto &d = *state.drag;
    // The drag can run in any direction, so the corners are sorted: from (300, 200) to (100, 500)
    // gives x 100 to 300 and y 200 to 500.
    const engine::Rect pdf{std::min(d.start.x, d.current.x), std::min(d.start.y, d.current.y),
                           std::max(d.start.x, d.current.x), std::max(d.start.y, d.current.y)};
    const RectF r = pdf_to_screen(pdf, page_screen, h, zoom);
    // Line and arrow need the drag's direction, which the sorted rectangle has lost.
    const Vec2 from = pdf_to_screen(d.start, page_screen, h, zoom);
    const Vec2 to = pdf_to_screen(d.current, page_screen, h, zoom);
    const ImU32 stroke = col(settings.color);
    // The width grows with the zoom but stays at least one point, so a thin line remains visible
    // when zoomed out: 0.5 at zoom 1 is drawn as 1.
    const float w = std::max(settings.stroke_width * zoom, 1.0f);
    switch (tool) {
    case Tool::Highlight:
        // The plain area is shown only when no text is selected; selection boxes are already
        // painted by paint_page_marks.
        if (tab.selection_boxes().empty()) {
            const auto &c = settings.highlight;
            fill(dl, r, col(faded(host::Rgba{c[0], c[1], c[2], c[3]}, 0.45f)), 0.0f);
        }
        return;
    case Tool::Freehand: {
        if (state.stroke.size() < 2)
            return;
        std::vector<ImVec2> pts;
        for (Vec2 p : state.stroke)
            pts.push_back(iv(pdf_to_screen(p, page_screen, h, zoom)));
        dl->AddPolyline(pts.data(), int(pts.size()), stroke, ImDrawFlags_None, w);
        return;
    }
    case Tool::Rect:
        // The fill comes first so that the half of the border lying inside the rectangle stays
        // uncovered.
        if (settings.fill)
            fill(dl, r, col(settings.fill_color), 0.0f);
        outline(dl, r, stroke, 0.0f, w);
        return;
    case Tool::Ellipse: {
        // Centre and bounds are already screen coordinates, so the points are used without another
        // conversion.
        const auto points = ellipse_outline_points(64, {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, r);
        std::vector<ImVec2> pts;
        for (Vec2 p : points)
            pts.push_back(iv(p));
        if (settings.fill)
            dl->AddConvexPolyFilled(pts.data(), int(pts.size()), col(settings.fill_color));
        dl->AddPolyline(pts.data(), int(pts.size()), stroke, ImDrawFlags_Closed, w);
        return;
    }
    case Tool::Line:
        dl->AddLine(iv(from), iv(to), stroke, w);
        return;
    case Tool::Arrow: {
        dl->AddLine(iv(from), iv(to), stroke, w);
        // Both the shaft and the strokes of the head meet at the drag's end point.
        for (Vec2 head : arrow_head_points(from, to, w, zoom))
            dl->AddLine(iv(to), iv(head), stroke, w);
        return;
    }
    case Tool::Redact:
        fill(dl, r, IM_COL32(0, 0, 0, 160), 0.0f);
        outline(dl, r, col(palette.danger), 0.0f, 1.5f);
        return;
    case Tool::Eraser:
        outline(dl, r, col(palette.text_muted), 0.0f, 1.5f);
        return;
    case Tool::Image:
        if (state.chosen_image) {
            const auto &img = *state.chosen_image;
            // Only the dragged width counts; the height follows the image's proportions, so 200
            // wide with a 400 by 300 image gives 150. Image sides of zero are raised to 1 to avoid
            // a division by zero.
            const float fw = std::max(r.width(), 4.0f);
            const float fh = fw * float(std::max<std::uint32_t>(img.height, 1)) /
                             float(std::max<std::uint32_t>(img.width, 1));
            outline(dl, {r.x0, r.y0, r.x0 + fw, r.y0 + fh}, col(palette.accent), 0.0f, 1.5f);
        }
        return;
    // Other tools have no preview here; a dragged object is shown by paint_objects_overlay.
    default:
        return;
    }
}

} // namespace canvas
