/*
 * Checks how app::App handles documents: comparing and remembering paths, opening, closing,
 * saving, editing and undoing. Most tests use a Fixture, in which a fake engine stands behind the
 * app: a test calls an App method, takes the queued command or answers it through a handler, lets
 * the app poll where the call does not wait, and then reads tabs, toasts, modal and recent list.
 * Modal answers go the way of the frame, from a result function through finish_modal to
 * carry_out_modal_action. The last tests run the same steps against a real engine with PDF files
 * copied into a temporary folder. Toast and label texts are compared literally, so a changed
 * wording in the app must be changed here too.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "dialogs/modal_frame.hpp"
#include "dialogs/question_dialogs.hpp"
#include "engine/engine.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;

namespace {

using test::toast_texts;

// One app wired to test doubles, built anew for each case so that no tab, toast or recent entry
// carries over.
struct Fixture {
    // The doubles are declared before app because members are destroyed in reverse order: app
    // holds pointers to textures and file_dialogs and must go first.
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
    }
    // Sends the open and answers it through the poll of the next frame.
    app::DocumentTab &open_tab(engine::DocId id, std::optional<std::filesystem::path> path,
                               bool modified = false) {
        // The summary has two pages and goes straight into add_document_tab, so no command reaches
        // the fake and no toast appears. The new tab becomes the active one and its path enters
        // the recent list, which later tests count on. The returned reference points into
        // app.tabs; use it before tabs are added or removed.
        auto s = test::summary_of(2, path);
        s.modified = modified;
        app.add_document_tab(id, std::move(s));
        return app.tabs.back();
    }
};

// Equality is decided on the text of the path: repeated slashes and "." parts drop out, while case
// counts, ".." is not resolved and a relative path never equals an absolute one.
TEST(PathRules, Equality) {
    struct Case {
        const char *a;
        const char *b;
        bool equal;
    };
    const Case cases[] = {
        {"/tmp/a.pdf", "/tmp/a.pdf", true},
        {"/tmp//a.pdf", "/tmp/a.pdf", true},
        {"/tmp/./a.pdf", "/tmp/a.pdf", true},
        {"/tmp/A.pdf", "/tmp/a.pdf", false},
        {"/tmp/a.pdf", "tmp/a.pdf", false},
        {"/tmp/../a.pdf", "/a.pdf", false},
        // Only "/" separates: a backslash is part of the name, a drive letter is not folded.
        {"/p/a\\b.pdf", "/p/a/b.pdf", false},
        {"/p/a\\b.pdf", "/p/a\\b.pdf", true},
        {"C:\\Daten\\a.pdf", "c:/Daten/a.pdf", false},
        {"c:/Daten/a.pdf", "C:/Daten/a.pdf", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        // SCOPED_TRACE names the pair in a failure message, since each row fails on this same
        // line.
        EXPECT_EQ(app::paths_equal(c.a, c.b), c.equal);
    }
}

// The list holds at most ten entries, newest first, and a path already in it moves to the front
// instead of appearing twice.
TEST(PathRules, RecentList) {
    std::vector<std::filesystem::path> recent;
    for (int i = 0; i < 10; ++i)
        recent.push_back(fmt::format("/d/{}.pdf", i));
    // The list holds 0 to 9 before this. Adding an eleventh entry pushes out the oldest, 9.pdf, so
    // 8.pdf becomes the last.
    app::push_recent(recent, "/d/new.pdf");
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front(), "/d/new.pdf");
    EXPECT_EQ(recent.back(), "/d/8.pdf");
    // "/d//5.pdf" equals the stored "/d/5.pdf" under paths_equal, so the old entry goes and the
    // size stays ten. The spelling kept at the front is the one given last.
    app::push_recent(recent, "/d//5.pdf");
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front(), "/d//5.pdf");
    EXPECT_EQ(std::count_if(recent.begin(), recent.end(),
                            [](const auto &p) { return app::paths_equal(p, "/d/5.pdf"); }),
              1);
}

TEST(Opening, AlreadyOpenPathActivatesItsTab) {
    Fixture f;
    f.open_tab(1, "/tmp/a.pdf");
    f.open_tab(2, "/tmp/b.pdf");
    // Tab 2 is active here. The odd spelling still matches tab 1, so the call only switches the
    // index from 1 to 0 and sends nothing to the engine.
    f.app.open_path("/tmp//./a.pdf", std::nullopt);
    EXPECT_EQ(f.app.active, 0u);
    EXPECT_TRUE(f.fake.take().empty());
    EXPECT_TRUE(f.app.pending_opens.empty());
    // A backslash is part of the file name: /p/a\b.pdf open, /p/a/b.pdf is another file.
    f.open_tab(3, "/p/a\\b.pdf");
    f.app.open_path("/p/a/b.pdf", std::nullopt);
    // The request for the other file leaves the active tab alone; a new tab appears only when the
    // reply has been polled.
    EXPECT_EQ(f.app.active, 2u);
    EXPECT_EQ(f.fake.take().size(), 1u);
    ASSERT_EQ(f.app.pending_opens.size(), 1u);
    EXPECT_EQ(f.app.pending_opens[0].path, "/p/a/b.pdf");
    // Emptied so that the next count starts from a known state.
    f.app.pending_opens.clear();
    // Pending opens are not searched: the same file twice gives two requests.
    f.app.open_path("/tmp/c.pdf", std::nullopt);
    f.app.open_path("/tmp/c.pdf", std::nullopt);
    EXPECT_EQ(f.fake.take().size(), 2u);
}

// Each row sends one open, answers it in one way and polls once. Whatever the outcome, the pending
// entry must be gone after that poll, or the next frame would look at it again.
TEST(Opening, PollOutcomes) {
    enum class Reply { Ok, NoPages, Fail, Closed, Password, PathWithMarker };
    struct Case {
        const char *name;
        Reply reply;
        std::optional<std::string> password;
        std::vector<std::string> toasts;
        bool tab;
        bool prompt;
        // Expected when a password went out with the open and was refused; false when the prompt
        // appears because none had been sent.
        bool wrong;
    };
    const Case cases[] = {
        {"success", Reply::Ok, std::nullopt, {"Geöffnet: a.pdf"}, true, false, false},
        {"no readable page",
         Reply::NoPages,
         std::nullopt,
         {"Geöffnet: a.pdf", "Das Dokument hat keine lesbare Seite."},
         true,
         false,
         false},
        {"failure",
         Reply::Fail,
         std::nullopt,
         {"Öffnen fehlgeschlagen: /tmp/a.pdf: Datei ist kein gültiges PDF oder beschädigt"},
         false,
         false,
         false},
        {"engine gone",
         Reply::Closed,
         std::nullopt,
         {"Engine antwortet nicht"},
         false,
         false,
         false},
        {"needs a password", Reply::Password, std::nullopt, {}, false, true, false},
        {"sent password refused", Reply::Password, "geheim", {}, false, true, true},
        {"empty sent password refused", Reply::Password, "", {}, false, true, true},
        {"marker only inside the path",
         Reply::PathWithMarker,
         std::nullopt,
         {"Öffnen fehlgeschlagen: /tmp/a.pdf: PDF öffnen: /tmp/PASSWORD.pdf: Datei fehlt"},
         false,
         false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.app.open_path("/tmp/a.pdf", c.password);
        auto cmds = f.fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        auto *open = test::as<EngineCommand::Open>(cmds[0]);
        // The password must reach the engine exactly as given, including the difference between no
        // password and one that was sent.
        EXPECT_EQ(open->password, c.password);
        switch (c.reply) {
        case Reply::Ok:
            open->reply.send(engine::OpenedDocument{4, test::summary_of(1, "/tmp/a.pdf")});
            break;
        case Reply::NoPages:
            // A document with zero pages still gets a tab; the second toast tells the user why
            // nothing can be shown.
            open->reply.send(engine::OpenedDocument{4, test::summary_of(0, "/tmp/a.pdf")});
            break;
        case Reply::Fail:
            // The engine's own context line names the same path as the request, so the toast
            // leaves it out: "Öffnen fehlgeschlagen: /tmp/a.pdf: " is followed directly by the
            // cause.
            open->reply.send(
                std::unexpected(engine::Error("Datei ist kein gültiges PDF oder beschädigt")
                                    .context("PDF öffnen: /tmp/a.pdf")));
            break;
        case Reply::Closed:
            // Dropping the reply without sending lets the waiting side see that no answer can come
            // any more, which is reported differently from an error reply.
            open->reply.reset();
            break;
        case Reply::Password:
            // The error kind marks this as a password request. The context added after it must not
            // lose the kind.
            open->reply.send(std::unexpected(engine::Error("PASSWORD")
                                                 .with_kind(engine::ErrorKind::PasswordNeeded)
                                                 .context("PDF öffnen: /tmp/a.pdf")));
            break;
        case Reply::PathWithMarker:
            // The marker word stands only in a path and no kind is set, so this has to end as an
            // ordinary failure without a prompt. The path differs from the requested one, so the
            // context stays in the toast.
            open->reply.send(std::unexpected(
                engine::Error("Datei fehlt").context("PDF öffnen: /tmp/PASSWORD.pdf")));
            break;
        }
        f.app.poll_pending_opens();
        EXPECT_TRUE(f.app.pending_opens.empty());
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        EXPECT_EQ(f.app.tabs.size(), c.tab ? 1u : 0u);
        // get returns null when another modal, or none, is up; the comparison below covers both
        // the rows with a prompt and those without.
        auto *prompt = f.app.modal.get<app::Modal::PasswordPrompt>();
        EXPECT_EQ(prompt != nullptr, c.prompt);
        if (prompt) {
            EXPECT_EQ(prompt->path, "/tmp/a.pdf");
            EXPECT_EQ(prompt->password, "");
            EXPECT_EQ(prompt->wrong, c.wrong);
        }
        if (c.tab) {
            // Only a successful open is checked against the recent list; front() needs an entry to
            // exist.
            EXPECT_EQ(f.app.prefs.recent.front(), "/tmp/a.pdf");
            EXPECT_EQ(f.app.tabs[0].id, 4u);
        }
    }
}

// A document with an XFA form says once, at its opening, that the window does not show the
// form itself; the edits after it (whose summaries say the same) do not say it again, and the
// next document says it for itself.
TEST(Opening, XfaFormIsToldOncePerDocument) {
    const std::string full =
        "XFA-Formular: lumora zeigt die Ersatzseite der Datei, nicht das Formular selbst.";
    const std::string foreground = "XFA-Formular: lumora zeigt und füllt nur die gewöhnlichen "
                                   "Formularfelder; die XFA-Daten der Datei bleiben, wie sie sind.";
    struct Case {
        const char *name;
        engine::XfaForm xfa;
        std::vector<std::string> toasts; // after the open; the edit adds none
    };
    const Case cases[] = {
        {"no XFA", engine::XfaForm::None, {"Geöffnet: a.pdf"}},
        {"full XFA", engine::XfaForm::Full, {"Geöffnet: a.pdf", full}},
        {"foreground XFA", engine::XfaForm::Foreground, {"Geöffnet: a.pdf", foreground}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto summary = test::summary_of(1, "/tmp/a.pdf");
        // The XFA kind travels in the summary, so it comes back with each later reply that carries
        // a summary, not only with the open.
        summary.xfa = c.xfa;
        f.app.open_path("/tmp/a.pdf", std::nullopt);
        auto cmds = f.fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        test::as<EngineCommand::Open>(cmds[0])->reply.send(engine::OpenedDocument{4, summary});
        f.app.poll_pending_opens();
        EXPECT_EQ(toast_texts(f.app), c.toasts);

        // The handler is attached only now because the open above was taken and answered by hand.
        f.fake.respond([&](EngineCommand &cmd) {
            if (auto *e = test::as<EngineCommand::Edit>(cmd)) {
                // The edited summary keeps the same xfa value. If the notice were tied to
                // receiving a summary instead of to the opening, this reply would raise it a
                // second time.
                auto edited = summary;
                edited.modified = true;
                e->reply.send(edited);
            }
        });
        f.app.apply_edit(engine::EditCommand::RotatePages{{0}, 1});
        // The handler refers to local variables of this round, so it is stopped before they go out
        // of scope.
        f.fake.stop();
        ASSERT_EQ(f.app.tabs.size(), 1u);
        EXPECT_TRUE(f.app.tabs[0].summary.modified);
        // Still the same list as after the open: the edit succeeded, shown by the modified flag,
        // and added no toast.
        EXPECT_EQ(toast_texts(f.app), c.toasts);
    }

    // Two XFA documents: each says it once.
    Fixture f;
    for (const char *path : {"/tmp/a.pdf", "/tmp/b.pdf"}) {
        f.app.open_path(path, std::nullopt);
        auto cmds = f.fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        auto summary = test::summary_of(1, path);
        summary.xfa = engine::XfaForm::Full;
        // The id comes from the number of tabs already open, giving 1 for a.pdf and 2 for b.pdf,
        // so the two documents stay distinct.
        test::as<EngineCommand::Open>(cmds[0])->reply.send(
            engine::OpenedDocument{engine::DocId(f.app.tabs.size() + 1), summary});
        f.app.poll_pending_opens();
    }
    EXPECT_EQ(toast_texts(f.app),
              (std::vector<std::string>{"Geöffnet: a.pdf", full, "Geöffnet: b.pdf", full}));
}

// Completed opens are taken in the order they were requested, not in the order the replies
// arrived, and one that is still waiting does not hold up the others.
TEST(Opening, TwoOpensAnsweredInOneFrameInOrder) {
    Fixture f;
    f.app.open_path("/tmp/a.pdf", std::nullopt);
    f.app.open_path("/tmp/b.pdf", std::nullopt);
    f.app.open_path("/tmp/c.pdf", std::nullopt);
    auto cmds = f.fake.take();
    ASSERT_EQ(cmds.size(), 3u);
    // Answered out of order; c stays pending.
    test::as<EngineCommand::Open>(cmds[1])->reply.send(
        engine::OpenedDocument{2, test::summary_of(1, "/tmp/b.pdf")});
    // b.pdf was answered first, yet a.pdf must become tab 0. b.pdf is then added last, which makes
    // it active and puts it first in the recent list.
    test::as<EngineCommand::Open>(cmds[0])->reply.send(
        engine::OpenedDocument{1, test::summary_of(1, "/tmp/a.pdf")});
    f.app.poll_pending_opens();
    ASSERT_EQ(f.app.tabs.size(), 2u);
    EXPECT_EQ(f.app.tabs[0].id, 1u);
    EXPECT_EQ(f.app.tabs[1].id, 2u);
    EXPECT_EQ(f.app.active, 1u);
    EXPECT_EQ(toast_texts(f.app), (std::vector<std::string>{"Geöffnet: a.pdf", "Geöffnet: b.pdf"}));
    ASSERT_EQ(f.app.pending_opens.size(), 1u);
    EXPECT_EQ(f.app.pending_opens[0].path, "/tmp/c.pdf");
    EXPECT_EQ(f.app.prefs.recent.front(), "/tmp/b.pdf");
}

// A dropped file is opened when its extension is pdf in any mix of upper and lower case. As in
// std::filesystem, a name such as ".pdf" has no extension, and "a.pdf.txt" counts by its last one.
TEST(Opening, DroppedFiles) {
    struct Case {
        const char *path;
        bool opens;
    };
    const Case cases[] = {{"/x/Bericht.PDF", true}, {"/x/a.pdf", true}, {"/x/a.Pdf", true},
                          {"/x/a.pdf.txt", false},  {"/x/.pdf", false}, {"/x/pdf", false},
                          {"/x/..", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Fixture f;
        f.app.open_dropped_files({c.path});
        EXPECT_EQ(f.fake.take().size(), c.opens ? 1u : 0u);
        // Files that do not qualify are passed over without a message.
        EXPECT_TRUE(f.app.toasts.empty());
    }
}

TEST(Opening, FileDialogOpensEveryChosenFile) {
    Fixture f;
    // One scripted answer with two files: the dialog is asked once, and each chosen path becomes
    // its own pending open. The second call below finds no answer left, which stands for a
    // cancelled dialog.
    f.file_dialogs.open_answers.push_back({"/x/a.pdf", "/x/b.pdf"});
    f.app.open_file_dialog();
    ASSERT_EQ(f.file_dialogs.open_requests.size(), 1u);
    const auto &r = f.file_dialogs.open_requests[0];
    EXPECT_EQ(r.title, "PDF öffnen");
    EXPECT_TRUE(r.multiple);
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "PDF");
    EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"pdf"});
    ASSERT_EQ(f.app.pending_opens.size(), 2u);
    EXPECT_EQ(f.app.pending_opens[1].path, "/x/b.pdf");
    f.app.open_file_dialog(); // cancelled
    EXPECT_EQ(f.app.pending_opens.size(), 2u);
}

// Closing an unmodified tab happens at once, without a question, and sends one Close with the
// document id.
TEST(Closing, ActiveIndexAfterClose) {
    struct Case {
        std::size_t tabs, active, close, left, active_after;
    };
    // The active index stays as it is and is only pulled back when it would pass the end. With 4
    // tabs, active 2 and tab 0 closed, it stays 2 and now names the former fourth tab; with 3
    // tabs, active 2 and tab 2 closed, it drops to 1.
    const Case cases[] = {{1, 0, 0, 0, 0}, {4, 2, 0, 3, 2}, {3, 2, 2, 2, 1}, {3, 0, 2, 2, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.close);
        Fixture f;
        for (std::size_t i = 0; i < c.tabs; ++i)
            f.open_tab(engine::DocId(i + 1), fmt::format("/t/{}.pdf", i));
        f.app.active = c.active;
        // Texts typed into form fields are keyed by document id first. The entry belongs to the
        // tab being closed and must go with it.
        f.app.form_field_buffers.texts[{engine::DocId(c.close + 1), 0, 0}] = "x";
        f.app.close_document(c.close, false);
        EXPECT_EQ(f.app.tabs.size(), c.left);
        EXPECT_EQ(f.app.active, c.active_after);
        EXPECT_TRUE(f.app.form_field_buffers.texts.empty());
        auto cmds = f.fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(test::as<EngineCommand::Close>(cmds[0])->doc, engine::DocId(c.close + 1));
    }
    Fixture f;
    // The index names no tab, so there is nothing to close or ask about; the second argument still
    // sets the quit going.
    f.app.close_document(5, true);
    EXPECT_TRUE(f.app.quit_pending);
}

// The question's answer as the dialog hands it back, carried out by the frame.
void answer(app::App &app, bool save, bool cancel) {
    // ASSERT_NE returns only from this helper, not from the calling test, so a caller that needs
    // the question to be up checks for it itself.
    auto *q = app.modal.get<app::Modal::ConfirmClose>();
    ASSERT_NE(q, nullptr);
    // A cancel hands back an empty action. The result is built before finish_modal runs, because q
    // points into the modal which that call ends.
    app::ModalAction slot = cancel ? app::ModalAction{} : dialogs::close_tab_result(*q, save);
    app.carry_out_modal_action(dialogs::finish_modal(app.modal, true, std::move(slot), false));
}

TEST(Closing, UnsavedChangesAreAskedAbout) {
    struct Case {
        const char *name;
        bool cancel;
        std::size_t left;
    };
    // Discarding closes the one modified tab out of three; cancelling keeps all three. Saving from
    // the question is not among these rows.
    const Case cases[] = {{"Verwerfen", false, 2}, {"Abbrechen", true, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.open_tab(1, "/t/a.pdf");
        f.open_tab(2, "/t/b.pdf", true);
        f.open_tab(3, "/t/c.pdf");
        f.app.active = 2;
        f.app.close_document(1, false);
        EXPECT_EQ(f.app.tabs.size(), 3u);
        // The tab in question is brought to the front, here from index 2 to 1, so the user sees
        // which document is meant.
        EXPECT_EQ(f.app.active, 1u);
        ASSERT_NE(f.app.modal.get<app::Modal::ConfirmClose>(), nullptr);
        answer(f.app, false, c.cancel);
        EXPECT_TRUE(f.app.modal.is_none());
        EXPECT_EQ(f.app.tabs.size(), c.left);
        if (!c.cancel) {
            EXPECT_EQ(f.app.tabs[1].id, 3u);
        }
        // The close was asked for a single tab, with false as second argument, so neither answer
        // may start a quit.
        EXPECT_FALSE(f.app.quit_pending);
    }
}

// A window close becomes a series of questions: handle_close_request holds the window open and
// asks about the first modified tab, each answer leaves quit_pending set, and continue_quit,
// called once per frame, asks about the next one or closes the window.
TEST(Closing, WindowCloseWalksTheUnsavedTabs) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf", true);
    f.open_tab(2, "/t/b.pdf");
    f.open_tab(3, "/t/c.pdf", true);
    host::Frame frame;
    frame.close_requested = true;
    f.app.handle_close_request(frame);
    ASSERT_EQ(frame.commands.size(), 1u);
    // The window's own close has to be called off in the same frame, or it would be gone before
    // the question could be answered.
    EXPECT_TRUE(std::holds_alternative<host::CancelCloseCommand>(frame.commands[0]));
    ASSERT_NE(f.app.modal.get<app::Modal::ConfirmClose>(), nullptr);
    EXPECT_EQ(f.app.active, 0u);
    answer(f.app, false, false); // Verwerfen: a goes, the quit goes on
    EXPECT_TRUE(f.app.quit_pending);

    host::Frame next;
    f.app.continue_quit(next);
    // No close command may go out while a modified tab is left.
    EXPECT_TRUE(next.commands.empty());
    auto *q = f.app.modal.get<app::Modal::ConfirmClose>();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->index, 1u); // c, now second
    EXPECT_EQ(f.app.active, 1u);
    answer(f.app, false, false);

    host::Frame last;
    f.app.continue_quit(last);
    // With c gone only the unmodified b remains, so this frame sends the real close.
    ASSERT_EQ(last.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<host::CloseCommand>(last.commands[0]));
    EXPECT_EQ(f.app.tabs.size(), 1u); // the unmodified tab is never asked about

    // Cancelling a question ends the quit and keeps the window.
    Fixture g;
    g.open_tab(1, "/t/a.pdf", true);
    host::Frame ask;
    ask.close_requested = true;
    g.app.handle_close_request(ask);
    answer(g.app, false, true);
    EXPECT_FALSE(g.app.quit_pending);
    host::Frame after;
    g.app.continue_quit(after);
    EXPECT_TRUE(after.commands.empty());
    // A close request while the window is told to exit is not questioned.
    g.app.exit_requested = true;
    host::Frame exiting;
    exiting.close_requested = true;
    g.app.handle_close_request(exiting);
    EXPECT_TRUE(exiting.commands.empty());
}

TEST(Closing, AnswerActsOnTheTabItWasAskedFor) {
    // An open completes while the question is up and becomes the active tab.
    Fixture f;
    f.open_tab(1, "/t/a.pdf", true);
    f.app.close_document(0, true);
    f.open_tab(2, "/t/b.pdf");
    // The tab being asked about is at index 0 while index 1 is active; an answer that went by the
    // active tab would close the wrong document.
    ASSERT_EQ(f.app.active, 1u);
    answer(f.app, false, false);
    ASSERT_EQ(f.app.tabs.size(), 1u);
    EXPECT_EQ(f.app.tabs[0].id, 2u);
    EXPECT_TRUE(f.app.quit_pending);

    // The tab is gone before the answer: nothing is closed, the quit still goes on.
    Fixture g;
    g.open_tab(1, "/t/a.pdf", true);
    g.open_tab(2, "/t/b.pdf");
    g.app.close_document(0, true);
    // Now b has moved to index 0, the index the question was asked for. That b survives shows that
    // the answer is matched to the document and not to the position.
    g.app.tabs.erase(g.app.tabs.begin());
    g.app.active = 0;
    answer(g.app, false, false);
    ASSERT_EQ(g.app.tabs.size(), 1u);
    EXPECT_EQ(g.app.tabs[0].id, 2u);
    EXPECT_TRUE(g.app.quit_pending);
}

// Answers the waiting requests: saves and edits succeed unless told otherwise.
struct Responder {
    // Held by the handler for each command it answers. The tests read edit_docs only after
    // fake.stop().
    std::mutex mutex;
    std::vector<engine::DocId> edit_docs;
    // Both errors are set before attach; when empty, the matching request succeeds.
    std::optional<engine::Error> save_error;
    std::optional<std::string> edit_error;
    void attach(test::FakeEngine &fake) {
        // The handler captures this, so the Responder has to live until the fake has stopped. It
        // is declared after the Fixture and would be destroyed first, which is why each test that
        // attaches one calls fake.stop() before it ends.
        fake.respond([this](EngineCommand &c) {
            std::lock_guard lock(mutex);
            if (auto *s = test::as<EngineCommand::Save>(c)) {
                if (save_error)
                    s->reply.send(std::unexpected(*save_error));
                else {
                    // The reply carries the path just written and is not marked modified; that is
                    // how the tab learns its new path and loses its modified state.
                    auto sum = test::summary_of(2, s->path);
                    s->reply.send(sum);
                }
            } else if (auto *e = test::as<EngineCommand::Edit>(c)) {
                edit_docs.push_back(e->doc);
                if (edit_error)
                    e->reply.send(engine::fail(*edit_error));
                else {
                    auto sum = test::summary_of(2);
                    // Without this flag a following undo() would send nothing, as the undo test
                    // shows with a fresh tab.
                    sum.can_undo = true;
                    e->reply.send(sum);
                }
            } else if (auto *u = test::as<EngineCommand::Undo>(c)) {
                u->reply.send(test::summary_of(2));
            }
        });
    }
};

TEST(Saving, FailureLeavesTheTabAsItWas) {
    Fixture f;
    Responder r;
    r.save_error = engine::Error("Keine Berechtigung").context("Speichern: /t/a.pdf");
    r.attach(f.fake);
    auto &tab = f.open_tab(1, "/t/a.pdf", true);
    // Values planted so that a save which touched the tab in spite of the error would show.
    tab.last_action = "Seiten drehen";
    tab.annotations[0] = {};
    EXPECT_FALSE(f.app.save_document());
    f.fake.stop();
    // As with a failed open, the context that repeats the path is folded into the toast's own
    // prefix.
    EXPECT_EQ(toast_texts(f.app),
              std::vector<std::string>{"Speichern fehlgeschlagen: /t/a.pdf: Keine Berechtigung"});
    EXPECT_TRUE(f.app.tabs[0].summary.modified);
    EXPECT_EQ(f.app.tabs[0].last_action, "Seiten drehen");
    EXPECT_TRUE(f.app.tabs[0].annotations.contains(0));
}

// A folder that refuses new files where the file cannot be written over safely: the save is
// refused with the reason and "Speichern unter" is offered at once.
TEST(Saving, RefusedInPlaceSaveOffersSaveAs) {
    Fixture f;
    Responder r;
    // Each context is put in front of the text so far, and the kind is set in the middle of the
    // chain. It must survive the outer context, since the kind is what tells this refusal from the
    // plain failure in the test above.
    r.save_error = engine::Error("Keine Berechtigung")
                       .context(engine::kInPlaceSaveUnsafe)
                       .with_kind(engine::ErrorKind::InPlaceSaveUnsafe)
                       .context("Speichern: /nur-lesen/a.pdf");
    r.attach(f.fake);
    f.open_tab(1, "/nur-lesen/a.pdf", true);
    f.file_dialogs.save_answers.push_back(std::nullopt); // the user cancels the offer
    EXPECT_FALSE(f.app.save_document());
    f.fake.stop();
    EXPECT_EQ(toast_texts(f.app),
              std::vector<std::string>{std::string("Speichern fehlgeschlagen: /nur-lesen/a.pdf: ") +
                                       engine::kInPlaceSaveUnsafe + ": Keine Berechtigung"});
    // Exactly one dialog: the refusal leads to a single offer, and cancelling it does not start
    // another round.
    ASSERT_EQ(f.file_dialogs.save_requests.size(), 1u);
    EXPECT_EQ(f.file_dialogs.save_requests[0].title, "Speichern unter");
    EXPECT_TRUE(f.app.tabs[0].summary.modified);
}

TEST(Saving, SaveAsPutsThePathFirstInTheRecentList) {
    Fixture f;
    Responder r;
    r.attach(f.fake);
    f.open_tab(1, "/t/Bericht.pdf", true);
    f.app.tabs[0].annotations[0] = {};
    // The reply echoes this path, so title, recent list and toast below all follow from the
    // scripted answer.
    f.file_dialogs.save_answers.push_back("/neu/Kopie.pdf");
    EXPECT_TRUE(f.app.save_as_dialog());
    f.fake.stop();
    ASSERT_EQ(f.file_dialogs.save_requests.size(), 1u);
    const auto &req = f.file_dialogs.save_requests[0];
    EXPECT_EQ(req.title, "Speichern unter");
    // Name and folder proposed by the dialog come from the document's current path.
    EXPECT_EQ(req.file_name, "Bericht.pdf");
    EXPECT_EQ(req.folder, std::filesystem::path("/t"));
    // The old path is still listed because open_tab entered it; saving under a new name adds an
    // entry and does not replace the old one.
    EXPECT_EQ(f.app.prefs.recent,
              (std::vector<std::filesystem::path>{"/neu/Kopie.pdf", "/t/Bericht.pdf"}));
    EXPECT_EQ(f.app.tabs[0].summary.path, std::filesystem::path("/neu/Kopie.pdf"));
    EXPECT_FALSE(f.app.tabs[0].summary.modified);
    EXPECT_EQ(f.app.tabs[0].last_action, "Gespeichert");
    EXPECT_TRUE(f.app.tabs[0].annotations.contains(0)); // saving keeps the caches
    EXPECT_EQ(toast_texts(f.app), std::vector<std::string>{"Gespeichert: Kopie.pdf"});
}

TEST(Saving, NewDocumentProposesUnbenanntAndCancelChangesNothing) {
    Fixture f;
    f.open_tab(1, std::nullopt, true);
    // A document without a path cannot be saved in place, so the call goes to the dialog. No
    // answer is scripted, which counts as a cancel: false comes back and nothing is sent or shown.
    EXPECT_FALSE(f.app.save_document());
    ASSERT_EQ(f.file_dialogs.save_requests.size(), 1u);
    EXPECT_EQ(f.file_dialogs.save_requests[0].file_name, "Unbenannt.pdf");
    EXPECT_FALSE(f.file_dialogs.save_requests[0].folder);
    EXPECT_TRUE(f.fake.take().empty());
    EXPECT_TRUE(f.app.toasts.empty());
}

TEST(Edits, RefusedEditLeavesCachesAndLastAction) {
    Fixture f;
    Responder r;
    r.edit_error = "Mindestens eine Seite muss bleiben";
    r.attach(f.fake);
    auto &tab = f.open_tab(1, "/t/a.pdf");
    tab.last_action = "Seiten drehen";
    tab.annotations[1] = {};
    tab.objects[1] = {};
    f.app.form_field_buffers.texts[{1, 0, 1}] = "x";
    // Both pages of a two-page document are to be deleted, which the responder refuses. The toast
    // starts with the label of the edit that was tried.
    f.app.apply_edit(engine::EditCommand::DeletePages{{0, 1}});
    f.fake.stop();
    EXPECT_EQ(toast_texts(f.app),
              std::vector<std::string>{"Seiten löschen: Mindestens eine Seite muss bleiben"});
    EXPECT_EQ(f.app.tabs[0].last_action, "Seiten drehen");
    // A refused edit leaves the document as it was, so what was cached for page 1, and the text
    // being typed, are still valid.
    EXPECT_TRUE(f.app.tabs[0].annotations.contains(1));
    EXPECT_TRUE(f.app.tabs[0].objects.contains(1));
    EXPECT_FALSE(f.app.form_field_buffers.texts.empty());
}

TEST(Edits, SuccessDropsCachesAndRecordsTheLabel) {
    Fixture f;
    Responder r;
    r.attach(f.fake);
    auto &tab = f.open_tab(1, "/t/a.pdf");
    tab.annotations[1] = {};
    f.app.form_field_buffers.texts[{1, 0, 1}] = "x";
    // The edit's reply sets can_undo, which lets the undo after it reach the engine.
    f.app.apply_edit(engine::EditCommand::RotatePages{{0}, 1});
    f.app.undo();
    f.fake.stop();
    // The undo records its own label over that of the rotation.
    EXPECT_EQ(f.app.tabs[0].last_action, "Rückgängig");
    EXPECT_TRUE(f.app.tabs[0].annotations.empty());
    EXPECT_TRUE(f.app.form_field_buffers.texts.empty());
    EXPECT_TRUE(f.app.toasts.empty());
    // Nothing to undo now: nothing is sent.
    Fixture g;
    g.open_tab(1, "/t/a.pdf");
    g.app.undo();
    g.app.redo();
    EXPECT_TRUE(g.fake.take().empty());
}

TEST(Edits, NestedObjectWithoutCacheIsNotFound) {
    Fixture f;
    f.open_tab(1, "/t/a.pdf");
    // A path with two steps names an object inside a group. Its place has to be known before the
    // groups are dissolved, and with no cached objects for the page it is not, so the edit stops
    // before anything is sent.
    f.app.run_edit(engine::EditCommand::DeleteObjects{{{0, 2}}, 0});
    EXPECT_EQ(toast_texts(f.app), std::vector<std::string>{"Objekt nicht mehr gefunden"});
    EXPECT_TRUE(f.fake.take().empty());
}

// An edit of an object inside a group first dissolves the page's groups, and goes on only when
// the dissolve succeeded: then on the object the dissolve left where the old one was.
TEST(Edits, NestedObjectEditGoesOnOnlyAfterTheDissolve) {
    using E = engine::EditCommand;
    struct Case {
        const char *name;
        std::optional<std::string> dissolve_error;
        // Empty when no second edit may follow.
        std::vector<engine::ObjectPath> deleted; // the paths of the edit sent after the dissolve
        std::optional<std::string> last_action;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"dissolved", std::nullopt, {{3}}, "Objekt löschen", {}},
        {"refused",
         "Auf dieser Seite gibt es keine auflösbare Gruppe",
         {},
         "Seiten drehen",
         {"Gruppen auflösen: Auf dieser Seite gibt es keine auflösbare Gruppe"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::mutex mutex;
        std::vector<E> edits;
        f.fake.respond([&](EngineCommand &cmd) {
            std::lock_guard lock(mutex);
            if (auto *e = test::as<EngineCommand::Edit>(cmd)) {
                // Only the dissolve can be refused here; the deletion that may come after it
                // succeeds.
                const bool dissolve = std::holds_alternative<E::DissolveGroups>(e->edit.kind);
                edits.push_back(e->edit);
                if (dissolve && c.dissolve_error)
                    e->reply.send(engine::fail(*c.dissolve_error));
                else
                    e->reply.send(test::summary_of(2));
            } else if (auto *o = test::as<EngineCommand::PageObjects>(cmd)) {
                // After the dissolve the old path is void, and the object is found again by its
                // place. The cached one lies at 10, 10, 20, 20, as does the object with path {3},
                // while {1} lies elsewhere, so the deletion must name {3}.
                const engine::Rect far{300, 300, 310, 310}, here{10, 10, 20, 20};
                o->reply.send(std::vector<engine::PageObjectInfo>{
                    {{1}, {{1}}, engine::PageObjectKind::Path, far, {}, {}},
                    {{3}, {{3}}, engine::PageObjectKind::Path, here, {}, {}}});
            }
        });
        auto &tab = f.open_tab(1, "/t/a.pdf");
        tab.last_action = "Seiten drehen";
        tab.objects[0] = {
            {{0, 2}, {{0, 2}}, engine::PageObjectKind::Path, {10, 10, 20, 20}, {}, {}}};
        f.app.run_edit(E::DeleteObjects{{{0, 2}}, 0});
        // Stopped before edits is read, since the handler writes to it.
        f.fake.stop();
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        // After a refusal the earlier label stays; after success it is the label of the deletion
        // the user asked for, not that of the dissolve.
        EXPECT_EQ(f.app.tabs[0].last_action, c.last_action);
        // One edit means that the dissolve was sent and nothing after it; two mean dissolve and
        // deletion, in that order.
        ASSERT_EQ(edits.size(), c.deleted.empty() ? 1u : 2u);
        EXPECT_TRUE(std::holds_alternative<E::DissolveGroups>(edits[0].kind));
        if (!c.deleted.empty())
            EXPECT_EQ(std::get<E::DeleteObjects>(edits[1].kind).paths, c.deleted);
    }
}

TEST(Edits, DialogEditActsOnTheTabItWasOpenedFor) {
    struct Case {
        const char *name;
        bool close_first_tab;
        std::vector<engine::DocId> edited;
    };
    const Case cases[] = {{"other tab became active", false, {1}},
                          {"tab closed meanwhile", true, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Responder r;
        r.attach(f.fake);
        f.open_tab(1, "/t/a.pdf");
        // The modal is given no tab here. The edit must still reach document 1, which was active
        // when the modal was opened.
        f.app.open_modal(app::Modal::RedactConfirm{0, {1, 2, 3, 4}});
        f.open_tab(2, "/t/b.pdf"); // an open completed while the question was up
        // Tab 1 is unmodified, so it closes without a question that would take the place of the
        // modal under test.
        if (c.close_first_tab)
            f.app.close_document(0, false);
        auto slot = dialogs::redact_result(*f.app.modal.get<app::Modal::RedactConfirm>());
        f.app.carry_out_modal_action(
            dialogs::finish_modal(f.app.modal, true, std::move(slot), false));
        f.fake.stop();
        // With its tab gone the redaction is dropped; it must not fall on document 2, which has
        // moved to index 0.
        EXPECT_EQ(r.edit_docs, c.edited);
        EXPECT_TRUE(f.app.modal.is_none());
    }
}

// The real engine, without a window: the road from open to undo.
struct RealEngine {
    test::FakeTextures textures;
    test::ScriptedDialogs file_dialogs;
    app::App app;
    std::filesystem::path dir;
    RealEngine() {
        // PDFium is bound once per process, so every test shares one engine thread.
        static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
        // If the engine did not start, app.engine stays unset, and the tests end at their
        // ASSERT_TRUE on it instead of using it.
        if (shared)
            app.engine = *shared;
        // These tests read what an edit or save did right after it: they wait for the reply.
        app.reply_wait = std::chrono::seconds(30);
        app.texture_store = &textures;
        app.file_dialogs = &file_dialogs;
        // The process id keeps test processes running at the same time apart. Within one process
        // all RealEngine objects share the folder, and the first to be destroyed removes it;
        // remove_all on a folder already gone does nothing.
        dir =
            std::filesystem::temp_directory_path() / fmt::format("lumora-documents-{}", ::getpid());
        std::filesystem::create_directories(dir);
    }
    ~RealEngine() { std::filesystem::remove_all(dir); }
    std::filesystem::path copy(const char *name) {
        auto to = dir / name;
        // Tests work on a copy so that the fixture files stay unchanged. Overwriting is needed
        // because two objects in one test may copy the same file into the shared folder.
        std::filesystem::copy_file(std::filesystem::path(LUMORA_FIXTURES_DIR) / name, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    // Polls like the frame until nothing is pending.
    void settle() {
        // At most 500 rounds with a pause of 10 ms, so about five seconds. It gives up without an
        // error, and the caller's check on tabs or modal then fails.
        for (int i = 0; i < 500 && !app.pending_opens.empty(); ++i) {
            app.poll_pending_opens();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST(RealEngine, OpenGivesATabToastAndRecentEntry) {
    RealEngine r;
    ASSERT_TRUE(r.app.engine);
    const auto path = r.copy("tracemonkey.pdf");
    r.app.open_path(path, std::nullopt);
    r.settle();
    // ASSERT instead of EXPECT, because the lines below index into tabs.
    ASSERT_EQ(r.app.tabs.size(), 1u);
    EXPECT_EQ(r.app.tabs[0].summary.page_count, 14u);
    EXPECT_EQ(toast_texts(r.app), std::vector<std::string>{"Geöffnet: tracemonkey.pdf"});
    EXPECT_EQ(r.app.prefs.recent.front(), path);
}

TEST(RealEngine, PasswordPromptWrongThenRight) {
    RealEngine r;
    ASSERT_TRUE(r.app.engine);
    const auto path = r.copy("issue6010_1.pdf");
    r.app.open_path(path, std::nullopt);
    r.settle();
    auto *prompt = r.app.modal.get<app::Modal::PasswordPrompt>();
    ASSERT_NE(prompt, nullptr);
    // No password went out with this open, so the prompt must not claim that one was wrong.
    EXPECT_FALSE(prompt->wrong);
    EXPECT_TRUE(r.app.toasts.empty());

    for (const char *attempt : {"falsch", "abc"}) {
        SCOPED_TRACE(attempt);
        // Fetched anew in each round: the earlier pointer went into a modal that finish_modal has
        // ended. For "abc" it also proves that "falsch" brought the prompt back.
        prompt = r.app.modal.get<app::Modal::PasswordPrompt>();
        ASSERT_NE(prompt, nullptr);
        prompt->password = attempt;
        // password_result is evaluated before finish_modal runs, so prompt is still valid when it
        // is read.
        auto answer =
            dialogs::finish_modal(r.app.modal, true, dialogs::password_result(*prompt), false);
        r.app.carry_out_modal_action(std::move(answer));
        EXPECT_TRUE(r.app.modal.is_none());
        r.settle();
    }
    // The wrong one brought the prompt back with "Passwort falsch."; the right one opened it.
    ASSERT_EQ(r.app.tabs.size(), 1u);
    EXPECT_TRUE(r.app.modal.is_none());

    RealEngine w;
    const auto wpath = w.copy("issue6010_1.pdf");
    // Here the password goes out with the first open, so the very first prompt already reports it
    // as wrong.
    w.app.open_path(wpath, std::string("falsch"));
    w.settle();
    prompt = w.app.modal.get<app::Modal::PasswordPrompt>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->wrong);
}

TEST(RealEngine, RotateThenUndoRestoresThePageSize) {
    RealEngine r;
    ASSERT_TRUE(r.app.engine);
    r.app.open_path(r.copy("tracemonkey.pdf"), std::nullopt);
    r.settle();
    ASSERT_EQ(r.app.tabs.size(), 1u);
    // A copy, not a reference: the edit brings a new summary for the tab, and the old size is
    // needed for both comparisons below.
    const auto before = r.app.tabs[0].summary.page_sizes.at(0);
    r.app.apply_edit(engine::EditCommand::RotatePages{{0}, 1});
    // If the label is missing, the message prints the number of toasts; more than one hints that
    // the edit was refused with a message.
    ASSERT_EQ(r.app.tabs[0].last_action, "Seiten drehen") << toast_texts(r.app).size();
    const auto turned = r.app.tabs[0].summary.page_sizes.at(0);
    // The turn of page 0 swaps width and height.
    EXPECT_FLOAT_EQ(turned.first, before.second);
    EXPECT_FLOAT_EQ(turned.second, before.first);
    EXPECT_TRUE(r.app.tabs[0].summary.modified);
    host::Frame frame;
    // The undo goes through the keyboard path: a pressed Z with the first modifier flag set, read
    // from the frame's events by run_shortcuts.
    frame.events.push_back(
        host::KeyEvent{.key = host::Key::Z, .pressed = true, .modifiers = {true}});
    r.app.run_shortcuts(frame);
    EXPECT_EQ(r.app.tabs[0].last_action, "Rückgängig");
    const auto back = r.app.tabs[0].summary.page_sizes.at(0);
    EXPECT_FLOAT_EQ(back.first, before.first);
    EXPECT_FLOAT_EQ(back.second, before.second);
    EXPECT_TRUE(r.app.toasts.size() == 1u); // only "Geöffnet: …"
}

} // namespace
