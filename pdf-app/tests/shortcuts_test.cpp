#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/shortcuts.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using app::Shortcut;
using engine::EngineCommand;
using host::Key;

namespace {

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
        auto events = c.events;
        EXPECT_EQ(app::collect_shortcut_actions(events), c.queued);
        EXPECT_EQ(events.size(), c.left);
    }
}

struct Fixture {
    test::FakeEngine fake;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    Fixture() {
        app.engine = fake.handle();
        app.file_dialogs = &file_dialogs;
        auto s = test::summary_of(1, "/t/a.pdf");
        s.can_undo = true;
        s.can_redo = true;
        app.add_document_tab(1, s);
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
        EXPECT_EQ(f.fake.seen(), c.commands);
        EXPECT_EQ(f.file_dialogs.save_requests.size(), c.save_dialogs);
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
        auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
        a.clock = [&] { return t0; };
        a.add_document_tab(1, test::summary_of(1));
        a.tabs[0].zoom = c.zoom;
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

} // namespace
