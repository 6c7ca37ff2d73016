// The waiting requests of the window against an engine whose replies the test gives itself:
// at once (a responder thread), or later by hand, between frames on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "app/app.hpp"
#include "panels/form_rules.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;
using test::as;
using test::toast_texts;
using namespace std::chrono_literals;

namespace {

using E = engine::EditCommand;

// The app holds raw pointers to the fake textures and dialogs and a handle to the fake engine.
// Members are destroyed in reverse order, so keeping app declared after these three means it goes
// first and never outlives them. The clock lambda captures this, so a Fixture has to stay where it
// was built and must not be copied or moved.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    // An hour past the clock's epoch, so the start differs from a default-constructed time_point.
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point{} + 1h;
    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
        // The app reads its time through this lambda, so for the app time stands still until a
        // test moves t, which frame() does.
        app.clock = [this] { return t; };
    }
    // The reference points into app.tabs, so don't keep it across opening or closing another tab.
    // can_undo is set so that the undo action has something to undo.
    app::DocumentTab &open_tab(engine::DocId id, std::optional<std::filesystem::path> path,
                               bool modified = false) {
        auto s = test::summary_of(2, std::move(path));
        s.modified = modified;
        s.can_undo = true;
        app.add_document_tab(id, std::move(s));
        return app.tabs.back();
    }
    // One frame's look for the reply, `later` after the last one.
    host::Frame frame(std::chrono::milliseconds later) {
        // The time moves before the poll, so the poll already sees the request as older by
        // `later`.
        t += later;
        host::Frame f;
        app.poll_pending_request(f);
        return f;
    }
    // The one command the app sent since the last look.
    EngineCommand sent() {
        // Taking the commands empties the fake's list, so a test has to call this once after each
        // request it wants to answer. A wrong count fails the check but doesn't stop the test.
        // With no command at all, a Shutdown stands in, because front() on an empty vector is
        // undefined; a caller's as<...> for another command then yields null.
        auto cmds = fake.take();
        EXPECT_EQ(cmds.size(), 1u);
        return cmds.empty() ? EngineCommand{EngineCommand::Shutdown{}} : std::move(cmds.front());
    }
};

engine::DocSummary changed_summary(std::optional<std::filesystem::path> path = {}) {
    auto s = test::summary_of(2, std::move(path));
    s.modified = true;
    return s;
}

// Answers a document command (edit, undo, redo, save) with `reply`.
void answer(EngineCommand &cmd, engine::Result<engine::DocSummary> reply) {
    if (auto *e = as<EngineCommand::Edit>(cmd))
        e->reply.send(std::move(reply));
    else if (auto *u = as<EngineCommand::Undo>(cmd))
        u->reply.send(std::move(reply));
    else if (auto *r = as<EngineCommand::Redo>(cmd))
        r->reply.send(std::move(reply));
    else if (auto *s = as<EngineCommand::Save>(cmd))
        s->reply.send(std::move(reply));
    else
        ADD_FAILURE() << "no document command";
}

// The actions whose reply carries a summary, with what the user sees once it is taken.
struct Action {
    const char *name;
    std::function<void(app::App &)> run;
    const char *title;       // the progress window's
    const char *last_action; // the status bar's
    // Empty for edit and undo, which succeed without a toast; only the save announces itself.
    std::vector<std::string> toasts;
};

// The expected texts are compared literally with the German interface. Save is the one action
// whose window title ("Speichern") differs from its status text ("Gespeichert"), so it shows that
// the two are kept apart.
std::vector<Action> actions() {
    return {
        {"edit",
         [](app::App &a) { a.apply_edit(E::Watermark{}); },
         "Wasserzeichen",
         "Wasserzeichen",
         {}},
        {"undo", [](app::App &a) { a.undo(); }, "Rückgängig", "Rückgängig", {}},
        {"save",
         [](app::App &a) { a.save_document(); },
         "Speichern",
         "Gespeichert",
         {"Gespeichert: a.pdf"}},
    };
}

