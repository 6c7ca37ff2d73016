/*
 * Runs the application's recognition flow with neither a real worker nor a real engine. start_ocr
 * hands a job to the spawn hook, which parks it in the fixture; the test then plays the worker by
 * sending events down the job's channel, and app.ocr.step takes them in as a frame would. The
 * outcome shows in three places: the modal, the toasts and the edits that reach the fake engine. A
 * job has to be started before events can be delivered, and the edits are read last because
 * reading them stops the fake engine. The remaining tests cover the helpers for draining, counting
 * and progress, and the "ocr" step of the scripted self-test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/app.hpp"
#include "app/ocr_flow.hpp"
#include "autotest/script.hpp"
#include "dialogs/modal_frame.hpp"
#include "dialogs/progress_dialogs.hpp"
#include "ocr/languages.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"

using engine::EditCommand;
using engine::EngineCommand;
using ocr::OcrEvent;

namespace {

using test::toast_texts;

// Lays the words out in one row, each 40 wide with a gap of 10: the first starts at x = 72, the
// second at 122. An empty list gives a page that was read but had no words, which is not the same
// as a missing page.
engine::OcrPageWords page_with(std::uint64_t page, std::vector<std::string> texts) {
    engine::OcrPageWords p{page, {}};
    float x = 72;
    for (auto &t : texts) {
        p.words.push_back({std::move(t), {x, 700, x + 40, 712}});
        x += 50;
    }
    return p;
}

// An application with two tabs (ids 1 and 2, the first active) whose recognition jobs stay in
// `jobs` for the test to answer, and an engine that accepts or refuses edits.
struct Fixture {
    // The engine and the textures are declared before `app` and so are destroyed after it; the
    // application holds a handle to the one and a plain pointer to the other.
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::App app;
    // Each job owns the sending end of its event channel. Keeping the job here keeps the channel
    // open, and so keeps the recognition running in the application's eyes.
    std::vector<ocr::OcrJob> jobs;
    // Guards `edits`, which the responder fills and edits_seen reads.
    std::mutex mutex;
    std::vector<std::pair<engine::DocId, EditCommand>> edits;
    // When set, the responder refuses edits with this text. Set it before delivering the events
    // that lead to an edit.
    std::optional<std::string> edit_error;

    // Pass false in tests where no edit is due: the fake engine then gets no responder. A test
    // that delivers recognized words needs the default, since the application expects a reply to
    // its edit.
    explicit Fixture(bool answer_edits = true) {
        app.engine = fake.handle();
        app.texture_store = &textures;
        // Takes the place of starting a thread. The lambda holds `this`, so a Fixture must stay
        // where it was built.
        app.ocr.spawn = [this](ocr::OcrJob job) { jobs.push_back(std::move(job)); };
        // Ids and positions differ by one here: tabs[0] has id 1 and tabs[1] has id 2. `active` is
        // a position, while jobs and edits name a document by its id.
        app.add_document_tab(1, test::summary_of(2, "/t/a.pdf"));
        app.add_document_tab(2, test::summary_of(3, "/t/b.pdf"));
        app.active = 0;
        if (answer_edits)
            fake.respond([this](EngineCommand &c) {
                if (auto *e = test::as<EngineCommand::Edit>(c)) {
                    std::lock_guard lock(mutex);
                    // Recorded before the decision to refuse, so a refused edit counts as seen
                    // too.
                    edits.emplace_back(e->doc, e->edit);
                    if (edit_error) {
                        e->reply.send(engine::fail(*edit_error));
                    } else {
                        // The reply is a summary marked as modified. The tab that shows the mark
                        // afterwards is the tab the application applied the reply to.
                        auto s = test::summary_of(3);
                        s.modified = true;
                        e->reply.send(s);
                    }
                }
            });
    }
    // Sends the events as the worker of the last job would, then runs the frame's step.
    host::Frame deliver(std::vector<OcrEvent> events) {
        // Needs at least one job in `jobs`. Everything is queued before the single step below, so
        // the events reach the application within one frame.
        for (auto &e : events)
            jobs.back().events.send(std::move(e));
        host::Frame frame;
        app.ocr.step(app, frame);
        return frame;
    }
    // Stops the fake engine before copying, so no edit can be added meanwhile. Call it after the
    // last deliver that may cause an edit; starting another job afterwards still works, because a
    // start goes through the spawn hook.
    std::vector<std::pair<engine::DocId, EditCommand>> edits_seen() {
        fake.stop();
        std::lock_guard lock(mutex);
        return edits;
    }
};

TEST(OcrStart, RefusedStartsDoNothing) {
    // Each value breaks one condition that start_ocr needs: an engine, a tab, no other job under
    // way, and at least one page.
    enum class Setup { NoEngine, NoTab, Running, NoPages };
    for (Setup s : {Setup::NoEngine, Setup::NoTab, Setup::Running, Setup::NoPages}) {
        SCOPED_TRACE(int(s));
        Fixture f(false);
        std::vector<std::uint64_t> pages{0};
        if (s == Setup::NoEngine)
            f.app.engine.reset();
        // `active` stays 0 and now points at no tab, so start_ocr has to check the position before
        // using it.
        if (s == Setup::NoTab)
            f.app.tabs.clear();
        if (s == Setup::Running) {
            f.app.start_ocr({1});
            ASSERT_EQ(f.jobs.size(), 1u);
            // Clears the progress dialog of the first start. Otherwise the check below could not
            // show that the refused second start opens none.
            f.app.modal = app::Modal{};
        }
        if (s == Setup::NoPages)
            pages.clear();
        f.app.start_ocr(pages);
        // The one job in the running case is the first; the second start adds nothing.
        EXPECT_EQ(f.jobs.size(), s == Setup::Running ? 1u : 0u);
        EXPECT_EQ(f.app.ocr.running(), s == Setup::Running);
        EXPECT_TRUE(f.app.modal.is_none());
        EXPECT_TRUE(f.app.toasts.empty());
    }
}

TEST(OcrStart, JobOfTheActiveTab) {
    Fixture f(false);
    f.app.active = 1;
    // Only pages 0 and 1 have a known size. The job asks for 1, 5 and 0, so the sizes must follow
    // the order of the request, with the fallback in the middle for page 5.
    f.app.tabs[1].summary.page_sizes = {{600, 800}, {842, 595}};
    // A dialog that is already open gives way to the progress dialog.
    f.app.modal = app::Modal::About{};
    f.app.start_ocr({1, 5, 0});
    ASSERT_EQ(f.jobs.size(), 1u);
    const auto &job = f.jobs[0];
    // Position 1 is the tab with id 2, and the job carries the id. It therefore still finds its
    // document when tabs are switched or closed while it runs.
    EXPECT_EQ(job.doc, 2u);
    EXPECT_EQ(f.app.ocr.doc, 2u);
    EXPECT_EQ(job.pages, (std::vector<std::uint64_t>{1, 5, 0}));
    // A page beyond the known sizes is taken for A4.
    const std::vector<std::pair<float, float>> sizes{{842, 595}, {595.276f, 841.89f}, {600, 800}};
    EXPECT_EQ(job.page_sizes, sizes);
    EXPECT_EQ(job.total, 3u);
    // Compared with the same computation rather than a fixed tag, because the result depends on
    // the languages installed on the machine.
    EXPECT_EQ(job.language, ocr::choose_language(ocr::available_language_tags()));
    const auto *m = f.app.modal.get<app::Modal::OcrProgress>();
    ASSERT_NE(m, nullptr);
    // The dialog is complete from the start: it shows 0 of 3 before the worker has sent anything.
    EXPECT_FALSE(m->error);
    EXPECT_EQ(m->done, 0u);
    EXPECT_EQ(m->total, 3u);
    EXPECT_TRUE(f.app.ocr.running());
}

TEST(OcrStart, CanvasActionStartsTheJob) {
    Fixture f(false);
    // The canvas asks for recognition through an action, which must end in the same job and dialog
    // as a direct start_ocr.
    f.app.carry_out_canvas_action(canvas::CanvasAction::StartOcr{{0, 1}}, std::nullopt);
    ASSERT_EQ(f.jobs.size(), 1u);
    EXPECT_EQ(f.jobs[0].pages, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(f.app.modal.get<app::Modal::OcrProgress>());
}

// The frames of a running job come from its events, which wake the window: the step asks for no
// timed repaint of its own.
TEST(OcrEvents, ProgressWithoutTimedRepaintWhileRunning) {
    Fixture f(false);
    f.app.start_ocr({0, 1});
    // A step with nothing waiting. An empty channel whose sender still exists means "not yet", so
    // the job goes on.
    auto frame = f.deliver({});
    EXPECT_FALSE(frame.repaint_after);
    EXPECT_TRUE(f.app.ocr.running());
    // Everything that arrived between two frames is handled in one, in order.
    frame = f.deliver({OcrEvent{OcrEvent::Progress{0, 2}}, OcrEvent{OcrEvent::Progress{1, 2}}});
    const auto *m = f.app.modal.get<app::Modal::OcrProgress>();
    ASSERT_NE(m, nullptr);
    // Two progress events came in one step, and the later one is what the dialog shows.
    EXPECT_EQ(m->done, 1u);
    EXPECT_EQ(m->total, 2u);
    EXPECT_FALSE(frame.repaint_after);
    // Progress for a dialog that was replaced goes nowhere.
    f.app.modal = app::Modal::About{};
    f.deliver({OcrEvent{OcrEvent::Progress{2, 2}}});
    EXPECT_TRUE(f.app.modal.get<app::Modal::About>());
}

TEST(OcrEvents, DoneOutcomes) {
    // Where the job's tab stands when the result arrives: in front, behind another tab, or gone.
    // The job is always started from position 1, the tab with id 2.
    enum class Tab { JobActive, OtherActive, JobClosed };
    struct Case {
        const char *name;
        std::vector<engine::OcrPageWords> pages;
        Tab tab;
        std::optional<std::string> edit_error;
        std::vector<std::string> toasts;
        // Whether an edit was sent to the engine. That is true for the refused one as well, which
        // fails only in the reply.
        bool edited;
    };
    // The word counts 2 + 0 + 1 make the 3 in the toasts. Page 1 has no words but stays in the
    // list, so the text layer is expected to hold three pages.
    const std::vector<engine::OcrPageWords> three{page_with(0, {"Rechnung", "Nummer"}),
                                                  page_with(1, {}), page_with(2, {"4711"})};
    const Case cases[] = {
        {"no words",
         {page_with(0, {}), page_with(1, {})},
         Tab::JobActive,
         {},
         {"OCR: kein Text erkannt."},
         false},
        {"words on the job's tab",
         three,
         Tab::JobActive,
         {},
         {"OCR: 3 Wörter als Textebene eingefügt."},
         true},
        {"another tab active",
         three,
         Tab::OtherActive,
         {},
         {"OCR: 3 Wörter als Textebene eingefügt."},
         true},
        {"job's tab closed", three, Tab::JobClosed, {}, {}, false},
        {"edit refused",
         three,
         Tab::JobActive,
         "Seite fehlt",
         {"Texterkennung: Seite fehlt"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Has to be in place before the events are delivered, because the responder looks at it
        // when the edit arrives.
        f.edit_error = c.edit_error;
        f.app.active = 1;
        f.app.start_ocr({0, 1, 2});
        ASSERT_EQ(f.jobs.size(), 1u);
        if (c.tab == Tab::OtherActive)
            f.app.active = 0;
        // Erasing position 1 leaves only the tab with id 1, so `active` must move to 0 to stay
        // within range. The result then has nowhere to go: no edit and no toast, yet the job still
        // ends.
        if (c.tab == Tab::JobClosed) {
            f.app.tabs.erase(f.app.tabs.begin() + 1);
            f.app.active = 0;
        }
        // Progress and result arrive in the same step, so the dialog is updated and closed within
        // one frame.
        f.deliver({OcrEvent{OcrEvent::Progress{2, 3}}, OcrEvent{OcrEvent::Done{c.pages}}});
        const auto edits = f.edits_seen();
        EXPECT_TRUE(f.app.modal.is_none());
        EXPECT_FALSE(f.app.ocr.running());
        // No further step has run since the delivery, so the toast about the engine's answer,
        // "Seite fehlt" included, must come from the step that sent the edit.
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        // Stops the test on a mismatch, since edits[0] is read below.
        ASSERT_EQ(edits.size(), c.edited ? 1u : 0u);
        if (c.edited) {
            EXPECT_EQ(edits[0].first, 2u);
            const auto *layer = std::get_if<EditCommand::AddTextLayer>(&edits[0].second.kind);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(layer->pages.size(), 3u);
            EXPECT_EQ(layer->pages[0].words[0].text, "Rechnung");
            EXPECT_EQ(layer->pages[2].page, 2u);
            // The layer changed the job's tab, not the one in front.
            EXPECT_EQ(f.app.tabs[1].summary.modified, !c.edit_error);
            // The other tab stays unmodified even in the case where it is the one in front.
            EXPECT_FALSE(f.app.tabs[0].summary.modified);
        }
        // The end of a job must not bring its tab to the front: whichever tab was active when the
        // result came stays active.
        const std::size_t active = c.tab == Tab::JobActive ? 1 : 0;
        EXPECT_EQ(f.app.active, active);
        // A new job can start now.
        f.app.start_ocr({0});
        EXPECT_EQ(f.jobs.size(), 2u);
    }
}

TEST(OcrEvents, PagesLeftAloneAreCountedInTheToast) {
    struct Case {
        const char *name;
        // The three lists are the pages that were read, the pages left out because they already
        // have text, and the pages whose orientation stayed unclear. Rows that give only two lists
        // leave the third empty.
        ocr::Recognized done;
        std::string text;
        // True when no words were found although some page was read or was of unclear orientation.
        // Finding text already present on every page is not an error, and neither is an unclear
        // page beside others that gave words.
        bool error;
    };
    // Page numbers in the lists count from 0 and in the texts from 1, so {4} becomes "Seite 5".
    // That wording is for a single skipped page with nothing else to report; in other rows the
    // skipped pages are counted, with singular and plural forms of their own.
    const Case cases[] = {
        {"words only",
         {{page_with(0, {"a", "b"})}, {}},
         "OCR: 2 Wörter als Textebene eingefügt.",
         false},
        {"words and one page with text",
         {{page_with(0, {"a", "b"}), page_with(2, {})}, {1}},
         "OCR: 2 Wörter als Textebene eingefügt. 1 Seite übersprungen: enthält bereits Text.",
         false},
        {"words and three pages with text",
         {{page_with(3, {"a"})}, {0, 1, 2}},
         "OCR: 1 Wörter als Textebene eingefügt. 3 Seiten übersprungen: enthalten bereits Text.",
         false},
        {"the one page asked for has text",
         {{}, {4}},
         "OCR: Seite 5 enthält bereits Text, nichts geändert.",
         false},
        {"every page has text",
         {{}, {0, 1, 2, 3}},
         "OCR: nichts geändert. 4 Seiten übersprungen: enthalten bereits Text.",
         false},
        {"nothing read on the others",
         {{page_with(1, {})}, {0}},
         "OCR: kein Text erkannt. 1 Seite übersprungen: enthält bereits Text.",
         true},
        {"nothing read at all", {{page_with(0, {})}, {}}, "OCR: kein Text erkannt.", true},
        {"words and a page of unclear orientation",
         {{page_with(0, {"a"})}, {}, {2}},
         "OCR: 1 Wörter als Textebene eingefügt. 1 Seite ohne Textebene: Ausrichtung nicht "
         "erkennbar.",
         false},
        {"the one page asked for of unclear orientation",
         {{}, {}, {0}},
         "OCR: nichts geändert. 1 Seite ohne Textebene: Ausrichtung nicht erkennbar.",
         true},
        {"text on one page, the others unclear",
         {{}, {1}, {0, 2}},
         "OCR: nichts geändert. 1 Seite übersprungen: enthält bereits Text. 2 Seiten ohne "
         "Textebene: Ausrichtung nicht erkennbar.",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = app::ocr_outcome(c.done);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.error, c.error);

        // The frame shows it, as an error toast only when the job added nothing it could read,
        // and changes the document only when there are words.
        Fixture f;
        // The same request serves every row, even the one that reports page 4. The toast is built
        // from the result alone, not from the pages asked for.
        f.app.start_ocr({0, 1, 2, 3});
        f.deliver({OcrEvent{c.done}});
        const auto edits = f.edits_seen();
        EXPECT_EQ(toast_texts(f.app), std::vector<std::string>{c.text});
        ASSERT_EQ(f.app.toasts.size(), 1u);
        EXPECT_EQ(f.app.toasts[0].is_error, c.error);
        // A layer without words would mark the document as modified for nothing, so the word count
        // decides, not the number of pages.
        EXPECT_EQ(edits.size(), app::count_words(c.done.pages) > 0 ? 1u : 0u);
        EXPECT_TRUE(f.app.modal.is_none());
        EXPECT_FALSE(f.app.ocr.running());
    }
}

TEST(OcrEvents, FailureEndsTheJob) {
    // Failed is an event sent by the worker. The other two end without one: the sender goes away,
    // either from a job that was kept or because the hook drops the whole job. The application
    // sees a closed channel both times and gives the same text.
    enum class End { Failed, WorkerGone, ThreadNotStarted };
    struct Case {
        const char *name;
        End end;
        bool dialog_open;
        // The message appears in one place only: in the dialog while it is open, otherwise as a
        // toast.
        std::optional<std::string> dialog_error;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"failure in the dialog", End::Failed, true, "Seite 2 rendern: kaputt", {}},
        {"failure without the dialog", End::Failed, false, {}, {"OCR: Seite 2 rendern: kaputt"}},
        {"worker gone without its last word",
         End::WorkerGone,
         true,
         "Texterkennung abgebrochen",
         {}},
        {"thread not started", End::ThreadNotStarted, true, "Texterkennung abgebrochen", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(false);
        if (c.end == End::ThreadNotStarted)
            f.app.ocr.spawn = [](ocr::OcrJob) {}; // the job is dropped unstarted
        f.app.start_ocr({0, 1});
        if (!c.dialog_open)
            f.app.modal = app::Modal{};
        host::Frame frame;
        // The Done behind the failure must be ignored. A job ends with its first final event, so
        // the late word may bring neither an edit nor a toast.
        if (c.end == End::Failed) {
            frame =
                f.deliver({OcrEvent{OcrEvent::Progress{0, 2}}, OcrEvent{OcrEvent::Progress{1, 2}},
                           OcrEvent{OcrEvent::Failed{"Seite 2 rendern: kaputt"}},
                           OcrEvent{OcrEvent::Done{{page_with(0, {"spät"})}}}});
        } else {
            // Dropping the sender closes the channel while the job itself stays in `jobs`.
            if (c.end == End::WorkerGone)
                f.jobs.back().events.reset();
            // Called directly because deliver needs a job in `jobs`, and a job dropped by the hook
            // never gets there.
            f.app.ocr.step(f.app, frame);
        }
        EXPECT_FALSE(f.app.ocr.running());
        EXPECT_FALSE(frame.repaint_after);
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        const auto *m = f.app.modal.get<app::Modal::OcrProgress>();
        EXPECT_EQ(m != nullptr, c.dialog_open);
        if (m) {
            EXPECT_EQ(m->error, c.dialog_error);
            // A dialog showing its failure can be closed.
            EXPECT_TRUE(dialogs::modal_accepts_dismissal(f.app.modal));
        }
        EXPECT_TRUE(f.edits_seen().empty());
    }
}

TEST(OcrEvents, DrainTakesWhatIsWaiting) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    // The sender still exists here, so draining must return at once with nothing instead of
    // waiting.
    EXPECT_TRUE(app::drain_ocr_events(rx).empty());
    tx.send(OcrEvent{OcrEvent::Progress{0, 1}});
    tx.send(OcrEvent{OcrEvent::Done{}});
    // The sender goes before the events are taken. What was queued must still come out, otherwise
    // the result of a worker that finishes and exits at once would be lost.
    tx.reset();
    auto events = app::drain_ocr_events(rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<OcrEvent::Progress>(events[0].kind));
    EXPECT_TRUE(std::holds_alternative<OcrEvent::Done>(events[1].kind));
    EXPECT_EQ(app::count_words({page_with(0, {"a", "b"}), page_with(3, {}), page_with(4, {"c"})}),
              3u);
}

TEST(OcrDialog, ProgressBar) {
    struct Case {
        std::uint64_t done, total;
        float fraction;
        const char *label;
    };
    // The bar shows the finished share, the label the page being worked on: 2 of 3 done fills two
    // thirds and reads "Seite 3 von 3". Both stop at the total, so 5 of 3 gives a full bar and
    // still page 3, and a total of 0 gives an empty bar instead of a division by zero.
    const Case cases[] = {
        {0, 0, 0, "Seite 0 von 0"}, {0, 3, 0, "Seite 1 von 3"}, {2, 3, 2.0f / 3, "Seite 3 von 3"},
        {3, 3, 1, "Seite 3 von 3"}, {5, 3, 1, "Seite 3 von 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto bar = dialogs::progress_bar("Seite {} von {}", c.done, c.total);
        EXPECT_FLOAT_EQ(bar.fraction, c.fraction);
        EXPECT_EQ(bar.label, c.label);
    }
}

TEST(OcrSelfTest, OcrStepRecognisesTheCurrentPage) {
    struct Case {
        bool tab;
        std::size_t jobs;
    };
    for (const auto &c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.tab);
        Fixture f(false);
        // Counted from 0 like the pages of a job, so the job must ask for exactly {1}. The script
        // step names no page itself.
        f.app.tabs[0].current_page = 1;
        if (!c.tab)
            f.app.tabs.clear();
        autotest::AutotestState run;
        std::vector<std::string> lines;
        run.sink = [&lines](const std::string &l) { lines.push_back(l); };
        run.steps = autotest::parse_script("ocr\n", run.sink);
        // Due at once, so the first call of the hook below already carries out the step.
        run.next_step_at = f.app.now();
        run.last_heartbeat = f.app.now();
        f.app.autotest = std::move(run);
        host::RawInput input;
        // A single call is enough: the hook runs the due step, and the step starts the job through
        // the same spawn hook as the other tests.
        f.app.raw_input_hook(input);
        // Without a tab the step asks for page 0, which the start refuses without a word.
        ASSERT_EQ(f.jobs.size(), c.jobs);
        if (c.tab)
            EXPECT_EQ(f.jobs[0].pages, std::vector<std::uint64_t>{1});
        EXPECT_TRUE(f.app.toasts.empty());
    }
}

} // namespace
