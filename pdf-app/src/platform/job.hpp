// Work on a thread of its own, as the window's thread holds it: the receiving end of the
// worker's events, taken each frame without waiting, and the thread that runs the worker.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/channel.hpp"

namespace platform {

// Runs `body` on a detached thread named `name` (a literal; cut to the system's 15 characters).
// When the system refuses a thread, `body` is dropped unrun, and with it whatever it holds: a
// worker's sender, so that its job finds the channel closed. False then.
bool start_named_thread(const char *name, std::move_only_function<void()> body);

// Names the calling thread, cut to the system's 15 characters.
void name_this_thread(const char *name);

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

// How a job's work (the value that carries its sender) gets to a worker. Empty means the job's
// own worker on a named thread; tests put scripted ones here.
template <class Work> using Starter = std::function<void(Work)>;

// One job at a time: its receiver while the worker may still send.
template <class Event> class Job {
  public:
    bool running() const { return events_.has_value(); }

    // A new channel for a worker about to start: the job keeps the receiving end (dropping an
    // earlier job's, whose later events then go nowhere) and the sender goes to the worker.
    engine::Sender<Event> open() {
        auto [tx, rx] = engine::make_channel<Event>();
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

    // The job is over; whatever its worker still sends is dropped.
    void end() { events_.reset(); }

  private:
    std::optional<engine::Receiver<Event>> events_;
};

} // namespace platform