TEST(PendingRequest, QuickReplyIsTakenInTheFrameThatSentIt) {
    for (const auto &c : actions()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The responder has to be in place before the action runs, because the reply must arrive
        // while that call is still going on. No frame() follows, so the checks below hold only if
        // the action itself took the reply.
        f.fake.respond([](EngineCommand &cmd) { answer(cmd, changed_summary("/t/a.pdf")); });
        f.open_tab(1, "/t/a.pdf");
        c.run(f.app);
        EXPECT_FALSE(f.app.request_pending());
        EXPECT_EQ(f.app.tabs[0].last_action, c.last_action);
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        EXPECT_TRUE(f.app.modal.is_none());
    }
}

TEST(PendingRequest, SlowReplyLeavesTheFrameShowsTheWindowAndIsTakenOnce) {
    for (const auto &c : actions()) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.open_tab(1, "/t/a.pdf");
        // A dialog open before the request is shown again after it.
        f.app.modal = app::Modal::About{};
        // Measured with the real clock: the fake one stands still during the call and could not
        // show how long the call blocks.
        const auto began = std::chrono::steady_clock::now();
        c.run(f.app);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 400ms);
        ASSERT_TRUE(f.app.request_pending());
        EXPECT_FALSE(f.app.tabs[0].last_action.has_value());
        EXPECT_TRUE(toast_texts(f.app).empty());
        // Holding the command back unanswered is what keeps the request pending through the next
        // frames.
        EngineCommand cmd = f.sent();

        // After 200 ms the earlier dialog still stands, and the frame asks for a repaint so that
        // polling goes on without user input. The next 100 ms bring the total to 300 ms, by which
        // time the progress window must have replaced the dialog.
        auto frame = f.frame(200ms);
        EXPECT_TRUE(f.app.modal.get<app::Modal::About>());
        EXPECT_TRUE(frame.repaint_after.has_value());
        f.frame(100ms);
        const auto *shown = f.app.modal.get<app::Modal::RequestRunning>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, c.title);

        // Meanwhile another request is refused and nothing goes to the engine.
        f.app.apply_edit(E::RotatePages{{0}, 1});
        f.app.save_document();
        // The toast names the running request, not the refused one, so the edit and the save give
        // the same text. For the undo case both read "Bitte warten: Rückgängig läuft noch."
        const std::string wait = std::string("Bitte warten: ") + c.title + " läuft noch.";
        EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{wait, wait}));
        EXPECT_TRUE(f.fake.take().empty());
        // Cleared so that the comparison after the reply sees only the toasts the reply caused.
        f.app.toasts.clear();

        answer(cmd, changed_summary("/t/a.pdf"));
        f.frame(16ms);
        EXPECT_FALSE(f.app.request_pending());
        EXPECT_EQ(f.app.tabs[0].last_action, c.last_action);
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        EXPECT_TRUE(f.app.modal.get<app::Modal::About>());
        // One more poll after the reply was taken: a second handling would show up as a doubled
        // toast.
        f.frame(16ms);
        EXPECT_EQ(toast_texts(f.app), c.toasts);
    }
}

TEST(PendingRequest, SlowSaveKeepsItsOrderOfEffects) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf", true);
    // A different entry stands first, so the check on front() proves that the save put its own
    // path ahead of it.
    f.app.prefs.recent = {"/t/other.pdf"};
    f.app.save_document();
    EngineCommand cmd = f.sent();
    ASSERT_TRUE(as<EngineCommand::Save>(cmd));
    // Sending the save is not enough to clear the modified mark; it stays until the engine's
    // summary arrives.
    EXPECT_TRUE(f.app.tabs[0].summary.modified);
    answer(cmd, test::summary_of(2, "/t/a.pdf"));
    // The reply is already there at this first poll, so it is taken even though 500 ms have
    // passed, and no progress window is left behind.
    f.frame(500ms);
    EXPECT_FALSE(f.app.tabs[0].summary.modified);
    EXPECT_EQ(f.app.tabs[0].last_action, "Gespeichert");
    EXPECT_EQ(f.app.prefs.recent.front(), "/t/a.pdf");
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Gespeichert: a.pdf"}));
    EXPECT_TRUE(f.app.modal.is_none());
}

