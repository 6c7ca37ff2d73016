/*
 * Runs one frame of the canvas: it claims the remaining window area, splits the pointer events
 * between scroll bar and canvas, updates the view, draws the pages with their overlays and then
 * runs the tools on the recognised gestures. CanvasUi carries the thumb's place and drag from one
 * frame to the next, because a press is tested against the thumb drawn last. The order in
 * show_canvas matters: view and hover are updated before the pages that show them, and tooltips,
 * drag preview and scroll bar follow the pages so that they lie on top.
 */
#include "canvas/canvas_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui.h>

#include "canvas/canvas_paint.hpp"
#include "canvas/cursor_choice.hpp"
#include "canvas/document_view.hpp"
#include "canvas/hit_tests.hpp"
#include "canvas/host_input.hpp"
#include "canvas/render_cache.hpp"
#include "canvas/selection_menu.hpp"
#include "canvas/tab_pages.hpp"
#include "canvas/tool_actions.hpp"
#include "canvas/tool_settings.hpp"
#include "canvas/view.hpp"
#include "host/fonts.hpp"
#include "host/theme.hpp"

namespace canvas {

namespace {

ImVec2 iv(float x, float y) {
    return ImVec2(x, y);
}

bool inside(const RectF &r, Vec2 p) {
    return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}

// The canvas's place in the window: one invisible button over the remaining area, which takes
// every mouse button, under the background.
struct CanvasArea {
    ImVec2 min;
    ImVec2 size;
    RectF rect;
    bool hovered = false;
    // True while a button pressed on the canvas is held, even when the pointer has left it.
    bool active = false;
    ImDrawList *dl = nullptr;
};

CanvasArea place_canvas(const host::Palette &pal) {
    CanvasArea area;
    area.min = ImGui::GetCursorScreenPos();
    area.size = ImGui::GetContentRegionAvail();
    // ImGui asserts on an invisible button of zero size, and a very small window can leave no
    // room.
    area.size.x = std::max(area.size.x, 1.0f);
    area.size.y = std::max(area.size.y, 1.0f);
    ImGui::InvisibleButton("canvas", area.size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // Both queries refer to the last submitted item, so they must directly follow the button.
    area.hovered = ImGui::IsItemHovered();
    area.active = ImGui::IsItemActive();
    area.dl = ImGui::GetWindowDrawList();
    area.rect = {area.min.x, area.min.y, area.min.x + area.size.x, area.min.y + area.size.y};
    area.dl->AddRectFilled(area.min, iv(area.rect.x1, area.rect.y1), pal.background.u32());
    return area;
}

// The scroll bar thumb takes the presses that land on it, and the movement until release; the
// rest goes to the canvas. Gives how far the thumb was dragged this frame.
float take_thumb_events(CanvasUi &ui, const std::vector<PointerEvent> &pointer, bool hovered,
                        std::vector<PointerEvent> &canvas_events) {
    float thumb_dy = 0.0f;
    for (const auto &ev : pointer) {
        bool primary = ev.button == Button::Primary;
        // The thumb is the one stored by the last draw_scroll_bar; without one, no press can start
        // a drag. The starting press is kept from the canvas.
        if (ev.kind == PointerKind::Press && primary && hovered && ui.thumb &&
            inside(*ui.thumb, ev.pos)) {
            ui.thumb_dragged = true;
            ui.thumb_pointer = ev.pos;
            continue;
        }
        // Once begun, the drag goes on wherever the pointer is, until the primary button is
        // released; events of other buttons fall through to the canvas.
        if (ui.thumb_dragged && (ev.kind == PointerKind::Move || primary)) {
            // Steps are summed from the last known position, which survives between frames: moves
            // from y 100 to 110 and then 125 give 25.
            thumb_dy += ev.pos.y - ui.thumb_pointer.y;
            ui.thumb_pointer = ev.pos;
            if (ev.kind == PointerKind::Release)
                ui.thumb_dragged = false;
            // Moves also go on to the canvas, while the primary release is held back, so the
            // gestures get no release for a press they never saw.
            if (ev.kind != PointerKind::Move)
                continue;
        }
        canvas_events.push_back(ev);
    }
    return thumb_dy;
}

ViewFrameInput view_input(const CanvasArgs &a, const CanvasArea &area, const FrameEvents &fe,
                          const GestureFrame &gf) {
    const ImGuiIO &io = ImGui::GetIO();
    ViewFrameInput in;
    in.canvas_min = {area.min.x, area.min.y};
    in.canvas_size = {area.size.x, area.size.y};
    in.hovered = area.hovered;
    in.dragged = gf.dragged;
    in.wheel = fe.wheel;
    // The modifiers that came with the wheel events win over the present key state, which may have
    // changed since.
    in.mods = fe.wheel_mods.value_or(Modifiers{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper});
    // The hover position stays empty off the canvas, although the gestures may still report a
    // pointer during a drag.
    if (area.hovered && gf.pointer)
        in.hover = gf.pointer;
    in.keys = fe.keys;
    in.keyboard_free = !io.WantTextInput;
    in.primary_down = gf.primary_held;
    in.middle_down = gf.middle_held;
    in.drag_delta = gf.drag_delta;
    in.tool = a.tool;
    in.now = a.now;
    return in;
}

// The page's paper (its render or the placeholder text) and frame.
void draw_paper(CanvasArgs &a, ImDrawList *dl, const VisiblePage &visible) {
    const auto &pal = a.palette;
    const std::size_t page = visible.page;
    const PagePlan &plan = visible.plan;
    const RectF &r = a.state.page_rects[page];
    const ImVec2 p0 = iv(r.x0, r.y0);
    const ImVec2 p1 = iv(r.x1, r.y1);
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    // The shadow must come before the paper. It shows 2 points at each side and 5 below, and
    // starts 1 point under the top edge.
    dl->AddRectFilled(iv(r.x0 - 2, r.y0 + 1), iv(r.x1 + 2, r.y1 + 5), pal.shadow.u32(), 4.0f);
    dl->AddRectFilled(p0, p1, white);

    if (plan.texture) {
        // The plan holds an index into the page's cached renders, so it must come from this
        // frame's prepare_pages; after a change to the cache it could name another render or none.
        dl->AddImage(a.tab.renders.cache[page][*plan.texture].texture.id(), p0, p1);
    } else {
        const bool fail = plan.placeholder == Placeholder::Failed;
        // One page still waiting is enough to set the flag for the frame; a failed page does not
        // count. show_canvas clears it at the start.
        a.state.rendering_shown = a.state.rendering_shown || !fail;
        const std::string text =
            fail ? failed_placeholder_text(page) : rendering_placeholder_text(page);
        ImFont *font = host::font(13.0f);
        const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str());
        // Centred on the page: with x0 100, x1 700 and text 200 wide, the text starts at 300.
        const ImVec2 at((r.x0 + r.x1 - size.x) / 2, (r.y0 + r.y1 - size.y) / 2);
        dl->AddText(font, 13.0f, at, fail ? pal.danger.u32() : pal.text_muted.u32(), text.c_str(),
                    text.c_str() + text.size());
    }
    // Without this request a page in an idle window might not be looked at again until the next
    // input.
    if (plan.repaint_soon)
        a.frame.request_repaint_after(
            std::chrono::duration_cast<std::chrono::milliseconds>(kPlaceholderRepaint));
    if (a.tab.selected_pages.contains(page))
        dl->AddRect(p0, p1, pal.accent.u32(), 0.0f, 0, 2.0f);
    else
        dl->AddRect(p0, p1, pal.border.u32(), 0.0f, 0, 1.0f);
}

// What lies on the page: marks, selection, annotation outlines and, with the object tool, the
// objects; the annotations and objects are asked for as the page comes into view.
void draw_page_overlays(CanvasArgs &a, ImDrawList *dl, std::size_t page, const PageSizes &sizes,
                        float zoom, std::optional<Vec2> pointer, std::vector<Tooltip> &tooltips) {
    auto &tab = a.tab;
    const PagePaint paint{dl,
                          tab,
                          a.state,
                          a.palette,
                          a.tool,
                          page,
                          a.state.page_rects[page],
                          engine::page_size_or_a4(sizes, page).second,
                          zoom,
                          pointer};
    // Without an engine nothing is requested, but whatever the tab already holds is still painted.
    if (a.tool == Tool::Select && a.engine)
        tab.request_annotations(*a.engine, page);
    paint_page_marks(paint, tooltips);
    if (a.tool == Tool::Objects) {
        // Whether the objects are cached is noted before the request below, which could change the
        // answer.
        trace_objects_overlay_begin(stderr, page, tab.objects.contains(page));
        if (a.engine)
            tab.request_page_objects(*a.engine, page);
        paint_objects_overlay(paint);
        trace_objects_overlay_end(stderr, page);
    }
}

// The selection's menu opens on a secondary click on the canvas (the last item drawn).
void show_selection_menu(CanvasArgs &a) {
    auto &tab = a.tab;
    if (!tab.selection)
        return;
    const auto boxes = tab.selection_boxes();
    // The popup attaches to the last submitted item, so no other ImGui item may be placed between
    // the canvas button and this call; shapes added to a draw list do not count.
    if (!boxes.empty() && ImGui::BeginPopupContextItem("selection-menu")) {
        bool used = false;
        selection_context_menu(tab.selected_text().value_or(""), a.palette, a.actions,
                               tab.selection->page, boxes, used);
        ImGui::EndPopup();
        // Cleared only after the menu has run, since its arguments come from the selection. A menu
        // that reports no use leaves the selection alone.
        if (used)
            tab.selection.reset();
    }
}

void set_pointer_cursor(const CanvasArgs &a, bool panning) {
    bool over_page = a.state.hover_page.has_value();
    bool over_object = false;
    if (a.tool == Tool::Objects && over_page) {
        // A page whose objects are not in the map yet counts as having none under the pointer.
        if (auto o = a.tab.objects.find(*a.state.hover_page); o != a.tab.objects.end())
            over_object = smallest_object_at(a.state.hover_point, o->second) != nullptr;
    }
    ImGui::SetMouseCursor(
        host::imgui_cursor_id(canvas_cursor(a.tool, over_page, over_object, panning)));
}

// Draws the scroll bar's thumb when the content is taller than the canvas, and scrolls by what
// it was dragged.
void draw_scroll_bar(CanvasArgs &a, ImDrawList *dl, const ViewFrameInput &in, const ViewFrame &vf,
                     const GestureFrame &gf, float thumb_dy) {
    TabView &view = a.tab.view;
    auto bar =
        vertical_scroll_bar(in.canvas_min, in.canvas_size, vf.layout.content.y, view.scroll.y);
    a.ui.thumb.reset();
    if (bar) {
        a.ui.thumb = bar->thumb;
        bool thumb_hover = in.hovered && gf.pointer && inside(bar->thumb, *gf.pointer);
        // The highlight stays during a drag even when the pointer slips off the narrow thumb.
        const host::Rgba fill = scroll_thumb_colour(a.palette, thumb_hover || a.ui.thumb_dragged);
        dl->AddRectFilled(iv(bar->thumb.x0, bar->thumb.y0), iv(bar->thumb.x1, bar->thumb.y1),
                          fill.u32(), 3.0f);
        // The thumb has been placed from the old scroll position, so the movement shows in the
        // next frame.
        if (thumb_dy != 0.0f)
            view.scroll.y = drag_scroll_bar(*bar, view.scroll.y, thumb_dy);
    } else {
        // With no bar left the drag ends here; otherwise it would resume if the content became
        // taller again before the release.
        a.ui.thumb_dragged = false;
    }
}

} // namespace

void show_canvas(CanvasArgs &a) {
    a.state.rendering_shown = false;
    auto &tab = a.tab;
    // Placed before the page count is checked, so an empty document still gets its background.
    const CanvasArea area = place_canvas(a.palette);
    ImDrawList *dl = area.dl;
    const std::size_t page_count = tab.summary.page_count;
    if (page_count == 0)
        return;
    const PageSizes sizes = tab.summary.page_sizes;

    FrameEvents fe = read_frame_events(a.events);
    std::vector<PointerEvent> canvas_events;
    const float thumb_dy = take_thumb_events(a.ui, fe.pointer, area.hovered, canvas_events);
    // A held button keeps the gestures going when the pointer leaves the canvas in mid-drag.
    GestureFrame gf = recognise_gestures(a.ui.gestures, canvas_events, area.rect,
                                         area.hovered || area.active, a.now);

    TabView &view = tab.view;
    const ViewFrameInput in = view_input(a, area, fe, gf);
    ViewFrame vf = update_view(view, a.state, sizes, page_count, in);

    const RepaintRequest repaints = zoom_repaints(view, a.now);
    if (repaints.before_pages)
        a.frame.request_repaint_after(*repaints.before_pages);

    // Render bucket, keep set and cache pruning before any page is drawn.
    const ImGuiIO &io = ImGui::GetIO();
    // A scale of zero, as before the display size is known, falls back to one pixel per point.
    const float ppp = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    const std::uint32_t bucket = render_bucket(view.zoom, ppp);
    const bool settling = zoom_settling(view, a.now);
    const auto pages = prepare_pages(tab, a.engine, vf.visible, bucket, settling, ppp, a.now);

    GestureContext gctx{a.tool,     area.hovered,    in.hover, vf.origin,
                        vf.visible, vf.layout.pages, sizes,    view.zoom};
    // Must precede the drawing loop, because the object overlay reads the hover position from the
    // state.
    update_hover(a.state, gctx);

    std::vector<Tooltip> tooltips;
    for (const auto &visible : pages) {
        draw_paper(a, dl, visible);
        draw_page_overlays(a, dl, visible.page, sizes, view.zoom,
                           area.hovered ? gf.pointer : std::nullopt, tooltips);
    }
    paint_tooltips(dl, tooltips, a.palette);

    ToolContext tools{tab, a.engine, a.state, a.settings, a.now, a.actions};
    // The tools run after the pages are painted, so a change they make to the page marks shows in
    // the next frame, while the drag preview below already follows this frame's drag.
    GestureResult gr =
        run_gestures(a.state, gf, gctx, [&](const HookCall &call) { run_tool_hook(tools, call); });
    if (gr.right_click_page)
        view.current_page = *gr.right_click_page;
    show_selection_menu(a);
    run_canvas_keys(tools, a.tool, fe.keys, !io.WantTextInput);
    // The page number is checked because it indexes the page rectangles, whose count may no longer
    // match the drag.
    if (a.state.drag && a.state.drag->page < a.state.page_rects.size()) {
        const std::size_t page = a.state.drag->page;
        paint_drag_preview(dl, a.state, tab, a.tool, a.settings, a.palette,
                           a.state.page_rects[page], engine::page_size_or_a4(sizes, page).second,
                           view.zoom);
    }
    // During a drag the canvas keeps its cursor outside its area too; otherwise the cursor is left
    // to whatever lies under the pointer.
    if (area.hovered || gf.dragged)
        set_pointer_cursor(a, vf.panning);
    draw_scroll_bar(a, dl, in, vf, gf, thumb_dy);

    if (repaints.end_of_frame)
        a.frame.request_repaint_after(*repaints.end_of_frame);
}

} // namespace canvas
