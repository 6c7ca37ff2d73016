// What the tools make of the canvas's gestures: the actions they append, the selection and
// object state they leave, and the geometry of placing and previews.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include "app/document_tab.hpp"
#include "app/prefs.hpp"
#include "canvas/canvas_action.hpp"
#include "canvas/canvas_paint.hpp"
#include "canvas/gestures.hpp"
#include "canvas/tool_actions.hpp"
#include "host/theme.hpp"
#include "support/fake_engine.hpp"

using namespace canvas;
using namespace std::chrono_literals;
using A = canvas::CanvasAction;
using E = engine::EditCommand;

namespace {

// Fixed, nonzero start time. Tests move `now` on from here by hand, so double-click gaps come from
// the case tables and not from a wall clock.
const Instant t0 = Instant{} + 100s;

// One A4 page-sized tab with its engine, state and settings, and the tools run on hook calls.
struct Tools {
    test::FakeEngine fake;
    // Two pages, because some tests act on page index 1 to show that state kept for page 0 is left
    // alone there.
    app::DocumentTab tab{1, test::summary_of(2, {}, 595.276f, 841.89f)};
    CanvasState state;
    app::ToolSettings settings;
    canvas::CanvasActions actions;
    Instant now = t0;

    // Built afresh for each hook call, so a change a test makes to `now`, `settings` or `state`
    // between two calls reaches the next one. The fake's handle is passed by address, so the
    // context must not outlive this struct.
    ToolContext ctx() { return {tab, &fake.handle(), state, settings, now, actions}; }

    // Plays the part of the gesture code at a press. The drag record has to exist before the Start
    // hook runs, because with the Objects tool that hook writes the picked object into it.
    void start(Tool tool, Vec2 p, std::size_t page = 0) {
        state.drag = DragRecord{std::nullopt, page, p, p};
        // The stroke begins with the pressed point itself. That is why a freehand drag that hardly
        // moves still sends a stroke of one point.
        state.stroke.assign(1, p);
        auto c = ctx();
        run_tool_hook(c, {HookKind::Start, tool, page, p});
    }
    // Needs a `start` before it, since the drag record is dereferenced unchecked. The stroke is
    // not touched here; adding points to it is left to the Update hook.
    void update(Tool tool, Vec2 p) {
        state.drag->current = p;
        auto c = ctx();
        run_tool_hook(c, {HookKind::Update, tool, state.drag->page, p});
    }
    // Needs a `start` before it. The record is moved out and cleared before the hook runs, so the
    // End hook sees the drag through the fields of the call and not through `state.drag`.
    void end(Tool tool) {
        auto d = std::move(*state.drag);
        state.drag.reset();
        // Sorts the corners: a drag from (300, 400) to (100, 200) becomes the rectangle 100, 200,
        // 300, 400. The raw start and current points go along as well, because lines need the
        // direction that sorting loses.
        RectF r{std::min(d.start.x, d.current.x), std::min(d.start.y, d.current.y),
                std::max(d.start.x, d.current.x), std::max(d.start.y, d.current.y)};
        // Both sides must be under 2 points. A drag of 1.5 by 1.5 is tiny, while the vertical
        // arrow from (100, 100) to (100, 300) is not, although its width is 0.
        bool tiny = r.width() < 2 && r.height() < 2;
        auto c = ctx();
        run_tool_hook(
            c, {HookKind::End, tool, d.page, {}, r, tiny, false, d.start, d.current, d.object});
    }
    // A whole gesture with a single move event; tests that need more moves call the three steps
    // themselves.
    void drag(Tool tool, Vec2 from, Vec2 to) {
        start(tool, from);
        update(tool, to);
        end(tool);
    }
    // A click runs its own hook and never touches `state.drag`. `dbl` stands for the double click
    // the toolkit reports, which is separate from the tools' own timing by `now`.
    void click(Tool tool, Vec2 p, std::size_t page = 0, bool dbl = false) {
        auto c = ctx();
        run_tool_hook(c, {HookKind::Click, tool, page, p, {}, false, dbl});
    }
    // `free` says whether no widget has the keyboard. The keys go straight to the canvas key
    // handler, without a pointer gesture.
    void keys(Tool tool, std::vector<KeyEvent> k, bool free) {
        auto c = ctx();
        run_canvas_keys(c, tool, k, free);
    }
    // Null unless exactly one action was appended, it is an edit and its kind is K, so one check
    // covers count and type together. The pointer leads into `actions` and is dead once that list
    // is cleared or grows.
    template <class K> const K *only_edit() {
        if (actions.size() != 1)
            return nullptr;
        const auto *e = actions[0].get<A::Edit>();
        return e ? std::get_if<K>(&e->edit.kind) : nullptr;
    }
};

// "Hello world" on one line at y 700..712 and "Zweite" below it, 6 points per character.
std::vector<engine::CharBox> two_lines() {
    // Indices used by the tests: "Hello world" is 0 to 10 over x 100 to 166, with the space at 5
    // over x 130 to 136. "Zweite" is 11 to 16 over x 100 to 136.
    std::vector<engine::CharBox> out;
    float x = 100;
    for (char32_t c : std::u32string(U"Hello world")) {
        out.push_back({c, x, 700, x + 6, 712});
        x += 6;
    }
    // Back to the left edge, so that both lines start at the same x and only y tells them apart.
    x = 100;
    for (char32_t c : std::u32string(U"Zweite")) {
        out.push_back({c, x, 680, x + 6, 692});
        x += 6;
    }
    return out;
}

// Builds an object whose only member is its own first path. Tests that need a line made of several
// page objects overwrite `member_paths` afterwards.
engine::PageObjectInfo object(engine::ObjectPath path, engine::PageObjectKind kind, engine::Rect r,
                              std::optional<std::string> text = {}) {
    engine::PageObjectInfo o;
    o.first_path = path;
    o.member_paths = {path};
    o.kind = kind;
    o.rect = r;
    o.text = std::move(text);
    return o;
}

} // namespace