TEST(PendingRequest, TabClosesAfterItsSaveOnlyWhenTheSaveSucceeded) {
    struct Case {
        const char *name;
        bool saved;
        bool tab_left;
        bool quit_goes_on;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"saved", true, false, true, {"Gespeichert: a.pdf"}},
        {"failed", false, true, false, {"Speichern fehlgeschlagen: /t/a.pdf: Datenträger voll"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.open_tab(1, "/t/a.pdf", true);
        // The action only sends the save. Until its reply is taken the tab stays and quit_pending
        // is false, so a failed save can still keep the document open.
        f.app.carry_out_modal_action(app::ModalAction::CloseTab{0, true, true});
        EngineCommand cmd = f.sent();
        ASSERT_EQ(f.app.tabs.size(), 1u);
        EXPECT_FALSE(f.app.quit_pending);
        if (c.saved)
            answer(cmd, test::summary_of(2, "/t/a.pdf"));
        else
            answer(cmd, engine::fail("Datenträger voll"));
        f.frame(500ms);
        EXPECT_EQ(f.app.tabs.size(), c.tab_left ? 1u : 0u);
        EXPECT_EQ(f.app.quit_pending, c.quit_goes_on);
        EXPECT_EQ(toast_texts(f.app), c.toasts);
    }
}

TEST(PendingRequest, ClosingTheTabOrQuittingWaitsForTheReply) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf");
    f.open_tab(2, "/t/b.pdf");
    // apply_edit names no tab, so the active index decides which document is edited; opening the
    // second tab may have moved it.
    f.app.active = 0;
    f.app.apply_edit(E::Watermark{});
    EngineCommand cmd = f.sent();
    // This close comes while the edit runs, so it is held back and carried out once the reply has
    // been taken.
    f.app.close_document(0, false);
    // Asked twice (a user who clicks the close button again): the window stays both times.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        host::Frame asked;
        asked.close_requested = true;
        f.app.handle_close_request(asked);
        ASSERT_EQ(asked.commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<host::CancelCloseCommand>(asked.commands[0]));
        EXPECT_EQ(f.app.tabs.size(), 2u);
    }

    answer(cmd, changed_summary("/t/a.pdf"));
    f.frame(16ms);
    // The edit made the tab's document modified: closing it now asks about the changes.
    ASSERT_EQ(f.app.tabs.size(), 2u);
    EXPECT_EQ(f.app.tabs[0].last_action, "Wasserzeichen");
    // The tab was opened unmodified, so the question proves that the held-back close looks at the
    // state after the reply, not at the state when it was asked for.
    EXPECT_TRUE(f.app.modal.get<app::Modal::ConfirmClose>());
}

TEST(PendingRequest, PageImageExportCountsThePagesBetweenFrames) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf");
    f.app.tabs[0].summary = test::summary_of(3, "/t/a.pdf");
    // The export asks for its target folder through the scripted dialog, so the answer has to be
    // queued before the call.
    f.file_dialogs.folder_answers.push_back("/t/out");
    f.app.export_page_images(150, false, true);
    // Each page is a request of its own. The frame that takes one page's reply also sends the next
    // page, which is why sent() finds exactly one command at the top of each round.
    for (std::uint64_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EngineCommand cmd = f.sent();
        auto *x = as<EngineCommand::ExportPageImage>(cmd);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->page, page);
        f.frame(400ms);
        const auto *shown = f.app.modal.get<app::Modal::RequestRunning>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, "Seiten als Bilder exportieren");
        // The label counts from one while the command's page counts from zero: page 0 shows "Seite
        // 1 von 3" and page 2 shows "Seite 3 von 3".
        EXPECT_EQ(dialogs::progress_bar("Seite {} von {}", shown->done, shown->total).label,
                  fmt::format("Seite {} von 3", page + 1));
        EXPECT_TRUE(toast_texts(f.app).empty());
        x->reply.send(std::monostate{});
        f.frame(16ms);
    }
    EXPECT_FALSE(f.app.request_pending());
    EXPECT_TRUE(f.app.modal.is_none());
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"3 Seiten exportiert nach /t/out"}));
}

