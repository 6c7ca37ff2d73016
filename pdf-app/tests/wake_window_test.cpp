// The real program under a virtual X display, with the self-test's steady repaint switched off
// and no input after the request: what the engine answers and what a worker reports reaches the
// screen by itself, since it wakes the window. The window is read from outside (the X server's
// copy of it, grabbed every tenth of a second), as a user would see it; the program's own
// screenshots would need frames of their own.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/engine_command.hpp"
#include "support/scan_pages.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;
using screen_ocr::Image;
using screen_ocr::Region;

constexpr int kWidth = 1280, kHeight = 860;

std::string tracemonkey() {
    return (fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf").string();
}

// Under a modal window the page is dimmed: little of the window is paper white.
bool page_dimmed(const Image &img) {
    return long(img.count_near({255, 255, 255}, 0)) < long(kWidth) * kHeight / 8;
}

std::size_t pixels_apart(const Image &a, const Image &b, Region r) {
    const Image ca = screen_ocr::crop(a, r), cb = screen_ocr::crop(b, r);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < ca.rgba.size() && i + 3 < cb.rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(ca.rgba[i + k]) - int(cb.rgba[i + k])) > 8) {
                ++n;
                break;
            }
    return n;
}

// What one request must bring to the screen, judged on the grabs in order: `seen` is told each
// new grab and says whether everything wanted has been seen.
struct Watched {
    std::vector<fs::path> grabs;
    std::string notes; // what the case saw, for a failure's message
};

// How `seen` gets the grabs: every one in order, or only the newest of those come since it was
// last asked (for a check that reads text, slower than the grabs come).
enum class Grabs { Each, Newest };

