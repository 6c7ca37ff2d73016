// The GPU renderer under a virtual X display on lavapipe, Mesa's Vulkan driver on the CPU: its
// banner, a document that looks as under OpenGL, a resized window, the textures of a closed tab,
// the window's pixels as the X server shows them, the adapter filter and the fall-back to
// OpenGL when no Vulkan driver is found.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;
using screen_ocr::load_png;

const std::string kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

std::string zorv_env(const std::string &icd) {
    return "LUMORA_RENDERER=zorv VK_ICD_FILENAMES=" + quote(icd) +
           " SPDLOG_LEVEL=info,lumora=debug";
}

std::string tracemonkey() {
    return (fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf").string();
}

// The screenshot the script takes of the open document, and the window after it.
std::string document_script() {
    return "size 1280 860\nwait 300\nshot start\nopen " + tracemonkey() +
           "\npageclick 0 8 784\nwait 2500\nshot opened\nkey ctrl+W\nwait 500\nshot closed\n"
           "size 1100 700\nwait 300\nshot small\nquit\n";
}

// "textures live: N" of each screenshot, in the order they were taken.
std::vector<int> live_counts(const std::string &out) {
    static const std::regex re("textures live: ([0-9]+)");
    std::vector<int> counts;
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
        counts.push_back(std::stoi((*it)[1].str()));
    return counts;
}

// Opens the paper, takes the screenshot "opened" and idles a while before it quits.
std::string opened_script() {
    return "size 1280 860\nwait 300\nopen " + tracemonkey() +
           "\npageclick 0 8 784\nwait 2500\nshot opened\nwait 4000\nquit\n";
}

// The program under opened_script(), its window read from outside into out/window.png while
// it idles after its screenshot.
std::string grabbed_after_shot() {
    return "sh -c " +
           quote("\"$0\" & pid=$!; i=0; while [ ! -s out/opened.png ] && [ $i -lt 600 ]; do "
                 "sleep 0.1; i=$((i+1)); done; sleep 1; \"$1\" lumora out/window.png > grab.txt "
                 "2>&1; wait $pid") +
           " " + quote(LUMORA_EXE) + " " + quote(LUMORA_X11_GRAB);
}

// How many pixels of `r` differ in some channel by more than `tolerance`.
std::size_t pixels_apart(const screen_ocr::Image &a, const screen_ocr::Image &b,
                         screen_ocr::Region r, int tolerance) {
    std::size_t n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const auto pa = a.at(x, y), pb = b.at(x, y);
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(pa[c]) - int(pb[c])) > tolerance) {
                    ++n;
                    break;
                }
        }
    return n;
}

