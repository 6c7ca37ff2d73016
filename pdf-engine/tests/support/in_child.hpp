// Running a piece of a test in a forked child process, for limits (RLIMIT_FSIZE, user ids) that
// must not touch the test process itself.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "test_support.hpp"

namespace test {

// Starts `body` in a forked child (the engine thread does not exist there; the child calls the
// engine's functions directly on the already bound library) without waiting for it.
inline pid_t start_child(const std::function<int()> &body) {
    (void)engine_handle(); // PDFium bound before the fork
    std::fflush(nullptr);
    // Not in the middle of a PDFium call of the engine thread: the child would inherit it half
    // done (the lock stays held in the child, which never takes it).
    auto turn = engine::testing::hold_pdfium();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

// The child's exit code, or 100 + the signal that ended it.
inline int wait_child(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs `body` in a forked child and returns its exit code.
inline int in_child(const std::function<int()> &body) {
    return wait_child(start_child(body));
}

} // namespace test
