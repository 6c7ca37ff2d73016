// Runs the real program under a virtual X display with a self-test script, for the tests that
// look at the window from outside: a scratch folder with a data and an output folder, the run
// itself (waited for, or in the background), and file reading.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace window_run {

namespace fs = std::filesystem;

// Kept when the test failed, so its screenshots and output can be looked at. Its name is
// /tmp/lumora-window-DDDDDD, six digits that the UI font draws equally wide: a path the window
// shows takes the same room in every run, so the layout and what tesseract reads near it do not
// change with a random name.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device seed;
        std::uniform_int_distribution<int> six_digits(0, 999999);
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "/tmp/lumora-window-%06d", six_digits(seed));
            if (::mkdir(name, 0700) == 0)
                path = name;
        }
        if (path.empty()) {
            char tmpl[] = "/tmp/lumora-window-XXXXXX";
            path = mkdtemp(tmpl);
        }
        fs::create_directories(path / "data");
        fs::create_directories(path / "out");
    }
    ~TempDir() {
        if (!::testing::Test::HasFailure())
            fs::remove_all(path);
    }
};

// Waits (at most `seconds`) until `file` exists.
inline bool wait_for(const fs::path &file, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The script that runs a command on an X display of its own (a virtual one, numbered by the
// server itself, so parallel runs never meet).
inline std::string xvfb_runner() {
    return std::string(LUMORA_SOURCE_DIR) + "/tests/with_xvfb.sh";
}

// Window tests need the virtual X server; setup installs it, so its absence is a failure.
inline bool have_xvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};

struct Options {
    std::string script;            // self-test script; none: no self-test
    std::vector<std::string> args; // command line after the program path
    std::string env;               // extra "NAME=value" words
    bool display = true;
    std::string screen = "1600x1000x24";
};

// The shell command of a run: `program` (quoted) with the options' arguments, its output in
// stdout.txt and stderr.txt, its exit code in rc.txt.
inline std::string run_command(const TempDir &dir, const Options &o, const std::string &program) {
    if (o.display && !have_xvfb())
        ADD_FAILURE() << "Xvfb is not installed (scripts/setup.sh installs it)";
    std::string cmd = "cd " + quote(dir.path.string()) +
                      " && env XDG_DATA_HOME=" + quote((dir.path / "data").string()) + " ";
    if (!o.script.empty()) {
        std::ofstream(dir.path / "script.lts") << o.script;
        cmd += "LUMORA_AUTOTEST=" + quote((dir.path / "script.lts").string()) +
               " LUMORA_AUTOTEST_OUT=" + quote((dir.path / "out").string()) + " ";
    }
    cmd += o.env + " ";
    if (o.display)
        cmd += "timeout 120 " + quote(xvfb_runner()) + " " + quote(o.screen) + " ";
    else
        cmd = "cd " + quote(dir.path.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
              "XDG_DATA_HOME=" + quote((dir.path / "data").string()) + " " + o.env + " timeout 60 ";
    cmd += program;
    for (const auto &a : o.args)
        cmd += " " + quote(a);
    return cmd + " > stdout.txt 2> stderr.txt; echo $? > rc.txt";
}

inline RunResult run_result(const TempDir &dir) {
    RunResult r;
    r.exit_code = std::atoi(read_file(dir.path / "rc.txt").c_str());
    r.out = read_file(dir.path / "stdout.txt");
    r.err = read_file(dir.path / "stderr.txt");
    return r;
}

// Every run in one TempDir shares its data folder, so a second run sees what the first stored.
inline RunResult run_lumora(const TempDir &dir, const Options &o) {
    std::system(run_command(dir, o, quote(LUMORA_EXE)).c_str());
    return run_result(dir);
}

// The program started without waiting for it, for tests that act on the running process; its
// process id is written to lumora.pid as it starts, and rc.txt appears when it has ended.
inline void start_lumora(const TempDir &dir, const Options &o) {
    const std::string program =
        "sh -c " + quote("echo $$ > lumora.pid; exec \"$0\" \"$@\"") + " " + quote(LUMORA_EXE);
    std::system(("(" + run_command(dir, o, program) + ") &").c_str());
}

#ifdef LUMORA_X11_GRAB
// The run in the background, its window grabbed from outside (as a user would see it, without
// frames of the program's own) into grabs/NNNN.png every tenth of a second from the moment
// out/ready.png exists, until the program ends or the file "stop" appears (then SIGTERM ends
// it); rc.txt appears when it has ended. The self-test's steady repaint is off. When the file
// "close" appears, the window is asked to close as a window manager's close button does.
inline void start_grabbed(const TempDir &dir, const std::string &script, const std::string &env) {
    fs::create_directories(dir.path / "grabs");
    const std::string program =
        "sh -c " +
        quote("\"$0\" & pid=$!; i=0; while [ ! -e stop ] && kill -0 $pid 2>/dev/null; do "
              "if [ -e close ]; then rm -f close; \"$1\" --close lumora >> grab.txt 2>&1; fi; "
              "if [ -s out/ready.png ]; then "
              "\"$1\" lumora \"$(printf 'grabs/%04d.png' $i)\" >> grab.txt 2>&1 && i=$((i+1)); "
              "fi; sleep 0.1; done; kill -TERM $pid 2>/dev/null; wait $pid") +
        " " + quote(LUMORA_EXE) + " " + quote(LUMORA_X11_GRAB);
    const Options o{.script = script,
                    .env = "LUMORA_AUTOTEST_NO_STEADY_REPAINT=1 " + env,
                    .screen = "1600x1000x24"};
    std::system(("(" + run_command(dir, o, program) + ") &").c_str());
}

// The grabs written whole so far, in order (the newest may still be written and is left out).
inline std::vector<fs::path> grabs_so_far(const TempDir &dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir.path / "grabs", ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    if (!out.empty())
        out.pop_back();
    return out;
}
#endif

} // namespace window_run
