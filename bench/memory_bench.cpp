// Peak resident memory of the real program under a virtual X display: the start screen, and
// tracemonkey.pdf open (its first page on screen); paging with PageDown through books of distinct
// pages (copies of the paper merged, and copies of different fixture files merged); and the floor
// beneath the start screen, a bare GLFW + ImGui window with the program's fonts on the same driver
// (bench_memory_floor), alone and with the document engine started. Every case starts its program
// afresh in each round and the cases take turns, 10 rounds by default; the peak is the one the
// kernel reports for the child when it has ended (ru_maxrss), so no moment of the start is missed.
// Prints the medians, the engine's share (floor with engine - floor), what the program adds on top
// of floor and engine, and the start screen against its 120 MB budget.
//
//   bench_memory [rounds] [pdf]
#include <fcntl.h>
#include <poll.h>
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "books.hpp"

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

// The resident set of `pid` now, in MiB; nothing once it is gone.
std::optional<double> rss_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0; // kilobytes
    return std::nullopt;
}

// What one scripted run saw: the resident set when each step began, and the largest one sampled
// (every 50 ms) while each step ran.
struct Trace {
    std::map<std::size_t, double> at_start;
    std::map<std::size_t, double> peak_during;

    // The largest figure from the start of step `from` to the start of step `to`.
    double peak(std::size_t from, std::size_t to) const {
        double m = 0;
        for (auto it = peak_during.lower_bound(from); it != peak_during.end() && it->first < to;
             ++it)
            m = std::max(m, it->second);
        return std::max({m, at_start.at(from), at_start.at(to)});
    }
};

// Runs the program with `script` (one step per line) and the self-test's step lines on; gives
// nothing when it did not reach its last step and end well within `limit`.
std::optional<Trace> traced_run(const std::string &display, const fs::path &dir,
                                const std::vector<std::string> &script,
                                std::chrono::seconds limit) {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    {
        std::ofstream out(dir / "script.lts");
        for (const auto &line : script)
            out << line << "\n";
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("LUMORA_AUTOTEST", (dir / "script.lts").c_str(), 1);
        setenv("LUMORA_AUTOTEST_OUT", (dir / "out").c_str(), 1);
        setenv("LUMORA_AUTOTEST_VERBOSE", "1", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        execl(LUMORA_EXE, LUMORA_EXE, nullptr);
        _exit(127);
    }
    close(pipe_fds[1]);
    Trace trace;
    std::size_t step = 0;
    std::string pending;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    bool open_pipe = true;
    while (open_pipe && std::chrono::steady_clock::now() < give_up) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) {
                open_pipe = false;
            } else {
                pending.append(buf, std::size_t(n));
                for (auto nl = pending.find('\n'); nl != std::string::npos;
                     nl = pending.find('\n')) {
                    const std::string line = pending.substr(0, nl);
                    pending.erase(0, nl + 1);
                    constexpr std::string_view kStep = "autotest: step ";
                    if (!line.starts_with(kStep))
                        continue;
                    step = std::stoul(line.substr(kStep.size()));
                    if (auto rss = rss_mib(pid))
                        trace.at_start[step] = *rss;
                }
            }
        }
        if (auto rss = rss_mib(pid))
            trace.peak_during[step] = std::max(trace.peak_during[step], *rss);
    }
    close(pipe_fds[0]);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
        if (i == 99) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || step < script.size())
        return std::nullopt;
    return trace;
}

constexpr int kBigPages = 1008;
constexpr int kMixedPages = 1400;
constexpr int kMixedKeys = 300;
constexpr int kTabs = 20;

// One book paged through: its pages and how many times PageDown is pressed from the first.
struct PagingBook {
    std::string name;
    fs::path file;
    int pages = 0;
    int keys = 0;
};

// What paging through one book gave in each round.
struct Paging {
    PagingBook book;
    std::vector<double> first_page, paging_peak, last_page, back_home;
};

struct Working {
    std::vector<Paging> paging;
    std::vector<double> start_screen, tabs_open, tabs_closed;

    void print(int rounds) const {
        std::printf("resident memory while working, median of %d rounds:\n", rounds);
        for (const auto &p : paging) {
            const double first = median(p.first_page), peak = median(p.paging_peak);
            std::printf("  %s (%d pages, %d x PageDown):\n", p.book.name.c_str(), p.book.pages,
                        p.book.keys);
            std::printf("    first page on screen:            %7.1f MiB\n", first);
            std::printf("    peak while paging:               %7.1f MiB (%+.1f MiB)\n", peak,
                        peak - first);
            std::printf("    on the page paged to:            %7.1f MiB (%+.1f MiB)\n",
                        median(p.last_page), median(p.last_page) - first);
            std::printf("    back on the first (Strg+Pos1):   %7.1f MiB (%+.1f MiB)\n",
                        median(p.back_home), median(p.back_home) - first);
        }
        const double start = median(start_screen), closed = median(tabs_closed);
        std::printf("  start screen:                      %7.1f MiB\n", start);
        std::printf("  %d tabs open (%d pages each):    %7.1f MiB (%+.1f MiB)\n", kTabs, kBigPages,
                    median(tabs_open), median(tabs_open) - start);
        std::printf("  all tabs closed:                   %7.1f MiB (%+.1f MiB)\n", closed,
                    closed - start);
        std::printf("  goals: paging peak - first page <= 100 MiB, closed - start screen <= "
                    "30 MiB\n");
    }
};

