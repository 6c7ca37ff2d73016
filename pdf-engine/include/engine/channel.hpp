// Unbounded multi-producer, single-consumer channel: the only thing threads share.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace engine {

enum class RecvStatus { Value, Empty, Closed };

template <class T> struct TryRecv {
    RecvStatus status;
    std::optional<T> value; // set exactly when status == Value
};

// What a channel made by make_waking_channel calls after it queued a value, or lost its last
// sender with nothing queued: the window's host sets it once at start-up (it wakes the window's
// event loop, which then takes what arrived), and clears it before the window goes. Called on the
// sending thread, outside the channel's lock; it must be safe from any thread. Nothing is called
// while unset.
using WakeHook = void (*)();

namespace detail {
inline std::atomic<WakeHook> &wake_hook() {
    static std::atomic<WakeHook> hook{nullptr};
    return hook;
}
inline void call_wake_hook() {
    if (WakeHook hook = wake_hook().load(std::memory_order_acquire))
        hook();
}
} // namespace detail

inline void set_wake_hook(WakeHook hook) {
    detail::wake_hook().store(hook, std::memory_order_release);
}

namespace detail {
template <class T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // The receiver is polled by the window's frames: every send (and the last sender's end)
    // wakes the window through the wake hook.
    bool wakes = false;
};
} // namespace detail

template <class T> class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender &o) : state_(o.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender &&o) noexcept : state_(std::move(o.state_)) {}
    Sender &operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Never blocks. When the receiver is gone the value is dropped here and false is returned.
    bool send(T value) const {
        if (!state_)
            return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive)
                return false; // `value` is destroyed outside the lock
            state_->queue.push_back(std::move(value));
            state_->ready.notify_one();
        }
        if (state_->wakes)
            detail::call_wake_hook();
        return true;
    }

    bool valid() const { return state_ != nullptr; }

    void reset() {
        if (!state_)
            return;
        bool closed_unread = false;
        {
            std::lock_guard lock(state_->mutex);
            const bool last = --state_->senders == 0;
            if (last)
                state_->ready.notify_all();
            closed_unread = last && state_->queue.empty();
        }
        // A closed channel is news too (the frame reports a worker gone without its last word);
        // with values still queued, the wake of their send brings the frame that sees both.
        if (closed_unread && state_->wakes)
            detail::call_wake_hook();
        state_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver &&) noexcept = default;
    Receiver &operator=(Receiver &&o) noexcept {
        if (this != &o) {
            close();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    ~Receiver() { close(); }

    // Looks without waiting: a value, nothing yet, or closed (every sender gone, queue empty).
    TryRecv<T> try_recv() {
        if (!state_)
            return {RecvStatus::Closed, std::nullopt};
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            TryRecv<T> r{RecvStatus::Value, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }

    // Waits for the next value; nullopt once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!state_)
            return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty())
            return std::nullopt;
        std::optional<T> v(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return v;
    }

    // Waits for the next value until `deadline`: a value, nothing when the time ran out, or
    // closed (every sender gone, queue empty).
    template <class Clock, class Duration>
    TryRecv<T> recv_until(const std::chrono::time_point<Clock, Duration> &deadline) {
        if (!state_)
            return {RecvStatus::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_until(lock, deadline,
                                 [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!state_->queue.empty()) {
            TryRecv<T> r{RecvStatus::Value, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return r;
        }
        return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }

    bool valid() const { return state_ != nullptr; }

    // Drops the receiving end: later sends fail at once, queued values are released.
    void close() {
        if (!state_)
            return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel whose receiver the window polls each frame: each value sent, and the end of its
// last sender while nothing is queued, calls the wake hook, so that the window does not sleep on
// what arrived.
template <class T> std::pair<Sender<T>, Receiver<T>> make_waking_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->wakes = true;
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace engine
