/*
 * Turns zoom, canvas size and input into page rectangles, a scroll offset and the page being read.
 * update_view drives one frame: it settles the zoom first because each rectangle depends on it,
 * gathers scroll changes from wheel, keys, page requests and panning, and clamps once at the end.
 * Layouts are in content space, and subtracting the scroll offset from the canvas corner gives the
 * origin that moves them to the screen. The hit tests, repaint timing and scroll bar functions
 * keep no state and work from the values passed in.
 */
#include "canvas/view.hpp"

#include <algorithm>
#include <cmath>

namespace canvas {

namespace {

// In layout units, so it does not grow with the zoom. Two neighbours grown by 4 use 8 of the 18
// between them, so a point never hits two pages.
constexpr float kHitTolerance = 4.0f;

bool contains_grown(const RectF &r, float x, float y, float grow) {
    // Written so that a NaN coordinate fails every comparison.
    return x >= r.x0 - grow && x <= r.x1 + grow && y >= r.y0 - grow && y <= r.y1 + grow;
}

} // namespace

// Ctrl turns the wheel into zoom alone, and the scroll part keeps its initial value. The power
// makes notches multiply, so one up and one down cancel out.
WheelInput wheel_input(float notches_x, float notches_y, Modifiers mods) {
    WheelInput w;
    if (mods.ctrl) {
        if (notches_y != 0.0f)
            w.zoom_factor = std::pow(kWheelZoomPerNotch, notches_y);
        return w;
    }
    w.scroll = {notches_x * kWheelPointsPerNotch, notches_y * kWheelPointsPerNotch};
    return w;
}

// Stacks the pages downwards, each centred by itself. At zoom 1 in a view 800 wide, two pages of
// 595 × 842 get x0 = 102.5 and span y 28 to 870 and 888 to 1730; the content is 800 × 1758.
PageLayout layout_pages(PageSizes sizes, std::size_t page_count, float zoom, float view_width) {
    PageLayout out;
    // Returning here also keeps pages.back() below from being called on an empty vector.
    if (page_count == 0) {
        out.content = {std::max(view_width, 2.0f * kPageMargin), 38.0f};
        return out;
    }
    out.pages.reserve(page_count);
    float widest = 0.0f;
    float y = kPageMargin;
    for (std::size_t i = 0; i < page_count; ++i) {
        auto [pw, ph] = engine::page_size_or_a4(sizes, i);
        float w = pw * zoom;
        float h = ph * zoom;
        // A page wider than the view starts at the margin, since scrolling cannot go below 0:
        // width 1000 in a view of 800 gives 28, not -100.
        float x0 = std::max((view_width - w) / 2.0f, kPageMargin);
        out.pages.push_back({x0, y, x0 + w, y + h});
        widest = std::max(widest, w);
        y = y + h + kPageGap;
    }
    out.content = {std::max(view_width, 2.0f * kPageMargin + widest),
                   std::max(out.pages.back().y1 + kPageMargin, 1.0f)};
    return out;
}

// The widest and the tallest page may be different ones. The result is not clamped and can be
// negative on a tiny canvas, so the caller must limit it. Starting both maxima at 1 keeps the
// divisions defined without any sizes.
std::optional<float> fit_zoom(FitMode fit, PageSizes sizes, float w, float h) {
    if (fit == FitMode::None)
        return std::nullopt;
    float widest = 1.0f;
    float tallest = 1.0f;
    for (auto [pw, ph] : sizes) {
        widest = std::max(widest, pw);
        tallest = std::max(tallest, ph);
    }
    // 64 is 8 more than both page margins, so the fitted strip stays narrower than the view and
    // needs no horizontal scrolling.
    float width_fit = (w - 64.0f) / widest;
    if (fit == FitMode::Page)
        return std::min(width_fit, (h - 56.0f) / tallest);
    return width_fit;
}

// Page steps count from current_page, which does not change in this loop, so two PageDown events
// in one frame move one page, while scroll steps add up.
void keyboard_navigation(TabView &view, std::span<const KeyEvent> keys, std::size_t page_count,
                         float space_step) {
    // page_count - 1 would wrap around for an empty document.
    std::size_t last = page_count == 0 ? 0 : page_count - 1;
    for (const auto &k : keys) {
        switch (k.key) {
        case Key::ArrowRight:
            if (k.mods.any())
                break;
            [[fallthrough]];
        case Key::PageDown:
            view.goto_page = std::min(view.current_page + 1, last);
            break;
        case Key::ArrowLeft:
            if (k.mods.any())
                break;
            [[fallthrough]];
        case Key::PageUp:
            view.goto_page = view.current_page == 0 ? 0 : view.current_page - 1;
            break;
        case Key::ArrowDown:
            view.scroll.y += 60.0f;
            break;
        case Key::ArrowUp:
            view.scroll.y -= 60.0f;
            break;
        case Key::Space:
            view.scroll.y += k.mods.shift ? -space_step : space_step;
            break;
        case Key::Home:
            if (k.mods.ctrl)
                view.goto_page = 0;
            break;
        case Key::End:
            if (k.mods.ctrl)
                view.goto_page = last;
            break;
        default:
            break;
        }
    }
}

// Content smaller than the view gives a limit of 0, which pins that axis to the start.
Vec2 clamp_scroll(Vec2 scroll, Vec2 content, Vec2 view_size) {
    float max_x = std::max(content.x - view_size.x, 0.0f);
    float max_y = std::max(content.y - view_size.y, 0.0f);
    // NaN (from a broken input) lands on 0 rather than poisoning the view for good.
    auto clamp = [](float v, float hi) { return v > 0.0f ? std::min(v, hi) : 0.0f; };
    return {clamp(scroll.x, max_x), clamp(scroll.y, max_y)};
}

// The binary search needs bottoms in ascending order, as layout_pages produces them. With pages at
// 28 to 870 and 888 to 1730, scroll 880 and height 600 give only index 1.
std::vector<std::size_t> visible_pages(const PageLayout &layout, Vec2 scroll, Vec2 view_size) {
    std::vector<std::size_t> out;
    float top = scroll.y;
    float bottom = scroll.y + view_size.y;
    // Pages are stacked top to bottom: skip those that end above the view, stop at the first that
    // starts below it.
    auto first = std::partition_point(layout.pages.begin(), layout.pages.end(),
                                      [&](const RectF &r) { return r.y1 < top; });
    for (auto it = first; it != layout.pages.end() && it->y0 <= bottom; ++it) {
        if (it->x0 <= scroll.x + view_size.x && it->x1 >= scroll.x)
            out.push_back(static_cast<std::size_t>(it - layout.pages.begin()));
    }
    return out;
}

std::optional<std::size_t> current_page_at(const PageLayout &layout,
                                           std::span<const std::size_t> visible, float scroll_y,
                                           float view_h) {
    // At the very top the probe line could already lie on a later page when the pages are small.
    if (!visible.empty() && scroll_y <= 1.0f)
        return visible.front();
    float probe = scroll_y + 0.35f * view_h;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < layout.pages.size(); ++i) {
        const auto &r = layout.pages[i];
        if (r.y0 > probe)
            break;
        // Where a band ends exactly at the next page's top, both match and the later page wins. A
        // probe above the first page or past the last band finds none.
        if (probe <= r.y1 + kPageGap)
            found = i;
    }
    return found;
}

