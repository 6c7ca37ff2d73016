/*
 * Runs short autotest scripts through app::autotest_frame, one call per simulated frame, and
 * checks which operations, input events and report lines come out. Calls stands in for the
 * application and logs what the hook asks of it, while run_of builds a run whose messages land in
 * a vector. The tests hand in each frame's time themselves, so seconds of script time pass without
 * waiting.
 */
#include <gtest/gtest.h>

#include "app/autotest_hook.hpp"

using namespace std::chrono_literals;

namespace {

const autotest::Instant T0 = autotest::Instant{} + 100s;

// Records every operation the hook calls.
struct Calls {
    // The two flags decide whether the install and print-go operations find their dialog open.
    std::vector<std::string> log;
    bool update_dialog = false;
    bool print_dialog = false;

    // The operations capture this, so the Calls object must outlive them and stay where it is.
    app::AutotestOps ops() {
        app::AutotestOps o;
        o.open_path = [this](const std::filesystem::path &p) {
            log.push_back("open " + p.string());
        };
        o.start_ocr = [this](std::vector<std::uint64_t> pages) {
            // Logs the page count and the first page index, so "ocr 1:4" is one page with index 4.
            // The list must not be empty.
            log.push_back("ocr " + std::to_string(pages.size()) + ":" + std::to_string(pages[0]));
        };
        o.check_update = [this] { log.push_back("check"); };
        o.install_update = [this] {
            // Nothing is logged when the dialog is closed; the false result alone has to lead the
            // hook to report the error.
            if (update_dialog)
                log.push_back("install");
            return update_dialog;
        };
        o.open_print_dialog = [this] { log.push_back("print dialog"); };
        o.print_go = [this] {
            if (print_dialog)
                log.push_back("print go");
            return print_dialog;
        };
        o.report_error = [this](std::string t) { log.push_back("error " + t); };
        o.request_exit = [this] { log.push_back("exit"); };
        return o;
    }
};

// The sink keeps a reference to `lines`, so that vector must outlive the run. The parser gets the
// same sink, so its messages end up there too. The first step is due at T0, which lets a single
// frame at T0 carry it out.
std::optional<autotest::AutotestState> run_of(const std::string &script,
                                              std::vector<std::string> &lines) {
    autotest::AutotestState s;
    s.sink = [&lines](const std::string &l) { lines.push_back(l); };
    s.steps = autotest::parse_script(script, s.sink);
    s.next_step_at = T0;
    s.last_heartbeat = T0;
    return s;
}

TEST(AutotestHook, WithoutRunNothingHappens) {
    std::optional<autotest::AutotestState> none;
    host::RawInput input;
    input.events.push_back(host::TextEvent{"typed"});
    Calls calls;
    // With no run, the user's own typed event must come through untouched.
    app::autotest_frame(none, input, {}, calls.ops(), T0);
    EXPECT_EQ(input.events.size(), 1u);
    EXPECT_TRUE(input.commands.empty());
    EXPECT_TRUE(calls.log.empty());
}

TEST(AutotestHook, Actions) {
    app::AutotestView with_tab;
    with_tab.has_tab = true;
    with_tab.current_page = 4;
    const app::AutotestView without_tab;
    struct Case {
        const char *line;
        const app::AutotestView *view;
        bool update_dialog;
        bool print_dialog;
        std::vector<std::string> log;
    };
    // Each line is a whole script, run in one frame. Without a tab, "ocr" still asks for one page,
    // index 0.
    const Case cases[] = {
        {"open /d/a.pdf", &without_tab, false, false, {"open /d/a.pdf"}},
        {"ocr", &without_tab, false, false, {"ocr 1:0"}},
        {"ocr", &with_tab, false, false, {"ocr 1:4"}},
        {"update", &with_tab, false, false, {"check"}},
        {"install-update", &with_tab, false, false, {"error Kein Update-Dialog offen"}},
        {"install-update", &with_tab, true, false, {"install"}},
        {"print", &with_tab, false, false, {"print dialog"}},
        {"print-go", &with_tab, false, false, {"error Kein Druckdialog offen"}},
        {"print-go", &with_tab, false, true, {"print go"}},
        {"quit", &with_tab, false, false, {"exit"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines;
        auto run = run_of(c.line, lines);
        Calls calls;
        calls.update_dialog = c.update_dialog;
        calls.print_dialog = c.print_dialog;
        host::RawInput input;
        app::autotest_frame(run, input, *c.view, calls.ops(), T0);
        EXPECT_EQ(calls.log, c.log);
    }
}

TEST(AutotestHook, StepsWhoseSubsystemIsMissingDoNothing) {
    std::vector<std::string> lines;
    auto run = run_of("ocr\nupdate\nprint\ninstall-update\nprint-go\n", lines);
    Calls calls;
    // Only the error report is set. The steps for recognition, update check and print dialog must
    // pass silently, while the two that need an open dialog report it as closed.
    app::AutotestOps ops;
    ops.report_error = [&](std::string t) { calls.log.push_back(t); };
    auto now = T0;
    // Five frames one second apart, one for each of the five steps.
    for (int i = 0; i < 5; ++i) {
        host::RawInput input;
        app::autotest_frame(run, input, {}, ops, now);
        now += 1s;
    }
    EXPECT_EQ(run->step_index, 5u);
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"Kein Update-Dialog offen", "Kein Druckdialog offen"}));
}