// What a drag hands back, named by type: an edit of one kind or the redaction question.
// Nothing at all is a null outcome.
using Outcome = bool (*)(const A &);
// A template, so that each edit kind yields a plain function pointer that fits into the case
// table. The kind is read only after the action has proved to be an edit.
template <class K> bool edit_of(const A &a) {
    const auto *e = a.get<A::Edit>();
    return e && std::holds_alternative<K>(e->edit.kind);
}
// Redacting must ask first: the drag has to leave a question here and not a finished edit.
bool redaction_question(const A &a) {
    return a.get<A::ConfirmRedact>() != nullptr;
}

TEST(CanvasToolActions, EndOfDragPerTool) {
    struct Case {
        const char *name;
        Tool tool;
        Vec2 from, to;
        bool fill;
        Outcome outcome;
    };
    // The table checks just the type of the outcome; the drags after the loop check the contents.
    // Freehand is exempt from the tiny rule, since a dot is a valid stroke: its two points lie
    // about 0.14 apart and an edit still comes out.
    const Case cases[] = {
        {"rect", Tool::Rect, {300, 400}, {100, 200}, false, edit_of<E::Shape>},
        {"rect tiny", Tool::Rect, {100, 100}, {101.5f, 101.5f}, false, nullptr},
        {"ellipse filled", Tool::Ellipse, {100, 100}, {200, 150}, true, edit_of<E::Shape>},
        {"line", Tool::Line, {300, 400}, {100, 200}, false, edit_of<E::Line>},
        {"line tiny", Tool::Line, {100, 100}, {101.5f, 101.5f}, false, nullptr},
        {"arrow", Tool::Arrow, {100, 100}, {100, 300}, false, edit_of<E::Line>},
        {"redact", Tool::Redact, {100, 100}, {200, 200}, false, redaction_question},
        {"redact tiny", Tool::Redact, {100, 100}, {101, 101}, false, nullptr},
        {"eraser", Tool::Eraser, {100, 100}, {200, 200}, false, edit_of<E::RemoveObjectsInArea>},
        {"eraser tiny", Tool::Eraser, {100, 100}, {100, 101}, false, nullptr},
        {"highlight area", Tool::Highlight, {10, 10}, {60, 40}, false, edit_of<E::Highlight>},
        {"highlight 1x1 area", Tool::Highlight, {10, 10}, {11, 11}, false, nullptr},
        {"freehand single point",
         Tool::Freehand,
         {10, 10},
         {10.1f, 10.1f},
         false,
         edit_of<E::Freehand>},
        {"image without a chosen image", Tool::Image, {10, 10}, {100, 100}, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tools t;
        t.settings.fill = c.fill;
        // With an empty character list the highlight has no lines to follow and takes the dragged
        // area itself, which the two highlight rows rely on.
        t.tab.chars[0] = {}; // no text on the page
        t.drag(c.tool, c.from, c.to);
        if (!c.outcome) {
            EXPECT_TRUE(t.actions.empty());
            continue;
        }
        ASSERT_EQ(t.actions.size(), 1u);
        EXPECT_TRUE(c.outcome(t.actions[0]));
        // Applies to the redact row alone. The question must carry the dragged rectangle, since
        // that is the area to be confirmed.
        if (const auto *r = t.actions[0].get<A::ConfirmRedact>())
            EXPECT_EQ(r->rect, (engine::Rect{100, 100, 200, 200}));
    }

    // Dragged from the upper right to the lower left: the shape must come out with sorted corners,
    // (100, 200) to (300, 400), whichever way the pointer went.
    Tools t;
    t.drag(Tool::Rect, {300, 400}, {100, 200});
    const auto *shape = t.only_edit<E::Shape>();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->from, (engine::Point{100, 200}));
    EXPECT_EQ(shape->to, (engine::Point{300, 400}));
    EXPECT_EQ(shape->kind, engine::ShapeKind::Rectangle);
    // The settings are as constructed, so these two lines also hold the colour and width that a
    // new ToolSettings gives a shape.
    EXPECT_EQ(shape->color, (engine::Color{230, 57, 70, 255}));
    EXPECT_EQ(shape->width, 2.0f);
    EXPECT_FALSE(shape->fill) << "fill off carries no fill colour";

    Tools filled;
    filled.settings.fill = true;
    filled.drag(Tool::Ellipse, {100, 100}, {200, 150});
    ASSERT_TRUE(filled.only_edit<E::Shape>());
    EXPECT_EQ(filled.only_edit<E::Shape>()->kind, engine::ShapeKind::Ellipse);
    // The fill has its own colour with its own alpha, 90 of 255, so what lies under the ellipse
    // stays visible.
    EXPECT_EQ(filled.only_edit<E::Shape>()->fill, (engine::Color{255, 235, 59, 90}));

    Tools line;
    // The same backward drag as for the rectangle above, but the end points must not be sorted:
    // the arrow would then point the other way.
    line.drag(Tool::Arrow, {300, 400}, {100, 200});
    ASSERT_TRUE(line.only_edit<E::Line>());
    EXPECT_EQ(line.only_edit<E::Line>()->from, (engine::Point{300, 400})) << "keeps direction";
    EXPECT_EQ(line.only_edit<E::Line>()->to, (engine::Point{100, 200}));
    EXPECT_TRUE(line.only_edit<E::Line>()->arrow);
}

