/*
 * Checks how the canvas lays out pages, fits, zooms, scrolls and maps screen points to PDF points.
 * Tests of whole frames fill a ViewFrameInput, pass it to update_view and read zoom, scroll offset
 * and current page back from the tab. The tab and the canvas state live on between such calls, so
 * the canvas size, fit mode and offset left by one frame decide what the next one does. The
 * building blocks, such as the layout, the zoom limits and the hit test, are also called directly.
 * Time is passed in as a value, which makes the moment of a zoom change exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "canvas/view.hpp"
#include "host/theme.hpp"

using namespace canvas;
using namespace std::chrono_literals;

namespace {

using Sizes = std::vector<std::pair<float, float>>;

// Differs from a default Instant, so comparing a stamp with t0 tells a zoom change made in the
// test from a tab that was never stamped.
const Instant t0 = Instant{} + 100s;

// The canvas starts at (100, 50) and not at the origin, so mixing up screen and canvas coordinates
// gives a wrong result.
ViewFrameInput frame_input(Vec2 size, Instant now = t0) {
    ViewFrameInput in;
    in.canvas_min = {100, 50};
    in.canvas_size = size;
    in.now = now;
    return in;
}

// A view with manual zoom whose canvas size is already known, so the fit step is skipped.
struct View {
    Sizes sizes;
    TabView tab;
    CanvasState state;
    // `canvas` must be the size that the frame input will carry. A different one would look like a
    // resize.
    View(Sizes s, float zoom, Vec2 canvas) : sizes(std::move(s)) {
        tab.fit = FitMode::None;
        tab.zoom = zoom;
        state.canvas_size = canvas;
    }
    ViewFrame run(const ViewFrameInput &in) {
        return update_view(tab, state, sizes, sizes.size(), in);
    }
};

} // namespace

TEST(CanvasLayout, MarginsGapsCentringAndMissingSizes) {
    struct Case {
        const char *name;
        Sizes sizes;
        std::size_t count;
        float zoom;
        float view_w;
        std::vector<RectF> want;
        Vec2 content;
    };
    // Side margins are 28 and do not grow with the zoom: at zoom 2 the content is 1200 + 2 × 28 =
    // 1256 wide. The gap is 846 - 828 = 18. Without pages the height is 38, two margins less one
    // gap.
    const Case cases[] = {
        {"narrow page is centred", {{600, 800}}, 1, 1.0f, 1000, {{200, 28, 800, 828}}, {1000, 856}},
        {"wide page keeps the margin",
         {{600, 800}},
         1,
         2.0f,
         1000,
         {{28, 28, 1228, 1628}},
         {1256, 1656}},
        {"gap between pages, each centred",
         {{600, 800}, {400, 300}},
         2,
         1.0f,
         1000,
         {{200, 28, 800, 828}, {300, 846, 700, 1146}},
         {1000, 1174}},
        {"missing sizes are A4",
         {{600, 800}},
         2,
         1.0f,
         1000,
         {{200, 28, 800, 828},
          {(1000 - 595.276f) / 2, 846, (1000 - 595.276f) / 2 + 595.276f, 846 + 841.89f}},
         {1000, 846 + 841.89f + 28}},
        {"no pages", {}, 0, 1.0f, 30, {}, {56, 38}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto l = layout_pages(c.sizes, c.count, c.zoom, c.view_w);
        // Stops before the loop reads past the shorter list.
        ASSERT_EQ(l.pages.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_FLOAT_EQ(l.pages[i].x0, c.want[i].x0);
            EXPECT_FLOAT_EQ(l.pages[i].y0, c.want[i].y0);
            EXPECT_FLOAT_EQ(l.pages[i].x1, c.want[i].x1);
            EXPECT_FLOAT_EQ(l.pages[i].y1, c.want[i].y1);
        }
        EXPECT_FLOAT_EQ(l.content.x, c.content.x);
        EXPECT_FLOAT_EQ(l.content.y, c.content.y);
    }
}

TEST(CanvasView, FitModesAndThresholds) {
    struct Case {
        const char *name;
        FitMode fit;
        float zoom_before;
        Vec2 stored_size;
        Vec2 canvas;
        float want_zoom;
        bool stamped;
    };
    const Sizes sizes{{612, 792}, {500, 700}};
    // Width fit leaves 64 points free, page fit 56 in height. For a canvas of 1000 by 900 that is
    // 936 / 612 = 1.53 by width and 844 / 792 = 1.07 by height, and the page fit takes the
    // smaller. 6 / 612 ends at 0.1, 9936 / 612 at 8.
    const Case cases[] = {
        {"width", FitMode::Width, 1.0f, {}, {1000, 900}, (1000 - 64) / 612.0f, true},
        {"page takes the smaller fit",
         FitMode::Page,
         1.0f,
         {},
         {1000, 900},
         (900 - 56) / 792.0f,
         true},
        {"page on a wide window is limited by the height",
         FitMode::Page,
         1.0f,
         {},
         {3000, 600},
         (600 - 56) / 792.0f,
         true},
        {"change within 0.001 is ignored",
         FitMode::Width,
         (1000 - 64) / 612.0f + 0.0009f,
         {},
         {1000, 900},
         (1000 - 64) / 612.0f + 0.0009f,
         false},
        {"tiny canvas clamps to 0.1", FitMode::Width, 1.0f, {}, {70, 900}, 0.1f, true},
        {"huge canvas clamps to 8", FitMode::Width, 1.0f, {}, {10000, 900}, 8.0f, true},
        {"manual zoom with an unchanged canvas is left alone",
         FitMode::None,
         1.3f,
         {1000, 900},
         {1000, 900},
         1.3f,
         false},
        {"manual zoom on a resize is left alone",
         FitMode::None,
         1.3f,
         {1000, 900},
         {800, 900},
         1.3f,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabView tab;
        tab.fit = c.fit;
        tab.zoom = c.zoom_before;
        CanvasState state;
        state.canvas_size = c.stored_size;
        auto in = frame_input(c.canvas);
        update_view(tab, state, sizes, sizes.size(), in);
        EXPECT_FLOAT_EQ(tab.zoom, c.want_zoom);
        // The stamp marks a real change of zoom. A fit that lands within 0.001 must not set it, or
        // each frame would count as a new zoom.
        EXPECT_EQ(tab.zoom_changed_at == t0, c.stamped);
        // The size is stored even when the zoom stays, since the next frame compares against it to
        // notice a resize.
        EXPECT_EQ(state.canvas_size, c.canvas);
        EXPECT_EQ(tab.fit, c.fit);
    }
}

TEST(CanvasView, FitFollowsResizeUntilWheelZoom) {
    const Sizes sizes{{600, 800}};
    TabView tab; // FitMode::Width at creation
    CanvasState state;
    std::vector<float> zooms;
    // The same tab and state go through all three frames, so each wider canvas is seen as a resize
    // and fitted again.
    for (float w : {1000.0f, 1100.0f, 1200.0f}) {
        update_view(tab, state, sizes, 1, frame_input({w, 800}));
        zooms.push_back(tab.zoom);
    }
    EXPECT_LT(zooms[0], zooms[1]);
    EXPECT_LT(zooms[1], zooms[2]);

    auto in = frame_input({1200, 800}, t0 + 1s);
    in.hovered = true;
    in.wheel.zoom_factor = 1.2f;
    update_view(tab, state, sizes, 1, in);
    // A wheel zoom is a choice of the user and ends fitting; the narrower canvas below must then
    // leave the zoom alone.
    EXPECT_EQ(tab.fit, FitMode::None);
    float after_wheel = tab.zoom;
    update_view(tab, state, sizes, 1, frame_input({900, 800}, t0 + 2s));
    EXPECT_FLOAT_EQ(tab.zoom, after_wheel);
}

TEST(CanvasView, ZoomStepsInSinglePrecisionAndLimits) {
    TabView tab;
    tab.zoom = 1.0f;
    float want = 1.0f;
    int steps = 0;
    // `want` repeats the multiplication in float, so the comparison can be exact. With steps of
    // 1.2 and a limit of 8, eleven fit: 1.2 to the 11th is about 7.43, and a twelfth would give
    // 8.92.
    while (want * kZoomInStep <= kMaxZoom) {
        zoom_in(tab, t0);
        want *= kZoomInStep;
        ++steps;
        EXPECT_EQ(tab.zoom, want) << "step " << steps; // exactly the f32 product
    }
    EXPECT_EQ(steps, 11);
    EXPECT_EQ(tab.fit, FitMode::None);
    // The twelfth step is cut to the limit. That is still a change, so it is stored and stamped;
    // the step after it changes nothing and keeps the old stamp.
    zoom_in(tab, t0 + 1s);
    EXPECT_EQ(tab.zoom, kMaxZoom);
    EXPECT_EQ(tab.zoom_changed_at, t0 + 1s);
    zoom_in(tab, t0 + 2s); // already at the limit: not stored again
    EXPECT_EQ(tab.zoom, kMaxZoom);
    EXPECT_EQ(tab.zoom_changed_at, t0 + 1s);

    tab.zoom = 1.0f;
    zoom_out(tab, t0);
    EXPECT_EQ(tab.zoom, 0.8333333f);
    // More steps than are needed from 0.83 to the lower limit, which must be met exactly and never
    // passed.
    for (int i = 0; i < 40; ++i)
        zoom_out(tab, t0);
    EXPECT_EQ(tab.zoom, kMinZoom);

    struct Case {
        const char *name;
        float from;
        float to;
        bool stored;
    };
    // The difference to the old zoom must exceed 0.0001. A value outside the limits is cut to them
    // and still counts as stored.
    const Case cases[] = {
        {"below 0.0001 is not stored", 1.0f, 1.00009f, false},
        {"above 0.0001 is stored", 1.0f, 1.0002f, true},
        {"clamped to 0.1", 1.0f, 0.01f, true},
        {"clamped to 8", 1.0f, 100.0f, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabView v;
        v.zoom = c.from;
        EXPECT_EQ(store_zoom(v, c.to, t0), c.stored);
        EXPECT_EQ(v.zoom_changed_at == t0, c.stored);
        if (c.stored) {
            EXPECT_EQ(v.zoom, std::clamp(c.to, kMinZoom, kMaxZoom));
        }
    }
}

TEST(CanvasView, KeyboardNavigation) {
    const Modifiers none{};
    const Modifiers ctrl{.ctrl = true};
    const Modifiers shift{.shift = true};
    struct Case {
        const char *name;
        std::vector<KeyEvent> keys;
        std::size_t current;
        std::optional<std::size_t> want_goto;
        float want_dy;
    };
    // Paging on the last or first page asks for that same page and not for nothing, so its top
    // edge comes into view. PageDown ignores Shift, while the left and right arrows work without
    // modifiers.
    const Case cases[] = {
        {"PageDown", {{Key::PageDown, none}}, 3, 4, 0},
        {"PageDown on the last page", {{Key::PageDown, none}}, 9, 9, 0},
        {"PageDown with Shift still pages", {{Key::PageDown, shift}}, 3, 4, 0},
        {"ArrowRight", {{Key::ArrowRight, none}}, 3, 4, 0},
        {"ArrowRight with Shift does nothing", {{Key::ArrowRight, shift}}, 3, std::nullopt, 0},
        {"PageUp", {{Key::PageUp, none}}, 3, 2, 0},
        {"PageUp on the first page", {{Key::PageUp, none}}, 0, 0, 0},
        {"ArrowLeft", {{Key::ArrowLeft, none}}, 3, 2, 0},
        {"ArrowLeft with Ctrl does nothing", {{Key::ArrowLeft, ctrl}}, 3, std::nullopt, 0},
        {"ArrowDown", {{Key::ArrowDown, none}}, 3, std::nullopt, 60},
        {"ArrowUp twice", {{Key::ArrowUp, none}, {Key::ArrowUp, none}}, 3, std::nullopt, -120},
        {"Space", {{Key::Space, none}}, 3, std::nullopt, 450},
        {"Shift+Space", {{Key::Space, shift}}, 3, std::nullopt, -450},
        {"Ctrl+Home", {{Key::Home, ctrl}}, 3, 0, 0},
        {"Home alone", {{Key::Home, none}}, 3, std::nullopt, 0},
        {"Ctrl+End", {{Key::End, ctrl}}, 3, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabView v;
        v.current_page = c.current;
        v.scroll = {0, 1000};
        // 10 pages, and 450 points as the distance for Space. Page keys leave just a request in
        // `goto_page`; arrows and Space move the offset at once, 60 points per arrow event.
        keyboard_navigation(v, c.keys, 10, 450);
        EXPECT_EQ(v.goto_page, c.want_goto);
        EXPECT_FLOAT_EQ(v.scroll.y, 1000 + c.want_dy);
    }
}

TEST(CanvasView, GoToPageAndCurrentPage) {
    const Sizes sizes(10, {600, 800});
    struct Case {
        const char *name;
        std::optional<std::size_t> go;
        std::vector<KeyEvent> keys;
        std::size_t current_before;
        float scroll_before;
        float want_scroll;
        std::size_t want_current;
    };
    // Page i starts at 28 + 818 i; the canvas is 600 high, so 0.35 h = 210.
    const float max_scroll = 28 + 818 * 9 + 800 + 28 - 600;
    // Go-to leaves 18 points above the page, so page 1 ends at 28 - 18 = 10. The current page is
    // the one at 0.35 of the canvas height: content y 838 lies in the gap after page 1 and counts
    // to it, 847 is on page 2.
    const Case cases[] = {
        {"go to page 4", 3, {}, 0, 0, 28 + 818 * 3 - 18, 3},
        {"go past the end is dropped", 12, {}, 0, 500, 500, 0},
        {"PageDown on the last page scrolls to its top",
         std::nullopt,
         {{Key::PageDown, {}}},
         9,
         max_scroll,
         28 + 818 * 9 - 18,
         9},
        {"PageUp on the first page scrolls to its top",
         std::nullopt,
         {{Key::PageUp, {}}},
         0,
         300,
         10,
         0},
        {"the gap below a page still counts to it",
         std::nullopt,
         {},
         0,
         828 + 10 - 210,
         828 + 10 - 210,
         0},
        {"past the gap the next page is current",
         std::nullopt,
         {},
         0,
         846 + 1 - 210,
         846 + 1 - 210,
         1},
        {"at the top the first visible page is current", std::nullopt, {}, 5, 1.0f, 1.0f, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        View v(sizes, 1.0f, {1000, 600});
        v.tab.goto_page = c.go;
        v.tab.current_page = c.current_before;
        v.tab.scroll = {0, c.scroll_before};
        auto in = frame_input({1000, 600});
        in.keys = c.keys;
        v.run(in);
        // The request is used up in one frame, also when it is out of range. Otherwise it would
        // pull the view back again and again.
        EXPECT_FALSE(v.tab.goto_page);
        EXPECT_FLOAT_EQ(v.tab.scroll.y, c.want_scroll);
        EXPECT_EQ(v.tab.current_page, c.want_current);
    }
}

TEST(CanvasView, KeysIgnoredWhileAWidgetHasFocus) {
    View v(Sizes(3, {600, 800}), 1.0f, {1000, 600});
    auto in = frame_input({1000, 600});
    std::vector<KeyEvent> keys{{Key::ArrowDown, {}}, {Key::PageDown, {}}};
    in.keys = keys;
    // Arrow and paging keys then belong to the focused widget, so neither the offset nor the
    // current page may move.
    in.keyboard_free = false;
    v.run(in);
    EXPECT_EQ(v.tab.scroll.y, 0.0f);
    EXPECT_EQ(v.tab.current_page, 0u);
}

TEST(CanvasView, ScrollClamp) {
    struct Case {
        const char *name;
        Vec2 scroll;
        Vec2 content;
        Vec2 want;
    };
    // The largest offset is content less canvas: 2000 - 1000 and 3000 - 600. If the content is
    // smaller this would be negative, so 0 wins. NaN becomes 0, because it would otherwise spread
    // into each later offset.
    const Case cases[] = {
        {"inside", {10, 20}, {2000, 3000}, {10, 20}},
        {"negative", {-5, -50}, {2000, 3000}, {0, 0}},
        {"beyond the end", {5000, 5000}, {2000, 3000}, {1000, 2400}},
        {"content smaller than the canvas", {30, 40}, {800, 500}, {0, 0}},
        {"NaN", {NAN, NAN}, {2000, 3000}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clamp_scroll(c.scroll, c.content, {1000, 600}), c.want);
    }
}

TEST(CanvasView, WheelScrollAndShiftWheel) {
    struct Case {
        const char *name;
        bool hovered;
        Modifiers mods;
        Vec2 notches;
        Vec2 want_delta;
    };
    const Case cases[] = {
        {"wheel down scrolls down", true, {}, {0, -1}, {0, 50}},
        {"wheel up scrolls up", true, {}, {0, 2}, {0, -100}},
        {"horizontal wheel", true, {}, {-1, 0}, {50, 0}},
        {"Shift turns the vertical wheel horizontal", true, {.shift = true}, {0, -1}, {50, 0}},
        {"not over the canvas", false, {}, {0, -1}, {0, 0}},
        {"Ctrl+wheel zooms instead", true, {.ctrl = true}, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // At zoom 3 a page is 1800 wide and the content 1856, leaving 856 points to scroll
        // sideways. At zoom 1 the clamp would hide any horizontal movement.
        View v(Sizes(5, {600, 800}), 3.0f, {1000, 600});
        v.tab.scroll = {500, 1000};
        auto in = frame_input({1000, 600});
        in.hovered = c.hovered;
        in.mods = c.mods;
        in.wheel = wheel_input(c.notches.x, c.notches.y, c.mods);
        v.run(in);
        EXPECT_FLOAT_EQ(v.tab.scroll.x, 500 + c.want_delta.x);
        // The offset moves against the notch: one notch down is -1 and adds 50 points.
        EXPECT_FLOAT_EQ(v.tab.scroll.y, 1000 + c.want_delta.y);
    }
}

TEST(CanvasView, WheelUnits) {
    struct Case {
        const char *name;
        Vec2 notches;
        Modifiers mods;
        Vec2 scroll;
        float zoom;
    };
    const Case cases[] = {
        {"one notch is 50 points", {0, 1}, {}, {0, 50}, 1.0f},
        {"half a notch from a touchpad", {0.5f, -0.5f}, {}, {25, -25}, 1.0f},
        {"Ctrl+notch up zooms by 1.2", {0, 1}, {.ctrl = true}, {0, 0}, 1.2f},
        {"Ctrl+notch down undoes it", {0, -1}, {.ctrl = true}, {0, 0}, 1.0f / 1.2f},
        {"Ctrl+two notches", {0, 2}, {.ctrl = true}, {0, 0}, 1.44f},
    };
    // With Ctrl the notches become a power of 1.2 and the scroll part is zero, so one event never
    // does both. Two notches give 1.2 × 1.2 = 1.44. The scroll keeps the notch's sign here;
    // update_view turns it round.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = wheel_input(c.notches.x, c.notches.y, c.mods);
        EXPECT_EQ(w.scroll, c.scroll);
        EXPECT_NEAR(w.zoom_factor, c.zoom, 1e-6);
    }
}

TEST(CanvasView, Panning) {
    struct Case {
        const char *name;
        Tool tool;
        bool dragged;
        bool primary;
        bool middle;
        bool pans;
    };
    // The middle button pans whichever of these tools is active, the primary button just with the
    // hand. A held button without a drag does not pan.
    const Case cases[] = {
        {"hand with the primary button", Tool::Hand, true, true, false, true},
        {"select with the primary button", Tool::Select, true, true, false, false},
        {"select with the middle button", Tool::Select, true, false, true, true},
        {"rect with the middle button", Tool::Rect, true, false, true, true},
        {"hand without a drag", Tool::Hand, false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        View v(Sizes(5, {600, 800}), 3.0f, {1000, 600});
        v.tab.scroll = {500, 1000};
        auto in = frame_input({1000, 600});
        in.tool = c.tool;
        in.dragged = c.dragged;
        in.primary_down = c.primary;
        in.middle_down = c.middle;
        // The page follows the pointer, so the delta is subtracted from the offset: 500 - 30 = 470
        // and 1000 + 40 = 1040.
        in.drag_delta = {30, -40};
        auto f = v.run(in);
        EXPECT_EQ(f.panning, c.pans);
        EXPECT_FLOAT_EQ(v.tab.scroll.x, c.pans ? 470 : 500);
        EXPECT_FLOAT_EQ(v.tab.scroll.y, c.pans ? 1040 : 1000);
    }
}

TEST(CanvasView, ShortDocumentCannotScroll) {
    View v(Sizes{{600, 300}}, 1.0f, {1000, 600});
    auto in = frame_input({1000, 600});
    in.hovered = true;
    // The content is 28 + 300 + 28 = 356 high and fits into 600. Three notches down must move
    // nothing, and no scroll bar is offered.
    in.wheel = wheel_input(0, -3, {});
    v.run(in);
    EXPECT_EQ(v.tab.scroll.y, 0.0f);
    EXPECT_FALSE(vertical_scroll_bar({0, 0}, {1000, 600}, 356, 0));
}

namespace {

// The PDF point under a screen point, unclamped, on a given page.
Vec2 page_point_under(const ViewFrame &f, std::size_t page, Vec2 screen, float zoom, float page_h) {
    // Undoes origin, page position and zoom in that order and flips y. It is written out here so
    // that the zoom test does not depend on the hit test, which clamps to the page.
    const auto &r = f.layout.pages[page];
    return {(screen.x - f.origin.x - r.x0) / zoom, page_h - (screen.y - f.origin.y - r.y0) / zoom};
}

} // namespace

TEST(CanvasView, WheelZoomKeepsThePagePointUnderThePointer) {
    struct Case {
        const char *name;
        std::size_t page;
        float zoom;
        float factor;
        float scroll_x;
    };
    // Horizontally the anchor can only hold while the content is wider than the canvas; the
    // cases keep it so.
    const Case cases[] = {
        {"page 1, zoom in", 0, 1.5f, 1.2f, 40},
        {"page 50, zoom in", 49, 1.5f, 1.2f, 40},
        {"page 50, zoom out", 49, 3.0f, 1.0f / 1.2f, 500},
        {"page 50, three notches in from a centred page", 49, 1.0f, 1.728f, 0},
    };
    // Many pages, so that an error in the anchor would add up by page 50. The margins do not scale
    // with the zoom, so multiplying the offset by the factor is not enough.
    const Sizes sizes(60, {612, 792});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        View v(sizes, c.zoom, {800, 700});
        auto before_layout = layout_pages(sizes, 60, c.zoom, 800);
        const auto &r = before_layout.pages[c.page];
        // Scroll so the page's middle is in view, a little off the centre line horizontally.
        v.tab.scroll = clamp_scroll({c.scroll_x, r.y0 + 200}, before_layout.content, {800, 700});
        auto in0 = frame_input({800, 700});
        // A first frame without zooming yields the layout and origin from which the point under
        // the pointer is read.
        auto f0 = v.run(in0);
        Vec2 pointer{in0.canvas_min.x + 300, in0.canvas_min.y + 350};
        auto want = page_point_under(f0, c.page, pointer, c.zoom, 792);
        // The pointer has to be over the page, as the anchor is a point of that page.
        ASSERT_GT(want.x, 0);
        ASSERT_LT(want.x, 612);

        auto in = frame_input({800, 700}, t0 + 1s);
        in.hovered = true;
        in.hover = pointer;
        in.wheel.zoom_factor = c.factor;
        auto f1 = v.run(in);
        EXPECT_NE(v.tab.zoom, c.zoom);
        // Measured with the new layout and the new zoom. Old and new point may differ by 0.05 PDF
        // points, which leaves room for float rounding far down the document.
        auto got = page_point_under(f1, c.page, pointer, v.tab.zoom, 792);
        EXPECT_NEAR(got.x, want.x, 0.05);
        EXPECT_NEAR(got.y, want.y, 0.05);
    }
}

TEST(CanvasView, ZoomBetweenFramesLeavesTheScrollOffset) {
    // The toolbar, the menu, the presets and a fit after a resize change the zoom between
    // frames; only the wheel, the keys, go-to-page and panning move the offset. From the top of
    // the first page the page's top edge stays where it was.
    struct Case {
        const char *name;
        std::optional<std::size_t> page; // scrolled 150 points into it first; none: at the top
        FitMode fit;
        float zoom;
        Vec2 canvas;
        Vec2 canvas_after;
        void (*change)(TabView &);
    };
    // In the two window cases the change function does nothing; the new canvas size alone changes
    // the zoom through the fit mode.
    const Case cases[] = {
        {"zoom in at the top of page 1",
         std::nullopt,
         FitMode::None,
         1.0f,
         {1000, 700},
         {1000, 700},
         [](TabView &t) { zoom_in(t, t0 + 1s); }},
        {"zoom out at the top of page 1",
         std::nullopt,
         FitMode::None,
         1.0f,
         {1000, 700},
         {1000, 700},
         [](TabView &t) { zoom_out(t, t0 + 1s); }},
        {"fit width after the window grew, at the top",
         std::nullopt,
         FitMode::Width,
         1.0f,
         {800, 700},
         {1300, 900},
         [](TabView &) {}},
        {"fit width after the window shrank, at the top",
         std::nullopt,
         FitMode::Width,
         1.0f,
         {1300, 900},
         {900, 650},
         [](TabView &) {}},
        {"zoom in, page 12",
         11,
         FitMode::None,
         1.17f,
         {1000, 700},
         {1000, 700},
         [](TabView &t) { zoom_in(t, t0 + 1s); }},
        {"actual size from fit width, page 7",
         6,
         FitMode::Width,
         2.0f,
         {1000, 700},
         {1000, 700},
         [](TabView &t) { set_manual_zoom(t, 1.0f, t0 + 1s); }},
    };
    const Sizes sizes(60, {612, 792});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TabView tab;
        tab.fit = c.fit;
        tab.zoom = c.zoom;
        CanvasState state;
        auto first = frame_input(c.canvas);
        update_view(tab, state, sizes, sizes.size(), first); // fit and layout as shown
        if (c.page) {
            // Needs a frame of its own: go-to sets the offset when the frame runs, so the extra
            // 150 points can be added just afterwards.
            tab.goto_page = *c.page;
            update_view(tab, state, sizes, sizes.size(), first);
            tab.scroll.y += 150;
            update_view(tab, state, sizes, sizes.size(), first);
        }
        const Vec2 scroll_before = tab.scroll;
        const float zoom_before = tab.zoom;

        c.change(tab);
        auto next = frame_input(c.canvas_after, t0 + 2s);
        update_view(tab, state, sizes, sizes.size(), next);
        // If the zoom had not changed, an unchanged offset would prove nothing.
        ASSERT_NE(tab.zoom, zoom_before);
        EXPECT_EQ(tab.scroll.y, scroll_before.y);
        EXPECT_EQ(tab.scroll.x, scroll_before.x);
        // At offset 0 the first page begins one margin below the canvas edge, and since the margin
        // has no zoom in it, that edge stays in place.
        if (!c.page)
            EXPECT_EQ(state.page_rects.front().y0, next.canvas_min.y + 28);
    }
}

TEST(CanvasView, WheelZoomBetweenPagesAndAtTheLimit) {
    const Sizes sizes(3, {600, 800});
    {
        SCOPED_TRACE("anchor in the gap uses the centre-line formula");
        View v(sizes, 1.0f, {1000, 600});
        v.tab.scroll = {0, 600};
        auto in = frame_input({1000, 600}, t0 + 1s);
        in.hovered = true;
        in.hover = Vec2{100 + 500, 50 + 237}; // content y 837: the gap below page 1
        in.wheel.zoom_factor = 1.2f;
        v.run(in);
        // Between pages there is no page point to hold, so the whole content position is scaled:
        // 837 × 1.2 = 1004.4, less the pointer's 237, gives 767.4.
        EXPECT_NEAR(v.tab.scroll.y, (600 + 237) * 1.2f - 237, 0.01);
    }
    {
        SCOPED_TRACE("at 8.0 the zoom and the scroll stay, the fit mode becomes none");
        View v(sizes, 8.0f, {1000, 600});
        v.tab.fit = FitMode::Width;
        // An empty stored size makes the frame look like a resize, so the fit runs first. It asks
        // for (10000 - 64) / 600, about 16.6, and is cut to 8.
        v.state.canvas_size = {};
        v.tab.zoom = 8.0f;
        v.tab.scroll = {1234, 2345};
        auto in = frame_input({10000, 600}, t0 + 1s); // fit width asks for 8 too
        in.hovered = true;
        in.hover = Vec2{300, 300};
        in.wheel.zoom_factor = 1.2f;
        v.run(in);
        EXPECT_EQ(v.tab.zoom, 8.0f);
        EXPECT_EQ(v.tab.fit, FitMode::None);
        // The horizontal offset is not checked: the content is 4856 wide at zoom 8, less than the
        // canvas, so clamping sets it to 0.
        EXPECT_EQ(v.tab.scroll.y, 2345.0f);
    }
}

TEST(CanvasHitTest, PageAtPoint) {
    const Sizes sizes{{600, 800}, {600, 800}};
    auto layout = layout_pages(sizes, 3, 1.0f, 1000); // page 3 has no size
    const Vec2 origin{10, 20};
    const std::vector<std::size_t> all{0, 1, 2};
    struct Case {
        const char *name;
        Vec2 screen;
        std::vector<std::size_t> visible;
        std::vector<RectF> rects;
        std::optional<std::size_t> page;
        Vec2 point;
    };
    const auto &r0 = layout.pages[0];
    // Points slightly outside still hit and are pulled onto the page: 3 points count, 5 do not.
    // Inside, 80 below the top edge is y 800 - 80 = 720. In the last case y 831 is 3 points from
    // both pages, so the order of the visible list decides.
    const Case cases[] = {
        {"inside page 1", {10 + 200 + 60, 20 + 28 + 80}, all, layout.pages, 0, {60, 720}},
        {"3 points left of page 1", {10 + 200 - 3, 20 + 28 + 80}, all, layout.pages, 0, {0, 720}},
        {"5 points left hits nothing",
         {10 + 200 - 5, 20 + 28 + 80},
         all,
         layout.pages,
         std::nullopt,
         {}},
        {"below the bottom edge clamps to y 0",
         {10 + 300, 20 + 828 + 3},
         all,
         layout.pages,
         0,
         {100, 0}},
        {"page without size maps with 841.89",
         {10 + 300, 20 + layout.pages[2].y0},
         all,
         layout.pages,
         2,
         {300 - layout.pages[2].x0, 841.89f}},
        {"only visible pages count", {10 + 300, 20 + 900}, {0}, layout.pages, std::nullopt, {}},
        {"overlapping margins: the earlier visible page wins",
         {10 + 300, 20 + 831},
         {0, 1},
         {r0, {r0.x0, r0.y1 + 6, r0.x1, r0.y1 + 806}},
         0,
         {100, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto hit = page_at_point(c.screen, origin, c.visible, c.rects, sizes, 1.0f);
        // A mismatch ends the test here, before an empty result is read.
        ASSERT_EQ(hit.has_value(), c.page.has_value());
        if (!hit)
            continue;
        EXPECT_EQ(hit->page, *c.page);
        EXPECT_NEAR(hit->point.x, c.point.x, 1e-3);
        EXPECT_NEAR(hit->point.y, c.point.y, 1e-3);
    }
    // NaN must find no page, since no distance can be compared with it.
    EXPECT_FALSE(page_at_point({NAN, NAN}, origin, all, layout.pages, sizes, 1.0f));
}

TEST(CanvasView, VisiblePagesAndScreenRects) {
    View v(Sizes(10, {600, 800}), 1.0f, {1000, 600});
    v.tab.scroll = {0, 846 + 700};
    auto f = v.run(frame_input({1000, 600}));
    // View 1546 ..= 2146: page 2 (846 ..= 1646) and page 3 (1664 ..= 2464).
    EXPECT_EQ(f.visible, (std::vector<std::size_t>{1, 2}));
    // Rectangles are kept for each page, also those out of view, so an index into the list is the
    // page number. They are in screen coordinates and may be negative: page 2 starts at 50 + 846 -
    // 1546 = -650.
    ASSERT_EQ(v.state.page_rects.size(), 10u);
    EXPECT_FLOAT_EQ(v.state.page_rects[1].y0, 50 + 846 - 1546);
    EXPECT_FLOAT_EQ(v.state.page_rects[1].x0, 100 + 200);
    EXPECT_EQ(v.state.zoom, 1.0f);

    // Touching edges count: a view ending exactly at a page's top still shows it.
    auto layout = layout_pages(Sizes(2, {600, 800}), 2, 1.0f, 1000);
    EXPECT_EQ(visible_pages(layout, {0, 846 - 600}, {1000, 600}), (std::vector<std::size_t>{0, 1}));
}

TEST(CanvasView, ScrollBarGeometryAndDrag) {
    // The bar is 6 wide and keeps 4 points from the canvas edges, leaving a track of 600 - 8 =
    // 592. The thumb takes the visible share of it: 600 / 6000 × 592 = 59.2.
    auto bar = vertical_scroll_bar({0, 0}, {1000, 600}, 6000, 0);
    ASSERT_TRUE(bar);
    EXPECT_FLOAT_EQ(bar->track.x0, 990);
    EXPECT_FLOAT_EQ(bar->track.x1, 996);
    EXPECT_FLOAT_EQ(bar->track.y0, 4);
    EXPECT_FLOAT_EQ(bar->track.y1, 596);
    EXPECT_FLOAT_EQ(bar->thumb.height(), 600.0f / 6000 * 592);
    // The thumb can travel 592 - 59.2 = 532.8 points for 5400 points of scrolling, so 10 points of
    // pointer movement give about 101. The second call is cut at the largest offset.
    EXPECT_FLOAT_EQ(drag_scroll_bar(*bar, 0, 10), 10 / (592 - 59.2f) * 5400);
    EXPECT_FLOAT_EQ(drag_scroll_bar(*bar, 5000, 1000), 5400);

    // The visible share would be a thumb of about 0.6 points, so a minimum of 24 applies. At the
    // largest offset it must still end exactly at the track's end, 596.
    auto long_doc = vertical_scroll_bar({0, 0}, {1000, 600}, 600000, 599400);
    ASSERT_TRUE(long_doc);
    EXPECT_FLOAT_EQ(long_doc->thumb.height(), 24);
    EXPECT_FLOAT_EQ(long_doc->thumb.y1, 596);
}

// The resting thumb over the canvas background looks like the weak text colour at 60 %:
// light (107, 116, 128) × 0.6 + (228, 232, 237) × 0.4 is about (155, 162, 172).
TEST(CanvasView, ScrollThumbColourOverTheBackground) {
    struct Case {
        bool dark;
        int r, g, b;
    };
    const Case cases[] = {{false, 155, 162, 172}, {true, 103, 111, 120}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dark);
        const host::Palette &pal = host::palette(c.dark);
        const host::Rgba thumb = scroll_thumb_colour(pal, false);
        // ImGui blends straight alpha: colour × alpha + background × (1 − alpha).
        auto over = [&](std::uint8_t fg, std::uint8_t bg) {
            const float a = thumb.a / 255.0f;
            return fg * a + bg * (1 - a);
        };
        // The tolerance of 1.5 absorbs the rounding of alpha and of the expected colours to whole
        // numbers.
        EXPECT_NEAR(over(thumb.r, pal.background.r), c.r, 1.5);
        EXPECT_NEAR(over(thumb.g, pal.background.g), c.g, 1.5);
        EXPECT_NEAR(over(thumb.b, pal.background.b), c.b, 1.5);
        EXPECT_EQ(scroll_thumb_colour(pal, true), pal.accent);
    }
}

TEST(CanvasView, ZoomRepaintTimeline) {
    TabView v;
    v.zoom_changed_at = t0;
    struct Case {
        std::chrono::milliseconds after;
        bool settling;
        bool before;
        bool end;
    };
    // Settling includes the 110th millisecond, while the final repaint is due until just before
    // 200. Both edges are tested one millisecond apart.
    const Case cases[] = {
        {0ms, true, true, true},     {110ms, true, true, true},    {111ms, false, false, true},
        {199ms, false, false, true}, {200ms, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after.count());
        EXPECT_EQ(zoom_settling(v, t0 + c.after), c.settling);
        // The first repaint is wanted as long as the zoom settles, the second until 200 ms. After
        // that neither is set, so an idle canvas is not redrawn because of an old zoom.
        auto r = zoom_repaints(v, t0 + c.after);
        EXPECT_EQ(r.before_pages.has_value(), c.before);
        EXPECT_EQ(r.end_of_frame.has_value(), c.end);
    }
}