TEST(GpuWindow, VulkanDrawsTheDocumentAsOpenGlDoes) {
    ASSERT_TRUE(fs::exists(kLavapipe)) << "mesa-vulkan-drivers is missing (scripts/setup.sh)";
    TempDir zorv_dir, velk_dir;
    const RunResult zorv = run_lumora(zorv_dir, {document_script(), {}, zorv_env(kLavapipe), true});
    ASSERT_EQ(zorv.exit_code, 0) << zorv.err;
    EXPECT_NE(zorv.err.find("autotest: fertig"), std::string::npos) << zorv.err;
    EXPECT_NE(zorv.out.find("renderer choice: Zorv (hardware gpu: false)"), std::string::npos)
        << zorv.out;
    EXPECT_NE(zorv.out.find("renderer: zorv Vulkan / llvmpipe"), std::string::npos) << zorv.out;
    EXPECT_NE(zorv.out.find("(Cpu) driver llvmpipe"), std::string::npos) << zorv.out;
    EXPECT_NE(zorv.err.find("autotest: renderer: zorv Vulkan / llvmpipe"), std::string::npos);

    // The page textures go with the tab: as many live as on the start screen.
    const auto live = live_counts(zorv.out);
    ASSERT_EQ(live.size(), 4u) << zorv.out;
    EXPECT_GT(live[1], live[0]);
    EXPECT_EQ(live[2], live[0]);

    // After the resize the swapchain was made anew, and the shot has the new size.
    EXPECT_NE(zorv.out.find("vulkan swapchain 1100x700"), std::string::npos) << zorv.out;
    const auto small = load_png(zorv_dir.path / "out" / "small.png");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 1100);
    EXPECT_EQ(small->height, 700);
    EXPECT_GT(small->colours(), 20u);
    EXPECT_GT(small->count_near({0x2C, 0x7D, 0xA0}, 2), 1000u); // the "Öffnen" button

    const RunResult velk =
        run_lumora(velk_dir, {document_script(), {}, "LUMORA_RENDERER=velk", true});
    ASSERT_EQ(velk.exit_code, 0) << velk.err;
    // Toasts come and go on their own clock and the side panel's thumbnails arrive one by one,
    // so the start screen above the status bar and the page itself are compared.
    struct Shot {
        const char *name;
        screen_ocr::Region region;
    };
    for (const Shot &shot :
         {Shot{"start", {0, 0, 1280, 740}}, Shot{"opened", {215, 105, 770, 715}}}) {
        SCOPED_TRACE(shot.name);
        const auto a = load_png(zorv_dir.path / "out" / (std::string(shot.name) + ".png"));
        const auto b = load_png(velk_dir.path / "out" / (std::string(shot.name) + ".png"));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->width, 1280);
        ASSERT_EQ(b->width, 1280);
        ASSERT_EQ(a->height, b->height);
        // Something is drawn there: the page's text, or the start screen's logo and buttons.
        EXPECT_GT(screen_ocr::crop(*a, shot.region).count_near({0x20, 0x20, 0x20}, 40), 500u);
        const std::size_t total = std::size_t(shot.region.width) * shot.region.height;
        const std::size_t apart = pixels_apart(*a, *b, shot.region, 8);
        EXPECT_LT(apart, total / 1000) << apart << " of " << total;
    }
}

// The OpenGL renderer draws through a context made straight through GLX, and as with the one
// GLFW makes: the same pixels. A screen whose visual GLX has no configuration for (16 bits a
// pixel) gets GLFW's context and still draws the page.
TEST(GpuWindow, TheGlxContextDrawsAsGlfwsDoes) {
    struct Case {
        const char *name;
        std::string env;
        std::string screen;
        const char *context_line;
    };
    const std::string velk = "LUMORA_RENDERER=velk SPDLOG_LEVEL=info,lumora=debug";
    const Case cases[] = {
        {"GLX", velk, "1600x1000x24", "OpenGL-Kontext über GLX"},
        {"GLFW", velk + " LUMORA_AUTOTEST_GLFW_CONTEXT=1", "1600x1000x24",
         "OpenGL-Kontext von GLFW"},
        {"16 bits a pixel", velk, "1600x1000x16", "OpenGL-Kontext von GLFW"},
    };
    // What the X server shows is what was drawn, so the context's buffers were swapped.
    const std::string script = opened_script(), program = grabbed_after_shot();
    // The page with its text, where toasts and thumbnails do not reach.
    const screen_ocr::Region page{215, 105, 770, 715};
    const std::size_t total = std::size_t(page.width) * page.height;
    std::vector<screen_ocr::Image> shots;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::system(run_command(dir, {.script = script, .env = c.env, .screen = c.screen}, program)
                        .c_str());
        const RunResult run = run_result(dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(c.context_line), std::string::npos) << run.out;
        auto shot = load_png(dir.path / "out" / "opened.png");
        const auto shown = load_png(dir.path / "out" / "window.png");
        ASSERT_TRUE(shot);
        ASSERT_TRUE(shown) << read_file(dir.path / "grab.txt");
        ASSERT_EQ(shot->width, 1280);
        ASSERT_EQ(shown->width, shot->width);
        ASSERT_EQ(shown->height, shot->height);
        EXPECT_LT(pixels_apart(*shown, *shot, page, 2), total / 1000);
        shots.push_back(std::move(*shot));
    }
    EXPECT_GT(screen_ocr::crop(shots[0], page).count_near({0x20, 0x20, 0x20}, 40), 500u);
    EXPECT_EQ(pixels_apart(shots[0], shots[1], page, 0), 0u);
    // Five or six bits a channel: near, not the same.
    EXPECT_LT(pixels_apart(shots[0], shots[2], page, 12), total / 1000);
}

