/*
 * Plays a script of user actions against the running program, one step at a time as frames go by.
 * `from_env` reads and parses the script into a state, and `step` is then called with each frame's
 * input: it takes out arriving screenshots, checks whether the next step may run, and turns it
 * into input events, window commands or actions for the caller. The position in the list, the time
 * of the next step, the open screenshots and one deadline are the state that carries over between
 * calls. Steps aimed at something in a document are first replaced by plain pointer steps.
 */
#include "autotest/runner.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <fmt/format.h>

namespace autotest {
namespace {

using std::chrono::milliseconds;

constexpr auto kFirstStepDelay = milliseconds(500);
// Serves both as the steady frame interval, about 60 per second, and as the shortest wait
// `repaint_after` gives.
constexpr auto kStepRepaint = milliseconds(16);
constexpr auto kShotTimeout = std::chrono::seconds(3);
constexpr auto kTargetTimeout = std::chrono::seconds(4);

// The pause after a step, giving the program time to react before the next one. Steps aimed at a
// page point or object do not get here, because `step` replaces or skips them first; the pauses of
// their replacements count instead.
std::uint64_t pause_ms(const AutotestStep &step) {
    using namespace steps;
    return std::visit(
        [](const auto &s) -> std::uint64_t {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Wait>)
                return s.ms;
            else if constexpr (std::is_same_v<T, Open>)
                return 1200;
            else if constexpr (std::is_same_v<T, Key> || std::is_same_v<T, Text>)
                return 120;
            else if constexpr (std::is_same_v<T, Move> || std::is_same_v<T, Down> ||
                               std::is_same_v<T, Quit>)
                return 40;
            else if constexpr (std::is_same_v<T, Up>)
                return 200;
            else if constexpr (std::is_same_v<T, Wheel>)
                return 300;
            else if constexpr (std::is_same_v<T, Shot>)
                return 100;
            else if constexpr (std::is_same_v<T, Size>)
                return 600;
            else if constexpr (std::is_same_v<T, PrintDialog>)
                return 800;
            else
                return 500; // Ocr, CheckUpdate, InstallUpdate, PrintGo
        },
        step);
}

// now + ms, held at the clock's last instant when that cannot be represented.
Instant add_ms(Instant now, std::uint64_t ms) {
    using Rep = Clock::duration::rep;
    constexpr auto per_ms = std::chrono::duration_cast<Clock::duration>(milliseconds(1)).count();
    const Rep room = Instant::max().time_since_epoch().count() - now.time_since_epoch().count();
    // The comparison divides rather than multiplies, so a huge wait from a script is caught before
    // `ms * per_ms` could overflow.
    if (room < 0 || ms > static_cast<std::uint64_t>(room / per_ms))
        return Instant::max();
    return now + Clock::duration(static_cast<Rep>(ms) * per_ms);
}

host::PointerButton to_host(Button b) {
    return b == Button::Primary ? host::PointerButton::Left : host::PointerButton::Right;
}

} // namespace

// Returns the whole text or an error naming the path. The checks run from the general to the
// particular, so that the reason given is the most telling one. An empty file passes and yields an
// empty text.
engine::Result<std::string> read_script(const std::filesystem::path &path) {
    auto fail = [&](std::string_view reason) {
        return std::unexpected(
            engine::Error(std::string(reason)).context("Skript nicht lesbar: {}", path.string()));
    };
    std::error_code ec;
    // The overload with an error code reports a failure through the status instead of throwing.
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return fail("Datei nicht gefunden");
    // A folder opens as a stream on Linux; it is no script.
    if (status.type() == std::filesystem::file_type::directory)
        return fail("ist ein Ordner");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(errno == EACCES ? "keine Leseberechtigung" : "lässt sich nicht öffnen");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return fail("Lesefehler");
    // Has to be asked separately, because a zero byte is valid UTF-8 and would pass the next
    // check.
    if (text.find('\0') != std::string::npos)
        return fail("Binärdatei, kein Text");
    if (!is_valid_utf8(text))
        return fail("kein gültiger UTF-8-Text");
    return text;
}