TEST(CanvasToolActions, FreehandStrokeIsSentOnceAndEmptied) {
    Tools t;
    t.start(Tool::Freehand, {10, 10});
    // The distance is the sum of both offsets, 0.2 + 0.1 = 0.3. The point is dropped, and the next
    // one is measured from the last point kept, (10, 10).
    t.update(Tool::Freehand, {10.2f, 10.1f}); // 0.3 apart: too close
    t.update(Tool::Freehand, {11, 10});
    t.update(Tool::Freehand, {20, 12});
    t.end(Tool::Freehand);
    const auto *f = t.only_edit<E::Freehand>();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->strokes.size(), 1u);
    EXPECT_EQ(f->strokes[0], (std::vector<engine::Point>{{10, 10}, {11, 10}, {20, 12}}));
    // A stroke left behind would be drawn on as a preview and could be sent again with a later
    // drag.
    EXPECT_TRUE(t.state.stroke.empty());
}

TEST(CanvasToolActions, SelectionDragHighlightAndCopy) {
    Tools t;
    t.tab.chars[0] = two_lines();
    // Highlight over both lines: the selection's line rectangles, not the dragged one.
    t.drag(Tool::Highlight, {101, 706}, {120, 686});
    // The drag covers x 101 to 120, yet the first rectangle runs from 100 to 166. A selection
    // going on into the next line takes the first line to its end, 11 characters of 6 points.
    const auto *h = t.only_edit<E::Highlight>();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->rects.size(), 2u);
    EXPECT_EQ(h->rects[0], (engine::Rect{100, 700, 166, 712}));
    EXPECT_EQ(h->color, (engine::Color{255, 235, 59, 255}));
    EXPECT_TRUE(t.tab.selection) << "the edit's new summary clears it; a refusal keeps it";

    // Select keeps the selection; Ctrl+C copies it only while no widget has the keyboard.
    Tools s;
    s.tab.chars[0] = two_lines();
    // x 130 is the edge shared by the "o" and the space after it. The selected text must be
    // "Hello" without a trailing space, whichever of the two is hit.
    s.drag(Tool::Select, {101, 706}, {130, 706});
    ASSERT_TRUE(s.tab.selection);
    EXPECT_EQ(s.tab.selected_text(), "Hello");
    // The same keys are sent twice and differ just in `free`. A text field with the focus must
    // keep Ctrl+C for its own text.
    s.keys(Tool::Select, {{Key::C, {true}}}, false);
    EXPECT_TRUE(s.actions.empty());
    s.keys(Tool::Select, {{Key::C, {true}}}, true);
    ASSERT_EQ(s.actions.size(), 1u);
    EXPECT_EQ(s.actions[0].get<A::CopyText>()->text, "Hello");

    // A selection of only spaces goes on release.
    Tools blank;
    blank.tab.chars[0] = two_lines();
    // Both points lie within the space at x 130 to 136, so the drag selects that one character and
    // no visible text.
    blank.drag(Tool::Select, {131, 706}, {132, 706});
    EXPECT_EQ(blank.tab.selected_text(), std::nullopt);

    // A press far from any text starts no selection; it starts where the pointer comes near.
    Tools far;
    far.tab.chars[0] = two_lines();
    // y 780 is 68 points above the top of the first line, too far for a press to catch a
    // character.
    far.start(Tool::Select, {101, 780});
    EXPECT_FALSE(far.tab.selection);
    far.update(Tool::Select, {113, 706});
    ASSERT_TRUE(far.tab.selection);
    // x 113 falls into the third character, x 112 to 118. The anchor is therefore 2, taken from
    // where the pointer came near and not from the press at x 101.
    EXPECT_EQ(far.tab.selection->anchor, 2u);
}