// Closing the window or the document's tab while an export of all pages runs: the progress
// window says what closes afterwards, the page being written is finished, no further page is
// asked for, and then the close goes on.
TEST(PendingRequest, ClosingDuringAPageExportEndsItAfterThePageBeingWritten) {
    using Closes = app::Modal::ClosesAfter;
    struct Case {
        const char *name;
        std::function<void(app::App &)> close;
        Closes shown;
        // One tab is left when the window closes, since the close then goes on through
        // continue_quit rather than by closing the tab.
        std::size_t tabs_left;
    };
    const Case cases[] = {
        {"the window",
         [](app::App &a) {
             host::Frame asked;
             asked.close_requested = true;
             a.handle_close_request(asked);
         },
         Closes::Window, 1},
        {"the tab", [](app::App &a) { a.close_document(0, false); }, Closes::Tab, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.open_tab(1, "/t/a.pdf");
        f.app.tabs[0].summary = test::summary_of(5, "/t/a.pdf");
        f.file_dialogs.folder_answers.push_back("/t/out");
        f.app.export_page_images(150, false, true);
        // Two of the five pages are answered: page 0 runs normally, and the close arrives while
        // page 1 is being written.
        for (int page = 0; page < 2; ++page) {
            EngineCommand cmd = f.sent();
            auto *x = as<EngineCommand::ExportPageImage>(cmd);
            ASSERT_TRUE(x);
            f.frame(400ms);
            const auto *shown = f.app.modal.get<app::Modal::RequestRunning>();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->closes, Closes::Nothing);
            if (page == 1) {
                c.close(f.app);
                f.frame(16ms);
                // Fetched again because the frame may have replaced the modal that the old pointer
                // refers to.
                shown = f.app.modal.get<app::Modal::RequestRunning>();
                ASSERT_TRUE(shown);
                EXPECT_EQ(shown->closes, c.shown);
                EXPECT_EQ(f.app.tabs.size(), 1u);
            }
            x->reply.send(std::monostate{});
            f.frame(16ms);
        }
        // (A closed tab closes its document in the engine: that is all that is sent.)
        for (auto &cmd : f.fake.take())
            EXPECT_FALSE(as<EngineCommand::ExportPageImage>(cmd))
                << "a page asked for after the close";
        EXPECT_FALSE(f.app.request_pending());
        EXPECT_FALSE(f.app.modal.get<app::Modal::RequestRunning>());
        // The page in progress at the close still counts: pages 0 and 1 were answered, hence 2 of
        // 5.
        EXPECT_EQ(toast_texts(f.app),
                  (std::vector<std::string>{
                      "Export abgebrochen: 2 von 5 Seiten exportiert nach /t/out"}));
        EXPECT_EQ(f.app.tabs.size(), c.tabs_left);
        // The window's close goes on: nothing is unsaved, so it closes.
        host::Frame next;
        f.app.continue_quit(next);
        const bool closes = std::ranges::any_of(next.commands, [](const auto &cmd) {
            return std::holds_alternative<host::CloseCommand>(cmd);
        });
        // Closing only the tab must not close the window, so a CloseCommand is expected in the
        // window case alone.
        EXPECT_EQ(closes, c.shown == Closes::Window);
    }
}

TEST(PendingRequest, FormNotesStandWhileTheEditRuns) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf");
    const panels::FormFieldKey key{1, 0, 0};
    engine::FormFieldInfo field;
    // The document's value stays "alt" throughout, while the buffer holds the typed "neu"; the
    // difference alone must not count as a refusal.
    field.value = "alt";
    f.app.form_field_buffers.texts[key] = "neu";
    panels::note_sent(f.app.form_field_buffers, key, "neu", 1);
    f.app.apply_edit(E::SetFieldText{"neu", 0, 0});
    EngineCommand cmd = f.sent();
    // A frame later the edit still runs: its note is no refusal yet.
    EXPECT_FALSE(panels::take_back_refused(f.app.form_field_buffers, key, field, 2));
    EXPECT_EQ(f.app.form_field_buffers.texts[key], "neu");
    answer(cmd, engine::fail("Feld ist schreibgeschützt"));
    // The failed reply has to be taken by a frame before the note can count as refused; the call
    // below then returns true and overwrites the buffer with field.value.
    f.frame(16ms);
    // Refused: the field shows the document's value again.
    EXPECT_TRUE(panels::take_back_refused(f.app.form_field_buffers, key, field, 3));
    EXPECT_EQ(f.app.form_field_buffers.texts[key], "alt");
}

} // namespace