// Reads the script in full and drops the text, so it applies the same rules as the later loading.
// No value means the script is readable.
std::optional<std::string> unreadable_script_line(const std::filesystem::path &path) {
    if (auto text = read_script(path); !text)
        return fmt::format("autotest: {}", text.error().full_text());
    return std::nullopt;
}

// Binds the real environment, clock and error output to the general form below, which takes all
// three as arguments and so can run without them.
std::optional<AutotestState> AutotestState::from_env() {
    const EnvLookup env = [](const char *name) -> std::optional<std::string> {
        if (const char *v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    };
    return from_env(
        env, [] { return Clock::now(); }, write_stderr_line);
}

std::optional<AutotestState>
AutotestState::from_env(const EnvLookup &env, const std::function<Instant()> &now, LineSink sink) {
    const auto script = env("LUMORA_AUTOTEST");
    if (!script)
        return std::nullopt;
    const std::filesystem::path script_path(*script);
    // The program's start has refused an unreadable script already (unreadable_script_line).
    const auto text = read_script(script_path);
    if (!text)
        return std::nullopt;

    AutotestState state;
    // The sink moves into the state before parsing, because the parser and the lines that follow
    // report through `state.sink`; the parameter is not to be used after this.
    state.sink = std::move(sink);
    if (const auto out = env("LUMORA_AUTOTEST_OUT")) {
        state.out_dir = std::filesystem::path(*out);
    } else {
        // A bare file name has no folder part: the working folder, written as the empty path.
        state.out_dir =
            script_path.has_filename() ? script_path.parent_path() : std::filesystem::path();
    }
    state.steps = parse_script(*text, state.sink);
    state.sink(fmt::format("autotest: {} Schritte, Ausgabe {}", state.steps.size(),
                           state.out_dir.string()));
    state.next_step_at = add_ms(now(), static_cast<std::uint64_t>(kFirstStepDelay.count()));
    state.last_heartbeat = now();
    // Only the presence of these two variables counts, so a value of 0 switches them on as well.
    state.verbose = env("LUMORA_AUTOTEST_VERBOSE").has_value();
    state.steady_repaint = !env("LUMORA_AUTOTEST_NO_STEADY_REPAINT").has_value();
    return state;
}

// No value means no frame is needed for the script: steady repainting is off and the steps are
// used up.
std::optional<milliseconds> AutotestState::repaint_after(Instant now) const {
    if (steady_repaint)
        return kStepRepaint;
    if (step_index >= steps.size())
        return std::nullopt;
    if (next_step_at <= now)
        return kStepRepaint;
    // Rounded up: a frame a little before the step is due would take nothing and ask again.
    const auto wait = std::chrono::ceil<milliseconds>(next_step_at - now);
    // A step due in 40.3 ms gives 41; one due in 3.2 ms gives 4, which is raised to 16.
    return std::max(wait, kStepRepaint);
}

namespace {

// Every step but a wait acts on the program or looks at what it did, as its user would.
bool waits_for_the_program(const AutotestStep &step) {
    return !std::holds_alternative<steps::Wait>(step);
}

} // namespace

// Called once per frame, it takes at most one step. `input` is changed in place: screenshot
// replies are removed, made-up events and commands are added at the end. What input cannot express
// comes back as actions for the caller. The early returns leave `step_index` as it is, so the same
// step is tried again on the next call.
std::vector<AutotestAction> AutotestState::step(host::RawInput &input,
                                                const TargetResolver &resolve, Instant now) {
    std::vector<AutotestAction> out;
    frames += 1;

    if (verbose && now - last_heartbeat >= std::chrono::seconds(1)) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_heartbeat);
        float secs = static_cast<float>(static_cast<double>(elapsed.count()) / 1e9);
        if (secs < 0.001f)
            secs = 0.001f;
        // Frames since the last heartbeat over the time since then: 90 frames in 1.5 s are 60 fps.
        const float fps = static_cast<float>(frames - frames_at_heartbeat) / secs;
        sink(fmt::format("autotest: heartbeat frame {} step {}/{} pending_shots {} fps {:.1f}",
                         frames, step_index, steps.size(), pending_shots, fps));
        last_heartbeat = now;
        frames_at_heartbeat = frames;
    }

    // Runs ahead of all the waiting checks below, so a reply is collected even while no step is
    // due. Erasing gives the following iterator, which is why the loop advances only for events it
    // keeps.
    for (auto it = input.events.begin(); it != input.events.end();) {
        auto *shot = std::get_if<host::ScreenshotEvent>(&*it);
        if (!shot) {
            ++it;
            continue;
        }
        // The pointer form of any_cast gives null when the data is no string, and the fallback
        // name is used.
        const std::string *user_name = std::any_cast<std::string>(&shot->user_data);
        const std::string name = user_name ? *user_name : "shot";
        const auto file = out_dir / fmt::format("{}.png", name);
        if (auto err = write_png_rgba(file, shot->width, shot->height, shot->rgba))
            messages.push_back(fmt::format("shot {} FEHLER {}", name, *err));
        else
            messages.push_back(fmt::format("shot {} {}x{}", name, shot->width, shot->height));
        // A reply can still come in after the timeout has set the count to 0, so the count must
        // not be lowered blindly.
        if (pending_shots > 0)
            pending_shots -= 1;
        it = input.events.erase(it);
    }

    // The repaint that keeps an idle window stepping (repaint_after) is asked for by the frame
    // update, which runs after this hook whenever a run is held.

    if (pending_shots > 0) {
        if (!deadline || now <= *deadline)
            return out;
        messages.push_back("shot: keine Antwort vom Renderer, übersprungen");
        pending_shots = 0;
    }

    if (now < next_step_at || step_index >= steps.size())
        return out;

    // A copy, so that the edits to `steps` further down cannot pull it away.
    const AutotestStep current = steps[step_index];
    // A wait goes on even while the program is busy, as it touches nothing.
    if (program_busy && waits_for_the_program(current))
        return out;
    // A screenshot also waits for the page, so that it does not catch a half-drawn one.
    if (page_rendering && std::holds_alternative<steps::Shot>(current))
        return out;

    // Steps aimed at a document point or object wait here until their screen point is known.
    std::optional<std::vector<AutotestStep>> expansion;
    bool is_target = true;
    if (const auto *s = std::get_if<steps::PageClick>(&current)) {
        if (auto p = resolve(targets::Page{s->page, s->x, s->y}))
            expansion = click_steps(p->x, p->y, s->double_click);
    } else if (const auto *s = std::get_if<steps::PageDrag>(&current)) {
        // Both ends are asked on every try.
        const auto a = resolve(targets::Page{s->page, s->x1, s->y1});
        const auto b = resolve(targets::Page{s->page, s->x2, s->y2});
        if (a && b)
            expansion = drag_steps(a->x, a->y, b->x, b->y);
    } else if (const auto *s = std::get_if<steps::ObjClick>(&current)) {
        if (auto p = resolve(targets::Object{s->text}))
            expansion = click_steps(p->x, p->y, s->double_click);
    } else if (const auto *s = std::get_if<steps::ObjDrag>(&current)) {
        // The drag ends relative to the point found: an object at (100, 200) with an offset of
        // (30, -10) is dragged to (130, 190).
        if (auto p = resolve(targets::Object{s->text}))
            expansion = drag_steps(p->x, p->y, p->x + s->dx, p->y + s->dy);
    } else {
        is_target = false;
    }
    if (is_target) {
        if (expansion) {
            // The step is swapped for its pointer steps in place and the index stays: with 10
            // steps at index 4, an expansion into 3 leaves 12, and index 4 is now the first of the
            // three.
            const auto at = steps.begin() + static_cast<std::ptrdiff_t>(step_index);
            steps.erase(at);
            // The position is worked out anew because erasing has invalidated `at`.
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(step_index),
                         expansion->begin(), expansion->end());
            // The first replacement step is due on the next call, without a pause.
            next_step_at = now;
        } else if (!deadline) {
            deadline = now + kTargetTimeout;
        } else if (now > *deadline) {
            messages.push_back(
                fmt::format("{}: Ziel nicht gefunden, übersprungen", debug_text(current)));
            deadline.reset();
            step_index += 1;
        }
        return out;
    }

    // Cleared before the step is carried out, because a screenshot sets a new deadline below.
    deadline.reset();
    step_index += 1;
    // The index has already moved on, so the log counts steps from 1.
    if (verbose)
        sink(fmt::format("autotest: step {} {}", step_index, debug_text(current)));

    const host::Modifiers none{};
    std::visit(
        [&](const auto &s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, steps::Open>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::Key>) {
                // As from a keyboard: the modifiers go down first and up last.
                const host::Modifiers mods{.ctrl = s.ctrl, .shift = s.shift};
                if (mods != none)
                    input.events.push_back(host::ModifiersChanged{mods});
                // Press and release go into the same frame, both carrying the modifiers.
                input.events.push_back(host::KeyEvent{s.key, true, false, mods});
                input.events.push_back(host::KeyEvent{s.key, false, false, mods});
                if (mods != none)
                    input.events.push_back(host::ModifiersChanged{none});
            } else if constexpr (std::is_same_v<T, steps::Text>) {
                input.events.push_back(host::TextEvent{s.text});
            } else if constexpr (std::is_same_v<T, steps::Move>) {
                input.events.push_back(host::PointerMoved{s.pos.x, s.pos.y});
            } else if constexpr (std::is_same_v<T, steps::Down>) {
                // The pointer is moved there first, so that whatever lies under it is known before
                // the press. Releasing below adds no move of its own.
                input.events.push_back(host::PointerMoved{s.pos.x, s.pos.y});
                input.events.push_back(
                    host::PointerButtonEvent{to_host(s.button), true, s.pos.x, s.pos.y, none});
            } else if constexpr (std::is_same_v<T, steps::Up>) {
                input.events.push_back(
                    host::PointerButtonEvent{to_host(s.button), false, s.pos.x, s.pos.y, none});
            } else if constexpr (std::is_same_v<T, steps::Wheel>) {
                const host::Modifiers mods{.ctrl = s.ctrl};
                if (mods != none)
                    input.events.push_back(host::ModifiersChanged{mods});
                input.events.push_back(host::PointerMoved{s.pos.x, s.pos.y});
                input.events.push_back(host::WheelEvent{0.0f, s.dy, mods, host::WheelUnit::Points});
                if (mods != none)
                    input.events.push_back(host::ModifiersChanged{none});
            } else if constexpr (std::is_same_v<T, steps::Shot>) {
                // Counted up here and down when the reply is collected; until then, or until the
                // timeout, the next step is held.
                pending_shots += 1;
                deadline = now + kShotTimeout;
                input.commands.push_back(host::ScreenshotCommand{std::string(s.name)});
            } else if constexpr (std::is_same_v<T, steps::Size>) {
                // Leaving the maximised state comes first, so that the size asked for applies to
                // the normal window.
                input.commands.push_back(host::MaximizeCommand{false});
                input.commands.push_back(host::InnerSizeCommand{s.width, s.height});
            } else if constexpr (std::is_same_v<T, steps::Ocr>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::CheckUpdate>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::InstallUpdate>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::PrintDialog>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::PrintGo>) {
                out.push_back(s);
            } else if constexpr (std::is_same_v<T, steps::Quit>) {
                // Results gathered during the run are printed together, ahead of the closing line.
                for (const auto &m : messages)
                    sink(fmt::format("autotest: {}", m));
                sink("autotest: fertig");
                out.push_back(s);
            }
            // Wait: nothing to do but its pause.
        },
        current);

    // Counted from now rather than from when the step was due, so a late frame does not shorten
    // the pause: a key due at 1000 ms but sent at 1010 puts the next step at 1130.
    next_step_at = add_ms(now, pause_ms(current));
    return out;
}

} // namespace autotest