// Nothing is loaded here, so the first press has to request the characters of its page. The
// `pending` mark must be set at once, or each further press before the reply would queue another
// request.
TEST(CanvasToolActions, SelectionStartAsksForTheCharacters) {
    Tools t;
    t.start(Tool::Select, {101, 706});
    EXPECT_TRUE(t.tab.chars.pending.contains(0));
    auto cmds = t.fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_TRUE(test::as<engine::EngineCommand::PageChars>(cmds[0]));
    // `take` has emptied the fake's queue, so anything found now could come only from this second
    // press.
    t.start(Tool::Select, {101, 706});
    EXPECT_TRUE(t.fake.take().empty()) << "pending: not asked twice";
}

TEST(CanvasToolActions, ClickWithSelectOpensAnnotationsButNeverWidgets) {
    Tools t;
    // Both cover the clicked point and the widget comes first in the list. A search that stopped
    // at the first hit would open the form field, so widgets have to be skipped during the search.
    t.tab.annotations[0] = {{0, "Widget", {0, 0, 100, 100}, std::nullopt, true},
                            {1, "Highlight", {0, 0, 100, 100}, "Hi", false}};
    t.tab.selection = canvas::TextSelection{0, 0, 0};
    t.click(Tool::Select, {50, 50});
    ASSERT_EQ(t.actions.size(), 1u);
    EXPECT_EQ(t.actions[0].get<A::OpenAnnotation>()->index, 1u);
    EXPECT_TRUE(t.tab.selection) << "the selection stays";

    t.actions.clear();
    // With just the widget left the click counts as a click on nothing, and that is what clears
    // the text selection.
    t.tab.annotations[0].pop_back();
    t.click(Tool::Select, {50, 50});
    EXPECT_TRUE(t.actions.empty());
    EXPECT_FALSE(t.tab.selection);
}

TEST(CanvasToolActions, HighlightClickUsesAnExistingSelection) {
    Tools t;
    t.tab.chars[0] = two_lines();
    // Characters 0 to 4 on page 0, the word "Hello". The clicks below land far from it: with a
    // selection present the place does not matter, but the page must match.
    t.tab.selection = canvas::TextSelection{0, 0, 4};
    t.click(Tool::Highlight, {300, 300}, 1);
    EXPECT_TRUE(t.actions.empty()) << "another page";
    t.click(Tool::Highlight, {300, 300}, 0);
    ASSERT_TRUE(t.only_edit<E::Highlight>());
    EXPECT_EQ(t.only_edit<E::Highlight>()->rects.size(), 1u);
}

