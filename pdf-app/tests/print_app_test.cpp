/*
 * Tests of how the app prints, from opening the dialog to the final event of a job, with fakes
 * standing in for the engine, the textures and the printers. Results come back over channels, and
 * the app takes them in only when the test calls the step function, which plays the part of the
 * frame loop. Progress and failures then show up in the modal or as toasts, and the fake printers
 * record the documents they were given. A job counts as running for as long as its receiver is
 * held.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/app.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_printers.hpp"

using engine::EngineCommand;
using print::PrintJobEvent;

namespace {

using test::toast_texts;

// The app points at the fakes, so they are declared before it: members are destroyed in reverse
// order, and the app goes first.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::FakePrinters printers;
    app::App app;
    Fixture() {
        // Variables set in the developer's shell would otherwise leak into the printer choice and
        // the options.
        unsetenv("LUMORA_PRINTER");
        unsetenv("LUMORA_PRINT_OPTS");
        unsetenv("LUMORA_PRINT_TO_FILE");
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.printing.system = &printers;
        // Office is the default printer and the only one, so tests can expect that name without
        // choosing it.
        printers.printers = {{"Office", true}};
        printers.caps["Office"] = test::FakePrinters::a4(72);
    }
    // The destructor body runs before members are destroyed, so the engine is stopped while the
    // app still exists.
    ~Fixture() { fake.stop(); }
    // Sends a small bitmap back for each page render; other engine commands get no reply from this
    // handler. A test that prints pages installs it before starting the job.
    void answer_renders() {
        fake.respond([](EngineCommand &c) {
            if (auto *r = test::as<EngineCommand::RenderPage>(c))
                r->reply.send(test::bitmap(2, 2));
        });
    }
    // Runs the frame's event step until the job has said its last word.
    void drain() {
        // The bound of 2000 rounds with 2 ms sleeps gives a stuck job about four seconds, after
        // which the test's own checks fail instead of hanging.
        for (int i = 0; i < 2000 && app.printing.running(); ++i) {
            app.printing.step(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

} // namespace

TEST(PrintApp, OpeningTheDialog) {
    struct Case {
        const char *name;
        bool tab, job_running, printers;
        bool dialog;
        std::vector<std::string> toasts;
        // Last and defaulted, so only the row about the print service has to name it.
        bool unreachable = false;
    };
    const Case cases[] = {
        {"opens", true, false, true, true, {}},
        {"without a document nothing happens", false, false, true, false, {}},
        {"a job runs", true, true, true, false, {"Es läuft bereits ein Druckauftrag."}},
        {"no printer installed",
         true,
         false,
         false,
         false,
         {"Kein Drucker installiert. Bitte in den Systemeinstellungen einen Drucker "
          "hinzufügen."}},
        {"print service down", true, false, true, false, {"Druckdienst nicht erreichbar"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.printers.unreachable = c.unreachable;
        if (!c.printers)
            f.printers.printers.clear();
        if (c.tab)
            f.app.add_document_tab(1, test::summary_of(2));
        // From here on only toasts raised by opening the dialog are left to compare.
        f.app.toasts.clear();
        // The sender stays alive until the end of the round. Were it dropped early, the held
        // receiver would belong to a closed channel instead of a job in progress.
        auto [tx, rx] = engine::make_channel<PrintJobEvent>();
        if (c.job_running)
            f.app.printing.job.hold(std::move(rx));
        f.app.open_print_dialog();
        const auto *d = f.app.modal.get<app::Modal::PrintDialog>();
        EXPECT_EQ(d != nullptr, c.dialog);
        if (d) {
            ASSERT_TRUE(d->state);
            EXPECT_EQ(d->state->settings.printer, "Office");
        }
        // Compares the whole list, so an unexpected extra toast fails as well. No step runs before
        // this check: the outcome must be there when the open call returns.
        EXPECT_EQ(toast_texts(f.app), c.toasts);
    }
}

TEST(PrintApp, SlowPrintServiceKeepsTheWindowGoing) {
    Fixture f;
    // Declared after the fixture, so an early return destroys the promise first, which also
    // releases a search still waiting on it.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    // Holds the search until the promise is set further down. A search that made the window's
    // thread wait for its end would never get there. The shared future can be copied into the
    // hook, which a plain future cannot.
    f.printers.before_search = [answered] { answered.wait(); };
    f.app.add_document_tab(1, test::summary_of(2));
    f.app.toasts.clear();
    const auto started = std::chrono::steady_clock::now();
    f.app.open_print_dialog();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    auto *d = f.app.modal.get<app::Modal::PrintDialog>();
    ASSERT_TRUE(d && d->state);
    EXPECT_TRUE(d->state->search) << "the dialog waits with \"Drucker werden gesucht …\"";
    // A step without an answer must leave the search pending and the dialog open.
    f.app.printing.step(f.app);
    EXPECT_TRUE(d->state->search);
    answer.set_value();
    // The answer arrives from elsewhere at an unknown moment, so steps are repeated for about two
    // seconds at most.
    for (int i = 0; i < 1000 && d->state->search; ++i) {
        f.app.printing.step(f.app);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(d->state->search);
    EXPECT_EQ(d->state->settings.printer, "Office");
    EXPECT_TRUE(toast_texts(f.app).empty());
}

TEST(PrintApp, JobProgressAndDone) {
    Fixture f;
    f.answer_renders();
    f.app.add_document_tab(1, test::summary_of(2, std::filesystem::path("/akten/Vertrag.pdf")));
    f.app.toasts.clear();
    app::PrintSettings s;
    s.printer = "Office";
    s.copies = 3;
    // The bytes spell a=1 and a line end, which the last check looks for in the record the printer
    // received.
    s.devmode = platform::Bytes{'a', '=', '1', '\n'};
    // Page indexes count from zero, so this is the whole two-page document.
    f.app.start_print_job(s, {0, 1});
    const auto *p = f.app.modal.get<app::Modal::PrintProgress>();
    ASSERT_TRUE(p);
    // Two pages times three copies make six sheets. Nothing is done yet because no step has run.
    EXPECT_EQ(p->total, 6u);
    EXPECT_EQ(p->done, 0u);
    // The settings are remembered for next time, but without the driver record; the copies show
    // that the rest was stored.
    EXPECT_FALSE(f.app.prefs.print.devmode);
    EXPECT_EQ(f.app.prefs.print.copies, 3u);
    f.drain();
    EXPECT_FALSE(f.app.printing.running());
    // Success closes the progress window by itself and leaves only the toast.
    EXPECT_TRUE(f.app.modal.is_none());
    EXPECT_EQ(toast_texts(f.app), std::vector<std::string>{"Druckauftrag übergeben (6 Blatt)."});
    ASSERT_EQ(f.printers.documents.size(), 1u);
    // The title carries the file name without its folder.
    EXPECT_EQ(f.printers.documents[0]->title, "lumora – Vertrag.pdf");
    EXPECT_EQ(f.printers.documents[0]->sheets.size(), 6u);
    // The job got the dialog's settings record.
    EXPECT_NE(f.printers.documents[0]->record.find("a=1"), std::string::npos);
}

TEST(PrintApp, EventsIntoTheProgressWindow) {
    // The last two fields describe the state after a single step: whether the receiver is still
    // held, and the count in the progress window, which is compared only when that window is open.
    struct Case {
        const char *name;
        bool progress_open;
        std::vector<PrintJobEvent> events;
        bool close_channel;
        std::optional<std::string> dialog_error;
        std::vector<std::string> toasts;
        bool receiver_left;
        std::uint64_t done;
    };
    // Where an error shows depends on the window: inside it when open, as a toast otherwise. A
    // failure ends the job but keeps the count reached before it.
    const Case cases[] = {
        {"progress counts",
         true,
         {{PrintJobEvent::Progress{3, 6}}},
         false,
         std::nullopt,
         {},
         true,
         3},
        {"failure in the open dialog",
         true,
         {{PrintJobEvent::Progress{1, 6}}, {PrintJobEvent::Failed{"StartPage fehlgeschlagen"}}},
         false,
         "Drucken fehlgeschlagen: StartPage fehlgeschlagen",
         {},
         false,
         1},
        {"failure without the dialog is a toast",
         false,
         {{PrintJobEvent::Failed{"Keine Seiten gewählt"}}},
         false,
         std::nullopt,
         {"Drucken fehlgeschlagen: Keine Seiten gewählt"},
         false,
         0},
        {"a job that ends without its last word",
         true,
         {{PrintJobEvent::Progress{2, 6}}},
         true,
         "Drucken fehlgeschlagen: Druckauftrag abgebrochen",
         {},
         false,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // No real job runs here; the test itself plays the sending side.
        auto [tx, rx] = engine::make_channel<PrintJobEvent>();
        f.app.printing.job.hold(std::move(rx));
        if (c.progress_open)
            f.app.modal = app::Modal::PrintProgress{std::nullopt, 0, 6};
        // The cases are const, so each event is copied and the copy is moved into the channel.
        for (auto e : c.events)
            tx.send(std::move(e));
        // Dropping the sender closes the channel without a final event. The progress of 2 queued
        // before must still be counted, and then the closed channel is reported as an aborted job.
        if (c.close_channel)
            tx.reset();
        // One step has to take all queued events: the second case expects both the count of 1 and
        // the failure behind it.
        f.app.printing.step(f.app);
        if (c.progress_open) {
            const auto *p = f.app.modal.get<app::Modal::PrintProgress>();
            ASSERT_TRUE(p);
            EXPECT_EQ(p->error, c.dialog_error);
            EXPECT_EQ(p->done, c.done);
        }
        EXPECT_EQ(toast_texts(f.app), c.toasts);
        EXPECT_EQ(f.app.printing.running(), c.receiver_left);
    }
}

TEST(PrintApp, SelfTestPrintsTheDialogsChoice) {
    struct Case {
        const char *name;
        print::PageChoice choice;
        std::uint64_t current;
        std::size_t sheets;
    };
    // The current page counts from zero, so 2 is the last of three pages. It yields one sheet,
    // while all pages yield three.
    const Case cases[] = {
        {"current page on the last page", print::PageChoice::Current, 2, 1},
        {"all pages", print::PageChoice::All, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.answer_renders();
        // With neither a document nor an open dialog there is nothing to print, and the call must
        // say so.
        EXPECT_FALSE(f.app.print_go());
        f.app.add_document_tab(1, test::summary_of(3));
        f.app.tabs.back().current_page = c.current;
        f.app.open_print_dialog();
        // Changes the open dialog's own state, which is what the print call reads.
        f.app.modal.get<app::Modal::PrintDialog>()->state->settings.pages = c.choice;
        EXPECT_TRUE(f.app.print_go());
        f.drain();
        ASSERT_EQ(f.printers.documents.size(), 1u);
        EXPECT_EQ(f.printers.documents[0]->sheets.size(), c.sheets);
    }
}
