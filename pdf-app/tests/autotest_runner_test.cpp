/*
 * Drives the autotest runner frame by frame on an invented clock and checks the input events,
 * window commands, actions, log lines and files that come out. `ScriptRun` owns an
 * `AutotestState`, and its `frame` sends host input through `step` at the time `now`, which the
 * tests move by hand, so an hour's wait costs no real time. Other tests build the state with
 * `from_env` from a fake environment. A screenshot takes two passes: one frame yields the request,
 * a later one receives the picture as an event, which the runner takes out and saves. Flags and
 * the output folder must be set before the frame they are to affect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "autotest/runner.hpp"

using namespace autotest;
using namespace std::chrono_literals;

namespace {

// Well above the clock's zero, so a time before the start, such as T0 - 100ms, is still an
// ordinary value.
const Instant T0 = Instant{} + 1000s;

// Owns a fresh folder and deletes it with its contents at the end of the scope, also when a failed
// ASSERT leaves the test early. A copy would delete the same folder as the first object, so keep
// one object per folder.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // The process id keeps test programs that run side by side apart; the counter does the
        // same for several folders within one process.
        path =
            std::filesystem::temp_directory_path() /
            ("lumora-autotest-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // With an error_code, a failed removal is put into `ec` instead of being thrown; an
        // exception leaving a destructor would end the whole test program.
        std::filesystem::remove_all(path, ec);
    }
    static int &counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path write(const std::string &name, const std::string &text) const {
        // The temporary stream dies at the end of this statement, which flushes and closes the
        // file before its path is handed out. Binary mode keeps line ends and raw bytes such as
        // \xff as given.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

// A run whose first step is due at T0, with its lines collected.
struct ScriptRun {
    AutotestState state;
    std::vector<std::string> lines;
    Instant now = T0;

    // Fills the state by hand instead of through from_env, so the first step is due at T0 itself
    // and not 500 ms later. Heartbeat intervals count from T0 as well.
    explicit ScriptRun(const std::string &script, bool verbose = false) {
        // The sink holds `this`, so a copied or moved ScriptRun would go on writing to the first
        // object's lines. Use it where it was built.
        state.sink = [this](const std::string &l) { lines.push_back(l); };
        // The sink has to be set before this line, because the parser reports rejected lines
        // through it.
        state.steps = parse_script(script, state.sink);
        state.next_step_at = T0;
        state.last_heartbeat = T0;
        state.verbose = verbose;
    }
    // One frame at `now`; returns its raw input after the runner.
    host::RawInput frame(const TargetResolver &resolve = nullptr,
                         std::vector<AutotestAction> *actions = nullptr,
                         std::vector<host::Event> incoming = {}) {
        host::RawInput input;
        input.events = std::move(incoming);
        // A null resolver is replaced by one that finds nothing, so step receives a callable
        // function in either case.
        TargetResolver r =
            resolve ? resolve : [](const AutotestTarget &) { return std::optional<Point>{}; };
        // step changes `input` in place: screenshot events are taken out, and the step's own
        // events and commands are appended. That is why the input goes back to the caller.
        auto acts = state.step(input, r, now);
        if (actions)
            *actions = std::move(acts);
        return input;
    }
};

// Builds the host's answer to a screenshot request. The buffer gets w * h * 4 bytes, 32 for the
// default 4x2, because write_png_rgba refuses pixel data that does not fit the size. user_data
// brings the shot's name back to the runner.
host::ScreenshotEvent screenshot(std::any user_data, int w = 4, int h = 2) {
    host::ScreenshotEvent e;
    e.width = w;
    e.height = h;
    e.rgba.assign(static_cast<std::size_t>(w * h * 4), 200);
    e.user_data = std::move(user_data);
    return e;
}

// Finds the first screenshot command whose user_data is a string and returns that string, the
// shot's name. The pointer form of any_cast gives null for another type instead of throwing, so a
// foreign command is passed over.
std::optional<std::string> shot_request(const host::RawInput &in) {
    for (const auto &c : in.commands)
        if (auto *s = std::get_if<host::ScreenshotCommand>(&c))
            if (auto *name = std::any_cast<std::string>(&s->user_data))
                return *name;
    return std::nullopt;
}

// The click line gives five steps and quit one, hence the six expected; the bogus line is reported
// and dropped without stopping the rest. If the script cannot be used, from_env returns nothing
// and logs nothing; unreadable_script_line, tested next, gives the reason.
TEST(AutotestFromEnv, Creation) {
    TempDir dir;
    const auto script = dir.write("s.lts", "click 1 2\nbogus\nquit\n").string();
    // The byte \xff cannot occur in UTF-8. The file is refused as a whole, although its first line
    // is a good command.
    const auto bad_utf8 = dir.write("bad.lts", "quit\n\xff\n").string();
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        bool created;
        std::string out_dir;
        std::vector<std::string> lines;
        bool verbose;
    };
    const std::string summary = "autotest: 6 Schritte, Ausgabe ";
    const std::string bogus = "autotest: Zeile 2 unverständlich: bogus";
    // A variable set to an empty string is not the same as a missing one. Without
    // LUMORA_AUTOTEST_OUT the script's folder is used, with an empty value the path stays empty,
    // and an empty LUMORA_AUTOTEST_VERBOSE still turns verbose on.
    const Case cases[] = {
        {"unset", {}, false, "", {}, false},
        {"missing file",
         {{"LUMORA_AUTOTEST", (dir.path / "nope.lts").string()}},
         false,
         "",
         {},
         false},
        {"folder", {{"LUMORA_AUTOTEST", dir.path.string()}}, false, "", {}, false},
        {"not utf-8", {{"LUMORA_AUTOTEST", bad_utf8}}, false, "", {}, false},
        {"script folder",
         {{"LUMORA_AUTOTEST", script}},
         true,
         dir.path.string(),
         {bogus, summary + dir.path.string()},
         false},
        {"empty out",
         {{"LUMORA_AUTOTEST", script}, {"LUMORA_AUTOTEST_OUT", ""}},
         true,
         "",
         {bogus, summary},
         false},
        {"out and verbose",
         {{"LUMORA_AUTOTEST", script},
          {"LUMORA_AUTOTEST_OUT", "shots"},
          {"LUMORA_AUTOTEST_VERBOSE", ""}},
         true,
         "shots",
         {bogus, summary + "shots"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // Takes the place of the process environment, so the cases do not depend on real
        // variables. A missing entry must come back as nullopt, not as an empty string, for the
        // difference above to hold.
        const EnvLookup env = [&](const char *name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end())
                return std::nullopt;
            return it->second;
        };
        auto state = AutotestState::from_env(
            env, [] { return T0; }, [&](const std::string &l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.lines);
        ASSERT_EQ(state.has_value(), c.created);
        if (!state)
            continue;
        EXPECT_EQ(state->out_dir.string(), c.out_dir);
        EXPECT_EQ(state->steps.size(), 6u);
        EXPECT_EQ(state->verbose, c.verbose);
        // The first step is due 500 ms after the start, while the heartbeat counts from the start
        // itself.
        EXPECT_EQ(state->next_step_at, T0 + 500ms);
        EXPECT_EQ(state->last_heartbeat, T0);
        EXPECT_FALSE(state->deadline);
        EXPECT_EQ(state->step_index, 0u);
        EXPECT_EQ(state->pending_shots, 0u);
        EXPECT_EQ(state->frames, 0u);
        EXPECT_TRUE(state->messages.empty());
    }
}

TEST(AutotestFromEnv, UnreadableScriptSaysWhy) {
    TempDir dir;
    const auto good = dir.write("good.lts", "quit\n");
    // The length of 8 keeps the bytes from the NUL on; a plain C string would end after the line
    // feed. These control bytes are valid UTF-8, so a UTF-8 check alone would accept the file.
    const auto binary = dir.write("bin.lts", std::string("quit\n\0\x01\x02", 8));
    // The Latin-1 bytes for ü and ß. \xfc does not occur in UTF-8, and with no control bytes but
    // the line feed the file is not taken for binary.
    const auto latin1 = dir.write("latin1.lts", "text Gr\xfc\xdf\n");
    struct Case {
        const char *name;
        std::filesystem::path path;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"readable", good, std::nullopt},
        {"missing", dir.path / "nope.lts", "Datei nicht gefunden"},
        {"folder", dir.path, "ist ein Ordner"},
        {"binary", binary, "Binärdatei, kein Text"},
        {"not utf-8", latin1, "kein gültiger UTF-8-Text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = unreadable_script_line(c.path);
        if (!c.reason) {
            EXPECT_FALSE(line);
            continue;
        }
        // An empty optional is unequal to any string, so this also fails when no line comes back
        // at all.
        EXPECT_EQ(line,
                  fmt::format("autotest: Skript nicht lesbar: {}: {}", c.path.string(), *c.reason));
    }
}

// A script name without a folder part leaves out_dir empty, so the summary line ends right after
// "Ausgabe ".
TEST(AutotestFromEnv, BareScriptNameWritesToWorkingFolder) {
    TempDir dir;
    dir.write("bare.lts", "quit\n");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::vector<std::string> lines;
    const EnvLookup env = [](const char *name) -> std::optional<std::string> {
        if (std::string(name) == "LUMORA_AUTOTEST")
            return "bare.lts";
        return std::nullopt;
    };
    auto state = AutotestState::from_env(
        env, [] { return T0; }, [&](const std::string &l) { lines.push_back(l); });
    // The working folder belongs to the whole process. It is put back before the first ASSERT,
    // which could return early and leave later tests in a folder that TempDir has removed.
    std::filesystem::current_path(before);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->out_dir.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"autotest: 1 Schritte, Ausgabe "});
}

// Runs 100 frames of 10 ms, from T0 - 100 ms to T0 + 890 ms. The early start shows that nothing
// runs before T0, and the end lies before T0 + 1 s, when the first heartbeat would add a line that
// is not a step.
TEST(AutotestRunner, ClickTiming) {
    ScriptRun run("click 10 20\nwait 0\n", true);
    run.now = T0 - 100ms;
    // The step number in the line keeps the two Wait(60) steps apart; without it they would share
    // a key and the map would hold five entries.
    std::map<std::string, Instant> ran; // step line -> time
    for (int i = 0; i < 100; ++i) {
        const auto before = run.lines.size();
        run.frame();
        // In verbose mode a step logs one line, so the growth of `lines` counts the steps run in
        // this frame.
        ASSERT_LE(run.lines.size(), before + 1) << "more than one step in a frame";
        if (run.lines.size() > before)
            ran[run.lines.back()] = run.now;
        run.now += 10ms;
    }
    ASSERT_EQ(ran.size(), 6u);
    const Instant t = ran.at("autotest: step 1 Move([10.0 20.0])");
    EXPECT_EQ(t, T0);
    // Lower bounds, because a step runs in the first frame at or after its due time and may be
    // late by up to a frame. Besides the scripted waits of 60 ms, the runner adds its own pauses
    // after a move, a press and a release.
    EXPECT_GE(ran.at("autotest: step 3 Down([10.0 20.0], Primary)"), t + 100ms);
    EXPECT_GE(ran.at("autotest: step 5 Up([10.0 20.0], Primary)"), t + 200ms);
    EXPECT_GE(ran.at("autotest: step 6 Wait(0)"), t + 400ms);
}

// Runs single commands for one frame and counts what comes out: events and commands go into the
// raw input, while work for the program itself is returned as an action. Then one longer script
// checks the contents and order of the events.
TEST(AutotestRunner, StepEffects) {
    using host::Modifiers;
    struct Case {
        const char *line;
        std::size_t events;
        std::size_t commands;
        std::optional<AutotestAction> action;
    };
    const Case cases[] = {
        {"wait 5", 0, 0, std::nullopt},          {"open /x/a.pdf", 0, 0, steps::Open{"/x/a.pdf"}},
        {"key ctrl+s", 4, 0, std::nullopt}, // Ctrl down, S down, S up, Ctrl up
        {"key Enter", 2, 0, std::nullopt},       {"text Grüße", 1, 0, std::nullopt},
        {"cwheel 5 6 -120", 4, 0, std::nullopt}, {"size 1000 700", 0, 2, std::nullopt},
        {"shot a", 0, 1, std::nullopt},          {"ocr", 0, 0, steps::Ocr{}},
        {"update", 0, 0, steps::CheckUpdate{}},  {"install-update", 0, 0, steps::InstallUpdate{}},
        {"print", 0, 0, steps::PrintDialog{}},   {"print-go", 0, 0, steps::PrintGo{}},
        {"quit", 0, 0, steps::Quit{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A new run per row, so no pause left by an earlier command can hold this one back.
        ScriptRun run(c.line);
        std::vector<AutotestAction> acts;
        const auto in = run.frame(nullptr, &acts);
        EXPECT_EQ(in.events.size(), c.events);
        EXPECT_EQ(in.commands.size(), c.commands);
        if (c.action) {
            ASSERT_EQ(acts.size(), 1u);
            EXPECT_EQ(acts[0], *c.action);
        } else {
            EXPECT_TRUE(acts.empty());
        }
    }

    // The synthetic events themselves, appended after the host's own.
    ScriptRun run("key ctrl+shift+s\ncwheel 5 6 -120\nrclick 3 4\nsize 1000 700\n");
    auto in = run.frame(nullptr, nullptr, {host::TextEvent{"host"}});
    // One event from the host plus four for the key: modifiers down, press, release, modifiers up.
    ASSERT_EQ(in.events.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<host::TextEvent>(in.events[0]));
    // press and release refer into in.events, so they may be read only until `in` is assigned
    // again below.
    const auto &press = std::get<host::KeyEvent>(in.events[2]);
    const auto &release = std::get<host::KeyEvent>(in.events[3]);
    const Modifiers ctrl_shift{.ctrl = true, .shift = true};
    // The modifiers go down before the key and up after it, as on a keyboard.
    EXPECT_EQ(std::get<host::ModifiersChanged>(in.events[1]).modifiers, ctrl_shift);
    EXPECT_EQ(std::get<host::ModifiersChanged>(in.events[4]).modifiers, Modifiers{});
    EXPECT_EQ(press.key, host::Key::S);
    EXPECT_TRUE(press.pressed);
    EXPECT_FALSE(press.repeat);
    EXPECT_EQ(press.modifiers, ctrl_shift);
    EXPECT_EQ(release.key, host::Key::S);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.modifiers, ctrl_shift);

    // From here the clock moves by just enough for the next step. The frames fall at 0, 120, 420,
    // 520, 580, 620, 680 and 880 ms: key, wheel, the five steps of the right click, then size.
    run.now += 120ms;
    in = run.frame();
    ASSERT_EQ(in.events.size(), 4u);
    EXPECT_EQ(std::get<host::ModifiersChanged>(in.events[0]).modifiers, Modifiers{.ctrl = true});
    // The pointer moves before the wheel turns, so that the scrolling applies to the given
    // position.
    EXPECT_EQ(std::get<host::PointerMoved>(in.events[1]).x, 5.0f);
    EXPECT_EQ(std::get<host::ModifiersChanged>(in.events[3]).modifiers, Modifiers{});
    const auto &wheel = std::get<host::WheelEvent>(in.events[2]);
    EXPECT_EQ(wheel.dx, 0.0f);
    EXPECT_EQ(wheel.dy, -120.0f);
    // The script's -120 goes through unchanged as points, with no conversion from lines or pages.
    EXPECT_EQ(wheel.unit, host::WheelUnit::Points);
    EXPECT_EQ(wheel.modifiers, Modifiers{.ctrl = true});

    run.now += 300ms; // Move
    EXPECT_EQ(run.frame().events.size(), 1u);
    run.now += 100ms; // Wait(60)
    run.frame();
    run.now += 60ms; // Down: moved, then pressed
    in = run.frame();
    ASSERT_EQ(in.events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<host::PointerMoved>(in.events[0]));
    const auto &down = std::get<host::PointerButtonEvent>(in.events[1]);
    EXPECT_EQ(down.button, host::PointerButton::Right);
    EXPECT_TRUE(down.pressed);
    EXPECT_EQ(down.x, 3.0f);
    EXPECT_EQ(down.y, 4.0f);
    EXPECT_EQ(down.modifiers, Modifiers{});
    run.now += 40ms; // Wait(60)
    run.frame();
    run.now += 60ms; // Up
    in = run.frame();
    ASSERT_EQ(in.events.size(), 1u);
    EXPECT_FALSE(std::get<host::PointerButtonEvent>(in.events[0]).pressed);

    run.now += 200ms; // Size: leave maximised, then the inner size
    in = run.frame();
    ASSERT_EQ(in.commands.size(), 2u);
    EXPECT_FALSE(std::get<host::MaximizeCommand>(in.commands[0]).maximized);
    EXPECT_EQ(std::get<host::InnerSizeCommand>(in.commands[1]).width, 1000.0f);
    EXPECT_EQ(std::get<host::InnerSizeCommand>(in.commands[1]).height, 700.0f);
}

// While the program works on a request, every step but a wait waits for it to end, however
// long: an input, and a screenshot of what the steps before it did.
TEST(AutotestRunner, InputWaitsWhileTheProgramIsBusy) {
    // pageclick is in the list because a target step has its own path through the runner: it must
    // be neither looked up into new steps nor given up while the program is busy.
    const char *held[] = {"key ctrl+s",      "text Grüße",    "click 10 20",   "pageclick 0 10 20",
                          "cwheel 5 6 -120", "open /x/a.pdf", "size 1000 700", "ocr",
                          "print-go",        "quit",          "shot a"};
    for (const char *line : held) {
        SCOPED_TRACE(line);
        ScriptRun run(line);
        run.state.program_busy = true;
        // Finds the target at once, so a held pageclick can only be waiting for the program and
        // not for its target.
        const TargetResolver found = [](const AutotestTarget &) {
            return std::optional<Point>{Point{10, 20}};
        };
        // The frames are 10 s apart, well past the 4 s after which a target that is not found is
        // given up. Time spent busy must not use up that limit.
        for (int i = 0; i < 3; ++i) {
            std::vector<AutotestAction> acts;
            const auto in = run.frame(found, &acts);
            EXPECT_TRUE(in.events.empty());
            EXPECT_TRUE(in.commands.empty());
            EXPECT_TRUE(acts.empty());
            EXPECT_EQ(run.state.step_index, 0u);
            run.now += 10s;
        }
        // Once free, the step is carried out (a target's click in a frame after it was found).
        run.state.program_busy = false;
        bool acted = false;
        // Two frames are needed at most: pageclick is replaced by its click steps in the first and
        // moves the pointer in the second. The third is slack.
        for (int i = 0; i < 3 && !acted; ++i) {
            std::vector<AutotestAction> acts;
            const auto in = run.frame(found, &acts);
            acted = !in.events.empty() || !in.commands.empty() || !acts.empty();
        }
        EXPECT_TRUE(acted) << "the step did not go on once the program was free";
    }
    // A wait is the exception: it is taken while the program is busy, and its 100 ms count from
    // T0.
    ScriptRun run("wait 100\nkey Enter\n");
    run.state.program_busy = true;
    run.frame();
    EXPECT_EQ(run.state.step_index, 1u);
    EXPECT_EQ(run.state.next_step_at, T0 + 100ms);
}

// While a page on screen waits for its picture, a screenshot waits; input goes on (scrolling on
// while pages come is what a user does).
TEST(AutotestRunner, ScreenshotWaitsForThePagesOnScreen) {
    ScriptRun run("key PageDown\nshot after\n");
    run.state.page_rendering = true;
    EXPECT_FALSE(run.frame().events.empty());
    run.now += 1s;
    // The request has not gone out yet, so its 3 s limit has not begun and even 20 s of holding
    // does not drop the shot.
    for (int i = 0; i < 3; ++i, run.now += 10s)
        EXPECT_FALSE(shot_request(run.frame()));
    run.state.page_rendering = false;
    EXPECT_EQ(shot_request(run.frame()), "after");
}

TEST(AutotestRunner, ScreenshotsWaitAndSave) {
    TempDir dir;
    ScriptRun run("shot first\nshot second\nquit\n");
    // The folder has to be set before a picture arrives, as that is when the file is written.
    run.state.out_dir = dir.path;

    auto in = run.frame();
    EXPECT_EQ(shot_request(in), "first");
    EXPECT_EQ(run.state.pending_shots, 1u);
    // Waiting for the picture: nothing more is asked, whatever the time.
    for (int i = 0; i < 5; ++i) {
        // Five frames of 500 ms make 2.5 s, which stays within the 3 s a picture may take.
        run.now += 500ms;
        EXPECT_FALSE(shot_request(run.frame()));
    }
    in = run.frame(nullptr, nullptr, {screenshot(std::string("first")), host::TextEvent{"x"}});
    ASSERT_EQ(in.events.size(), 1u) << "the screenshot event is taken out of the input";
    EXPECT_TRUE(std::holds_alternative<host::TextEvent>(in.events[0]));
    // Arrived pictures are handled before the next step is looked at, so the frame that delivers
    // the first shot can already ask for the second.
    EXPECT_EQ(shot_request(in), "second");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "first.png"));

    // The second arrives at once; the quit still waits for the shot's 100 ms pause.
    std::vector<AutotestAction> acts;
    run.frame(nullptr, &acts, {screenshot(std::string("second"), 3, 5)});
    EXPECT_TRUE(acts.empty());
    run.now += 100ms;
    run.frame(nullptr, &acts);
    ASSERT_EQ(acts.size(), 1u);
    // Finished shots are collected as messages, and quit writes them out before "autotest:
    // fertig". The sizes are those of the delivered pictures, 4x2 and 3x5.
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"autotest: shot first 4x2", "autotest: shot second 3x5",
                                        "autotest: fertig"}));
}

// The limit for a picture is 3 s after the request and is exclusive: at exactly 3 s the shot is
// still pending, 1 ms later it is dropped and the script goes on.
TEST(AutotestRunner, ScreenshotTimeoutAndLateArrival) {
    TempDir dir;
    ScriptRun run("shot a\nwait 0\nquit\n");
    run.state.out_dir = dir.path;
    run.frame();
    run.now += 3s; // not past the deadline yet
    run.frame();
    EXPECT_EQ(run.state.pending_shots, 1u);
    run.now += 1ms;
    run.frame(); // timed out: the wait runs in this frame
    EXPECT_EQ(run.state.pending_shots, 0u);
    // The shot and the wait are both done, so giving up the shot did not cost an extra frame.
    EXPECT_EQ(run.state.step_index, 2u);
    // A picture that comes after its shot was given up is still saved and reported, but the count
    // of pending shots must stay at 0 and not wrap around.
    run.frame(nullptr, nullptr, {screenshot(std::string("a"))});
    EXPECT_TRUE(std::filesystem::exists(dir.path / "a.png"));
    EXPECT_EQ(run.state.pending_shots, 0u);
    run.now += 100ms;
    run.frame();
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"autotest: shot: keine Antwort vom Renderer, übersprungen",
                                        "autotest: shot a 4x2", "autotest: fertig"}));
}

// Delivers pictures nobody asked for to an empty script, which shows how the file name is chosen.
// A string in user_data is used as it is, even when empty, which gives ".png" and two blanks in
// the message; anything else falls back to "shot".
TEST(AutotestRunner, ScreenshotFileNames) {
    TempDir dir;
    struct Case {
        const char *name;
        std::any user_data;
        std::filesystem::path out_dir;
        std::string message;
        std::string file;
    };
    const auto missing = dir.path / "missing";
    const Case cases[] = {
        {"empty name", std::string(""), dir.path, "shot  4x2", ".png"},
        {"not ours", std::any(), dir.path, "shot shot 4x2", "shot.png"},
        {"foreign user data", std::any(42), dir.path, "shot shot 4x2", "shot.png"},
        {"missing folder", std::string("x"), missing, "shot x FEHLER", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRun run("");
        run.state.out_dir = c.out_dir;
        run.frame(nullptr, nullptr, {screenshot(c.user_data)});
        ASSERT_EQ(run.state.messages.size(), 1u);
        // Compares the beginning only, so whatever follows "FEHLER" in the message is left open.
        EXPECT_TRUE(run.state.messages[0].starts_with(c.message)) << run.state.messages[0];
        if (!c.file.empty())
            EXPECT_TRUE(std::filesystem::exists(c.out_dir / c.file));
        else
            EXPECT_FALSE(std::filesystem::exists(c.out_dir));
    }
}

TEST(AutotestRunner, PngHoldsThePixels) {
    TempDir dir;
    std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128};
    // The function returns something that tests true on an error, so false means the file was
    // written. The eight bytes are two pixels, opaque red and half-transparent green.
    EXPECT_FALSE(write_png_rgba(dir.path / "p.png", 2, 1, rgba));
    std::ifstream in(dir.path / "p.png", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 24u);
    // A PNG file starts with an 8-byte signature, then a 4-byte length and the name "IHDR" at 12.
    // Width and height follow as big-endian 4-byte numbers at 16 and 20, so small values show in
    // their last bytes, 19 and 23.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes[19], 2); // width
    EXPECT_EQ(bytes[23], 1); // height
    EXPECT_EQ(bytes[24], 8); // bits per channel
    EXPECT_EQ(bytes[25], 6); // RGBA
    // Pixel data that does not fit the size is refused, not read past its end.
    EXPECT_TRUE(write_png_rgba(dir.path / "q.png", 4, 4, rgba));
}

// The runner does not stop itself at quit: the next step runs in a later frame as usual, and as
// the messages are kept, a second quit prints them again.
TEST(AutotestRunner, QuitTwiceAndVerbosity) {
    struct Case {
        bool verbose;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, {"autotest: m1", "autotest: fertig", "autotest: m1", "autotest: fertig"}},
        {true,
         {"autotest: step 1 Quit", "autotest: m1", "autotest: fertig", "autotest: step 2 Quit",
          "autotest: m1", "autotest: fertig",
          "autotest: heartbeat frame 3 step 2/2 pending_shots 0 fps 2.0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verbose);
        ScriptRun run("quit\nquit\n", c.verbose);
        run.state.messages.push_back("m1");
        run.frame();      // frame 1 at T0: first quit
        run.now += 500ms; // frame 2: second quit
        run.frame();
        run.now += 1000ms; // frame 3: a heartbeat (3 frames in 1.5 s counted from T0)
        run.frame();
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.state.messages.size(), 1u) << "messages are kept";
    }
}

// The frames come at 250 ms, 500 ms and so on. A heartbeat is due once a full second has passed,
// at frames 4 and 8, and counts 4 frames in 1 s both times; frames 9 and 10 end at 2.5 s, before
// the third.
TEST(AutotestRunner, HeartbeatCountsFramesSinceTheLast) {
    ScriptRun run("", true);
    for (int i = 0; i < 10; ++i) {
        run.now += 250ms;
        run.frame();
    }
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "autotest: heartbeat frame 4 step 0/0 pending_shots 0 fps 4.0",
                             "autotest: heartbeat frame 8 step 0/0 pending_shots 0 fps 4.0"}));
    EXPECT_EQ(run.state.frames, 10u);
    EXPECT_EQ(run.state.frames_at_heartbeat, 8u);
}

TEST(AutotestRunner, WaitZeroAndLongestWait) {
    ScriptRun run("wait 0\nwait 3600000\nquit\n");
    run.frame();
    const Instant started = run.now;
    // Even a wait of 0 ends its frame, because a frame runs at most one step. The hour counts from
    // this instant, since the clock has not moved.
    run.frame(); // the next frame at the same instant
    EXPECT_EQ(run.state.step_index, 2u);
    EXPECT_EQ(run.state.next_step_at, started + 1h);
    // A step is due at its exact time: 1 ms before the hour nothing happens, on the hour quit
    // runs.
    run.now += 1h - 1ms;
    run.frame();
    EXPECT_EQ(run.state.step_index, 2u);
    run.now += 1ms;
    run.frame();
    EXPECT_EQ(run.state.step_index, 3u);
}

// A target step is replaced by mouse steps once its position is known, so the list grows by one
// less than the new steps: 5 - 1 for a click, 9 - 1 for a double click, 25 - 1 for a drag.
// pagedrag asks for both ends; objdrag asks once and adds its offset, 500 + 10 and 600 + 50.
TEST(AutotestTargets, FoundStepsAreExpandedInPlace) {
    struct Case {
        const char *line;
        std::size_t growth;
        std::size_t asks;
        std::string first;
        std::string last;
    };
    const Case cases[] = {
        {"pageclick 0 10 20", 4, 1, "Move([110.0 220.0])", "Up([110.0 220.0], Primary)"},
        {"pagedblclick 0 10 20", 8, 1, "Move([110.0 220.0])", "Up([110.0 220.0], Primary)"},
        {"pagedrag 0 10 20 30 40", 24, 2, "Move([110.0 220.0])", "Up([130.0 240.0], Primary)"},
        {"objclick Total", 4, 1, "Move([500.0 600.0])", "Up([500.0 600.0], Primary)"},
        {"objdblclick Total", 8, 1, "Move([500.0 600.0])", "Up([500.0 600.0], Primary)"},
        // Screen points, y downwards, whatever the zoom.
        {"objdrag 10 50 Total", 24, 1, "Move([500.0 600.0])", "Up([510.0 650.0], Primary)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The steps before and after the target show that the new ones go in at its place and not
        // at either end of the list.
        ScriptRun run(std::string("wait 0\n") + c.line + "\nquit\n", true);
        std::size_t asks = 0;
        const TargetResolver resolve = [&](const AutotestTarget &t) -> std::optional<Point> {
            ++asks;
            // Page points are shifted by 100 and 200, so 10 20 becomes 110 220 and an untranslated
            // position would be noticed.
            if (auto *p = std::get_if<targets::Page>(&t))
                return Point{100 + p->x, 200 + p->y};
            EXPECT_EQ(std::get<targets::Object>(t).text, "Total");
            return Point{500, 600};
        };
        run.frame(resolve);
        const auto before = run.state.steps.size();
        const auto lines_before = run.lines.size();
        // Moves past the time at which the target became due, so that next_step_at can be seen to
        // be set anew to `now`.
        run.now += 5ms;
        run.frame(resolve);
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(run.state.steps.size(), before + c.growth);
        EXPECT_EQ(run.state.step_index, 1u);
        EXPECT_EQ(run.state.next_step_at, run.now);
        EXPECT_EQ(run.lines.size(), lines_before) << "no line for the target step itself";
        EXPECT_EQ(debug_text(run.state.steps[1]), c.first);
        // The new steps take the target's own index, 1, and those after it. For a click they are 1
        // to 5, so the last is at 1 + 4.
        EXPECT_EQ(debug_text(run.state.steps[1 + c.growth]), c.last);
        run.frame(resolve); // the sequence starts in the next frame
        EXPECT_EQ(run.lines.back(), "autotest: step 2 " + c.first);
    }
}

TEST(AutotestTargets, NotFoundIsGivenUp) {
    ScriptRun run("pageclick 0 100 700\nwait 0\n");
    run.frame(); // first try: deadline in 4 s
    ASSERT_TRUE(run.state.deadline);
    EXPECT_EQ(*run.state.deadline, T0 + 4s);
    run.now = T0 + 4s;
    run.frame();
    EXPECT_EQ(run.state.step_index, 0u);
    run.now += 1ms;
    // Kept to show that giving up adds no pause: the due time stays in the past, so the next frame
    // can take the following step.
    const auto next = run.state.next_step_at;
    run.frame();
    EXPECT_EQ(run.state.step_index, 1u);
    EXPECT_FALSE(run.state.deadline);
    EXPECT_EQ(run.state.next_step_at, next);
    EXPECT_EQ(run.state.messages,
              std::vector<std::string>{"PageClick { page: 0, x: 100.0, y: 700.0, double: false }: "
                                       "Ziel nicht gefunden, übersprungen"});
    run.frame(); // the following step is due in the next frame
    EXPECT_EQ(run.state.step_index, 2u);
}

TEST(AutotestTargets, ObjectListArrivingInTimeIsFound) {
    ScriptRun run("objclick Total\n");
    bool arrived = false;
    const TargetResolver resolve = [&](const AutotestTarget &) -> std::optional<Point> {
        // Read through a reference at each call, so setting `arrived` later changes the answer of
        // the same resolver. The runner has to ask again for the target to be found.
        if (arrived)
            return Point{1, 2};
        return std::nullopt;
    };
    run.frame(resolve);
    run.now += 3s;
    run.frame(resolve);
    arrived = true;
    // Now 3.9 s after the first try, just inside the 4 s limit. The target becomes the five steps
    // of a click.
    run.now += 900ms;
    run.frame(resolve);
    EXPECT_EQ(run.state.steps.size(), 5u);
    EXPECT_TRUE(run.state.messages.empty());
}

// A pending shot and a target that is not found use the same deadline field, so the order of the
// two decides how long the target is tried. Both cases end at T0 + 3001 ms, the first millisecond
// past the shot's limit.
TEST(AutotestTargets, DeadlineSharedWithShot) {
    struct Case {
        const char *name;
        bool deliver;
        std::vector<std::string> messages;
    };
    const std::string gave_up = "PageClick { page: 0, x: 1.0, y: 2.0, double: false }: "
                                "Ziel nicht gefunden, übersprungen";
    const Case cases[] = {
        // The delivered shot leaves its deadline in place: the target, first tried 100 ms after
        // the shot, is given up 3 s after the shot instead of 4 s after that try.
        {"delivered", true, {"shot a 4x2", gave_up}},
        // The shot timed out: the deadline has passed, the first failed try gives up, in the
        // same frame that ended the wait.
        {"timed out", false, {"shot: keine Antwort vom Renderer, übersprungen", gave_up}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptRun run("shot a\npageclick 0 1 2\n");
        run.state.out_dir = dir.path;
        run.frame(); // the shot at T0
        if (c.deliver) {
            run.now += 50ms;
            run.frame(nullptr, nullptr, {screenshot(std::string("a"))});
        }
        std::optional<Instant> given_up;
        // Steps of 1 ms find the exact frame of giving up; the bound of 10 s ends the loop if that
        // does not happen. step_index 2 means both steps are behind.
        while (!given_up && run.now < T0 + 10s) {
            run.now += 1ms;
            run.frame();
            if (run.state.step_index == 2)
                given_up = run.now;
        }
        ASSERT_TRUE(given_up);
        EXPECT_EQ(*given_up, T0 + 3001ms);
        EXPECT_EQ(run.state.messages, c.messages);
    }
}

} // namespace

// The run keeps the window stepping: every 16 ms while steady, or, switched off by
// LUMORA_AUTOTEST_NO_STEADY_REPAINT, when its next step is due, and not at all after its last.
TEST(AutotestRunner, RepaintSteadyOrWhenTheNextStepIsDue) {
    TempDir dir;
    const auto script = dir.write("s.lts", "wait 2000\nwait 100\n").string();
    struct Case {
        const char *name;
        bool switched_off;
        int frames_at_start; // frames run at T0 + 500 ms, when the first step is due
        std::chrono::milliseconds after;
        std::optional<std::chrono::milliseconds> want;
    };
    // With steady repaint off, the answer is the time left to the next step, but at least 16 ms.
    // After the first frame the second step is due at T0 + 2500 ms: asked at 1500 the answer is
    // 1000 ms, while at 2495 the 5 ms left are raised to 16. nullopt asks for no repaint at all.
    const Case cases[] = {
        {"steady, before the first step", false, 0, 0ms, 16ms},
        {"steady, after the last step", false, 2, 3000ms, 16ms},
        {"off, before the first step", true, 0, 0ms, 500ms},
        {"off, within the first wait", true, 1, 1500ms, 1000ms},
        {"off, a step due now", true, 1, 2500ms, 16ms},
        {"off, a step due in less than a frame", true, 1, 2495ms, 16ms},
        {"off, after the last step", true, 2, 3000ms, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EnvLookup env = [&](const char *name) -> std::optional<std::string> {
            if (std::string(name) == "LUMORA_AUTOTEST")
                return script;
            if (std::string(name) == "LUMORA_AUTOTEST_NO_STEADY_REPAINT" && c.switched_off)
                return "1";
            return std::nullopt;
        };
        auto state = AutotestState::from_env(
            env, [] { return T0; }, [](const std::string &) {});
        ASSERT_TRUE(state);
        EXPECT_EQ(state->steady_repaint, !c.switched_off);
        // The first frame takes the first wait, the second (2 s later) the second.
        for (int i = 0; i < c.frames_at_start; ++i) {
            host::RawInput input;
            // `step` is called directly here, at T0 + 500 ms and T0 + 2500 ms, the exact due times
            // of the two waits.
            state->step(
                input, [](const AutotestTarget &) { return std::optional<Point>{}; },
                T0 + 500ms + i * 2000ms);
        }
        EXPECT_EQ(state->repaint_after(T0 + c.after), c.want);
    }
}