Vec2 point_on_page(Vec2 screen, Vec2 origin, const RectF &r, std::pair<float, float> size,
                   float zoom) {
    auto [w, h] = size;
    float x = (screen.x - origin.x - r.x0) / zoom;
    // PDF y runs upwards from the page's bottom, screen y downwards. 100 units below the top at
    // zoom 2 on a page 842 high gives 842 - 50 = 792.
    float y = h - (screen.y - origin.y - r.y0) / zoom;
    return {std::clamp(x, 0.0f, w), std::clamp(y, 0.0f, h)};
}

std::optional<PageHit> page_at_point(Vec2 screen, Vec2 origin, std::span<const std::size_t> visible,
                                     std::span<const RectF> layout_rects, PageSizes sizes,
                                     float zoom) {
    float lx = screen.x - origin.x;
    float ly = screen.y - origin.y;
    for (std::size_t page : visible) {
        if (page >= layout_rects.size())
            continue;
        const auto &r = layout_rects[page];
        if (!contains_grown(r, lx, ly, kHitTolerance))
            continue;
        return PageHit{
            page, point_on_page(screen, origin, r, engine::page_size_or_a4(sizes, page), zoom)};
    }
    return std::nullopt;
}

// The result is unclamped. For a page top at 28 in both layouts, zoom 1 to 2, scroll 0 and anchor
// 128, the page point is 100, and the new offset is 28 + 200 - 128 = 100.
Vec2 zoom_anchor_scroll(const PageLayout &before, const PageLayout &after, float old_zoom,
                        float new_zoom, Vec2 scroll, Vec2 anchor, float view_w) {
    float cx = scroll.x + anchor.x;
    float cy = scroll.y + anchor.y;
    for (std::size_t i = 0; i < before.pages.size() && i < after.pages.size(); ++i) {
        const auto &r = before.pages[i];
        if (r.y0 - kHitTolerance > cy)
            break;
        if (!contains_grown(r, cx, cy, kHitTolerance))
            continue;
        // Unclamped page coordinates, so a pointer in the tolerance band stays put as well.
        float px = (cx - r.x0) / old_zoom;
        float py = (cy - r.y0) / old_zoom;
        const auto &n = after.pages[i];
        return {n.x0 + px * new_zoom - anchor.x, n.y0 + py * new_zoom - anchor.y};
    }
    // Between pages or beside them: scale around the view's centre line, which is exact for the
    // centred pages up to the fixed margins and gaps.
    float r = new_zoom / old_zoom;
    return {(scroll.x + anchor.x - view_w / 2.0f) * r + view_w / 2.0f - anchor.x,
            (scroll.y + anchor.y) * r - anchor.y};
}