TEST(AutotestHook, QuitWritesTheReportAndEndsTheRun) {
    std::vector<std::string> lines;
    auto run = run_of("pageclick 0 100 700\nquit\n", lines);
    Calls calls;
    auto ops = calls.ops();
    // The time limit in the loop ends the test after at most 625 frames of 16 ms if the exit
    // request never comes.
    auto now = T0;
    // No document: the click is given up, then quit reports it.
    while (calls.log.empty() && now < T0 + 10s) {
        host::RawInput input;
        app::autotest_frame(run, input, {}, ops, now);
        now += 16ms;
    }
    EXPECT_EQ(calls.log, std::vector<std::string>{"exit"});
    // The skipped click is reported before the closing line, and giving it up does not stop the
    // script from reaching quit.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "autotest: PageClick { page: 0, x: 100.0, y: 700.0, double: false }: "
                         "Ziel nicht gefunden, übersprungen",
                         "autotest: fertig"}));
}

TEST(AutotestHook, PageClickLandsOnThePage) {
    std::vector<std::string> lines;
    auto run = run_of("pageclick 0 100 700\n", lines);
    app::AutotestView view;
    view.has_tab = true;
    // The rectangle is 595 by 862 - 20 = 842, the page's own size, which agrees with a zoom of 1.
    view.page_rects = {{10, 20, 605, 862}};
    view.zoom = 1.0f;
    view.page_sizes = {{595, 842}};
    Calls calls;
    auto ops = calls.ops();
    auto now = T0;
    std::vector<host::Event> events;
    // Input starts empty in every frame, so the events are gathered over 100 frames, or 1.6
    // simulated seconds, to catch a click spread over several of them.
    for (int i = 0; i < 100; ++i) {
        host::RawInput input;
        app::autotest_frame(run, input, view, ops, now);
        events.insert(events.end(), input.events.begin(), input.events.end());
        now += 16ms;
    }
    ASSERT_EQ(events.size(), 4u); // move; move + press; release
    const auto &press = std::get<host::PointerButtonEvent>(events[2]);
    EXPECT_TRUE(press.pressed);
    // Script coordinates count y upwards from the bottom of the page, the screen downwards. So x
    // is 10 + 100 = 110, and y is the page's top edge 20 plus 842 - 700 = 142, which makes 162.
    EXPECT_FLOAT_EQ(press.x, 110);
    EXPECT_FLOAT_EQ(press.y, 20 + 142);
}

} // namespace
