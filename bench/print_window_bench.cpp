// Printing the paper (14 pages) from the real program's window under a virtual X display, against
// poppler writing the same file as PDF through cairo (pdftocairo -pdf), taking turns in one run.
// A self-test opens tracemonkey.pdf, opens the print dialog and starts the job to a CUPS queue of
// the run's own (tests/support/private_cupsd.sh); the job's time is read from the program's log,
// from "print: job started" to "print: job done". The window runs twice a round: as a user's
// window, which repaints when the job's events wake it (the self-test's steady repaint switched
// off), and with the self-test's steady repaint, which keeps ten frames a second during the job.
// Prints the medians and the ratios to pdftocairo; asserts nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The parent process id from a /proc stat line.
std::optional<pid_t> parent_of(pid_t pid) {
    const std::string s = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream in(s.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    in >> state >> parent;
    return parent;
}

// The program's process below `root` (with_xvfb.sh runs it as a child of its own).
std::optional<pid_t> find_program(pid_t root) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (read_text(e.path() / "comm") != "lumora\n")
            continue;
        for (pid_t p = std::stoi(name); p > 1;) {
            const auto up = parent_of(p);
            if (!up)
                break;
            if (*up == root)
                return std::stoi(name);
            p = *up;
        }
    }
    return std::nullopt;
}

// Seconds of the day of the log line holding `what` ("2026-12-17T14:51:08.123456Z  info …").
std::optional<double> logged_at(const std::string &log, const std::string &what) {
    const auto at = log.find(what);
    if (at == std::string::npos)
        return std::nullopt;
    const auto newline = log.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = log.substr(begin, at - begin);
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), "%*d-%*d-%*dT%d:%d:%lfZ", &h, &m, &s) != 3)
        return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

// One print job from the window: its seconds from start to end, as the program logged them.
double print_from_window(const fs::path &dir, bool steady_repaint) {
    const fs::path log = dir / "log.txt";
    fs::remove(log);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("LUMORA_AUTOTEST", (dir / "print.lts").c_str(), 1);
        ::setenv("LUMORA_AUTOTEST_OUT", (dir / "out").c_str(), 1);
        ::setenv("LUMORA_PRINTER", "lumora-test", 1);
        if (!steady_repaint)
            ::setenv("LUMORA_AUTOTEST_NO_STEADY_REPAINT", "1", 1);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(LUMORA_SOURCE_DIR "/tests/with_xvfb.sh", "with_xvfb.sh", "1600x1000x24", LUMORA_EXE,
                nullptr);
        ::_exit(127);
    }
    std::optional<double> seconds;
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        text = read_text(log);
        if (text.find("print failed") != std::string::npos)
            break;
        const auto started = logged_at(text, "print: job started");
        const auto done = logged_at(text, "print: job done");
        if (started && done) {
            seconds = *done - *started;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (auto program = find_program(child))
        ::kill(*program, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!seconds) {
        std::fprintf(stderr, "the print job from the window did not end:\n%s\n", text.c_str());
        std::exit(1);
    }
    return *seconds;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, bench::kMinRounds);
    const std::string paper = std::string(LUMORA_FIXTURES_DIR) + "/tracemonkey.pdf";
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("lumora-print-window-{}", getpid());
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "print.lts") << "size 1280 860\nopen " << paper
                                     << "\npageclick 0 8 784\nwait 1500\nprint\nwait 1500\n"
                                        "print-go\nwait 120000\nquit\n";
    const std::string script =
        std::string(LUMORA_SOURCE_DIR) + "/pdf-app/tests/support/private_cupsd.sh";
    const fs::path server = dir / "cupsd";
    bench::run_or_exit("'" + script + "' start '" + server.string() + "'");
    setenv("CUPS_SERVER", (server / "cups.sock").c_str(), 1);
    unsetenv("LUMORA_PRINT_TO_FILE");
    unsetenv("LUMORA_PRINT_OPTS");
    const auto t = bench::alternate_timed(
        rounds, {[&] {
                     const double s = print_from_window(dir, false);
                     bench::clear_folder(server / "out");
                     return s;
                 },
                 [&] {
                     const double s = print_from_window(dir, true);
                     bench::clear_folder(server / "out");
                     return s;
                 },
                 [&] {
                     return bench::seconds_of([&] {
                         bench::run_or_exit("pdftocairo -pdf '" + paper + "' '" +
                                            (dir / "cairo.pdf").string() + "'");
                     });
                 }});
    std::printf("14 pages, %d rounds: pdftocairo -pdf %.3f s\n"
                "  from the window, woken by the job's events: %.3f s, ours / pdftocairo %.2f\n"
                "  from the window with the self-test's steady repaint: %.3f s, "
                "ours / pdftocairo %.2f\n",
                rounds, t[2], t[0], t[0] / t[2], t[1], t[1] / t[2]);
    std::fflush(stdout);
    bench::run_or_exit("'" + script + "' stop '" + server.string() + "'");
    fs::remove_all(dir);
    return 0;
}