ViewFrame update_view(TabView &view, CanvasState &state, PageSizes sizes, std::size_t page_count,
                      const ViewFrameInput &in) {
    const float w = in.canvas_size.x;
    const float h = in.canvas_size.y;
    ViewFrame out;

    // Fit: while a fit mode is set the zoom follows every change of the canvas size.
    if (!(in.canvas_size == state.canvas_size && view.fit == FitMode::None)) {
        if (auto z = fit_zoom(view.fit, sizes, w, h); z && std::fabs(*z - view.zoom) > 0.001f) {
            // Setting the zoom directly leaves zoom_changed_at alone, so a newly opened document
            // does not count as settling.
            if (view.opening)
                view.zoom = std::clamp(*z, kMinZoom, kMaxZoom);
            else
                store_zoom(view, *z, in.now);
        }
        state.canvas_size = in.canvas_size;
    }
    view.opening = false;

    out.layout = layout_pages(sizes, page_count, view.zoom, w);

    // A zoom set between frames (the toolbar, the menu, the keys, a fit after a resize) leaves
    // the scroll offset alone: the top of the first page stays where the reader left it. Only
    // the wheel, the keys, go-to-page and panning move the offset.

    if (in.hovered || in.dragged) {
        if (in.wheel.zoom_factor != 1.0f) {
            view.fit = FitMode::None;
            float old_zoom = view.zoom;
            store_zoom(view, old_zoom * in.wheel.zoom_factor, in.now);
            // Taken from the stored zoom, because store_zoom may have clamped it. At a limit the
            // ratio is 1 and the offset stays put.
            float r = view.zoom / old_zoom;
            if (std::fabs(r - 1.0f) > 0.00001f) {
                Vec2 anchor =
                    in.hover.value_or(Vec2{in.canvas_min.x + w / 2.0f, in.canvas_min.y + h / 2.0f});
                Vec2 a{anchor.x - in.canvas_min.x, anchor.y - in.canvas_min.y};
                auto after = layout_pages(sizes, page_count, view.zoom, w);
                view.scroll =
                    zoom_anchor_scroll(out.layout, after, old_zoom, view.zoom, view.scroll, a, w);
                out.layout = std::move(after);
            }
        }
        Vec2 d = in.wheel.scroll;
        if (d.x != 0.0f || d.y != 0.0f) {
            if (in.mods.shift) {
                view.scroll.x -= d.x + d.y;
            } else {
                view.scroll.x -= d.x;
                view.scroll.y -= d.y;
            }
        }
    }

    if (in.keyboard_free)
        keyboard_navigation(view, in.keys, page_count, 0.9f * h);

    // Runs after the keyboard so a page key takes effect in the same frame. The request is dropped
    // even when out of range, and a valid one replaces the vertical offset gathered so far.
    if (auto p = view.goto_page) {
        view.goto_page.reset();
        if (*p < out.layout.pages.size()) {
            view.scroll.y = out.layout.pages[*p].y0 - kPageGap;
            view.current_page = *p;
        }
    }

    if (in.dragged && ((in.tool == Tool::Hand && in.primary_down) || in.middle_down)) {
        view.scroll.x -= in.drag_delta.x;
        view.scroll.y -= in.drag_delta.y;
        out.panning = true;
    }

    // Must follow every scroll change and precede the origin, or the page rectangles would be
    // placed for an offset the view does not keep.
    view.scroll = clamp_scroll(view.scroll, out.layout.content, in.canvas_size);
    out.origin = {in.canvas_min.x - view.scroll.x, in.canvas_min.y - view.scroll.y};
    state.page_rects.clear();
    state.page_rects.reserve(out.layout.pages.size());
    // Covers all pages, not just the visible ones, so an index into page_rects is the page number.
    for (const auto &r : out.layout.pages)
        state.page_rects.push_back(
            {r.x0 + out.origin.x, r.y0 + out.origin.y, r.x1 + out.origin.x, r.y1 + out.origin.y});
    state.zoom = view.zoom;

    out.visible = visible_pages(out.layout, view.scroll, in.canvas_size);
    // May correct the page set by a request: near the document's end the clamp can stop the scroll
    // before that page reaches the probe line.
    if (auto c = current_page_at(out.layout, out.visible, view.scroll.y, h))
        view.current_page = *c;
    return out;
}

