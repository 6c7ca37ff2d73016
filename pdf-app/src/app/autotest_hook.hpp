#pragma once

// The self-test's place in the frame: before ImGui sees the frame's input, a running self-test
// takes its next step and the application carries out what the step asks for.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/autotest_target.hpp"
#include "autotest/runner.hpp"
#include "host/events.hpp"

namespace app {

// The application operations a step may call. The application fills them all; an operation left
// empty (as a test may leave it) makes its step do nothing, or give the notice the step gives
// without its dialog.
struct AutotestOps {
    std::function<void(const std::filesystem::path &)> open_path;
    std::function<void(std::vector<std::uint64_t> pages)> start_ocr;
    std::function<void()> check_update;
    // Carry out the step when the update or print dialog is open; false when it is not.
    std::function<bool()> install_update;
    std::function<void()> open_print_dialog;
    std::function<bool()> print_go;
    std::function<void(std::string)> report_error;
    // Closes the window from the next frame on, without asking about unsaved changes.
    std::function<void()> request_exit;
};

// One frame of the self-test. Without a run (no LUMORA_AUTOTEST) it does nothing at all.
void autotest_frame(std::optional<autotest::AutotestState> &run, host::RawInput &input,
                    const AutotestView &view, const AutotestOps &ops, autotest::Instant now);

} // namespace app
