// The one waiting request in flight: the bounded wait of the frame that sends it, the frames
// that look for its reply, its progress window, and what is held until it is done.
#include "app/pending_request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "engine/log.hpp"

namespace app {

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

std::string still_running_text(std::string_view title) {
    return fmt::format("Bitte warten: {} läuft noch.", title);
}

DocumentTab *App::tab_of(engine::DocId doc) {
    auto it = std::ranges::find(tabs, doc, &DocumentTab::id);
    return it == tabs.end() ? nullptr : &*it;
}

void App::await_request(PendingRequest request) {
    // A request sent by what followed an earlier reply belongs to that one's chain: it waits no
    // longer than the first did, and its window counts from the first.
    engine::log::get(engine::log::kApp)->debug("request {}", request.title);
    // Sent while another runs (the actions refuse to, but a step held for later may not know):
    // the engine answers in order, so its reply is taken after the running one's.
    if (requests.pending) {
        requests.held.push_back(
            [r = std::move(request)](App &app) mutable { app.await_request(std::move(r)); });
        return;
    }
    const auto deadline = requests.chain_deadline.value_or(SteadyClock::now() + reply_wait);
    request.since = requests.chain_since.value_or(now());
    if (auto step = request.take(deadline)) {
        run_reply_step(std::move(*step), deadline, request.since);
        return;
    }
    engine::log::get(engine::log::kApp)->debug("{} goes on in later frames", request.title);
    requests.pending = std::move(request);
}

void App::run_reply_step(ReplyStep step, std::chrono::steady_clock::time_point deadline,
                         std::chrono::steady_clock::time_point since) {
    auto outer_deadline = std::exchange(requests.chain_deadline, deadline);
    auto outer_since = std::exchange(requests.chain_since, since);
    step(*this);
    requests.chain_deadline = outer_deadline;
    requests.chain_since = outer_since;
}

bool App::refuse_while_pending() {
    if (!requests.pending)
        return false;
    notify(still_running_text(requests.pending->title));
    return true;
}

bool App::closing_after_request(engine::DocId doc) const {
    return quit_pending || requests.closing_doc == doc;
}

void App::when_idle(ReplyStep step) {
    if (requests.pending) {
        requests.held.push_back(std::move(step));
        return;
    }
    step(*this);
}

void App::poll_pending_request(host::Frame &frame) {
    if (!requests.pending)
        return;
    if (auto step = requests.pending->take(SteadyClock::now())) {
        const auto since = requests.pending->since;
        requests.pending.reset();
        // What follows runs now; a request it sends looks for its reply without waiting, as
        // this frame has waited for nothing.
        run_reply_step(std::move(*step), SteadyClock::now(), since);
        if (!requests.pending)
            finish_pending();
    }
    if (!requests.pending)
        return;
    const PendingRequest &p = *requests.pending;
    if (now() - p.since >= kRequestWindowAfter) {
        const auto closes = quit_pending ? Modal::ClosesAfter::Window
                            : requests.closing_doc && requests.closing_doc == p.doc
                                ? Modal::ClosesAfter::Tab
                                : Modal::ClosesAfter::Nothing;
        if (auto *shown = modal.get<Modal::RequestRunning>()) {
            shown->title = p.title;
            shown->done = p.done;
            shown->total = p.total;
            shown->closes = closes;
        } else {
            requests.covered = std::move(modal);
            modal = Modal::RequestRunning{p.title, p.done, p.total, closes};
            modal.doc = p.doc;
            modal.stamped = true;
        }
    }
    frame.request_repaint_after(kPendingFrameInterval);
}

void App::finish_pending() {
    // The window goes, and what it stood in front of comes back, unless what followed the reply
    // opened a dialog of its own.
    if (modal.get<Modal::RequestRunning>())
        modal = requests.covered ? std::move(*requests.covered) : Modal{};
    requests.covered.reset();
    while (!requests.pending && !requests.held.empty()) {
        ReplyStep step = std::move(requests.held.front());
        requests.held.erase(requests.held.begin());
        step(*this);
    }
}

} // namespace app
