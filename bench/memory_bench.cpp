// Resident memory of the real program under a virtual X display: the start screen, and
// tracemonkey.pdf open (its first page on screen). Both cases alternate, 10 rounds each by
// default; each round starts the program afresh, lets it settle and reads VmRSS from /proc
// just before its self-test quits. Prints the medians, the ratio of the open document to the
// start screen, and the start screen against its 150 MB budget.
//
//   bench_memory [rounds] [pdf]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Kilobytes from a "Name:   123 kB" line of /proc/<pid>/status.
std::optional<long> status_kb(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return std::nullopt;
}

// Runs the program once with `args`; the resident set in MiB a little before it quits.
std::optional<double> resident_mib(const std::string &display, const fs::path &dir,
                                   const std::vector<std::string> &args) {
    constexpr auto kSettle = 2500ms;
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
        std::vector<char *> argv{const_cast<char *>(LUMORA_EXE)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(LUMORA_EXE, argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(kSettle);
    const auto rss = status_kb(pid, "VmRSS");
    int status = 0;
    // The script quits after 3.5 s; a program that hangs is stopped after 60.
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(100ms);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    if (!rss || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return double(*rss) / 1024.0;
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

    std::vector<double> start, opened;
    for (int i = 0; i < rounds; ++i) {
        const auto s = resident_mib(display, dir / ("start" + std::to_string(i)), {});
        const auto o = resident_mib(display, dir / ("open" + std::to_string(i)), {pdf.string()});
        if (!s || !o) {
            std::fprintf(stderr, "round %d: the program did not run to its end\n", i);
            fs::remove_all(dir);
            return 1;
        }
        start.push_back(*s);
        opened.push_back(*o);
    }
    fs::remove_all(dir);
    const double ms = median(start), mo = median(opened);
    std::printf("resident memory, median of %d rounds (alternating):\n", rounds);
    std::printf("  start screen:            %7.1f MiB\n", ms);
    std::printf("  %-24s %7.1f MiB\n", (source.filename().string() + " open:").c_str(), mo);
    std::printf("  open / start screen:     %7.2f x\n", mo / ms);
    std::printf("  start screen / 150 MB budget: %.2f x\n", ms * 1048576.0 / 150e6);
    return 0;
}