bool zoom_settling(const TabView &view, Instant now) {
    return now - view.zoom_changed_at < kZoomSettle;
}

// 50 ms after a change both delays are set, after 150 ms only the end-of-frame one, and after 200
// ms neither.
RepaintRequest zoom_repaints(const TabView &view, Instant now) {
    RepaintRequest r;
    auto e = now - view.zoom_changed_at;
    if (e < kZoomSettle)
        r.before_pages = std::chrono::milliseconds(60);
    if (e <= kZoomRepaintWindow)
        r.end_of_frame = std::chrono::milliseconds(40);
    return r;
}

host::Rgba scroll_thumb_colour(const host::Palette &palette, bool hot) {
    if (hot)
        return palette.accent;
    host::Rgba c = palette.text_muted;
    c.a = static_cast<std::uint8_t>(std::lround(c.a * 0.6f));
    return c;
}

// For a canvas at y 0 with height 800, content 1600 and scroll 400, the track is 792 long, the
// thumb 396 and its top 4 + 0.5 × 396 = 202.
std::optional<ScrollBar> vertical_scroll_bar(Vec2 canvas_min, Vec2 canvas_size, float content_h,
                                             float scroll_y) {
    float h = canvas_size.y;
    if (!(content_h > h))
        return std::nullopt;
    ScrollBar bar;
    float right = canvas_min.x + canvas_size.x;
    bar.track = {right - 10.0f, canvas_min.y + 4.0f, right - 4.0f, canvas_min.y + h - 4.0f};
    float track_len = bar.track.height();
    float thumb_len = std::max(h / content_h * track_len, 24.0f);
    bar.max_scroll = content_h - h;
    // Scaling by the track left over by the thumb makes full scroll end at the track's bottom,
    // even when the thumb is held at its minimum of 24.
    float top = bar.track.y0 + scroll_y / std::max(bar.max_scroll, 1.0f) * (track_len - thumb_len);
    bar.thumb = {bar.track.x0, top, bar.track.x1, top + thumb_len};
    return bar;
}

// Reverses the thumb placement above: with 396 of free track and max_scroll 800, dragging by 99
// scrolls by 200.
float drag_scroll_bar(const ScrollBar &bar, float scroll_y, float dy) {
    float room = std::max(bar.track.height() - bar.thumb.height(), 1.0f);
    return std::clamp(scroll_y + dy / room * bar.max_scroll, 0.0f, bar.max_scroll);
}

} // namespace canvas
