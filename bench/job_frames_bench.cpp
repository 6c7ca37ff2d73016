// The window thread's share of one core while text recognition runs in the real program under a
// virtual X display, against the recognition thread's share in the same seconds. A self-test
// opens tracemonkey.pdf and starts recognition of the current page; once the thread
// "lumora-ocr" exists, the CPU time of both threads is read from /proc over five seconds, or up
// to the moment the recognition ended when that came first (at least one second). The
// two renderers take turns within one run (OpenGL on llvmpipe, Vulkan on lavapipe); with each,
// the threads that draw for the window (llvmpipe's and lavapipe's own) are counted as well.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr auto kMeasure = std::chrono::seconds(5);
// Less than this is too short a span for the tick counts (100 a second) to say much.
constexpr double kLeastMeasure = 1.0;

std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The parent and the CPU ticks (user + system) from a /proc stat line.
struct Stat {
    pid_t parent = 0;
    unsigned long long ticks = 0;
};

std::optional<Stat> stat_of(const fs::path &stat_file) {
    const std::string s = read_text(stat_file);
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream in(s.substr(close + 2));
    std::string state;
    Stat st;
    in >> state >> st.parent;
    std::string skip;
    for (int field = 5; field < 14; ++field)
        in >> skip;
    unsigned long long utime = 0, stime = 0;
    in >> utime >> stime;
    st.ticks = utime + stime;
    return st;
}

// The program's process below `root` (with_xvfb.sh runs it as a child of its own).
std::optional<pid_t> find_program(pid_t root) {
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (read_text(e.path() / "comm") != "lumora\n")
            continue;
        for (pid_t p = std::stoi(name); p > 1;) {
            auto st = stat_of(fs::path("/proc") / std::to_string(p) / "stat");
            if (!st)
                break;
            if (st->parent == root)
                return std::stoi(name);
            p = st->parent;
        }
    }
    return std::nullopt;
}

// CPU ticks of the program's threads: the window's (the main thread), recognition's, and the
// renderer's drawing threads.
struct Ticks {
    unsigned long long window = 0, drawing = 0, ocr = 0;
    bool ocr_seen = false;
};

Ticks ticks_of(pid_t pid) {
    Ticks t;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(tasks, ec)) {
        const std::string comm = read_text(e.path() / "comm");
        const auto st = stat_of(e.path() / "stat");
        if (!st)
            continue;
        if (e.path().filename() == std::to_string(pid)) {
            t.window += st->ticks;
        } else if (comm.starts_with("lumora-ocr")) {
            t.ocr += st->ticks;
            t.ocr_seen = true;
        } else if (comm.starts_with("llvmpipe") || comm.starts_with("lavapipe") ||
                   comm.starts_with("lp:")) {
            t.drawing += st->ticks;
        }
    }
    return t;
}

struct Shares {
    double window = 0, drawing = 0, ocr = 0; // of one core
    double seconds = 0;                      // measured
};

std::optional<Shares> run(const fs::path &dir, const std::vector<std::string> &env) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("LUMORA_AUTOTEST", (dir / "ocr.lts").c_str(), 1);
        ::setenv("LUMORA_AUTOTEST_OUT", (dir / "out").c_str(), 1);
        for (const auto &kv : env)
            ::putenv(const_cast<char *>(kv.c_str()));
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(LUMORA_SOURCE_DIR "/tests/with_xvfb.sh", "with_xvfb.sh", "1600x1000x24", LUMORA_EXE,
                nullptr);
        ::_exit(127);
    }
    std::optional<Shares> out;
    std::optional<pid_t> program;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (!program)
            program = find_program(child);
        if (program && ticks_of(*program).ocr_seen)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (program && ticks_of(*program).ocr_seen) {
        // The dialog's first frames settle before the measuring starts.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Ticks a = ticks_of(*program);
        const auto t0 = std::chrono::steady_clock::now();
        // On an idle machine one page is recognised in a few seconds: the thread may end before
        // the measuring time is over, and its ticks go with it. So the figures are taken up to
        // the last moment it was still seen running.
        std::optional<Ticks> last;
        auto last_at = t0;
        while (std::chrono::steady_clock::now() - t0 < kMeasure) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Ticks b = ticks_of(*program);
            if (!b.ocr_seen)
                break;
            last = b;
            last_at = std::chrono::steady_clock::now();
        }
        const double seconds = std::chrono::duration<double>(last_at - t0).count();
        const double hz = double(::sysconf(_SC_CLK_TCK));
        if (last && a.ocr_seen && seconds >= kLeastMeasure)
            out = Shares{double(last->window - a.window) / hz / seconds,
                         double(last->drawing - a.drawing) / hz / seconds,
                         double(last->ocr - a.ocr) / hz / seconds, seconds};
        ::kill(*program, SIGKILL);
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, bench::kMinRounds);
    char tmpl[] = "/tmp/lumora-job-frames-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "out");
    std::ofstream(dir / "ocr.lts") << "open " LUMORA_FIXTURES_DIR "/tracemonkey.pdf\nwait 1500\n"
                                      "ocr\nwait 60000\nquit\n";
    struct Renderer {
        const char *name;
        std::vector<std::string> env;
        std::vector<double> window, drawing, ocr, seconds;
    };
    std::vector<Renderer> renderers = {
        {"Velk (OpenGL, llvmpipe)", {"LUMORA_RENDERER=velk"}, {}, {}, {}, {}},
        {"Zorv (Vulkan, lavapipe)",
         {"LUMORA_RENDERER=zorv", "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
         {},
         {},
         {},
         {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < renderers.size(); ++k) {
            auto &r = renderers[(k + std::size_t(round)) % renderers.size()];
            const auto s = run(dir, r.env);
            if (!s) {
                std::fprintf(stderr, "round %d (%s): recognition was not seen running for %.0f s\n",
                             round, r.name, kLeastMeasure);
                return 1;
            }
            r.window.push_back(s->window * 100);
            r.drawing.push_back(s->drawing * 100);
            r.ocr.push_back(s->ocr * 100);
            r.seconds.push_back(s->seconds);
        }
    fs::remove_all(dir);
    std::printf("CPU share of one core while recognition runs, %d rounds, up to %lld s each\n",
                rounds, static_cast<long long>(kMeasure.count()));
    for (auto &r : renderers) {
        const double w = bench::median(r.window), d = bench::median(r.drawing),
                     o = bench::median(r.ocr);
        std::printf("  %s: window thread %.1f %%, its drawing threads %.1f %%, recognition "
                    "%.1f %%; ratio window/recognition %.3f (median %.1f s measured)\n",
                    r.name, w, d, o, o > 0 ? w / o : 0, bench::median(r.seconds));
    }
    std::printf("  goal: window thread below 10 %%\n");
    return 0;
}
