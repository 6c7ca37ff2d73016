/*
 * Feeds scripted pointer events through the canvas gesture code and checks the tool hooks and the
 * state that come out. The Canvas helper stands for one view: each frame call advances a simulated
 * clock, lays out the pages, lets the tracker recognise the input, updates the hover state and
 * then runs the gestures. Tracker and state live on between calls, so a gesture can spread over
 * several frames or fit into one. Hook points are in page coordinates with y counted upwards,
 * while events are in screen coordinates with y downwards. The last test covers the key commands,
 * which need no canvas.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas/gestures.hpp"

using namespace canvas;
using namespace std::chrono_literals;

namespace {

// A fixed start time. Time passes only through the dt given to frame, so the double-click limits
// do not depend on how fast the test runs.
const Instant t0 = Instant{} + 100s;

PointerEvent press(float x, float y, Button b = Button::Primary) {
    return {PointerKind::Press, b, {x, y}};
}
PointerEvent release(float x, float y, Button b = Button::Primary) {
    return {PointerKind::Release, b, {x, y}};
}
// The button is a filler for moves: the same event also serves while the middle button is held,
// and the pan is still recognised.
PointerEvent move(float x, float y) {
    return {PointerKind::Move, Button::Primary, {x, y}};
}

// Pages of 600 × 800 at zoom 1 on a 1000 × 900 canvas at the screen origin, not scrolled:
// page 1 spans (200, 28) to (800, 828), page 2 starts at y 846.
struct Canvas {
    std::vector<std::pair<float, float>> sizes =
        std::vector<std::pair<float, float>>(6, {600, 800});
    // Kept next to sizes because the layout takes both. A test that removes pages has to change
    // the two together.
    std::size_t page_count = 6;
    float zoom = 1.0f;
    Tool tool = Tool::Select;
    GestureTracker tracker;
    CanvasState state;
    Instant now = t0;

    // Plays one frame. The layout is built anew on each call, so changes a test makes to zoom,
    // sizes or page_count between frames take effect at once.
    GestureResult frame(std::vector<PointerEvent> events, std::chrono::milliseconds dt = 16ms) {
        now += dt;
        auto layout = layout_pages(sizes, page_count, zoom, 1000);
        auto visible = visible_pages(layout, {0, 0}, {1000, 900});
        auto f = recognise_gestures(tracker, events, {0, 0, 1000, 900}, true, now);
        GestureContext ctx{tool, true, f.pointer, {0, 0}, visible, layout.pages, sizes, zoom};
        update_hover(state, ctx);
        // Keeps the recognised input, so tests can look at clicks and pan movement, which do not
        // appear among the hooks.
        last = f;
        return run_gestures(state, f, ctx);
    }
    GestureFrame last;
};

// Reduces the hooks to their kinds in the order they were made, so a comparison checks the order
// as well as the set.
std::vector<HookKind> kinds(const GestureResult &r) {
    std::vector<HookKind> out;
    for (const auto &h : r.hooks)
        out.push_back(h.kind);
    return out;
}

using HK = HookKind;

} // namespace

TEST(CanvasGestures, Sequences) {
    struct Case {
        const char *name;
        Tool tool;
        std::vector<std::vector<PointerEvent>> frames;
        std::vector<std::vector<HookKind>> want; // per frame
    };
    // A release 2 right and 1 down of the press still counts as a click. Once a move has gone far
    // enough, Start and Update arrive in the same frame, and the frame of the release gives Update
    // and then End. Several moves in one event list are merged into a single Update.
    const Case cases[] = {
        {"click: press and release in place",
         Tool::Text,
         {{move(300, 100), press(300, 100)}, {release(302, 101)}},
         {{}, {HK::Click}}},
        {"click recognised on the release only",
         Tool::Note,
         {{press(300, 100)}, {}, {}, {release(300, 100)}},
         {{}, {}, {}, {HK::Click}}},
        {"drag over several frames",
         Tool::Rect,
         {{press(300, 100)}, {move(320, 130)}, {move(400, 200)}, {release(400, 200)}},
         {{}, {HK::Start, HK::Update}, {HK::Update}, {HK::Update, HK::End}}},
        {"press, move and release in one event list",
         Tool::Rect,
         {{press(300, 100), move(350, 150), move(400, 200), release(400, 200)}},
         {{HK::Start, HK::Update, HK::End}}},
        {"hand tool makes no drag record and no action",
         Tool::Hand,
         {{press(300, 100)}, {move(400, 200)}, {release(400, 200)}},
         {{}, {}, {}}},
        {"drag starting beside every page",
         Tool::Rect,
         {{press(100, 100)}, {move(300, 200)}, {release(300, 200)}},
         {{}, {}, {}}},
        {"release outside the canvas still ends the drag",
         Tool::Rect,
         {{press(300, 100), move(400, 200)}, {release(1500, 200)}},
         {{HK::Start, HK::Update}, {HK::Update, HK::End}}},
        {"press outside the canvas is not ours",
         Tool::Rect,
         {{press(1200, 100)}, {move(300, 200)}, {release(300, 200)}},
         {{}, {}, {}}},
        {"right click makes no tool call",
         Tool::Select,
         {{press(300, 900, Button::Secondary)}, {release(300, 900, Button::Secondary)}},
         {{}, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv;
        cv.tool = c.tool;
        // The loop indexes want by frame, so a table row with unequal lengths must stop here.
        ASSERT_EQ(c.frames.size(), c.want.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(kinds(cv.frame(c.frames[i])), c.want[i]);
        }
        // Whatever the sequence was, no drag record may be left once the button is up.
        EXPECT_FALSE(cv.state.drag);
    }
}

TEST(CanvasGestures, DragPointsAndRectangle) {
    Canvas cv;
    cv.tool = Tool::Rect;
    cv.frame({press(300, 100)});
    auto r1 = cv.frame({move(350, 150)});
    ASSERT_EQ(kinds(r1), (std::vector<HK>{HK::Start, HK::Update}));
    EXPECT_EQ(r1.hooks[0].page, 0u);
    // Screen (300, 100) lies 100 right of the page's left edge at 200 and 72 below its top at 28,
    // which gives (100, 800 - 72) = (100, 728).
    EXPECT_EQ(r1.hooks[0].point, (Vec2{100, 800 - 72})); // the press point, not the move
    EXPECT_EQ(r1.hooks[1].point, (Vec2{150, 800 - 122}));
    // The stroke holds just the press point here: the Update of this tool adds nothing to it.
    EXPECT_EQ(cv.state.stroke, (std::vector<Vec2>{{100, 728}}));
    ASSERT_TRUE(cv.state.drag);
    EXPECT_EQ(cv.state.drag->start, (Vec2{100, 728}));

    // Dragging over the next page keeps mapping onto the drag's page, clamped to its bottom.
    auto r2 = cv.frame({move(900, 870)});
    // Unclamped, the point would be (900 - 200, 800 - (870 - 28)) = (700, -42). Both coordinates
    // are pulled back to the page, to (600, 0).
    EXPECT_EQ(r2.hooks.at(0).point, (Vec2{600, 0}));
    auto r3 = cv.frame({release(900, 870)});
    ASSERT_EQ(kinds(r3), (std::vector<HK>{HK::Update, HK::End}));
    // The corners come out sorted. The drag ran from (100, 728) down to (600, 0), yet the
    // rectangle has the smaller values first.
    EXPECT_EQ(r3.hooks[1].rect, (RectF{100, 0, 600, 728}));
    EXPECT_FALSE(r3.hooks[1].tiny);
}

TEST(CanvasGestures, PressInTheMarginStartsOnThePageEdge) {
    Canvas cv;
    cv.tool = Tool::Rect;
    // The press is 3 to the left of the page, so its x of -3 is clamped to 0. A press 100 away, as
    // in the sequence table, starts no drag at all.
    auto r = cv.frame({press(197, 100), move(260, 160)});
    ASSERT_EQ(kinds(r), (std::vector<HK>{HK::Start, HK::Update}));
    EXPECT_EQ(r.hooks[0].point, (Vec2{0, 728}));
}

TEST(CanvasGestures, TinyDrag) {
    struct Case {
        const char *name;
        float zoom;
        Vec2 to;
        bool tiny;
    };
    // At zoom 4 the 7-point move that makes it a drag spans 1.75 PDF points.
    const Case cases[] = {
        {"tiny at zoom 4", 4.0f, {300 + 7, 100}, true},
        {"one span of 2 points is not tiny", 4.0f, {300 + 8, 100}, false},
        {"large at zoom 1", 1.0f, {300 + 7, 100 + 7}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv;
        cv.zoom = c.zoom;
        cv.tool = Tool::Eraser;
        cv.sizes = {{100, 100}};
        cv.page_count = 1;
        // At zoom 4 the page is 400 wide, centred at x 300; at zoom 1 at x 450.
        float x = c.zoom == 4.0f ? 300 : 460;
        // The targets in the table are written for a press at x 300, so they are shifted by x -
        // 300. At zoom 1 the target 307 becomes 467 for the press at 460.
        auto r = cv.frame(
            {press(x, 100), move(x - 300 + c.to.x, c.to.y), release(x - 300 + c.to.x, c.to.y)});
        ASSERT_EQ(kinds(r), (std::vector<HK>{HK::Start, HK::Update, HK::End}));
        EXPECT_EQ(r.hooks[2].tiny, c.tiny);
    }
}

TEST(CanvasGestures, DoubleClickOnRelease) {
    struct Case {
        const char *name;
        std::chrono::milliseconds gap; // between the first release and the second frame
        Vec2 second;
        bool want_double;
    };
    const Case cases[] = {
        {"quick second click", 150ms, {300, 100}, true},
        {"too slow", 600ms, {300, 100}, false},
        {"too far", 150ms, {320, 100}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv;
        cv.tool = Tool::Objects;
        auto first = cv.frame({press(300, 100), release(300, 100)});
        ASSERT_EQ(first.hooks.size(), 1u);
        EXPECT_FALSE(first.hooks[0].double_click);
        // The gap applies to the frame of the second press. The release follows in a frame of its
        // own, 16 ms later, which separates the two moments at which a double click could be
        // reported.
        cv.frame({press(c.second.x, c.second.y)}, c.gap);
        EXPECT_FALSE(pointer_double_clicked(cv.last, Button::Primary)); // not on the press
        auto second = cv.frame({release(c.second.x, c.second.y)});
        // A second click that is too late or too far away is still a click and makes its hook.
        // Only the double_click flag differs.
        ASSERT_EQ(second.hooks.size(), 1u);
        EXPECT_EQ(second.hooks[0].double_click, c.want_double);
        EXPECT_EQ(pointer_double_clicked(cv.last, Button::Primary), c.want_double);
    }
    // A third quick click starts a new count.
    Canvas cv;
    cv.frame({press(300, 100), release(300, 100)});
    cv.frame({press(300, 100), release(300, 100)}, 100ms);
    EXPECT_TRUE(pointer_double_clicked(cv.last, Button::Primary));
    cv.frame({press(300, 100), release(300, 100)}, 100ms);
    EXPECT_FALSE(pointer_double_clicked(cv.last, Button::Primary));
}

TEST(CanvasGestures, RightClickMakesThePageCurrent) {
    Canvas cv;
    cv.tool = Tool::Select;
    cv.state.drag.reset();
    auto r = cv.frame({press(300, 870, Button::Secondary), release(300, 870, Button::Secondary)});
    // Page 2 starts at y 846, so y 870 is on it and the index is 1. The page comes back in its own
    // field, because a right click makes no hook.
    EXPECT_EQ(r.right_click_page, std::optional<std::size_t>(1));
    EXPECT_TRUE(r.hooks.empty());
    // The same height but x 50, well left of the pages, which begin at 200.
    auto miss = cv.frame({press(50, 870, Button::Secondary), release(50, 870, Button::Secondary)});
    EXPECT_FALSE(miss.right_click_page);
}

TEST(CanvasGestures, ToolChangeMidDragEndsWithoutAction) {
    Canvas cv;
    cv.tool = Tool::Rect;
    cv.frame({press(300, 100), move(400, 200)});
    ASSERT_TRUE(cv.state.drag);
    cv.tool = Tool::Ellipse;
    // This resets the state but not the tracker, which still sees the button held down. The rest
    // of the movement must therefore neither start a drag for the new tool nor end as a click.
    reset_for_tool_change(cv.state);
    EXPECT_TRUE(cv.frame({move(420, 220)}).hooks.empty());
    EXPECT_TRUE(cv.frame({release(420, 220)}).hooks.empty());
    // The release belonged to the old drag; the next press starts cleanly.
    auto r = cv.frame({press(300, 100), move(400, 200), release(400, 200)});
    EXPECT_EQ(kinds(r), (std::vector<HK>{HK::Start, HK::Update, HK::End}));
}

TEST(CanvasGestures, DragWhosePageDisappearsIsDropped) {
    struct Case {
        const char *name;
        bool move_after_undo;
    };
    const Case cases[] = {{"update after the undo", true}, {"only the release", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv;
        cv.tool = Tool::Rect;
        cv.frame({press(300, 870), move(400, 880)}); // on page 2
        ASSERT_TRUE(cv.state.drag);
        ASSERT_EQ(cv.state.drag->page, 1u);
        // The next frame lays out a single page, while the drag record still names page index 1.
        cv.page_count = 1; // an undo elsewhere removed page 2 while the button is held
        cv.sizes.resize(1);
        if (c.move_after_undo) {
            // The pointer is now over page 1, but the drag must not move to it. It is dropped
            // without an Update.
            EXPECT_TRUE(cv.frame({move(420, 300)}).hooks.empty());
            EXPECT_FALSE(cv.state.drag);
        }
        // Without a move in between, the release is the first event to meet the missing page. It
        // has to clear the drag without sending End.
        EXPECT_TRUE(cv.frame({release(420, 300)}).hooks.empty());
        EXPECT_FALSE(cv.state.drag);
    }
}

TEST(CanvasGestures, HoverAndPanInput) {
    Canvas cv;
    cv.frame({move(500, 428)});
    EXPECT_EQ(cv.state.hover_page, std::optional<std::size_t>(0));
    EXPECT_TRUE(cv.state.hover_valid);
    // Page 1 begins at (200, 28), so the point is (500 - 200, 800 - (428 - 28)) = (300, 400).
    EXPECT_EQ(cv.state.hover_point, (Vec2{300, 400}));
    cv.frame({move(50, 428)});
    EXPECT_FALSE(cv.state.hover_page);
    EXPECT_FALSE(cv.state.hover_valid);

    // Middle-button movement feeds the pan from the press on, without a threshold.
    cv.frame({press(500, 500, Button::Middle), move(503, 498)});
    EXPECT_TRUE(cv.last.dragged);
    EXPECT_TRUE(cv.last.middle_down);
    // Measured from the press at (500, 500), not from the earlier pointer position at (50, 428).
    EXPECT_EQ(cv.last.drag_delta, (Vec2{3, -2}));
    // The delta covers one frame only: from (503, 498) to (513, 488) is (10, -10), not the (13,
    // -12) since the press. Movement in the frame of the release still counts, although
    // middle_down is already false.
    cv.frame({move(513, 488), release(513, 488, Button::Middle)});
    EXPECT_EQ(cv.last.drag_delta, (Vec2{10, -10}));
    EXPECT_FALSE(cv.last.middle_down);
    cv.frame({move(600, 600)});
    EXPECT_FALSE(cv.last.dragged);
    EXPECT_EQ(cv.last.drag_delta, (Vec2{0, 0}));
}

TEST(CanvasGestures, KeyCommands) {
    struct Case {
        const char *name;
        std::vector<KeyEvent> keys;
        bool del;
        bool copy;
    };
    // C needs Ctrl to count as copy, whereas both Delete and Backspace work as delete without a
    // modifier. An empty key list triggers neither.
    const Case cases[] = {
        {"Delete", {{Key::Delete, {}}}, true, false},
        {"Backspace", {{Key::Backspace, {}}}, true, false},
        {"Ctrl+C", {{Key::C, {.ctrl = true}}}, false, true},
        {"C alone", {{Key::C, {}}}, false, false},
        {"nothing", {}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delete_key_pressed(c.keys), c.del);
        EXPECT_EQ(copy_shortcut_pressed(c.keys), c.copy);
    }
}
