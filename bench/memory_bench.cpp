// Peak resident memory of the real program under a virtual X display: the start screen, and
// tracemonkey.pdf open (its first page on screen); and the floor beneath the start screen, a bare
// GLFW + ImGui window with the program's fonts on the same driver (bench_memory_floor), alone
// and with the document engine started. Every case starts its program afresh in each round and
// the cases take turns, 10 rounds by default; the peak is the one the kernel reports for the
// child when it has ended (ru_maxrss), so no moment of the start is missed. Prints the medians,
// the engine's share (floor with engine - floor), what the program adds on top of floor and
// engine, and the start screen against its 120 MB budget.
//
//   bench_memory [rounds] [pdf]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kXvfbHelper = LUMORA_SOURCE_DIR "/tests/with_xvfb.sh";

// Runs `exe` once with `args` and the program's self-test quitting it after 3.5 s; its peak
// resident set in MiB, or nothing when it did not end well within a minute.
std::optional<double> peak_mib(const char *exe, const std::string &display, const fs::path &dir,
                               const std::vector<std::string> &args) {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "script.lts") << "wait 3500\nquit\n";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("LUMORA_AUTOTEST", (dir / "script.lts").c_str(), 1);
        setenv("LUMORA_AUTOTEST_OUT", (dir / "out").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv{const_cast<char *>(exe)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (int i = 0; i < 600; ++i) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (i == 599) { // hangs: stopped, no figure
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return std::nullopt;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return double(usage.ru_maxrss) / 1024.0; // kilobytes
}

std::string fmt_name(const char *name, int round) {
    std::string out;
    for (const char *p = name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '-';
    return out + "-" + std::to_string(round);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path source = argc > 2 ? argv[2] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    // Every run goes on a display of its own, made by the helper the window tests use.
    if (!std::getenv("LUMORA_BENCH_ON_XVFB")) {
        setenv("LUMORA_BENCH_ON_XVFB", "1", 1);
        std::vector<char *> args{const_cast<char *>(kXvfbHelper),
                                 const_cast<char *>("1600x1000x24"), argv[0]};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(kXvfbHelper, args.data());
        std::perror(kXvfbHelper);
        return 1;
    }
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    char tmpl[] = "/tmp/lumora-bench-memory-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path pdf = dir / source.filename();
    fs::copy_file(source, pdf);

    struct Case {
        const char *name;
        const char *exe;
        std::vector<std::string> args;
        std::vector<double> peaks;
    };
    Case cases[] = {
        {"start screen", LUMORA_EXE, {}, {}},
        {"floor: bare window, same fonts", LUMORA_FLOOR_EXE, {}, {}},
        {"floor with the engine started", LUMORA_FLOOR_EXE, {"--engine"}, {}},
        {"open", LUMORA_EXE, {pdf.string()}, {}},
    };
    const std::size_t n = std::size(cases);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < n; ++k) {
            Case &c = cases[(k + std::size_t(round)) % n];
            const auto peak = peak_mib(c.exe, display, dir / fmt_name(c.name, round), c.args);
            if (!peak) {
                std::fprintf(stderr, "round %d, %s: the program did not run to its end\n", round,
                             c.name);
                fs::remove_all(dir);
                return 1;
            }
            c.peaks.push_back(*peak);
        }
    fs::remove_all(dir);
    const double start = median(cases[0].peaks), floor = median(cases[1].peaks),
                 with_engine = median(cases[2].peaks), open = median(cases[3].peaks);
    std::printf("peak resident memory, median of %d rounds (the cases taking turns):\n", rounds);
    std::printf("  start screen:                      %7.1f MiB\n", start);
    std::printf("  floor (GLFW + ImGui, same fonts):  %7.1f MiB\n", floor);
    std::printf("  floor with the engine started:     %7.1f MiB\n", with_engine);
    std::printf("  %-34s %7.1f MiB\n", (source.filename().string() + " open:").c_str(), open);
    std::printf("  engine's share:                    %7.1f MiB\n", with_engine - floor);
    std::printf("  the program beyond floor + engine: %7.1f MiB\n", start - with_engine);
    std::printf("  start screen / floor:              %7.2f x\n", start / floor);
    std::printf("  open / start screen:               %7.2f x\n", open / start);
    std::printf("  start screen / 120 MB budget:      %7.2f x (%.1f MB)\n",
                start * 1048576.0 / 120e6, start * 1048576.0 / 1e6);
    return 0;
}