TEST(CanvasToolActions, ObjectPickMoveAndDoubleClick) {
    Tools t;
    // At (65, 57) all four overlap. The areas are 160000 for the image, 2000 each for text and
    // path, and 50 for the form group, so area alone would choose the group.
    t.tab.objects[0] = {
        object({0}, engine::PageObjectKind::Image, {0, 0, 400, 400}),
        object({1}, engine::PageObjectKind::Text, {50, 50, 150, 70}, "Titel"),
        object({2}, engine::PageObjectKind::Path, {50, 50, 150, 70}),
        object({3}, engine::PageObjectKind::Form, {60, 55, 70, 60}),
    };
    // One visible text line made of two page objects. Moving or editing it must name both paths,
    // or half of the line would stay behind.
    t.tab.objects[0][1].member_paths = {{1}, {5}};

    // The smaller text line inside the image wins; a form group never does; of equal areas the
    // first.
    t.start(Tool::Objects, {65, 57});
    ASSERT_TRUE(t.tab.selected_object);
    EXPECT_EQ(t.tab.selected_object->path, (engine::ObjectPath{1}));
    // The pick is also stored in the drag record, since the End hook moves the object recorded
    // there.
    EXPECT_EQ(t.state.drag->object, (engine::ObjectPath{1}));
    t.update(Tool::Objects, {65.2f, 57.2f});
    t.end(Tool::Objects);
    EXPECT_TRUE(t.actions.empty()) << "0.4 points is below 0.5";

    t.start(Tool::Objects, {65, 57});
    // The sum of both offsets decides: 0.3 + 0.3 = 0.6 passes the limit of 0.5, though the
    // straight distance is just about 0.42. The earlier drag gave 0.2 + 0.2 = 0.4.
    t.update(Tool::Objects, {65.3f, 57.3f});
    t.end(Tool::Objects);
    const auto *m = t.only_edit<E::MoveObjects>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->paths, (std::vector<engine::ObjectPath>{{1}, {5}})) << "the member paths";
    EXPECT_NEAR(m->dx, 0.3f, 1e-4);
    EXPECT_NEAR(m->dy, 0.3f, 1e-4);

    // Empty area: no object, nothing sent, the selection stays.
    t.actions.clear();
    t.start(Tool::Objects, {500, 700});
    t.update(Tool::Objects, {520, 720});
    t.end(Tool::Objects);
    EXPECT_TRUE(t.actions.empty());
    EXPECT_TRUE(t.tab.selected_object);

    struct Case {
        const char *name;
        Vec2 at;
        std::chrono::milliseconds gap;
        bool edits;
    };
    // The second click must come less than 450 ms after the first; exactly 450 is too late. At
    // (300, 300) the image alone is hit, and it has no text to edit.
    const Case cases[] = {
        {"text 449 ms", {65, 57}, 449ms, true},
        {"text 450 ms", {65, 57}, 450ms, false},
        {"image twice", {300, 300}, 100ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        t.actions.clear();
        // A pair that was too slow leaves its second click remembered. Without this reset the next
        // case could pair its first click with that one.
        t.state.last_object_click.reset();
        t.click(Tool::Objects, c.at);
        t.now += c.gap;
        t.click(Tool::Objects, c.at);
        if (c.edits) {
            ASSERT_EQ(t.actions.size(), 1u);
            const auto *e = t.actions[0].get<A::EditText>();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->text, "Titel");
            EXPECT_EQ(e->paths, (std::vector<engine::ObjectPath>{{1}, {5}}));
            // A used double click is forgotten, so a third quick click begins a new pair and does
            // not open the editor again. In the other branch the last click stays remembered as a
            // possible first half.
            EXPECT_FALSE(t.state.last_object_click);
        } else {
            EXPECT_TRUE(t.actions.empty());
            EXPECT_TRUE(t.state.last_object_click);
        }
    }
    // The toolkit's own double click counts too.
    t.actions.clear();
    t.state.last_object_click.reset();
    // One call is enough here: the remembered click was just reset, so the flag alone must open
    // the editor.
    t.click(Tool::Objects, {65, 57}, 0, true);
    EXPECT_EQ(t.actions.size(), 1u);

    // A click beside every object clears the selection.
    t.click(Tool::Objects, {500, 700});
    // (500, 700) is the spot where the drag above left the selection alone. A click there is taken
    // as letting go of the object, an empty drag is not.
    EXPECT_FALSE(t.tab.selected_object);
}

TEST(CanvasToolActions, DeleteOnlyWhileNoWidgetHasTheKeyboard) {
    struct Case {
        const char *name;
        Tool tool;
        Key key;
        bool keyboard_free;
        bool deletes;
    };
    const Case cases[] = {
        {"delete", Tool::Objects, Key::Delete, true, true},
        {"backspace", Tool::Objects, Key::Backspace, true, true},
        {"text field has focus", Tool::Objects, Key::Delete, false, false},
        {"other tool", Tool::Select, Key::Delete, true, false},
        {"other key", Tool::Objects, Key::V, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Tools t;
        // Path {4} is not in `tab.objects`, so no member paths can be looked up and the deletion
        // has to fall back on the selected path itself.
        t.tab.selected_object = canvas::ObjectSelection{0, {4}};
        t.keys(c.tool, {{c.key, {}}}, c.keyboard_free);
        if (!c.deletes) {
            EXPECT_TRUE(t.actions.empty());
            continue;
        }
        const auto *d = t.only_edit<E::DeleteObjects>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->paths, (std::vector<engine::ObjectPath>{{4}})) << "not cached: the path";
        EXPECT_TRUE(t.tab.selected_object) << "cleared by the next summary, not here";
    }
}