// Runs the script and hands new grabs to `seen` until it answers true or 60 s have passed; then
// ends the program.
Watched watch(const TempDir &dir, const std::string &script, const std::string &env, Grabs grabs,
              const std::function<bool(const fs::path &, Watched &)> &seen) {
    start_grabbed(dir, script, env);
    Watched w;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < until && !fs::exists(dir.path / "rc.txt")) {
        std::vector<fs::path> fresh;
        for (const auto &g : grabs_so_far(dir))
            if (std::find(w.grabs.begin(), w.grabs.end(), g) == w.grabs.end())
                fresh.push_back(g);
        w.grabs.insert(w.grabs.end(), fresh.begin(), fresh.end());
        if (grabs == Grabs::Newest && fresh.size() > 1)
            fresh.erase(fresh.begin(), fresh.end() - 1);
        for (const auto &g : fresh)
            if ((done = seen(g, w)))
                break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ofstream(dir.path / "stop") << "\n";
    EXPECT_TRUE(wait_for(dir.path / "rc.txt", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // rc.txt written whole
    return w;
}

// The paper 20 times over: a search through it takes the engine long enough that the window,
// unwoken, would have stopped drawing before the hits came.
fs::path long_paper(const TempDir &dir) {
    const fs::path out = dir.path / "lang.pdf";
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < 20; ++i)
        cmd += " " + quote(tracemonkey());
    cmd += " -- " + quote(out.string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// A scan of one line of German text, as the recognition's window test makes it.
fs::path scanned_page(const TempDir &dir) {
    static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
    const fs::path out = dir.path / "scan.pdf";
    if (!shared) {
        ADD_FAILURE() << shared.error().full_text();
        return out;
    }
    scan_pages::Folder folder;
    scan_pages::Sheet sheet;
    sheet.lines = {{"Rechnung Nummer 4711 vom 12. März 2024", 72, 700, 20}};
    auto scan = scan_pages::make_scan(*shared, folder.path, sheet);
    if (!scan) {
        ADD_FAILURE() << scan.error().full_text();
        return out;
    }
    if (auto ok = shared->save(*scan, out); !ok)
        ADD_FAILURE() << ok.error().full_text();
    return out;
}

// The search's hits show in the left panel, below the search box and its options.
TEST(WakeWindow, SearchHitsAppearWithoutInput) {
    TempDir dir;
    const fs::path paper = long_paper(dir);
    const std::string script = fmt::format("size {} {}\nopen {}\npageclick 0 8 784\nwait 1500\n"
                                           "key ctrl+F\nwait 500\ntext Mozilla\nwait 300\n"
                                           "shot ready\nkey Enter\n",
                                           kWidth, kHeight, paper.string());
    const Region hits{0, 225, 210, 300};
    const Watched w = watch(dir, script, "", Grabs::Newest, [&](const fs::path &g, Watched &seen) {
        screen_ocr::ScreenText list(dir.path, g, hits);
        seen.notes = fmt::format("{}: {}", g.filename().string(), list.readings());
        return list.shows("Mozilla");
    });
    ASSERT_FALSE(w.grabs.empty()) << read_file(dir.path / "stderr.txt")
                                  << read_file(dir.path / "grab.txt");
    screen_ocr::ScreenText list(dir.path, w.grabs.back(), hits);
    EXPECT_TRUE(list.shows("Mozilla")) << list << "\nlast grab " << w.grabs.back();
}

// The recognition's progress window goes once the job has ended, and its done toast shows.
TEST(WakeWindow, RecognitionWindowGoesAndItsToastShowsWithoutInput) {
    TempDir dir;
    const fs::path scan = scanned_page(dir);
    const std::string script =
        fmt::format("size {} {}\nopen {}\npageclick 0 8 834\nwait 2000\nocr\nshot ready\n", kWidth,
                    kHeight, scan.string());
    bool dimmed_seen = false;
    std::optional<fs::path> after;
    const Watched w =
        watch(dir, script, "OMP_THREAD_LIMIT=1", Grabs::Each, [&](const fs::path &g, Watched &) {
            const auto img = screen_ocr::load_png(g);
            if (!img)
                return false;
            if (page_dimmed(*img)) {
                dimmed_seen = true;
                return false;
            }
            // The window has gone; the text layer is written as an edit of its own, whose toast
            // follows when the engine has taken it.
            if (!dimmed_seen)
                return false;
            after = g;
            screen_ocr::ScreenText toast(dir.path, g,
                                         screen_ocr::from_bottom_right(*img, 340, 110, 0, 36));
            return toast.shows("als Textebene eingefügt");
        });
    ASSERT_FALSE(w.grabs.empty()) << read_file(dir.path / "stderr.txt")
                                  << read_file(dir.path / "grab.txt");
    EXPECT_TRUE(dimmed_seen) << "the progress window was never seen";
    ASSERT_TRUE(after) << "the progress window stayed; last grab " << w.grabs.back();
    const auto img = screen_ocr::load_png(*after);
    ASSERT_TRUE(img);
    screen_ocr::ScreenText toast(dir.path, *after,
                                 screen_ocr::from_bottom_right(*img, 340, 110, 0, 36));
    EXPECT_TRUE(toast.shows("als Textebene eingefügt")) << toast << "\nin " << *after;
}

// The print progress window counts the sheets as they go, then goes, and the job's end shows as
// its toast. The queue is a CUPS server of the test's own.
TEST(WakeWindow, PrintProgressAndEndShowWithoutInput) {
    TempDir dir;
    const fs::path cupsd = dir.path / "cupsd";
    const std::string cupsd_script =
        quote(std::string(LUMORA_SOURCE_DIR) + "/pdf-app/tests/support/private_cupsd.sh");
    ASSERT_EQ(std::system((cupsd_script + " start " + quote(cupsd.string())).c_str()), 0);
    const std::string env = "CUPS_SERVER=" + quote((cupsd / "cups.sock").string()) +
                            " LUMORA_PRINTER=lumora-test LUMORA_PRINT_OPTS=copies=4";
    const std::string script =
        fmt::format("size {} {}\nopen {}\npageclick 0 8 784\nwait 1500\nprint\nwait 1500\n"
                    "print-go\nshot ready\n",
                    kWidth, kHeight, tracemonkey());
    // The progress window's middle, where its bar and count are. The grabs begin with the
    // self-test's last step, a shot taken after the job had started.
    const Region window{kWidth / 2 - 250, kHeight / 2 - 120, 500, 240};
    std::optional<Image> first_progress;
    std::optional<fs::path> moved, ended;
    const Watched w = watch(dir, script, env, Grabs::Each, [&](const fs::path &g, Watched &seen) {
        const auto img = screen_ocr::load_png(g);
        if (!img)
            return false;
        if (page_dimmed(*img)) {
            if (!first_progress)
                first_progress = *img;
            else if (!moved && pixels_apart(*first_progress, *img, window) > 50)
                moved = g;
            return false;
        }
        if (first_progress) {
            screen_ocr::ScreenText toast(dir.path, g,
                                         screen_ocr::from_bottom_right(*img, 340, 110, 0, 36));
            seen.notes = fmt::format("{}: {}", g.filename().string(), toast.readings());
            if (toast.shows("Druckauftrag übergeben"))
                ended = g;
        }
        return ended.has_value();
    });
    std::system((cupsd_script + " stop " + quote(cupsd.string())).c_str());
    ASSERT_FALSE(w.grabs.empty()) << read_file(dir.path / "stderr.txt")
                                  << read_file(dir.path / "grab.txt");
    ASSERT_TRUE(first_progress) << "the progress window was never seen";
    EXPECT_TRUE(moved) << "the progress window never changed";
    if (moved) {
        screen_ocr::ScreenText progress(dir.path, *moved, window);
        EXPECT_TRUE(progress.shows("Drucken")) << progress << "\nin " << *moved;
    }
    EXPECT_TRUE(ended) << "no end toast; " << w.notes << "\nlast grab " << w.grabs.back();
}

// The window closed by the window manager while a document has unsaved changes and nothing
// else is going on: the question about them shows by itself. (A dialog is laid out in one frame
// and drawn in the next; with no input after the close, that frame has to be asked for.)
TEST(WakeWindow, CloseQuestionShowsWithoutInput) {
    TempDir dir;
    // Page 1 turned ("Seite" → "Links drehen"); by the first grab the menu and anything the
    // turn showed for a while are gone. The page is dimmed once the backdrop has faded in.
    const std::string script =
        fmt::format("size {} {}\nopen {}\npageclick 0 8 784\nwait 1500\nclick 159 12\n"
                    "wait 500\nclick 200 45\nwait 5000\nshot ready\nwait 60000\n",
                    kWidth, kHeight, tracemonkey());
    const Region middle{kWidth / 2 - 280, kHeight / 2 - 130, 560, 260};
    bool close_sent = false;
    std::optional<fs::path> asked;
    const Watched w = watch(dir, script, "", Grabs::Newest, [&](const fs::path &g, Watched &seen) {
        if (!close_sent) {
            std::ofstream(dir.path / "close") << "\n";
            close_sent = true;
            return false;
        }
        const auto img = screen_ocr::load_png(g);
        if (!img || !page_dimmed(*img))
            return false;
        screen_ocr::ScreenText question(dir.path, g, middle);
        seen.notes = fmt::format("{}: {}", g.filename().string(), question.readings());
        if (question.shows("Änderungen speichern") && question.shows("Verwerfen"))
            asked = g;
        return asked.has_value();
    });
    ASSERT_FALSE(w.grabs.empty()) << read_file(dir.path / "stderr.txt")
                                  << read_file(dir.path / "grab.txt");
    EXPECT_TRUE(asked) << "no grab showed the question; " << w.notes << "\nlast grab "
                       << w.grabs.back();
}

// A window the window manager gives a new size, larger or smaller, is drawn anew for that size
// with no input: the status bar along its new bottom edge and nothing black where it grew.
TEST(WakeWindow, ResizedWindowIsDrawnAnewWithoutInput) {
    TempDir dir;
    const std::string script =
        fmt::format("size {} {}\nwait 1000\nshot ready\nwait 60000\n", kWidth, kHeight);
    const std::string program =
        "sh -c " +
        quote("\"$0\" & pid=$!; i=0; while [ ! -s out/ready.png ] && [ $i -lt 600 ]; do "
              "sleep 0.1; i=$((i+1)); done; sleep 1; "
              "\"$1\" --resize lumora 1500x980 >> grab.txt 2>&1; sleep 1; "
              "\"$1\" lumora out/larger.png >> grab.txt 2>&1; "
              "\"$1\" --resize lumora 1100x700 >> grab.txt 2>&1; sleep 1; "
              "\"$1\" lumora out/smaller.png >> grab.txt 2>&1; kill -TERM $pid; wait $pid") +
        " " + quote(LUMORA_EXE) + " " + quote(LUMORA_X11_GRAB);
    const Options o{
        .script = script, .env = "LUMORA_AUTOTEST_NO_STEADY_REPAINT=1", .screen = "1600x1000x24"};
    std::system(run_command(dir, o, program).c_str());
    const auto ready = screen_ocr::load_png(dir.path / "out" / "ready.png");
    ASSERT_TRUE(ready) << read_file(dir.path / "stderr.txt");
    // The status bar's ground, at its right end where no text is.
    const auto bar = ready->at(ready->width - 3, ready->height - 3);
    struct Case {
        const char *file;
        int width, height;
    };
    for (const Case &c : {Case{"larger.png", 1500, 980}, Case{"smaller.png", 1100, 700}}) {
        SCOPED_TRACE(c.file);
        const auto img = screen_ocr::load_png(dir.path / "out" / c.file);
        ASSERT_TRUE(img) << read_file(dir.path / "grab.txt");
        ASSERT_EQ(img->width, c.width);
        ASSERT_EQ(img->height, c.height);
        const Region bottom_right{c.width - 300, c.height - 8, 300, 6};
        const std::size_t strip = std::size_t(bottom_right.width) * bottom_right.height;
        EXPECT_GT(screen_ocr::crop(*img, bottom_right).count_near(bar, 6), strip * 9 / 10);
        EXPECT_EQ(screen_ocr::crop(*img, {0, c.height - 60, c.width, 60}).count_near({0, 0, 0}, 0),
                  0u);
    }
}

// The first frame the window shows is laid out: ImGui sizes the columns of what appears for
// the first time from the frame before, and a first frame drawn at once showed the document
// panel's labels cut short ("Sti" for "Stichwörter") until the next one. The window is read
// from outside, as often as it can be, from its first moment on.
TEST(WakeWindow, FirstFrameShownIsLaidOut) {
    TempDir dir;
    const std::string program =
        "sh -c " +
        quote("\"$0\" \"$2\" & pid=$!; \"$1\" --first-drawn lumora first.png > grab.txt 2>&1; "
              "kill -TERM $pid; wait $pid") +
        " " + quote(LUMORA_EXE) + " " + quote(LUMORA_X11_GRAB) + " " + quote(tracemonkey());
    std::system(run_command(dir, {.screen = "1600x1000x24"}, program).c_str());
    const fs::path first = dir.path / "first.png";
    const auto img = screen_ocr::load_png(first);
    ASSERT_TRUE(img) << read_file(dir.path / "grab.txt") << read_file(dir.path / "stderr.txt");
    // The document panel's labels, at the window's right edge.
    screen_ocr::ScreenText labels(dir.path, first, Region{img->width - 290, 320, 290, 120});
    EXPECT_TRUE(labels.shows("Stichwörter") && labels.shows("Betreff")) << labels.readings();
}

} // namespace
