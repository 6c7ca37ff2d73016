#include "app/update_flow.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "engine/log.hpp"
#include "updater/install.hpp"
#include "updater/source.hpp"

namespace app {

std::vector<updater::UpdateEvent> drain_update_events(updater::UpdateReceiver &events,
                                                      bool &closed) {
    std::vector<updater::UpdateEvent> out;
    closed = false;
    for (;;) {
        auto r = events.try_recv();
        if (r.status == engine::RecvStatus::Value) {
            if (out.empty())
                out.reserve(4);
            out.push_back(std::move(*r.value));
            continue;
        }
        closed = r.status == engine::RecvStatus::Closed;
        return out;
    }
}

bool daily_update_check_due(bool job_running, bool self_test,
                            std::chrono::steady_clock::duration since_start, std::int64_t now_unix,
                            std::int64_t last_check) {
    if (job_running || self_test)
        return false;
    if (std::chrono::duration_cast<std::chrono::seconds>(since_start) < std::chrono::seconds(5))
        return false;
    // A stamp in the future (a clock set back) holds the check back until that day has passed.
    return now_unix - last_check > 86400;
}

std::int64_t App::unix_now() const {
    if (wall_clock)
        return wall_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void App::start_update_check(bool by_user) {
    update_check_by_user = by_user;
    std::string url = updater::update_url();
    update_events =
        update_check_job ? update_check_job(std::move(url)) : updater::start_check(std::move(url));
    prefs.last_update_check = unix_now();
}

void App::check_for_updates() {
    if (update_events)
        return;
    start_update_check(true);
}

void App::start_daily_update_check() {
    if (daily_update_check_due(update_events.has_value(), autotest.has_value(), now() - started,
                               unix_now(), prefs.last_update_check))
        start_update_check(false);
}

void App::install_update(updater::Manifest manifest) {
    modal = Modal::UpdateAvailable{manifest, updater::UpdateEvent::Downloading{0.0f}};
    update_check_by_user = true;
    // Replaces (and so drops) the receiver of any job still held.
    update_events = update_install_job ? update_install_job(std::move(manifest))
                                       : updater::start_install(std::move(manifest));
}

void App::install_update_asked(updater::Manifest manifest) {
    for (const auto &tab : tabs)
        if (tab.summary.modified) {
            report_error("Bitte zuerst alle Änderungen speichern, dann das Update installieren.");
            return;
        }
    install_update(std::move(manifest));
}

bool App::autotest_install_update() {
    const auto *dialog = modal.get<Modal::UpdateAvailable>();
    if (!dialog)
        return false;
    install_update(dialog->manifest);
    return true;
}

void App::poll_update_events(host::Frame &frame) {
    if (!update_events)
        return;
    bool closed = false;
    auto events = drain_update_events(*update_events, closed);
    bool finished = false;
    const auto failed = [&](const std::string &text) {
        if (update_check_by_user)
            report_error(fmt::format("Update-Prüfung: {}", text));
        else
            engine::log::get(engine::log::kApp)->info("update check: {}", text);
        if (auto *d = modal.get<Modal::UpdateAvailable>())
            d->last_event = updater::UpdateEvent::Failed{text};
        finished = true;
    };
    using E = updater::UpdateEvent;
    for (auto &event : events) {
        if (event.is<E::Checking>()) {
        } else if (const auto *u = event.get<E::UpToDate>()) {
            if (update_check_by_user)
                notify(fmt::format("lumora ist aktuell (Server: {}).", u->version));
            finished = true;
        } else if (auto *a = std::get_if<E::Available>(&event.kind)) {
            modal = Modal::UpdateAvailable{std::move(a->manifest), std::nullopt};
            finished = true;
        } else if (event.is<E::Downloading>() || event.is<E::Verified>()) {
            if (auto *d = modal.get<Modal::UpdateAvailable>())
                d->last_event = event;
        } else if (event.is<E::InstallerStarted>()) {
            if (auto *d = modal.get<Modal::UpdateAvailable>())
                d->last_event = event;
            // The installer replaces the program; documents with changes still get their
            // question, through the normal quit.
            bool modified = false;
            for (const auto &tab : tabs)
                modified = modified || tab.summary.modified;
            if (modified)
                quit_pending = true;
            else
                exit_requested = true;
            finished = true;
        } else if (const auto *f = event.get<E::Failed>()) {
            failed(f->text);
        }
    }
    // A job that ended without its last event (its thread never ran, or died) counts as failed,
    // so the dialog becomes usable again and later checks are not refused for good.
    if (!finished && closed)
        failed(kUpdateJobVanished);
    if (finished)
        update_events.reset();
    else
        frame.request_repaint_after(std::chrono::milliseconds(100));
}

} // namespace app
