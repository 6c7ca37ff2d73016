// Work on a thread of its own, as the window's thread holds it: the events every job reports
// through, the receiving end of the worker's events, taken each frame without waiting, and the
// thread that runs the worker.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/channel.hpp"

namespace platform {

// Runs `body` on a detached thread named `name` (a literal; cut to the system's 15 characters).
// When the system refuses a thread, `body` is dropped unrun, and with it whatever it holds: a
// worker's sender, so that its job finds the channel closed. False then.
bool start_named_thread(const char *name, std::move_only_function<void()> body);

// Names the calling thread, cut to the system's 15 characters.
void name_this_thread(const char *name);

// What a worker reports, whatever it works on: how far it is, before each step; then exactly one
// Done (its result) or Failed (why it stopped), after which it sends nothing.
struct JobProgress {
    std::uint64_t done = 0;  // steps finished so far
    std::uint64_t total = 0; // steps of the whole job
    bool operator==(const JobProgress &) const = default;
};
struct JobFailed {
    std::string text;
    bool operator==(const JobFailed &) const = default;
};
template <class Result> struct JobEvent {
    using Progress = JobProgress;
    using Done = Result;
    using Failed = JobFailed;
    std::variant<Progress, Done, Failed> kind;

    bool ends_job() const { return !std::holds_alternative<Progress>(kind); }
};

// The handlers of an event's kinds, one call operator each, for std::visit.
template <class... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };

// An event kind a Job can end on its own: it knows which of its events is the last, and a
// failure can be made from a text. JobEvent is one; the updater's events, with more steps than
// a count, are another.
template <class Event>
concept JobEventKind = requires(const Event &e, std::string text) {
    { e.ends_job() } -> std::convertible_to<bool>;
    Event{typename Event::Failed{std::move(text)}};
};

// Every event waiting now, in the order sent, and whether every sender is gone.
template <class Event> struct Drained {
    std::vector<Event> events;
    bool closed = false;
};

template <class Event> Drained<Event> drain_events(engine::Receiver<Event> &events) {
    Drained<Event> out;
    for (;;) {
        auto r = events.try_recv();
        if (r.status != engine::RecvStatus::Value) {
            out.closed = r.status == engine::RecvStatus::Closed;
            return out;
        }
        out.events.push_back(std::move(*r.value));
    }
}

// Every event waiting now, in the order sent. A worker gone without its last event (its thread
// never ran, or died) would leave the job waiting for good: the list then ends with Failed
// `aborted`, so that the job ends like any failed one.
template <JobEventKind Event>
std::vector<Event> drain_job_events(engine::Receiver<Event> &events, std::string_view aborted) {
    auto [out, closed] = drain_events(events);
    bool ended = false;
    for (const auto &e : out)
        ended = ended || e.ends_job();
    if (closed && !ended)
        out.push_back(Event{typename Event::Failed{std::string(aborted)}});
    return std::move(out);
}

// How a job's work (the value that carries its sender) gets to a worker. Empty means the job's
// own worker on a named thread; tests put scripted ones here.
template <class Work> using Starter = std::function<void(Work)>;

// One job at a time: its receiver while the worker may still send.
template <class Event> class Job {
  public:
    bool running() const { return events_.has_value(); }

    // A new channel for a worker about to start: the job keeps the receiving end (dropping an
    // earlier job's, whose later events then go nowhere) and the sender goes to the worker.
    // Each event wakes the window, whose frame takes it.
    engine::Sender<Event> open() {
        auto [tx, rx] = engine::make_waking_channel<Event>();
        events_.emplace(std::move(rx));
        return std::move(tx);
    }

    // The receiving end of a job its starter opened itself.
    void hold(engine::Receiver<Event> events) { events_.emplace(std::move(events)); }

    // Hands `work` to `starter`, or else runs `worker(work)` on a thread named `thread_name`;
    // false when that thread could not start.
    template <class Work>
    static bool start(const Starter<Work> &starter, const char *thread_name, void (*worker)(Work),
                      Work work) {
        if (starter) {
            starter(std::move(work));
            return true;
        }
        return start_named_thread(
            thread_name, [worker, work = std::move(work)]() mutable { worker(std::move(work)); });
    }

    // What has arrived since the last frame; nothing while no job runs.
    Drained<Event> drain() {
        if (!events_)
            return {};
        return drain_events(*events_);
    }

    // The frame's share of the job: what has arrived since the last frame, up to and with the
    // event that ends the job (or Failed `aborted` for a worker gone without one). The job is
    // over once that event is taken; nothing a worker sends after its last event counts.
    std::vector<Event> take(std::string_view aborted) requires JobEventKind<Event> {
        if (!events_)
            return {};
        auto events = drain_job_events(*events_, aborted);
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].ends_job()) {
                events.erase(events.begin() + std::ptrdiff_t(i) + 1, events.end());
                end();
                break;
            }
        return events;
    }

    // The job is over; whatever its worker still sends is dropped.
    void end() { events_.reset(); }

  private:
    std::optional<engine::Receiver<Event>> events_;
};

} // namespace platform