TEST(CanvasToolActions, QuickObjectDragInOneFrameMovesThePickedObject) {
    // Press, move and release within one frame: the start hook's pick reaches the end hook.
    Tools t;
    t.tab.objects[0] = {object({7}, engine::PageObjectKind::Text, {100, 700, 300, 720}, "T")};
    GestureTracker tracker;
    std::vector<std::pair<float, float>> sizes{{595.276f, 841.89f}};
    auto layout = layout_pages(sizes, 1, 1.0f, 800);
    std::vector<std::size_t> visible{0};
    const RectF page = layout.pages[0];
    // Screen y runs down and PDF y runs up, so PDF y 710 lies 841.89 - 710 below the page's top
    // edge. The press lands at (150, 710), inside the object.
    const float sx = page.x0 + 150, sy = page.y0 + (841.89f - 710);
    std::vector<PointerEvent> ev{{PointerKind::Press, Button::Primary, {sx, sy}},
                                 {PointerKind::Move, Button::Primary, {sx + 20, sy + 10}},
                                 {PointerKind::Release, Button::Primary, {sx + 20, sy + 10}}};
    auto f = recognise_gestures(tracker, ev, {0, 0, 800, 1000}, true, t0);
    GestureContext gctx{Tool::Objects, true, f.pointer, {0, 0}, visible, layout.pages, sizes, 1.0f};
    auto c = t.ctx();
    // One context serves the whole list of hook calls. This is the real gesture path, unlike the
    // other tests, which build the drag record by hand.
    run_gestures(t.state, f, gctx, [&](const HookCall &h) { run_tool_hook(c, h); });
    const auto *m = t.only_edit<E::MoveObjects>();
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->dx, 20, 1e-3);
    // 10 down on the screen is -10 in PDF units; at zoom 1 the lengths are otherwise equal.
    EXPECT_NEAR(m->dy, -10, 1e-3);
}

TEST(CanvasToolActions, PlacingTools) {
    Tools t;
    t.settings.note_text = "Notiz";
    t.click(Tool::Text, {100, 700});
    t.click(Tool::Note, {120, 650}, 1);
    t.click(Tool::Stamp, {50, 60});
    // Text and note need input first, so their clicks yield a request to place something. The
    // stamp already has its text and becomes an edit at once.
    ASSERT_EQ(t.actions.size(), 3u);
    EXPECT_EQ(t.actions[0].get<A::PlaceText>()->point, (std::array<float, 2>{100, 700}));
    EXPECT_EQ(t.actions[1].get<A::PlaceNote>()->page, 1u);
    const auto *stamp = std::get_if<E::Stamp>(&t.actions[2].get<A::Edit>()->edit.kind);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->text, "GEPRÜFT");
    EXPECT_EQ(stamp->position, (engine::Point{50, 60}));
    EXPECT_EQ(stamp->size, 20.0f);

    // Neither an image nor a signature is set. A click then tells the user what is needed, whereas
    // a drag with the image tool in the same state adds no action.
    Tools none;
    none.click(Tool::Image, {10, 10});
    none.click(Tool::Signature, {10, 10});
    ASSERT_EQ(none.actions.size(), 2u);
    EXPECT_EQ(none.actions[0].get<A::Notify>()->text, "Zuerst ein Bild wählen (rechte Leiste).");
    EXPECT_EQ(none.actions[1].get<A::Notify>()->text,
              "Zuerst eine Unterschrift zeichnen oder laden (rechte Leiste).");
}

