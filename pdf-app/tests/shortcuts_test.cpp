/*
 * Checks how key presses turn into application commands, at three depths. The table tests pass
 * event lists to app::collect_shortcut_actions and compare the queued shortcuts and the events
 * left over. Fixture and the zoom test hand the events to App::run_shortcuts, Fixture with a fake
 * engine that answers commands and scripted dialogs that record requests for a file. FrameFixture
 * goes through App::update inside a headless ImGui frame, where focus, dialogs and menus also have
 * a say. Cases are rows of local structs, and SCOPED_TRACE names the row that fails.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.hpp"
#include "app/shortcuts.hpp"
#include "host/imgui_input.hpp"
#include "panels/menus.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"
#include "support/scripted_dialogs.hpp"

using app::Shortcut;
using engine::EngineCommand;
using host::Key;

namespace {

// Ctrl is held unless the caller says otherwise, so a bare key needs an explicit false, as in
// press(Key::R, false). The flags fill the modifiers by position: ctrl, shift, alt, and a fourth
// that stays false.
host::Event press(Key key, bool ctrl = true, bool shift = false, bool alt = false) {
    return host::KeyEvent{.key = key, .pressed = true, .modifiers = {ctrl, shift, alt, false}};
}

TEST(Shortcuts, Table) {
    struct Case {
        const char *name;
        std::vector<host::Event> events;
        std::vector<Shortcut> queued;
        std::size_t left; // events that stay in the input
    };
    // Several presses can end in one entry: Equals and Plus both mean ZoomIn, so the three zoom
    // presses queue two shortcuts and still leave no event behind. With Ctrl+Shift+S and Ctrl+S in
    // one frame, SaveAs is queued and the plain Ctrl+S remains, hence 1 left.
    const Case cases[] = {
        {"Ctrl+O", {press(Key::O)}, {Shortcut::Open}, 0},
        {"Ctrl+Shift+S is save as only", {press(Key::S, true, true)}, {Shortcut::SaveAs}, 0},
        {"Ctrl+S", {press(Key::S)}, {Shortcut::Save}, 0},
        {"Ctrl+Alt+S still saves", {press(Key::S, true, false, true)}, {Shortcut::Save}, 0},
        {"save as takes the frame, Ctrl+S stays",
         {press(Key::S, true, true), press(Key::S)},
         {Shortcut::SaveAs},
         1},
        {"Ctrl+Z undoes", {press(Key::Z)}, {Shortcut::Undo}, 0},
        {"Ctrl+Shift+Z redoes, no undo", {press(Key::Z, true, true)}, {Shortcut::Redo}, 0},
        {"Ctrl+Y redoes", {press(Key::Y)}, {Shortcut::Redo}, 0},
        {"redo queued once", {press(Key::Y), press(Key::Z, true, true)}, {Shortcut::Redo}, 0},
        {"Ctrl+W", {press(Key::W)}, {Shortcut::Close}, 0},
        {"Ctrl+F and Ctrl+P", {press(Key::P), press(Key::F)}, {Shortcut::Find, Shortcut::Print}, 0},
        {"zoom keys",
         {press(Key::Equals), press(Key::Plus), press(Key::Minus)},
         {Shortcut::ZoomIn, Shortcut::ZoomOut},
         0},
        {"Ctrl+0 then Ctrl+1",
         {press(Key::Num0), press(Key::Num1)},
         {Shortcut::FitWidth, Shortcut::ActualSize},
         0},
        {"table order, not press order",
         {press(Key::Z), press(Key::O)},
         {Shortcut::Open, Shortcut::Undo},
         0},
        {"no Ctrl, no shortcut", {press(Key::S, false)}, {}, 1},
        {"releases do not count",
         {host::KeyEvent{.key = Key::S, .pressed = false, .modifiers = {true}}},
         {},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The collector removes the presses it uses from the list it is given, so it gets a copy
        // and the const row stays intact.
        auto events = c.events;
        // The comparison covers order as well as content: Z pressed before O must still come out
        // as Open, Undo.
        EXPECT_EQ(app::collect_shortcut_actions(events), c.queued);
        EXPECT_EQ(events.size(), c.left);
    }
}

// The keyboard's order is the rows' key order, not their place in the table: the same presses
// give the same commands with the rows reversed.
TEST(Shortcuts, RowOrderDoesNotMatter) {
    const auto table = panels::command_table();
    // Built from the reverse iterators, so it holds the same rows last to first while the table
    // itself stays untouched.
    const std::vector<panels::CommandRow> reversed(table.rbegin(), table.rend());
    struct Case {
        const char *name;
        std::vector<host::Event> events;
    };
    // The rows pair presses whose result could depend on the order of the table: two keys for one
    // command, one key with and without Shift, or several commands in one frame.
    const Case cases[] = {
        {"undo and open", {press(Key::Z), press(Key::O)}},
        {"save as and save", {press(Key::S, true, true), press(Key::S)}},
        {"redo both ways", {press(Key::Y), press(Key::Z, true, true)}},
        {"zoom and fit", {press(Key::Num1), press(Key::Minus), press(Key::Num0), press(Key::Plus)}},
        {"find and print", {press(Key::P), press(Key::F)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call consumes its own copy; sharing one list would leave the second call with the
        // first one's leftovers.
        auto in_table = c.events;
        auto in_reverse = c.events;
        EXPECT_EQ(app::collect_shortcut_actions(in_reverse, reversed),
                  app::collect_shortcut_actions(in_table, table));
        // Leftovers are compared by number, so a row order that consumed one press more or less
        // would show here even with equal shortcuts.
        EXPECT_EQ(in_reverse.size(), in_table.size());
    }
}

struct Fixture {
    // The fake engine and the dialogs are declared before the app, so they are destroyed after it;
    // the app keeps a pointer to file_dialogs.
    test::FakeEngine fake;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    Fixture() {
        app.engine = fake.handle();
        app.file_dialogs = &file_dialogs;
        auto s = test::summary_of(1, "/t/a.pdf");
        // The tab starts with both undo and redo available, so the Ctrl+Z and Ctrl+Y rows have a
        // document on which they apply.
        s.can_undo = true;
        s.can_redo = true;
        app.add_document_tab(1, s);
        // Undo, Redo and Save are answered with a fresh summary of document 1; another command is
        // recorded without a reply from here. The lambda captures nothing, so it does not depend
        // on the fixture's members.
        fake.respond([](EngineCommand &c) {
            auto answer = [](auto &cmd) {
                auto s = test::summary_of(1, "/t/a.pdf");
                cmd.reply.send(s);
            };
            if (auto *u = test::as<EngineCommand::Undo>(c))
                answer(*u);
            if (auto *r = test::as<EngineCommand::Redo>(c))
                answer(*r);
            if (auto *s = test::as<EngineCommand::Save>(c))
                answer(*s);
        });
    }
    // Runs one frame's shortcuts without ImGui and then stops the fake engine, before the test
    // reads what it has seen. Each row therefore builds its own Fixture and calls this once.
    void frame(std::vector<host::Event> events) {
        host::Frame f;
        f.events = std::move(events);
        app.run_shortcuts(f);
        fake.stop();
    }
};

TEST(Shortcuts, RunAgainstTheApp) {
    struct Case {
        const char *name;
        std::vector<host::Event> events;
        bool modal;
        std::vector<std::size_t> commands;
        std::size_t save_dialogs;
        std::optional<std::string> last_action;
    };
    // The index of each alternative in EngineCommand::Kind, taken from a sample value, so the
    // expected lists keep matching when alternatives are added or moved.
    const auto undo = EngineCommand::Kind(EngineCommand::Undo{}).index();
    const auto redo = EngineCommand::Kind(EngineCommand::Redo{}).index();
    const auto save = EngineCommand::Kind(EngineCommand::Save{}).index();
    const Case cases[] = {
        {"Ctrl+Shift+S asks for a path, does not save",
         {press(Key::S, true, true)},
         false,
         {},
         1,
         std::nullopt},
        {"Ctrl+S saves to the own path", {press(Key::S)}, false, {save}, 0, "Gespeichert"},
        {"Ctrl+Shift+Z", {press(Key::Z, true, true)}, false, {redo}, 0, "Wiederholen"},
        {"Ctrl+Z", {press(Key::Z)}, false, {undo}, 0, "Rückgängig"},
        {"Ctrl+Y", {press(Key::Y)}, false, {redo}, 0, "Wiederholen"},
        {"nothing while a dialog is open",
         {press(Key::S), press(Key::Z), press(Key::O)},
         true,
         {},
         0,
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.modal)
            f.app.modal = app::Modal::About{};
        f.frame(c.events);
        // The whole sequence must match, so an extra command fails the row as much as a missing
        // one. For Ctrl+Shift+S the list is empty, because the path has to be chosen first.
        EXPECT_EQ(f.fake.seen(), c.commands);
        EXPECT_EQ(f.file_dialogs.save_requests.size(), c.save_dialogs);
        // Reads as an implication: with a modal open, no open dialog may have been requested;
        // without one, this line accepts either outcome.
        EXPECT_TRUE(f.file_dialogs.open_requests.empty() || !c.modal);
        EXPECT_EQ(f.app.tabs[0].last_action, c.last_action);
    }
}

TEST(Shortcuts, Zoom) {
    struct Case {
        const char *name;
        float zoom;
        std::vector<host::Event> events;
        float expected;
        app::FitMode fit;
        bool stamped;
    };
    // 8 is the upper end: from 7.5 a step lands on 8, and at 8 another step changes neither the
    // zoom nor its time stamp, yet still ends the page fit. Fit width sets the fit mode alone, so
    // zoom 2 stays 2 without a stamp.
    const Case cases[] = {
        {"in from 7.5 reaches 8", 7.5f, {press(Key::Plus)}, 8.0f, app::FitMode::None, true},
        {"in at 8 stays, fit still none",
         8.0f,
         {press(Key::Plus)},
         8.0f,
         app::FitMode::None,
         false},
        {"out", 1.2f, {press(Key::Minus)}, 1.0f, app::FitMode::None, true},
        {"fit width leaves zoom", 2.0f, {press(Key::Num0)}, 2.0f, app::FitMode::Width, false},
        {"actual size", 2.0f, {press(Key::Num1)}, 1.0f, app::FitMode::None, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::App a;
        // The clock lambda reads t0 by reference. The tab is added at 1 s and the shortcut runs at
        // 6 s, so a stamp left from adding the tab cannot pass for one made by the zoom.
        auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
        a.clock = [&] { return t0; };
        a.add_document_tab(1, test::summary_of(1));
        a.tabs[0].zoom = c.zoom;
        // No row expects Page, so a fit mode that the shortcut failed to write is noticed.
        a.tabs[0].fit = app::FitMode::Page;
        t0 += std::chrono::seconds(5);
        host::Frame f;
        f.events = c.events;
        a.run_shortcuts(f);
        EXPECT_NEAR(a.tabs[0].zoom, c.expected, 1e-4);
        EXPECT_EQ(a.tabs[0].fit, c.fit);
        EXPECT_EQ(a.tabs[0].zoom_changed_at == t0, c.stamped);
    }
}

// The real frame in a window-less ImGui context: App::update reads the shortcuts through
// App::run_shortcuts, so the dialog gate and the text-focus rule tested above are the ones the
// program follows.
struct FrameFixture {
    // Declared first, so it is built before the other members and destroyed after them. The
    // constructor body already calls ImGui::GetIO(), which needs a current context.
    test::HeadlessGui gui{{1200, 800}};
    test::FakeEngine fake;
    test::ScriptedDialogs file_dialogs;
    test::FakeTextures textures;
    app::App app;
    std::string field_text;
    std::uintptr_t native_window = 0; // what the host reports for the next frame
    FrameFixture() {
        host::map_imgui_keys(ImGui::GetIO());
        app.engine = fake.handle();
        app.file_dialogs = &file_dialogs;
        app.texture_store = &textures;
        // Just started: the daily update check (a real download) is not due within the test.
        app.started = app.clock();
        app.add_document_tab(1, test::summary_of(1, "/t/a.pdf"));
        fake.respond([](EngineCommand &c) {
            if (auto *s = test::as<EngineCommand::Save>(c))
                s->reply.send(test::summary_of(1, "/t/a.pdf"));
        });
    }
    // The destructor body runs before the members are destroyed, so the fake engine is stopped
    // while the app still exists.
    ~FrameFixture() { fake.stop(); }
    // One frame as the host runs it; `field` draws a text field that takes the keyboard focus.
    void frame(std::vector<host::Event> events, bool field) {
        ImGuiIO &io = ImGui::GetIO();
        // ImGui must get the events before NewFrame() to act on them in this frame. The app
        // receives the same list further down, where it is moved away, so this call has to come
        // first.
        host::feed_imgui(io, events);
        ImGui::NewFrame();
        if (field) {
            ImGui::SetNextWindowPos({400, 300});
            ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
            // The focus request applies to the next widget, the text field. WantTextInput reflects
            // earlier frames, so the request is repeated until the focus has arrived, which is why
            // callers run some empty frames first.
            if (!io.WantTextInput)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", &field_text);
            ImGui::End();
        }
        host::Frame f;
        f.events = std::move(events);
        f.native_window = native_window;
        // The app draws between NewFrame() and Render(), after the probe field, so both belong to
        // the same ImGui frame.
        app.update(f);
        ImGui::Render();
        // Keys are released between the frames.
        host::feed_imgui(io, {host::KeyEvent{.key = Key::S, .pressed = false},
                              host::KeyEvent{.key = Key::R, .pressed = false}});
    }
    // Counts the Save commands seen so far and ignores others, so unrelated traffic from a full
    // frame does not disturb the rows.
    std::size_t saves() {
        const auto save = EngineCommand::Kind(EngineCommand::Save{}).index();
        const auto seen = fake.seen();
        return std::size_t(std::ranges::count(seen, save));
    }
};

// The window handle is taken from the first frame that has one and then kept; the dialogs get it.
TEST(Frame, WindowHandleTakenOnce) {
    FrameFixture fx;
    fx.frame({}, false);
    EXPECT_EQ(fx.app.window_handle, 0u);
    fx.native_window = 0x4200007;
    fx.frame({}, false);
    // Once 0x4200007 is taken, neither another handle nor a later zero may replace it.
    fx.native_window = 0x99;
    fx.frame({}, false);
    fx.native_window = 0;
    fx.frame({}, false);
    EXPECT_EQ(fx.app.window_handle, 0x4200007u);
    EXPECT_EQ(fx.app.dialog_inputs(host::palette(false)).window_handle, 0x4200007u);
}

TEST(Shortcuts, ThroughTheFrame) {
    struct Case {
        const char *name;
        bool dialog;
        bool field;
        std::vector<host::Event> events;
        std::size_t saves;
        canvas::Tool tool;
        bool entry = false;      // a text-entry window is open (its field without the focus)
        bool entry_left = false; // and is still open afterwards
    };
    const Case cases[] = {
        {"Ctrl+S saves", false, false, {press(Key::S)}, 1, canvas::Tool::Select},
        {"a dialog open: Ctrl+S sends nothing",
         true,
         false,
         {press(Key::S)},
         0,
         canvas::Tool::Select},
        {"a dialog open: R keeps the tool",
         true,
         false,
         {press(Key::R, false)},
         0,
         canvas::Tool::Select},
        {"R chooses the rectangle", false, false, {press(Key::R, false)}, 0, canvas::Tool::Rect},
        {"R ignored while a text field has the focus",
         false,
         true,
         {press(Key::R, false)},
         0,
         canvas::Tool::Select},
        {"Ctrl+S still saves from a text field",
         false,
         true,
         {press(Key::S)},
         1,
         canvas::Tool::Select},
        {"R ignored while the text-entry window is open",
         false,
         false,
         {press(Key::R, false)},
         0,
         canvas::Tool::Select,
         true,
         true},
        {"Escape closes a text entry whose field lacks the focus",
         false,
         false,
         {press(Key::Escape, false)},
         0,
         canvas::Tool::Select,
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture f;
        if (c.dialog)
            f.app.open_modal(app::Modal::About{});
        if (c.entry)
            f.app.text_entry = dialogs::TextEntry{.text = "Hallo"};
        for (int i = 0; i < 4; ++i) // let the dialog or the field settle
            f.frame({}, c.field);
        // Without this check, the row for Ctrl+S in a text field would pass even if the field had
        // never received the focus.
        if (c.field)
            ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        f.frame(c.events, c.field);
        // One more frame without input lets the app deal with what the key set off before the
        // state is compared.
        f.frame({}, c.field);
        EXPECT_EQ(f.saves(), c.saves);
        EXPECT_EQ(f.app.tool, c.tool);
        // A dialog that was open must still be open: the tested keys neither act behind it nor
        // close it.
        EXPECT_EQ(f.app.modal.is_none(), !c.dialog);
        EXPECT_EQ(f.app.text_entry.has_value(), c.entry_left);
    }
}

} // namespace

namespace {

// Escape closes an open menu of the bar or a context menu, and the very next click then does
// what it is aimed at: here it opens the "Bearbeiten" menu at once.
TEST(Menus, EscapeClosesAMenuAndTheNextClickLands) {
    struct Case {
        const char *name;
        bool context_menu; // a thumbnail's context menu, else the "Datei" menu
    };
    const Case cases[] = {{"menu bar", false}, {"context menu", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture f;
        panels::EntryRects rects;
        panels::set_entry_rect_sink(&rects);
        auto frame = [&](std::vector<host::Event> events) {
            // Emptied before each frame, so centre() finds what the latest frame drew and not
            // entries of a menu closed since.
            rects.clear();
            f.frame(std::move(events), false);
        };
        // Gives the middle of the first entry whose text contains the label, or nullopt when the
        // latest frame drew none. It thus serves both to aim a click and to tell whether a menu is
        // showing.
        auto centre = [&](std::string_view label) -> std::optional<ImVec2> {
            for (const auto &[text, r] : rects)
                if (text.find(label) != std::string::npos)
                    return ImVec2{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
            return std::nullopt;
        };
        // Move, press and release each get their own frame, so ImGui knows what lies under the
        // pointer before the button goes down. The last, empty frame draws what the click opened
        // and fills rects with its entries.
        auto click = [&](ImVec2 p, host::PointerButton b = host::PointerButton::Left) {
            frame({host::PointerMoved{p.x, p.y}});
            frame({host::PointerButtonEvent{.button = b, .pressed = true, .x = p.x, .y = p.y}});
            frame({host::PointerButtonEvent{.button = b, .pressed = false, .x = p.x, .y = p.y}});
            frame({});
        };
        auto open_popups = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
        for (int i = 0; i < 3; ++i)
            frame({});
        if (c.context_menu) {
            // The thumbnail is reached by position: the middle of the "left" window, 150 pixels
            // below its top edge.
            const ImGuiWindow *left = ImGui::FindWindowByName("left");
            ASSERT_NE(left, nullptr);
            click({left->Pos.x + left->Size.x / 2, left->Pos.y + 150}, host::PointerButton::Right);
        } else {
            auto title = centre("Datei");
            ASSERT_TRUE(title);
            click(*title);
        }
        // Exactly one popup must be open first; otherwise the count of 0 after Escape would prove
        // nothing.
        ASSERT_EQ(open_popups(), 1);

        frame({press(Key::Escape, false)});
        frame({});
        EXPECT_EQ(open_popups(), 0);

        auto edit = centre("Bearbeiten");
        ASSERT_TRUE(edit);
        click(*edit);
        // "Rückgängig" is an entry of the edit menu, so finding it shows that a single click was
        // enough to open that menu.
        EXPECT_TRUE(centre("Rückgängig")) << "the click after Escape was swallowed";
        panels::set_entry_rect_sink(nullptr);
    }
}

} // namespace
