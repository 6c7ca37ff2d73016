// The application's update flow on fake clocks and fake jobs: the daily check, the user's
// check, the install and what each event does to the dialog, the toasts and the window.
#include <chrono>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "app/app.hpp"
#include "app/update_flow.hpp"
#include "dialogs/update_dialog.hpp"
#include "engine/log.hpp"
#include "platform/job.hpp"

namespace {

using namespace std::chrono_literals;
using updater::Manifest;
using E = updater::UpdateEvent;

// Stores each message as one string, the level's name before the text, such as "info update check:
// ...", so a single search checks both.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines;

  protected:
    void sink_it_(const spdlog::details::log_msg &msg) override {
        // data() alone is enough because spdlog's level names are null-terminated literals. The
        // payload is not, so it is copied with its size.
        lines.emplace_back(spdlog::level::to_string_view(msg.level).data() + std::string(" ") +
                           std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
};

// Keeps its own share of the sink, so a test can read the lines while the logger writes to it. The
// sink must still be the logger's last one when the destructor pops it.
struct Captured {
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    std::shared_ptr<spdlog::logger> logger = engine::log::get(engine::log::kApp);
    Captured() { logger->sinks().push_back(sink); }
    ~Captured() { logger->sinks().pop_back(); }
};

// The fake jobs neither download nor verify anything, so the address, digest and signature only
// have to come through unchanged.
const Manifest kOffer{"0.2.0", "https://u/p.deb", std::string(64, 'a'), "ab", "Neu", false, {}};

// An App whose clocks and update jobs the test holds.
struct Rig {
    app::App app;
    std::chrono::steady_clock::time_point t{std::chrono::seconds(1000)};
    // In seconds and independent of t: the day between two checks is measured on this clock, the
    // wait after the start on t. A test has to move the one its condition depends on.
    std::int64_t wall = 1'800'000'000;
    std::vector<std::string> checks;
    std::vector<Manifest> installs;
    // The sending end of the latest job. A new job replaces it, which lets go of the channel
    // before.
    std::optional<updater::UpdateSender> sender;

    // The callbacks capture this, so a Rig has to stay where it was built: a copied or moved one
    // would still read the clocks of the old object.
    Rig() {
        app.clock = [this] { return t; };
        app.started = t;
        app.wall_clock = [this] { return wall; };
        // Stands in for the worker: it notes the address and hands out a channel on which nothing
        // happens until the test sends, so the tests need no threads and no waiting.
        app.updating.check_job = [this](std::string url) {
            checks.push_back(std::move(url));
            auto [tx, rx] = engine::make_channel<E>();
            sender = std::move(tx);
            // rx is a structured binding, which a plain return would copy, not move.
            return std::move(rx);
        };
        app.updating.install_job = [this](Manifest m) {
            installs.push_back(std::move(m));
            auto [tx, rx] = engine::make_channel<E>();
            sender = std::move(tx);
            return std::move(rx);
        };
    }
    // Only valid once a job has started, since sender is empty until then.
    void send(E e) { sender->send(std::move(e)); }
    // One frame of the update flow: step() takes the events that are waiting and applies them to
    // the app. Until it runs, sent events have no effect.
    void poll() {
        host::Frame frame;
        app.updating.step(app, frame);
    }
    // Puts "E " before errors and "I " before information, so one comparison covers text, kind,
    // number and order.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (const auto &t : app.toasts)
            out.push_back((t.is_error ? "E " : "I ") + t.text);
        return out;
    }
    // Null when no modal is open or when it is another one. The tests ask again after each poll,
    // as the pointer leads into the modal, which an event may replace.
    const app::Modal::UpdateAvailable *dialog() const {
        return app.modal.get<app::Modal::UpdateAvailable>();
    }
    // Ids count up from 1, following the number of tabs already there.
    void add_tab(bool modified) {
        engine::DocSummary s;
        s.modified = modified;
        app.tabs.emplace_back(engine::DocId(app.tabs.size() + 1), s);
    }
};

TEST(UpdateFlow, DailyCheckIsDue) {
    struct Case {
        const char *name;
        bool running, self_test;
        std::chrono::milliseconds since_start;
        std::int64_t age; // now minus the last check
        bool due;
    };
    // Both limits are tested from either side. The age has to exceed 86400 s, so exactly a day is
    // not enough, while 5000 ms after the start is enough and 4999 ms is not. An age equal to the
    // present time means a stamp of 0, which stands for never; a stamp an hour ahead gives a
    // negative age and no check.
    const Case cases[] = {
        {"a day and a second", false, false, 5000ms, 86401, true},
        {"exactly a day", false, false, 60000ms, 86400, false},
        {"never checked", false, false, 5000ms, 1'800'000'000, true},
        {"4.999 s after start", false, false, 4999ms, 86401, false},
        {"a job runs", true, false, 60000ms, 86401, false},
        {"during a self-test", false, true, 60000ms, 86401, false},
        {"stamp in the future", false, false, 60000ms, -3600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::daily_update_check_due(c.running, c.self_test, c.since_start, 1'800'000'000,
                                              1'800'000'000 - c.age),
                  c.due);
    }
}

TEST(UpdateFlow, AutomaticCheckStartsOnceAndStaysQuiet) {
    ::setenv("LUMORA_UPDATE_URL", "https://test/m.json", 1);
    Captured log;
    Rig r;
    // Due by the calendar from the outset, so that only the wait after the start can hold the
    // check back: 4 s is too early, 5 s is the limit.
    r.app.prefs.last_update_check = r.wall - 86401;
    r.t += 4s;
    r.app.start_daily_update_check();
    EXPECT_TRUE(r.checks.empty());
    r.t += 1s;
    // Moves the wall clock so that the stamp expected below is the time at which the check starts,
    // not the time at which the Rig was built.
    r.wall += 7;
    r.app.start_daily_update_check();
    ASSERT_EQ(r.checks, std::vector<std::string>{"https://test/m.json"});
    EXPECT_EQ(r.app.prefs.last_update_check, r.wall); // stamped when it starts
    EXPECT_FALSE(r.app.updating.by_user);
    // One check at a time: neither the next frame nor the menu starts another.
    r.app.prefs.last_update_check = 0;
    // With the stamp at 0 a check would be due again, so the running job is the only thing that
    // prevents one, here and for the menu's call.
    r.app.start_daily_update_check();
    r.app.check_for_updates();
    EXPECT_EQ(r.checks.size(), 1u);

    r.send(E::Checking{});
    r.poll();
    EXPECT_TRUE(r.app.updating.running());
    // A last event: it ends the job. As the user did not ask for this check, being up to date is
    // not worth a toast.
    r.send(E::UpToDate{"0.1.2"});
    r.poll();
    EXPECT_FALSE(r.app.updating.running());
    EXPECT_TRUE(r.toasts().empty());

    // Only the wall clock needs to move, as the wait after the start is long over on t.
    r.wall += 86401;
    r.app.prefs.last_update_check = r.wall - 86401;
    r.app.start_daily_update_check();
    ASSERT_EQ(r.checks.size(), 2u);
    r.send(E::Checking{});
    r.send(E::Failed{"Update-Server https://test/m.json"});
    r.poll();
    EXPECT_TRUE(r.toasts().empty());
    EXPECT_FALSE(r.app.updating.running());
    // The failure of a check nobody asked for still leaves a trace, at info level and without a
    // toast.
    EXPECT_NE(std::find(log.sink->lines.begin(), log.sink->lines.end(),
                        "info update check: Update-Server https://test/m.json"),
              log.sink->lines.end());

    // An engaged autotest means that a self-test runs. The wall clock moves two days on, so the
    // check would be due otherwise.
    r.app.autotest.emplace();
    r.wall += 2 * 86401;
    r.app.start_daily_update_check();
    EXPECT_EQ(r.checks.size(), 2u); // never during a self-test
    ::unsetenv("LUMORA_UPDATE_URL");
}

TEST(UpdateFlow, UserCheckReportsWithToasts) {
    struct Case {
        const char *name;
        E last;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"up to date", E::UpToDate{"0.1.2"}, {"I lumora ist aktuell (Server: 0.1.2)."}},
        {"failed",
         E::Failed{"Manifest ist kein gültiges JSON"},
         {"E Update-Prüfung: Manifest ist kein gültiges JSON"}},
        {"available", E::Available{kOffer}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // A box is already open in each case, to show which outcomes replace it: only an available
        // update does.
        r.app.modal = app::Modal::About{};
        r.app.check_for_updates();
        ASSERT_EQ(r.checks.size(), 1u);
        EXPECT_TRUE(r.app.updating.by_user);
        // The user's check sets the stamp too, which puts the next automatic one off by a day.
        EXPECT_EQ(r.app.prefs.last_update_check, r.wall);
        r.send(E::Checking{});
        r.send(c.last);
        r.poll();
        EXPECT_EQ(r.toasts(), c.toasts);
        EXPECT_FALSE(r.app.updating.running());
        if (c.last.is<E::Available>()) {
            ASSERT_TRUE(r.dialog()); // over the About box
            EXPECT_EQ(r.dialog()->manifest, kOffer);
            // No event yet means the offer is open and its buttons work; the install has not
            // begun.
            EXPECT_FALSE(r.dialog()->last_event);
        } else {
            EXPECT_TRUE(r.app.modal.get<app::Modal::About>());
        }
    }
}

TEST(UpdateFlow, InstallFollowsItsEventsInTheDialog) {
    Rig r;
    r.app.modal = app::Modal::UpdateAvailable{kOffer, std::nullopt};
    // A tab without changes must not hold up the install.
    r.add_tab(false);
    r.app.install_update_asked(kOffer);
    ASSERT_EQ(r.installs, std::vector<Manifest>{kOffer});
    ASSERT_TRUE(r.dialog());
    // Set before the job has sent anything. The dialog is busy from the click on, so a second
    // click cannot start another install.
    EXPECT_EQ(r.dialog()->last_event, E{E::Downloading{0.0f}});
    EXPECT_TRUE(dialogs::update_install_busy(r.dialog()->last_event));

    r.send(E::Downloading{0.0f});
    // Both progress events arrive in one poll and the dialog keeps the later one.
    r.send(E::Downloading{0.5f});
    r.poll();
    EXPECT_EQ(r.dialog()->last_event, E{E::Downloading{0.5f}});
    r.send(E::Verified{});
    r.poll();
    EXPECT_EQ(r.dialog()->last_event, E{E::Verified{}});
    // Verified is not a last event: the job goes on, and the window must stay open until the
    // installer has really started.
    EXPECT_TRUE(r.app.updating.running());
    EXPECT_FALSE(r.app.exit_requested);
    r.send(E::InstallerStarted{});
    r.poll();
    EXPECT_EQ(r.dialog()->last_event, E{E::InstallerStarted{}});
    // Nothing is unsaved, so the app leaves directly and needs no round of questions through
    // quit_pending.
    EXPECT_TRUE(r.app.exit_requested);
    EXPECT_FALSE(r.app.quit_pending);
    EXPECT_FALSE(r.app.updating.running());
}

TEST(UpdateFlow, FailedInstallLeavesTheDialogIdle) {
    Rig r;
    r.app.modal = app::Modal::UpdateAvailable{kOffer, std::nullopt};
    r.app.install_update_asked(kOffer);
    // Progress and failure in one batch: the failure stays, with its text.
    r.send(E::Downloading{0.3f});
    r.send(E::Failed{"Paket zu groß"});
    r.poll();
    ASSERT_TRUE(r.dialog());
    EXPECT_EQ(r.dialog()->last_event, E{E::Failed{"Paket zu groß"}});
    // A failure frees the buttons again, so the user can retry or close the dialog.
    EXPECT_FALSE(dialogs::update_install_busy(r.dialog()->last_event));
    EXPECT_EQ(r.toasts(), std::vector<std::string>{"E Update-Prüfung: Paket zu groß"});
    EXPECT_FALSE(r.app.updating.running());
    EXPECT_FALSE(r.app.exit_requested);
}

TEST(UpdateFlow, ModifiedDocumentsComeFirst) {
    Rig r;
    r.add_tab(false);
    r.add_tab(true);
    r.app.modal = app::Modal::UpdateAvailable{kOffer, std::nullopt};
    r.app.install_update_asked(kOffer);
    // One modified tab among the two is enough to refuse. No job starts and the dialog stays as it
    // was offered, so the user can save and click again.
    EXPECT_TRUE(r.installs.empty());
    EXPECT_EQ(r.toasts(),
              std::vector<std::string>{"E Bitte zuerst alle Änderungen speichern, dann das Update "
                                       "installieren."});
    ASSERT_TRUE(r.dialog());
    EXPECT_FALSE(r.dialog()->last_event);

    // The self-test installs without asking; once the installer runs, the normal quit asks
    // about each modified document instead of closing at once.
    EXPECT_TRUE(r.app.autotest_install_update());
    ASSERT_EQ(r.installs.size(), 1u);
    EXPECT_TRUE(r.app.updating.by_user);
    r.send(E::Downloading{0.0f});
    r.send(E::Verified{});
    r.send(E::InstallerStarted{});
    r.poll();
    EXPECT_FALSE(r.app.exit_requested);
    EXPECT_TRUE(r.app.quit_pending);
}

TEST(UpdateFlow, SelfTestInstallNeedsTheDialog) {
    Rig r;
    // It takes the manifest from the open dialog, so without one there is nothing to install and
    // it returns false.
    EXPECT_FALSE(r.app.autotest_install_update());
    EXPECT_TRUE(r.installs.empty());
}

TEST(UpdateFlow, ChannelClosedWithoutLastEventIsAFailure) {
    Rig r;
    r.app.modal = app::Modal::UpdateAvailable{kOffer, std::nullopt};
    r.app.install_update_asked(kOffer);
    r.send(E::Downloading{0.0f});
    // Destroying the sender closes the channel. The progress event sent before is still waiting,
    // so one poll meets both it and the close; the close has to win, or the dialog would stay busy
    // for good.
    r.sender.reset(); // the worker is gone
    r.poll();
    ASSERT_TRUE(r.dialog());
    EXPECT_EQ(r.dialog()->last_event, E{E::Failed{app::kUpdateJobVanished}});
    EXPECT_FALSE(r.app.updating.running());
    // Checks resume.
    r.app.check_for_updates();
    EXPECT_EQ(r.checks.size(), 1u);
}

TEST(UpdateFlow, DrainTakesEverythingWaiting) {
    auto [tx, rx] = engine::make_channel<E>();
    auto drained = platform::drain_events(rx);
    // Empty but open is the normal state between two events and must not be taken for the end of
    // the job.
    EXPECT_TRUE(drained.events.empty());
    EXPECT_FALSE(drained.closed);
    tx.send(E::Downloading{0.1f});
    tx.send(E::Downloading{0.2f});
    tx.send(E::Downloading{0.3f});
    tx.send(E::Verified{});
    drained = platform::drain_events(rx);
    // Draining keeps the order and every progress value. Reducing them to the latest is left to
    // the code that updates the dialog.
    EXPECT_EQ(drained.events, (std::vector<E>{E::Downloading{0.1f}, E::Downloading{0.2f},
                                              E::Downloading{0.3f}, E::Verified{}}));
    EXPECT_FALSE(drained.closed);
    // Closes the channel from the sending side; only now may drain_events report it as closed.
    tx.reset();
    drained = platform::drain_events(rx);
    EXPECT_TRUE(drained.events.empty());
    EXPECT_TRUE(drained.closed);
}

TEST(UpdateDialog, TextsAndButtons) {
    // Notes made of blanks only count as none, just like missing ones.
    const Manifest blank{"0.3.0", "u", "s", {}, " \n\t", false, {}};
    // The manifest carries only 0.2.0, so 0.1.2 comes from the program itself. This text has to
    // follow when the program's version changes.
    EXPECT_EQ(dialogs::update_version_line(kOffer), "lumora 0.1.2 auf 0.2.0");
    EXPECT_TRUE(dialogs::update_notes_shown(kOffer));
    EXPECT_FALSE(dialogs::update_notes_shown(blank));
    EXPECT_FALSE(dialogs::update_notes_shown(Manifest{"0.3.0", "u", "s", {}, {}, false, {}}));

    struct Case {
        const char *name;
        std::optional<E> last;
        bool busy;
        std::string status;
    };
    const Case cases[] = {
        {"offered", std::nullopt, false, ""},
        {"downloading", E::Downloading{0.5f}, true, "Lade herunter …"},
        {"verified", E::Verified{}, true, "Prüfsumme und Signatur geprüft. Installation startet …"},
        {"installer runs", E::InstallerStarted{}, true,
         "Installer läuft. lumora wird jetzt beendet."},
        {"failed", E::Failed{"Paket zu groß"}, false, "Update fehlgeschlagen: Paket zu groß"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, with the same event for the dialog as for the two functions
        // below.
        const app::Modal::UpdateAvailable d{kOffer, c.last};
        EXPECT_EQ(dialogs::update_install_busy(c.last), c.busy);
        EXPECT_EQ(dialogs::update_status_line(c.last), c.status);
        // Install: the action with the manifest, the dialog stays; later and Escape close;
        // nothing works while busy.
        for (int input = 0; input < 3; ++input) {
            bool close = false;
            app::ModalAction action;
            // The three flags are install, later and Escape, and each round sets exactly one of
            // them. close and action start out empty, so whatever they hold afterwards was set by
            // this call.
            dialogs::update_dialog_result(d, input == 0, input == 1, input == 2, close, action);
            const auto *install = action.get<app::ModalAction::InstallUpdate>();
            // Covers the time from the first progress to the installer's start: not even Escape
            // may close the dialog then. After a failure all inputs work as they did for the fresh
            // offer.
            if (c.busy) {
                EXPECT_FALSE(close);
                EXPECT_EQ(install, nullptr);
            } else if (input == 0) {
                EXPECT_FALSE(close);
                ASSERT_NE(install, nullptr);
                EXPECT_EQ(install->manifest, kOffer);
            } else {
                EXPECT_TRUE(close);
                EXPECT_EQ(install, nullptr);
            }
        }
    }
}

} // namespace
