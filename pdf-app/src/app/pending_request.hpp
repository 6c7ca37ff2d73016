// A waiting request of the window's thread (an edit, undo, redo, a save, an export): sent at
// once, its reply taken in the frame that sent it when it comes within a short wait, and
// otherwise in a later frame, which then runs what follows from it. Meanwhile the frames go on,
// and a request that takes longer shows a progress window.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dialogs/modal.hpp"
#include "engine/engine_command.hpp"

namespace app {

struct App;

// A callable that is moved, never copied (it holds reply channels and other such steps). Not
// std::move_only_function: this library's one needs its argument types complete, and App is not
// where these are declared.
template <class Signature> class MoveFunction;
template <class R, class... Args> class MoveFunction<R(Args...)> {
  public:
    MoveFunction() = default;
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MoveFunction>) MoveFunction(F f)
        : held_(std::make_unique<Held<F>>(std::move(f))) {}
    explicit operator bool() const { return held_ != nullptr; }
    R operator()(Args... args) { return held_->call(std::forward<Args>(args)...); }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F> struct Held final : Base {
        explicit Held(F f) : f(std::move(f)) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Base> held_;
};

// What follows from a reply, bound to its value.
using ReplyStep = MoveFunction<void(App &)>;

// Looks for the reply until `deadline` (a deadline already past looks without waiting); the
// step to run once it came. A closed channel counts as the reply "Engine antwortet nicht".
using ReplyTake = MoveFunction<std::optional<ReplyStep>(std::chrono::steady_clock::time_point)>;

// What a caller does with a reply of type T.
template <class T> using ReplyThen = MoveFunction<void(App &, engine::Result<T>)>;

// What a caller of an edit or a save does next: called once with true when it was taken, false
// when it failed (its failure has been shown then) or was refused.
using Then = MoveFunction<void(App &, bool)>;

template <class T> ReplyTake take_reply(engine::ReplyReceiver<T> rx, ReplyThen<T> then) {
    return [rx = std::move(rx), then = std::move(then)](
               std::chrono::steady_clock::time_point deadline) mutable -> std::optional<ReplyStep> {
        auto r = rx.recv_until(deadline);
        if (r.status == engine::RecvStatus::Empty)
            return std::nullopt;
        engine::Result<T> value = engine::fail("Engine antwortet nicht");
        if (r.status == engine::RecvStatus::Value)
            value = std::move(*r.value);
        return ReplyStep([then = std::move(then), value = std::move(value)](App &app) mutable {
            then(app, std::move(value));
        });
    };
}

// How long the frame that sends a request waits for its reply: a quick one is taken there, as
// if the request had waited, so that what follows (a toast, the form card's copy) comes in that
// frame. The steps that follow from it and send requests of their own share that wait.
inline constexpr std::chrono::milliseconds kReplyWait{100};
// A reply not there by then shows the progress window.
inline constexpr std::chrono::milliseconds kRequestWindowAfter{300};
// How often the frames look for the reply meanwhile.
inline constexpr std::chrono::milliseconds kPendingFrameInterval{50};

struct PendingRequest {
    // The progress window's title: the edit's label, "Speichern", "Rückgängig", …
    std::string title;
    // The document it works on; none for a new one.
    std::optional<engine::DocId> doc;
    // A sequence of requests (the pages of an image export): how many are done, of how many.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    ReplyTake take;
    // When the first request of its chain was sent (App::now()).
    std::chrono::steady_clock::time_point since{};
};

// The one request in flight, and what the window does around it.
struct Requests {
    std::optional<PendingRequest> pending;
    // The dialog the progress window stands in front of (none: no dialog was open), shown again
    // once the reply has been taken unless what followed opened another.
    std::optional<dialogs::Modal> covered;
    // Steps held until the pending request's reply has been taken, run in their order then.
    std::vector<ReplyStep> held;
    // The document whose tab closes once the pending request is done (a close held for it).
    std::optional<engine::DocId> closing_doc;
    // While a reply's step runs: the time the requests it sends may wait until, and when its
    // chain began.
    std::optional<std::chrono::steady_clock::time_point> chain_deadline;
    std::optional<std::chrono::steady_clock::time_point> chain_since;
};

// The toast that refuses an action while a request runs.
std::string still_running_text(std::string_view title);

} // namespace app
