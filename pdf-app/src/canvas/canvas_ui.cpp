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

} // namespace

void show_canvas(CanvasArgs &a) {
    using namespace std::chrono_literals;
    auto &tab = a.tab;
    const auto &pal = a.palette;
    ImGuiIO &io = ImGui::GetIO();

    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    avail.x = std::max(avail.x, 1.0f);
    avail.y = std::max(avail.y, 1.0f);
    ImGui::InvisibleButton("canvas", avail,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const RectF canvas_rect{min.x, min.y, min.x + avail.x, min.y + avail.y};
    dl->AddRectFilled(min, iv(canvas_rect.x1, canvas_rect.y1), pal.background.u32());

    const std::size_t page_count = tab.summary.page_count;
    if (page_count == 0)
        return;
    const PageSizes sizes = tab.summary.page_sizes;

    // The scroll bar thumb takes the presses that land on it, and the movement until release.
    FrameEvents fe = read_frame_events(a.events);
    std::vector<PointerEvent> canvas_events;
    float thumb_dy = 0.0f;
    for (const auto &ev : fe.pointer) {
        bool primary = ev.button == Button::Primary;
        if (ev.kind == PointerKind::Press && primary && hovered && a.ui.thumb &&
            inside(*a.ui.thumb, ev.pos)) {
            a.ui.thumb_dragged = true;
            a.ui.thumb_pointer = ev.pos;
            continue;
        }
        if (a.ui.thumb_dragged && (ev.kind == PointerKind::Move || primary)) {
            thumb_dy += ev.pos.y - a.ui.thumb_pointer.y;
            a.ui.thumb_pointer = ev.pos;
            if (ev.kind == PointerKind::Release)
                a.ui.thumb_dragged = false;
            if (ev.kind != PointerKind::Move)
                continue;
        }
        canvas_events.push_back(ev);
    }
    GestureFrame gf =
        recognise_gestures(a.ui.gestures, canvas_events, canvas_rect, hovered || active, a.now);

    TabView &view = tab.view;
    ViewFrameInput in;
    in.canvas_min = {min.x, min.y};
    in.canvas_size = {avail.x, avail.y};
    in.hovered = hovered;
    in.dragged = gf.dragged;
    in.wheel = fe.wheel;
    in.mods = fe.wheel_mods.value_or(Modifiers{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper});
    if (hovered && gf.pointer)
        in.hover = gf.pointer;
    in.keys = fe.keys;
    in.keyboard_free = !io.WantTextInput;
    in.primary_down = gf.primary_held;
    in.middle_down = gf.middle_held;
    in.drag_delta = gf.drag_delta;
    in.tool = a.tool;
    in.now = a.now;
    ViewFrame vf = update_view(view, a.state, sizes, page_count, in);

    const RepaintRequest repaints = zoom_repaints(view, a.now);
    if (repaints.before_pages)
        a.frame.request_repaint_after(*repaints.before_pages);

    // Render bucket, keep set and cache pruning before any page is drawn.
    const float ppp = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    const std::uint32_t bucket = render_bucket(view.zoom, ppp);
    const bool settling = zoom_settling(view, a.now);
    const auto pages = prepare_pages(tab, a.engine, vf.visible, bucket, settling, ppp, a.now);

    GestureContext gctx{a.tool,     hovered,         in.hover, vf.origin,
                        vf.visible, vf.layout.pages, sizes,    view.zoom};
    update_hover(a.state, gctx);

    const ImU32 white = IM_COL32(255, 255, 255, 255);
    std::vector<Tooltip> tooltips;
    for (const auto &[page, plan] : pages) {
        const RectF &r = a.state.page_rects[page];
        const ImVec2 p0 = iv(r.x0, r.y0);
        const ImVec2 p1 = iv(r.x1, r.y1);
        dl->AddRectFilled(iv(r.x0 - 2, r.y0 + 1), iv(r.x1 + 2, r.y1 + 5), pal.shadow.u32(), 4.0f);
        dl->AddRectFilled(p0, p1, white);

        if (plan.texture) {
            dl->AddImage(tab.renders.cache[page][*plan.texture].texture.id(), p0, p1);
        } else {
            const bool fail = plan.placeholder == Placeholder::Failed;
            const std::string text =
                fail ? failed_placeholder_text(page) : rendering_placeholder_text(page);
            ImFont *font = host::font(13.0f);
            const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str());
            const ImVec2 at((r.x0 + r.x1 - size.x) / 2, (r.y0 + r.y1 - size.y) / 2);
            dl->AddText(font, 13.0f, at, fail ? pal.danger.u32() : pal.text_muted.u32(),
                        text.c_str(), text.c_str() + text.size());
        }
        if (plan.repaint_soon)
            a.frame.request_repaint_after(
                std::chrono::duration_cast<std::chrono::milliseconds>(kPlaceholderRepaint));
        if (tab.selected_pages.contains(page))
            dl->AddRect(p0, p1, pal.accent.u32(), 0.0f, 0, 2.0f);
        else
            dl->AddRect(p0, p1, pal.border.u32(), 0.0f, 0, 1.0f);

        const PagePaint paint{dl,        tab,
                              a.state,   pal,
                              a.tool,    page,
                              r,         engine::page_size_or_a4(sizes, page).second,
                              view.zoom, hovered ? gf.pointer : std::nullopt};
        if (a.tool == Tool::Select && a.engine)
            tab.request_annotations(*a.engine, page);
        paint_page_marks(paint, tooltips);
        if (a.tool == Tool::Objects) {
            trace_objects_overlay_begin(stderr, page, tab.objects.contains(page));
            if (a.engine)
                tab.request_page_objects(*a.engine, page);
            paint_objects_overlay(paint);
            trace_objects_overlay_end(stderr, page);
        }
    }
    paint_tooltips(dl, tooltips, pal);

    ToolContext tools{tab, a.engine, a.state, a.settings, a.now, a.actions};
    GestureResult gr =
        run_gestures(a.state, gf, gctx, [&](const HookCall &call) { run_tool_hook(tools, call); });
    if (gr.right_click_page)
        view.current_page = *gr.right_click_page;

    // The selection's menu opens on a secondary click on the canvas (the last item drawn).
    if (tab.selection) {
        const auto boxes = tab.selection_boxes();
        if (!boxes.empty() && ImGui::BeginPopupContextItem("selection-menu")) {
            bool used = false;
            selection_context_menu(tab.selected_text().value_or(""), pal, a.actions,
                                   tab.selection->page, boxes, used);
            ImGui::EndPopup();
            if (used)
                tab.selection.reset();
        }
    }
    run_canvas_keys(tools, a.tool, fe.keys, !io.WantTextInput);
    if (a.state.drag && a.state.drag->page < a.state.page_rects.size()) {
        const std::size_t page = a.state.drag->page;
        paint_drag_preview(dl, a.state, tab, a.tool, a.settings, pal, a.state.page_rects[page],
                           engine::page_size_or_a4(sizes, page).second, view.zoom);
    }

    if (hovered || gf.dragged) {
        bool over_page = a.state.hover_page.has_value();
        bool over_object = false;
        if (a.tool == Tool::Objects && over_page) {
            if (auto o = tab.objects.find(*a.state.hover_page); o != tab.objects.end())
                over_object = smallest_object_at(a.state.hover_point, o->second) != nullptr;
        }
        ImGui::SetMouseCursor(
            host::imgui_cursor_id(canvas_cursor(a.tool, over_page, over_object, vf.panning)));
    }

    auto bar =
        vertical_scroll_bar(in.canvas_min, in.canvas_size, vf.layout.content.y, view.scroll.y);
    a.ui.thumb.reset();
    if (bar) {
        a.ui.thumb = bar->thumb;
        bool thumb_hover = hovered && gf.pointer && inside(bar->thumb, *gf.pointer);
        const host::Rgba fill = scroll_thumb_colour(pal, thumb_hover || a.ui.thumb_dragged);
        dl->AddRectFilled(iv(bar->thumb.x0, bar->thumb.y0), iv(bar->thumb.x1, bar->thumb.y1),
                          fill.u32(), 3.0f);
        if (thumb_dy != 0.0f)
            view.scroll.y = drag_scroll_bar(*bar, view.scroll.y, thumb_dy);
    } else {
        a.ui.thumb_dragged = false;
    }

    if (repaints.end_of_frame)
        a.frame.request_repaint_after(*repaints.end_of_frame);
}

} // namespace canvas