// What the X server shows in the window is the frame the renderer drew, whichever way the frame
// reached the window: copied through shared memory (the CPU adapter's default) or presented
// through lavapipe's swapchain (FIFO asked for by name, or a server without MIT-SHM).
TEST(GpuWindow, TheWindowShowsTheFrameTheRendererDrew) {
    ASSERT_TRUE(fs::exists(kLavapipe)) << "mesa-vulkan-drivers is missing (scripts/setup.sh)";
    struct Case {
        const char *name;
        std::string env;
        const char *path_line; // how the log names the way frames take
    };
    const Case cases[] = {
        {"shared-memory copy", zorv_env(kLavapipe), "present mode shared-memory copy"},
        {"lavapipe's swapchain", zorv_env(kLavapipe) + " LUMORA_PRESENT=fifo", "present mode fifo"},
        {"server without MIT-SHM", zorv_env(kLavapipe) + " LUMORA_XVFB_ARGS='-extension MIT-SHM'",
         "present mode fifo-relaxed"},
    };
    const std::string script = opened_script(), program = grabbed_after_shot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::system(run_command(dir, {script, {}, c.env, true}, program).c_str());
        const RunResult run = run_result(dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find(c.path_line), std::string::npos) << run.out;
        const auto drawn = load_png(dir.path / "out" / "opened.png");
        const auto shown = load_png(dir.path / "out" / "window.png");
        ASSERT_TRUE(drawn);
        ASSERT_TRUE(shown) << read_file(dir.path / "grab.txt");
        ASSERT_EQ(shown->width, drawn->width);
        ASSERT_EQ(shown->height, drawn->height);
        // The page with its text, where toasts and thumbnails do not reach.
        const screen_ocr::Region page{215, 105, 770, 715};
        EXPECT_GT(screen_ocr::crop(*drawn, page).count_near({0x20, 0x20, 0x20}, 40), 500u);
        const std::size_t total = std::size_t(page.width) * page.height;
        const std::size_t apart = pixels_apart(*shown, *drawn, page, 2);
        EXPECT_LT(apart, total / 1000) << apart << " of " << total;
    }
}

TEST(GpuWindow, AdapterFilterAndMissingDriver) {
    ASSERT_TRUE(fs::exists(kLavapipe)) << "mesa-vulkan-drivers is missing (scripts/setup.sh)";
    const std::string missing = "/nirgends/kein_icd.json";
    const std::string shot_script =
        "open " + tracemonkey() + "\npageclick 0 8 784\nwait 1500\nshot doc\nquit\n";
    struct Case {
        const char *name;
        std::string env;
        int exit_code;
        std::vector<std::string> out_has; // lines of the log
        std::string err_has;
        bool shows_document;
    };
    const Case cases[] = {
        {"filter names lavapipe",
         zorv_env(kLavapipe) + " LUMORA_ADAPTER=llvmpipe",
         0,
         {"renderer: zorv Vulkan / llvmpipe"},
         "",
         true},
        {"filter matches nothing",
         zorv_env(kLavapipe) + " LUMORA_ADAPTER=KeinSolcherAdapter",
         1,
         {},
         "Error: kein Adapter mit 'KeinSolcherAdapter'",
         false},
        {"loader finds no driver",
         zorv_env(missing),
         0,
         {"gpu adapters: []", "OpenGL übernimmt", "renderer: zorv Gl / llvmpipe"},
         "",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult r =
            run_lumora(dir, {c.shows_document ? shot_script : std::string(), {}, c.env, true});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.out.find("renderer choice: Zorv (hardware gpu: false)"), std::string::npos)
            << r.out;
        for (const auto &line : c.out_has)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        if (!c.err_has.empty()) {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        }
        if (!c.shows_document)
            continue;
        const auto shot = load_png(dir.path / "out" / "doc.png");
        ASSERT_TRUE(shot) << r.err;
        // The page's title, read off the canvas.
        screen_ocr::ScreenText words(dir.path, dir.path / "out" / "doc.png",
                                     screen_ocr::Region{220, 150, 1000, 300});
        EXPECT_TRUE(words.shows("Specialization")) << words;
    }
}

} // namespace