// Open, settle, PageDown `keys` times, settle, back to the first page; the steps (counted from
// 1) where the keys begin, where Strg+Pos1 is pressed and the last one.
struct PagingScript {
    std::vector<std::string> lines;
    std::size_t first_key = 0, home = 0, quit = 0;
};

PagingScript paging_script(const fs::path &file, int keys) {
    PagingScript s;
    s.lines = {"open " + file.string(), "wait 6000"};
    s.first_key = s.lines.size() + 1;
    for (int i = 0; i < keys; ++i)
        s.lines.push_back("key PageDown");
    s.lines.push_back("wait 3000");
    s.home = s.lines.size() + 1;
    s.lines.push_back("key ctrl+Home");
    s.lines.push_back("wait 4000");
    s.lines.push_back("quit");
    s.quit = s.lines.size();
    return s;
}

std::optional<Working> working_memory(const std::string &display, const fs::path &dir,
                                      const fs::path &source, int rounds) {
    // `source`'s pages repeated, from copies of it: no two pages share their objects and every
    // page holds real bytes.
    const fs::path big = dir / "big.pdf";
    const fs::path mixed = dir / "mixed.pdf";
    if (!bench::make_book(dir, {source}, kBigPages, bench::Pages::Distinct, big) ||
        !bench::make_book(dir, bench::mixed_sources(LUMORA_FIXTURES_DIR), kMixedPages,
                          bench::Pages::Distinct, mixed)) {
        std::fprintf(stderr, "qpdf could not make the books to page through\n");
        return std::nullopt;
    }
    Working w;
    w.paging = {
        Paging{{"distinct pages of " + source.filename().string(), big, kBigPages, kBigPages - 1}},
        Paging{{"mixed book of different files", mixed, kMixedPages, kMixedKeys}}};

    // Tabs: the start screen, kTabs copies opened one after the other, then all closed.
    std::vector<fs::path> copies;
    for (int i = 0; i < kTabs; ++i) {
        copies.push_back(dir / ("tab" + std::to_string(i) + ".pdf"));
        fs::copy_file(big, copies.back());
    }
    std::vector<std::string> tabs{"wait 4000"};
    const std::size_t first_open = tabs.size() + 1;
    for (const auto &c : copies) {
        tabs.push_back("open " + c.string());
        tabs.push_back("wait 1500");
    }
    tabs.push_back("wait 3000");
    const std::size_t first_close = tabs.size() + 1;
    for (int i = 0; i < kTabs; ++i)
        tabs.push_back("key ctrl+w");
    tabs.push_back("wait 5000");
    tabs.push_back("quit");
    const std::size_t tabs_quit = tabs.size();

    for (int round = 0; round < rounds; ++round) {
        for (std::size_t b = 0; b < w.paging.size(); ++b) {
            Paging &p = w.paging[b];
            const PagingScript script = paging_script(p.book.file, p.book.keys);
            const auto t =
                traced_run(display, dir / fmt_name(("paging" + std::to_string(b)).c_str(), round),
                           script.lines, std::chrono::seconds(900));
            if (!t) {
                std::fprintf(stderr, "round %d: paging through the %s did not reach its end\n",
                             round, p.book.name.c_str());
                return std::nullopt;
            }
            p.first_page.push_back(t->at_start.at(script.first_key));
            p.paging_peak.push_back(t->peak(script.first_key, script.home));
            p.last_page.push_back(t->at_start.at(script.home));
            p.back_home.push_back(t->at_start.at(script.quit));
        }
        const auto t =
            traced_run(display, dir / fmt_name("tabs", round), tabs, std::chrono::seconds(600));
        if (!t) {
            std::fprintf(stderr, "round %d: the tabs run did not reach its end\n", round);
            return std::nullopt;
        }
        w.start_screen.push_back(t->at_start.at(first_open));
        w.tabs_open.push_back(t->at_start.at(first_close));
        w.tabs_closed.push_back(t->at_start.at(tabs_quit));
    }
    return w;
}

} // namespace

int main(int argc, char **argv) {
    // 0 rounds: only the working figures.
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 10;
    const fs::path source = argc > 2 ? argv[2] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    // A working run takes minutes and its figures vary little.
    const int working_rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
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
    const auto working = working_memory(display, dir, pdf, working_rounds);
    fs::remove_all(dir);
    if (!working)
        return 1;
    if (rounds == 0) {
        working->print(working_rounds);
        return 0;
    }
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
    working->print(working_rounds);
    return 0;
}