TEST(CanvasToolActions, ImageAndSignaturePlacement) {
    struct Case {
        const char *name;
        std::uint32_t iw, ih;
        float width, height;
    };
    // At 150 dpi a pixel is 72 / 150 = 0.48 points. 1500 pixels would be 720 points, so the width
    // is cut to 0.4 × 595.276 = 238.11 and the height follows as two thirds of it. A height of 0
    // pixels counts as 1, giving 0.48.
    const Case clicks[] = {
        {"wide image: 40 % of A4", 1500, 1000, 238.1104f, 158.7403f},
        {"150 dpi", 300, 600, 144, 288},
        {"no height: one pixel", 300, 0, 144, 0.48f},
        {"no width: nothing wide, nothing divided by zero", 0, 100, 0, 0},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.name);
        const auto r = image_rect_at_click({100, 700}, 595.276f, c.iw, c.ih);
        EXPECT_NEAR(r.x1 - r.x0, c.width, 1e-3);
        EXPECT_NEAR(r.y1 - r.y0, c.height, 1e-3);
        EXPECT_EQ(r.x0, 100);
        EXPECT_EQ(r.y1, 700) << "the click is the top-left corner";
        EXPECT_TRUE(std::isfinite(r.y0));
    }
    // The frame is 5 points wide and is widened to 8. The height comes from the image's ratio, 8 ×
    // 100 / 200 = 4, so the frame's own height of 100 is ignored and the top edge at 600 is kept.
    const auto framed = image_rect_in_frame({100, 500, 105, 600}, 200, 100);
    EXPECT_EQ(framed, (engine::Rect{100, 596, 108, 600})) << "at least 8 points wide";
    // An image 0 pixels wide must not turn the ratio into an infinite height.
    const auto zero = image_rect_in_frame({100, 500, 200, 600}, 0, 50);
    EXPECT_TRUE(std::isfinite(zero.y0));

    Tools t;
    t.state.chosen_image = ChosenImage{{1, 2, 3}, "a.png", 300, 600};
    t.click(Tool::Image, {100, 700});
    const auto *img = t.only_edit<E::InsertImage>();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->data, (std::vector<std::uint8_t>{1, 2, 3}));
    // 300 by 600 pixels are 144 by 288 points, hanging down from the click: 700 - 288 = 412.
    EXPECT_EQ(img->rect, (engine::Rect{100, 412, 244, 700}));
    EXPECT_TRUE(t.state.chosen_image) << "placing does not use the image up";

    // A drawn signature: 160 points wide, its top edge at the click.
    Tools s;
    // Signature points run from 0 to 1 with y upwards. (0, 0) becomes the lower left corner at y
    // 700 - 160 / 2.75, about 641.8, and (1, 1) the upper right one at (260, 700).
    s.state.signature.strokes = {{{0, 0}, {1, 1}}};
    s.state.signature.aspect = 2.75f;
    s.click(Tool::Signature, {100, 700});
    const auto *f = s.only_edit<E::Freehand>();
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->strokes[0][0].x, 100, 1e-3);
    EXPECT_NEAR(f->strokes[0][0].y, 700 - 160 / 2.75f, 1e-3);
    EXPECT_NEAR(f->strokes[0][1].x, 260, 1e-3);
    EXPECT_NEAR(f->strokes[0][1].y, 700, 1e-3);
    EXPECT_EQ(f->width, 1.6f);
    EXPECT_EQ(f->color, (engine::Color{20, 30, 90, 255}));

    // An image signature wins over strokes.
    s.actions.clear();
    // The strokes from above are still set, so this shows which of the two is preferred. 320 by 80
    // pixels at 160 points wide gives a height of 40, hence y 660.
    s.state.signature.image = std::vector<std::uint8_t>{9};
    s.state.signature.image_width = 320;
    s.state.signature.image_height = 80;
    s.click(Tool::Signature, {100, 700});
    ASSERT_TRUE(s.only_edit<E::InsertImage>());
    EXPECT_EQ(s.only_edit<E::InsertImage>()->rect, (engine::Rect{100, 660, 260, 700}));
}

