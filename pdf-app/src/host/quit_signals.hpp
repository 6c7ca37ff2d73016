#pragma once
// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in the terminal) as a request to quit: the
// window's thread learns of it between frames and ends as a quit does, with its preferences
// written. A second signal ends the program at once.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/error.hpp"

namespace host {

class QuitSignals {
  public:
    // Installs the handlers; `wake` is called (on a thread of this object's own) when the first
    // signal has come, to wake the window's thread from its wait. One at a time.
    static engine::Result<std::unique_ptr<QuitSignals>> install(std::function<void()> wake);
    ~QuitSignals();
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // The number of the signal that asked to quit; 0 while none came.
    int requested() const { return requested_.load(std::memory_order_acquire); }

  private:
    // Only install() makes one: it alone sets up the pipe, the thread and the handlers.
    struct Key {
        explicit Key() = default;
    };

  public:
    explicit QuitSignals(Key) {}

  private:
    void watch();

    int read_fd_ = -1;
    int write_fd_ = -1;
    std::function<void()> wake_;
    std::atomic<int> requested_{0};
    std::thread watcher_;
};

} // namespace host
