// The real program with the real engine under a virtual X display: a document named on the
// command line becomes a tab with its toast and the first recent file (also after a restart); an
// encrypted document asks for its password, refuses a wrong one and opens with the right one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "host/store.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;

using namespace window_run;
using screen_ocr::Region;

RunResult run_lumora(const TempDir &dir, const std::string &script,
                     const std::vector<std::string> &args) {
    return window_run::run_lumora(dir, {.script = script, .args = args, .screen = "1920x1200x24"});
}

// Pure white pixels: the page sheet (the canvas around it and the start screen are grey).
std::optional<long> white_pixels(const fs::path &png) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> px(stbi_load(png.c_str(), &w, &h, &n, 4),
                                                  stbi_image_free);
    if (!px)
        return std::nullopt;
    long white = 0;
    for (long i = 0; i < long(w) * h; ++i) {
        const stbi_uc *p = px.get() + i * 4;
        if (p[0] == 255 && p[1] == 255 && p[2] == 255)
            ++white;
    }
    return white;
}

// The text on a screenshot, or on the part of it that `crop` names, read by tesseract.
screen_ocr::ScreenText ocr(const TempDir &dir, const fs::path &png,
                           std::optional<Region> crop = {}) {
    return screen_ocr::ScreenText(dir.path, png, crop);
}

// The newest toast sits in the bottom right corner, clear of the page sheet, above the status
// bar (whose path text would disturb the reading).
std::optional<Region> toast_corner(const fs::path &png) {
    const auto img = screen_ocr::load_png(png);
    if (!img)
        return std::nullopt;
    return screen_ocr::from_bottom_right(*img, 340, 110, 0, 36);
}

std::optional<app::Prefs> stored_prefs(const TempDir &dir) {
    auto store = host::read_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
    if (!store)
        return std::nullopt;
    const auto text = store->get("prefs");
    if (!text)
        return std::nullopt;
    auto prefs = app::deserialize_prefs(*text);
    if (!prefs)
        return std::nullopt;
    return *prefs;
}

bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

TEST(DocumentWindow, CommandLineDocumentOpensAndStaysFirstRecentAfterRestart) {
    TempDir dir;
    const auto pdf = fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf";
    ASSERT_TRUE(fs::exists(pdf));

    // The toast is read on the script's first shot, before the slow first frames of a busy
    // machine use up its 3.5 s; the page on a later one, after the layout (the click on the
    // page's blank corner waits for it) and the render.
    const RunResult first = run_lumora(
        dir, "shot toast\nsize 1280 860\npageclick 0 8 784\nwait 1500\nshot opened\nquit\n",
        {pdf.string()});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.err.find("autotest: fertig"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("Ziel nicht gefunden"), std::string::npos) << first.err;

    // A tab: the canvas shows a white page instead of the start screen.
    const auto shot = dir.path / "out" / "opened.png";
    const auto white = white_pixels(shot);
    ASSERT_TRUE(white) << dir.path;
    EXPECT_GT(*white, 1280L * 860 / 4) << dir.path;
    const auto toast_shot = dir.path / "out" / "toast.png";
    auto toast = ocr(dir, toast_shot, toast_corner(toast_shot));
    EXPECT_TRUE(toast.shows("Geöffnet: tracemonkey.pdf")) << toast;
    auto whole = ocr(dir, shot);
    EXPECT_FALSE(whole.shows("hierher ziehen")) << whole;

    const auto prefs = stored_prefs(dir);
    ASSERT_TRUE(prefs) << read_file(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
    ASSERT_FALSE(prefs->recent.empty());
    EXPECT_TRUE(same_file(prefs->recent.front(), pdf)) << prefs->recent.front();
    EXPECT_TRUE(prefs->recent.front().is_absolute()) << prefs->recent.front();

    // A restart without a document: the start screen lists it, and it is still first.
    const RunResult second = run_lumora(dir, "wait 500\nshot start\nquit\n", {});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    auto start = ocr(dir, dir.path / "out" / "start.png");
    EXPECT_TRUE(start.shows("Zuletzt")) << start;
    EXPECT_TRUE(start.shows("tracemonkey.pdf")) << start;
    const auto after = stored_prefs(dir);
    ASSERT_TRUE(after);
    ASSERT_FALSE(after->recent.empty());
    EXPECT_EQ(after->recent.front(), prefs->recent.front());
}

TEST(DocumentWindow, EncryptedDocumentAsksRefusesWrongPasswordAndOpensWithTheRightOne) {
    TempDir dir;
    const auto pdf = fs::path(LUMORA_FIXTURES_DIR) / "issue6010_1.pdf";
    ASSERT_TRUE(fs::exists(pdf));

    const std::string script = "size 1280 860\n"
                               "open " +
                               pdf.string() +
                               "\n"
                               "wait 1500\n"
                               "shot prompt\n"
                               "text falsch\n"
                               "key Enter\n"
                               "wait 1500\n"
                               "shot wrong\n"
                               "text abc\n"
                               "key Enter\n"
                               "pageclick 0 4 46\n" // once laid out, the toast still up
                               "shot toast\n"
                               "wait 1500\n"
                               "shot opened\n"
                               "quit\n";
    const RunResult r = run_lumora(dir, script, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("autotest: fertig"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ziel nicht gefunden"), std::string::npos) << r.err;

    auto prompt = ocr(dir, dir.path / "out" / "prompt.png");
    EXPECT_TRUE(prompt.shows("Passwort erforderlich")) << prompt;
    EXPECT_FALSE(prompt.shows("Passwort falsch")) << prompt;

    auto wrong = ocr(dir, dir.path / "out" / "wrong.png");
    EXPECT_TRUE(wrong.shows("Passwort erforderlich")) << wrong;
    EXPECT_TRUE(wrong.shows("Passwort falsch.")) << wrong;

    const auto shot = dir.path / "out" / "opened.png";
    auto opened = ocr(dir, shot);
    EXPECT_FALSE(opened.shows("Passwort erforderlich")) << opened;
    const auto toast_shot = dir.path / "out" / "toast.png";
    auto toast = ocr(dir, toast_shot, toast_corner(toast_shot));
    EXPECT_TRUE(toast.shows("Geöffnet: issue6010_1.pdf")) << toast;
    const auto white = white_pixels(shot);
    ASSERT_TRUE(white);
    EXPECT_GT(*white, 20000L) << dir.path; // a rendered page sheet
}

} // namespace