TEST(CanvasToolActions, CharAtPoint) {
    const auto chars = [] {
        auto c = two_lines();
        c.push_back({U' ', 300, 700, 300.05f, 712}); // a thin space is never found
        c.push_back({U'x', 400, 700, 400, 712});     // nor a box without width
        return c;
    }();
    struct Case {
        const char *name;
        float x, y;
        bool strict;
        std::optional<std::size_t> want;
    };
    // "Hello world" ends at x 166. x 170 is close enough in strict mode, x 290 is not. x 290 is
    // also just 10 points from the thin space at 300, so the 10 found there in the other mode
    // proves that the space was passed over.
    const Case cases[] = {
        {"inside a character", 113, 706, true, 2},
        {"beside the line end", 170, 706, true, 10},
        {"the nearer line first", 101, 690, true, 11},
        {"margin of the line, not strict", 290, 706, false, 10},
        {"margin of the line, strict: too far", 290, 706, true, std::nullopt},
        {"far above, strict", 101, 760, true, std::nullopt},
        {"far above, not strict", 101, 760, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(char_at_point(chars, c.x, c.y, c.strict), c.want);
    }
    // With no characters there is nothing nearest, even when distance does not matter.
    EXPECT_EQ(char_at_point({}, 0, 0, false), std::nullopt);
}

TEST(CanvasToolActions, PreviewGeometry) {
    // 64 segments need 65 points, the last repeating the first so that the outline closes. It
    // starts at the right end, x 140, and after a quarter turn, point 16, is at the largest y, 70.
    const auto points = ellipse_outline_points(64, {100, 50}, {60, 30, 140, 70});
    ASSERT_EQ(points.size(), 65u);
    EXPECT_NEAR(points.front().x, 140, 1e-4);
    EXPECT_NEAR(points.back().x, points.front().x, 1e-3);
    EXPECT_NEAR(points.back().y, points.front().y, 1e-3);
    EXPECT_NEAR(points[16].y, 70, 1e-3);

    // Zoom 2, stroke width 2: w = 4, head length max(16, 18) = 18.
    const auto heads = arrow_head_points({0, 0}, {100, 0}, 4.0f, 2.0f);
    // Both ends of the head lie 18 from the tip at (100, 0). They are turned 0.45 radians to
    // either side of the shaft, which the next lines check one by one.
    for (Vec2 h : heads)
        EXPECT_NEAR(std::hypot(h.x - 100, h.y), 18, 1e-3);
    EXPECT_NEAR(heads[0].x, 100 - 18 * std::cos(0.45f), 1e-3);
    EXPECT_NEAR(heads[0].y, 18 * std::sin(0.45f), 1e-3);
    EXPECT_NEAR(heads[1].y, -18 * std::sin(0.45f), 1e-3);
    // A zero-length arrow still gets finite heads.
    for (Vec2 h : arrow_head_points({5, 5}, {5, 5}, 1.0f, 1.0f))
        EXPECT_TRUE(std::isfinite(h.x) && std::isfinite(h.y));

    // With the page's top left at (100, 50), height 800 and zoom 2, x is 100 + 10 × 2 = 120. The
    // PDF top edge 40 becomes the smaller screen y: 50 + (800 - 40) × 2 = 1570.
    EXPECT_EQ(pdf_to_screen(engine::Rect{10, 20, 30, 40}, {100, 50, 0, 0}, 800, 2),
              (RectF{120, 1570, 160, 1610}));
    // Only alpha is scaled: 255 × 0.7 = 178.5, rounded up to 179.
    EXPECT_EQ(faded({44, 125, 160, 255}, 0.7f), (host::Rgba{44, 125, 160, 179}));
    EXPECT_EQ(annotation_tooltip_text({0, "Highlight", {}, "Wichtig", false}),
              "Highlight: Wichtig\nKlicken für Optionen");
    EXPECT_EQ(annotation_tooltip_text({0, "Text", {}, std::nullopt, false}),
              "Text\nKlicken für Optionen");
}

TEST(CanvasToolActions, OverlayTraceLinesOnlyWhenVerbose) {
    auto capture = [](bool verbose) {
        // Both settings are tried in one process, so the trace functions must look at the variable
        // at each call and not remember the first answer.
        if (verbose)
            setenv("LUMORA_AUTOTEST_VERBOSE", "1", 1);
        else
            unsetenv("LUMORA_AUTOTEST_VERBOSE");
        std::FILE *f = std::tmpfile();
        trace_objects_overlay_begin(f, 3, true);
        trace_objects_overlay_end(f, 3);
        // The stream was written to and must be set back before it can be read from the start.
        std::rewind(f);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        std::fclose(f);
        // Cleared again so that tests running later in this process are not affected.
        unsetenv("LUMORA_AUTOTEST_VERBOSE");
        return out;
    };
    EXPECT_EQ(capture(false), "");
    EXPECT_EQ(capture(true), "canvas: objects overlay page 3 begin (cached=true)\n"
                             "canvas: objects overlay page 3 end\n");
}

TEST(CanvasToolActions, FailedPageListsAreNotAskedForAgainUntilTheNextSummary) {
    Tools t;
    test::FakeTextures textures;
    std::vector<std::string> errors;
    t.tab.request_chars(t.fake.handle(), 0);
    t.tab.request_annotations(t.fake.handle(), 0);
    t.tab.request_page_objects(t.fake.handle(), 0);
    // Each command is one of the three requests, so one of the branches answers it with a failure.
    for (auto &cmd : t.fake.take()) {
        if (auto *c = test::as<engine::EngineCommand::PageChars>(cmd))
            c->reply.send(engine::fail("kaputt"));
        if (auto *a = test::as<engine::EngineCommand::Annotations>(cmd))
            a->reply.send(engine::fail("kaputt"));
        if (auto *o = test::as<engine::EngineCommand::PageObjects>(cmd))
            o->reply.send(engine::fail("kaputt"));
    }
    // Replies take effect when they are polled; until then the lists are merely pending and the
    // test would prove nothing about failures.
    EXPECT_TRUE(t.tab.poll_replies(textures, errors));
    // The canvas asks again in each frame. Without a mark for failed lists a broken page would
    // flood the engine with requests.
    for (int frame = 0; frame < 3; ++frame) {
        t.tab.request_chars(t.fake.handle(), 0);
        t.tab.request_annotations(t.fake.handle(), 0);
        t.tab.request_page_objects(t.fake.handle(), 0);
    }
    EXPECT_TRUE(t.fake.take().empty());
    t.tab.request_chars(t.fake.handle(), 1);
    EXPECT_EQ(t.fake.take().size(), 1u) << "other pages are still asked for";
    // A new summary means the document may have changed, so the failure marks go and all three
    // lists of page 0 are asked for again.
    t.tab.apply_summary(test::summary_of(2));
    t.tab.request_chars(t.fake.handle(), 0);
    t.tab.request_annotations(t.fake.handle(), 0);
    t.tab.request_page_objects(t.fake.handle(), 0);
    EXPECT_EQ(t.fake.take().size(), 3u);
}
