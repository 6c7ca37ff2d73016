// The canvas view: page layout, fit modes, zoom, scrolling, panning, keyboard navigation and the
// visible and current page. Pure computation over plain values; the GUI side feeds and paints it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "canvas/fit_mode.hpp"
#include "canvas/input.hpp"
#include "canvas/state.hpp"
#include "canvas/tools.hpp"
#include "host/theme.hpp"

namespace canvas {

inline constexpr float kPageMargin = 28.0f; // around the strip of pages
inline constexpr float kPageGap = 18.0f;    // between two pages
inline constexpr float kMinZoom = 0.1f;
inline constexpr float kMaxZoom = 8.0f;
inline constexpr float kZoomInStep = 1.2f;
inline constexpr float kZoomOutStep = 0.8333333f;
// After a zoom change the view counts as settling for this long: old textures are stretched and
// no render is requested, so a run of wheel steps costs one render per page at its end.
inline constexpr auto kZoomSettle = std::chrono::milliseconds(111);
inline constexpr auto kZoomRepaintWindow = std::chrono::milliseconds(199);

using PageSizes = std::span<const std::pair<float, float>>;

// Page rectangles in content space (origin at the top left of the strip) and the content size.
struct PageLayout {
    std::vector<RectF> pages;
    Vec2 content;
};

PageLayout layout_pages(PageSizes sizes, std::size_t page_count, float zoom, float view_width);

// The zoom a fit mode asks for on a canvas of w × h; none for `FitMode::None`.
std::optional<float> fit_zoom(FitMode fit, PageSizes sizes, float w, float h);

// The view fields of a document tab, which the tab holds as its own and the canvas changes.
struct TabView {
    float zoom = 1.0f;
    FitMode fit = FitMode::Width;
    Vec2 scroll;
    std::size_t current_page = 0;
    std::optional<std::size_t> goto_page;
    Instant zoom_changed_at{};
    // A document just opened: the zoom its first layout fits is the one it opens at, not a
    // change from another zoom, and its pages are rendered at once.
    bool opening = false;
};

// What keeps a view's zoom: the view above, or the document tab whose view it is.
template <class V>
concept ZoomView = requires(V &v, Instant now) {
    { v.zoom } -> std::convertible_to<float>;
    v.fit = FitMode::None;
    v.zoom_changed_at = now;
};

// Clamps to 0.1 ..= 8.0 and stores the zoom with `now` when it moves by more than 0.0001.
// Returns whether it was stored.
template <ZoomView V> bool store_zoom(V &view, float zoom, Instant now) {
    const float z = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (!(std::fabs(z - view.zoom) > 0.0001f))
        return false;
    view.zoom = z;
    view.zoom_changed_at = now;
    return true;
}

// The one rule of the toolbar, the menu, the presets and the shortcuts: manual zoom from now on.
template <ZoomView V> void set_manual_zoom(V &view, float zoom, Instant now) {
    view.fit = FitMode::None;
    store_zoom(view, zoom, now);
}
template <ZoomView V> void zoom_in(V &view, Instant now) {
    set_manual_zoom(view, view.zoom * kZoomInStep, now);
}
template <ZoomView V> void zoom_out(V &view, Instant now) {
    set_manual_zoom(view, view.zoom * kZoomOutStep, now);
}

// Page keys change the go-to-page request, arrows and Space the scroll offset (unclamped).
void keyboard_navigation(TabView &view, std::span<const KeyEvent> keys, std::size_t page_count,
                         float space_step);

Vec2 clamp_scroll(Vec2 scroll, Vec2 content, Vec2 view_size);

// Pages whose layout rectangle meets the view rectangle (edges inclusive), ascending.
std::vector<std::size_t> visible_pages(const PageLayout &layout, Vec2 scroll, Vec2 view_size);

// The page the reader is at: the last page whose band (top to bottom plus the gap) holds the line
// at 35 % of the view height; at the very top the first visible page. None leaves it unchanged.
std::optional<std::size_t> current_page_at(const PageLayout &layout,
                                           std::span<const std::size_t> visible, float scroll_y,
                                           float view_h);

struct PageHit {
    std::size_t page = 0;
    Vec2 point; // PDF points, clamped to the page
};

// The first visible page whose layout rectangle, moved by `origin` and grown by 4 points on every
// side, holds the screen point; the point mapped onto that page and clamped to it.
std::optional<PageHit> page_at_point(Vec2 screen, Vec2 origin, std::span<const std::size_t> visible,
                                     std::span<const RectF> layout_rects, PageSizes sizes,
                                     float zoom);

// A screen point mapped onto one given page (not the page under it), clamped to that page.
Vec2 point_on_page(Vec2 screen, Vec2 origin, const RectF &layout_rect, std::pair<float, float> size,
                   float zoom);

// The scroll offset that keeps the point under `anchor` fixed across a zoom from `old_zoom` to the
// layout's zoom. Over a page the page point stays under the anchor; elsewhere the offset scales
// around the view's centre line.
Vec2 zoom_anchor_scroll(const PageLayout &before, const PageLayout &after, float old_zoom,
                        float new_zoom, Vec2 scroll, Vec2 anchor_in_view, float view_w);

// One frame of the view, steps fit, layout, wheel, keyboard, go-to-page, pan, clamp, visible and
// current page.
struct ViewFrameInput {
    Vec2 canvas_min;  // screen position of the canvas's top left
    Vec2 canvas_size; // w, h
    bool hovered = false;
    bool dragged = false; // a button went down on the canvas and is still held
    WheelInput wheel;
    Modifiers mods;
    std::optional<Vec2> hover; // pointer position while it is over the canvas
    std::span<const KeyEvent> keys;
    bool keyboard_free = true; // no widget has keyboard focus
    bool primary_down = false;
    bool middle_down = false;
    Vec2 drag_delta; // pointer movement this frame while dragged
    Tool tool = Tool::Select;
    Instant now{};
};

struct ViewFrame {
    PageLayout layout;
    Vec2 origin; // screen position of the content's top left
    std::vector<std::size_t> visible;
    bool panning = false;
};

ViewFrame update_view(TabView &view, CanvasState &state, PageSizes sizes, std::size_t page_count,
                      const ViewFrameInput &in);

// Whether the view is settling after a zoom change (no renders requested yet).
bool zoom_settling(const TabView &view, Instant now);

// Repaints the view asks for so the settling ends without further input: after 60 ms before the
// pages are drawn while settling, after 40 ms at the end of the frame up to 199 ms.
struct RepaintRequest {
    std::optional<std::chrono::milliseconds> before_pages;
    std::optional<std::chrono::milliseconds> end_of_frame;
};
RepaintRequest zoom_repaints(const TabView &view, Instant now);

// The vertical scroll bar's track and thumb (screen space), none when the content fits.
struct ScrollBar {
    RectF track;
    RectF thumb;
    float max_scroll = 0.0f;
};
std::optional<ScrollBar> vertical_scroll_bar(Vec2 canvas_min, Vec2 canvas_size, float content_h,
                                             float scroll_y);
// The thumb's fill: the accent while hovered or dragged, else the weak text colour at 60 %.
// The colours are straight alpha, so only the alpha is scaled: scaling the colour bytes too
// would darken the thumb a second time when it is blended.
host::Rgba scroll_thumb_colour(const host::Palette &palette, bool hot);
// The scroll offset after dragging the thumb by `dy` points.
float drag_scroll_bar(const ScrollBar &bar, float scroll_y, float dy);

} // namespace canvas
