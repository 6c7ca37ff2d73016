// From process start to the first page on screen: the real program against mupdf-gl, both on
// the OpenGL software driver of one virtual X display, in turns within one run. The benchmark
// watches the screen itself: the page shown is tracemonkey.pdf's first page laid over a magenta
// ground, and the clock stops at the first look at the screen that finds a page's worth of
// magenta. The screen is read through shared memory: a grab over the socket keeps the X server
// busy for most of the time between looks (12 ms of every 19), and every request of the program
// being started then waits behind it. Each program starts with the file on its command line;
// lumora chooses its renderer as shipped (the adapter probe included) and keeps its stored
// settings and its cache between rounds, as a user's would be.
//
//   bench_start [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
// After the engine's headers: Xlib defines Status, Bool and None as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1600, kHeight = 1000;
// A page of either program at its first zoom covers far more than this.
constexpr long kPagePixels = 60000;
constexpr double kTimeout = 30.0;

// A one-page PDF of A4 filled with magenta.
void write_magenta(const fs::path &file) {
    const std::string content = "1 0 1 rg 0 0 595 842 re f\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
}

// The root window's picture in a segment shared with the server.
class ScreenGrab {
  public:
    explicit ScreenGrab(Display *d) : d_(d) {
        const int screen = DefaultScreen(d);
        image_ = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                 nullptr, &info_, kWidth, kHeight);
        if (!image_)
            return;
        info_.shmid =
            shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0)
            return;
        info_.shmaddr = image_->data = static_cast<char *>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        attached_ = XShmAttach(d, &info_);
        XSync(d, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ScreenGrab() {
        if (attached_)
            XShmDetach(d_, &info_);
        if (image_) {
            if (info_.shmaddr)
                shmdt(info_.shmaddr);
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ScreenGrab(const ScreenGrab &) = delete;
    ScreenGrab &operator=(const ScreenGrab &) = delete;
    bool ok() const { return attached_; }

    // Returns once the server answers at once again.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto t0 = Clock::now();
            XSync(d_, False);
            if (Clock::now() - t0 < std::chrono::milliseconds(2))
                return;
        }
    }

    long magenta_pixels() {
        if (!XShmGetImage(d_, DefaultRootWindow(d_), image_, 0, 0, AllPlanes))
            return 0;
        long n = 0;
        for (int y = 0; y < kHeight; y += 2)
            for (int x = 0; x < kWidth; x += 2) {
                const unsigned long p = XGetPixel(image_, x, y);
                const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                n += r > 200 && g < 70 && b > 200;
            }
        return n * 4;
    }

  private:
    Display *d_;
    XShmSegmentInfo info_{};
    XImage *image_ = nullptr;
    bool attached_ = false;
};

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Seconds from spawning `argv` to the page on screen; nothing when it never showed.
std::optional<double> time_to_page(ScreenGrab &screen, const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env) {
    std::vector<char *> args, envp;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int rc = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        return std::nullopt;
    std::optional<double> seen;
    while (!seen) {
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        if (t > kTimeout || ::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        if (screen.magenta_pixels() >= kPagePixels)
            seen = std::chrono::duration<double>(Clock::now() - t0).count();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop(pid);
    // The server frees what the program left (its window, its GL buffers) after the program is
    // gone; the next start is not to wait for that, as no user's start does.
    screen.settle();
    return seen;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, bench::kMinRounds);
    char tmpl[] = "/tmp/lumora-start-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "data");
    write_magenta(dir / "magenta.pdf");
    const fs::path file = dir / "paper.pdf";
    const std::string make = "qpdf " LUMORA_FIXTURES_DIR "/tracemonkey.pdf --underlay '" +
                             (dir / "magenta.pdf").string() + "' --to=1 -- '" + file.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "qpdf failed: %s\n", make.c_str());
        return 1;
    }
    // A display of its own: the number from the process id, away from those tests use.
    const std::string display = ":" + std::to_string(500 + ::getpid() % 400);
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        ::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    Display *d = nullptr;
    for (int i = 0; i < 500 && !d; ++i) {
        d = XOpenDisplay(display.c_str());
        if (!d)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!d) {
        std::fprintf(stderr, "Xvfb %s did not start\n", display.c_str());
        stop(xvfb);
        return 1;
    }
    auto screen = std::make_unique<ScreenGrab>(d);
    if (!screen->ok()) {
        std::fprintf(stderr, "Xvfb %s shares no memory for screen grabs\n", display.c_str());
        screen.reset();
        XCloseDisplay(d);
        stop(xvfb);
        return 1;
    }
    // Settings and baked fonts of the benchmark's own: the first start finds none.
    const std::vector<std::string> env = {"DISPLAY=" + display,
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "XDG_CACHE_HOME=" + (dir / "cache").string()};
    const std::vector<std::string> ours = {LUMORA_EXE, file.string()};
    const std::vector<std::string> reference = {"mupdf-gl", file.string()};
    bool failed = false;
    const auto run = [&](const std::vector<std::string> &argv) {
        const auto t = time_to_page(*screen, argv, env);
        if (!t) {
            std::fprintf(stderr, "%s showed no page within %.0f s\n", argv[0].c_str(), kTimeout);
            failed = true;
        }
        return t.value_or(kTimeout);
    };
    const auto m =
        bench::alternate_timed(rounds, {[&] { return run(ours); }, [&] { return run(reference); }});
    screen.reset();
    XCloseDisplay(d);
    stop(xvfb);
    fs::remove_all(dir);
    if (failed)
        return 1;
    std::printf("process start to first page on screen, tracemonkey.pdf, software OpenGL, median "
                "of %d alternating rounds: lumora %.0f ms, mupdf-gl %.0f ms\n",
                rounds, m[0] * 1000, m[1] * 1000);
    std::printf("  lumora / mupdf-gl = %.3f (goal <= 1.2)\n", m[0] / m[1]);
    return 0;
}
