#include "host/quit_signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The pipe's write end while a QuitSignals is installed, else -1. The handler may read nothing
// else: it runs on whichever thread the signal hits, between any two instructions.
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// Whether a signal has come since the install. Two signals sent at once may each hit their own
// thread before either handler has reset the disposition; the later one must still end the
// program at once.
std::atomic<bool> g_received{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void set_disposition(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s); // the other one waits until the handler is done
    sa.sa_flags = SA_RESTART;      // other threads' reads and writes go on undisturbed
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

// Only async-signal-safe calls: sigaction, write, raise.
void on_signal(int signal) {
    const int saved = errno;
    // From here on either signal has its default action: the program ends at once.
    set_disposition(SIG_DFL);
    if (g_received.exchange(true)) {
        // The second one, handled on another thread at the same moment: delivered again with
        // the default action as soon as this handler returns.
        ::raise(signal);
        errno = saved;
        return;
    }
    const int fd = g_write_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

engine::Result<std::unique_ptr<QuitSignals>> QuitSignals::install(std::function<void()> wake) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return engine::fail("Signal-Pipe: {}", std::generic_category().message(errno));
    // The handler must never block on a full pipe.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    int none = -1;
    if (!g_write_fd.compare_exchange_strong(none, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return engine::fail("Signal-Behandlung ist schon eingerichtet");
    }
    auto q = std::make_unique<QuitSignals>(Key{});
    q->read_fd_ = fds[0];
    q->write_fd_ = fds[1];
    q->wake_ = std::move(wake);
    q->watcher_ = std::thread([p = q.get()] { p->watch(); });
    g_received.store(false);
    set_disposition(on_signal);
    return q;
}

void QuitSignals::watch() {
    for (;;) {
        unsigned char byte = 0;
        const auto n = ::read(read_fd_, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || byte == 0) // 0: the destructor's stop
            return;
        int none = 0;
        if (requested_.compare_exchange_strong(none, byte, std::memory_order_acq_rel) && wake_)
            wake_();
    }
}

QuitSignals::~QuitSignals() {
    // Back to the default action: a signal during the rest of the shutdown ends it at once.
    set_disposition(SIG_DFL);
    g_write_fd.store(-1);
    const unsigned char stop = 0;
    while (::write(write_fd_, &stop, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(read_fd_);
    ::close(write_fd_);
}

} // namespace host
