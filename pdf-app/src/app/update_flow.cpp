#include "app/update_flow.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/job_frames.hpp"
#include "engine/log.hpp"
#include "updater/install.hpp"
#include "updater/source.hpp"

namespace app {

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

void UpdateFlow::start_check(App &app, bool asked) {
    by_user = asked;
    std::string url = updater::update_url();
    job.hold(check_job ? check_job(std::move(url)) : updater::start_check(std::move(url)));
    app.prefs.last_update_check = app.unix_now();
}

void UpdateFlow::check(App &app) {
    if (running())
        return;
    start_check(app, true);
}

void UpdateFlow::start_daily_check(App &app) {
    if (daily_update_check_due(running(), app.autotest.has_value(), app.now() - app.started,
                               app.unix_now(), app.prefs.last_update_check))
        start_check(app, false);
}

void UpdateFlow::install(App &app, updater::Manifest manifest) {
    app.modal = Modal::UpdateAvailable{manifest, updater::UpdateEvent::Downloading{0.0f}};
    by_user = true;
    // Replaces (and so drops) the receiver of any job still held.
    job.hold(install_job ? install_job(std::move(manifest))
                         : updater::start_install(std::move(manifest)));
}

void UpdateFlow::install_asked(App &app, updater::Manifest manifest) {
    for (const auto &tab : app.tabs)
        if (tab.summary.modified) {
            app.report_error(
                "Bitte zuerst alle Änderungen speichern, dann das Update installieren.");
            return;
        }
    install(app, std::move(manifest));
}

bool UpdateFlow::autotest_install(App &app) {
    const auto *dialog = app.modal.get<Modal::UpdateAvailable>();
    if (!dialog)
        return false;
    install(app, dialog->manifest);
    return true;
}

void UpdateFlow::step(App &app, host::Frame & /*frame*/) {
    using E = updater::UpdateEvent;
    // A job that ended without its last event (its thread never ran, or died) counts as failed,
    // so the dialog becomes usable again and later checks are not refused for good.
    for (auto &event : job.take(kUpdateJobVanished)) {
        if (const auto *u = event.get<E::UpToDate>()) {
            if (by_user)
                app.notify(fmt::format("lumora ist aktuell (Server: {}).", u->version));
        } else if (auto *a = std::get_if<E::Available>(&event.kind)) {
            app.modal = Modal::UpdateAvailable{std::move(a->manifest), std::nullopt};
        } else if (event.is<E::Downloading>() || event.is<E::Verified>()) {
            if (auto *d = app.modal.get<Modal::UpdateAvailable>())
                d->last_event = event;
        } else if (event.is<E::InstallerStarted>()) {
            if (auto *d = app.modal.get<Modal::UpdateAvailable>())
                d->last_event = event;
            // The installer replaces the program; documents with changes still get their
            // question, through the normal quit.
            bool modified = false;
            for (const auto &tab : app.tabs)
                modified = modified || tab.summary.modified;
            if (modified)
                app.quit_pending = true;
            else
                app.exit_requested = true;
        } else if (const auto *f = event.get<E::Failed>()) {
            if (by_user)
                app.report_error(fmt::format("Update-Prüfung: {}", f->text));
            else
                engine::log::get(engine::log::kApp)->info("update check: {}", f->text);
            if (auto *d = app.modal.get<Modal::UpdateAvailable>())
                d->last_event = event;
        }
    }
}

} // namespace app
