#pragma once

// The self-test run: its state, created once at start from the environment, and the per-frame
// runner that turns due steps into synthetic input, window commands and application actions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "autotest/script.hpp"
#include "autotest/step.hpp"
#include "engine/error.hpp"
#include "host/events.hpp"

namespace autotest {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// What a step asks of the application object: the step itself, handed on as it was read.
using AutotestAction =
    std::variant<steps::Open, steps::Ocr, steps::CheckUpdate, steps::InstallUpdate,
                 steps::PrintDialog, steps::PrintGo, steps::Quit>;

// A target named in document terms, found on screen only at run time.
namespace targets {
// x, y in PDF points on the page, origin at its bottom left.
struct Page {
    std::size_t page = 0;
    float x = 0;
    float y = 0;
    bool operator==(const Page &) const = default;
};
struct Object {
    std::string text;
    bool operator==(const Object &) const = default;
};
} // namespace targets

using AutotestTarget = std::variant<targets::Page, targets::Object>;

// Maps a target to a screen point, or to nothing while it cannot be found.
using TargetResolver = std::function<std::optional<Point>(const AutotestTarget &)>;

// Reads an environment variable: nothing when unset, the value (possibly empty) when set.
using EnvLookup = std::function<std::optional<std::string>(const char *name)>;

struct AutotestState {
    std::vector<AutotestStep> steps;
    std::filesystem::path out_dir;
    std::vector<std::string> messages;
    Instant next_step_at{};
    Instant last_heartbeat{};
    std::optional<Instant> deadline;
    std::size_t step_index = 0;
    std::size_t pending_shots = 0;
    std::uint64_t frames = 0;
    std::uint64_t frames_at_heartbeat = 0;
    bool verbose = false;
    // The repaint every 16 ms that keeps an idle window stepping. Set in the environment,
    // LUMORA_AUTOTEST_NO_STEADY_REPAINT switches it off, for a window test that must see the
    // window sleep and wake on its own; the run then repaints when its next step is due.
    bool steady_repaint = true;
    // Set by the program each frame while it works on a request the user waits for (an edit,
    // a save, an export). Every step but a wait waits meanwhile, as a user at the window would:
    // the next input comes, and a screenshot shows what the steps before it did, once it is done.
    // (A test that wants the progress window itself looks from outside.)
    bool program_busy = false;
    // Set by the program each frame while a page on screen still waits for its picture: a
    // screenshot waits for it, since it is to show what the steps before it did.
    bool page_rendering = false;
    // Where the "autotest: ..." lines go; standard error unless a test listens.
    LineSink sink = write_stderr_line;

    // The run named by LUMORA_AUTOTEST, or nothing when unset or unreadable.
    static std::optional<AutotestState> from_env();
    // The same, over an injected environment, clock and line sink.
    static std::optional<AutotestState>
    from_env(const EnvLookup &env, const std::function<Instant()> &now, LineSink sink);

    // One frame: counts it, saves delivered screenshots, and carries out at most one due step.
    std::vector<AutotestAction> step(host::RawInput &input, const TargetResolver &resolve,
                                     Instant now);

    // The repaint the run asks of the frame at `now`: every 16 ms while steady; otherwise when
    // its next step is due (16 ms at the soonest, as while a target is looked for), nothing once
    // its last step was taken.
    std::optional<std::chrono::milliseconds> repaint_after(Instant now) const;
};

// The whole script as UTF-8 text, or why it is none: "Skript nicht lesbar: {path}" over the
// reason (missing, a folder, binary, not UTF-8, not readable).
engine::Result<std::string> read_script(const std::filesystem::path &path);

// The line "autotest: Skript nicht lesbar: {path}: {reason}" for a script the run cannot use,
// nothing for a readable one. The program then ends at once instead of idling without steps.
std::optional<std::string> unreadable_script_line(const std::filesystem::path &path);

// Writes 8-bit RGBA pixels as a PNG file; the error text on failure.
std::optional<std::string> write_png_rgba(const std::filesystem::path &file, int width, int height,
                                          const std::vector<std::uint8_t> &rgba);

} // namespace autotest
