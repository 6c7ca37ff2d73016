// The real program under a virtual X display, driven by a self-test script through the host's
// event list: start-up, start screen, stored theme and recent files, PDFium missing, no display.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "host/store.hpp"
#include "main/startup.hpp"
#include "platform/gpu.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;

using namespace window_run;

using screen_ocr::load_png;

// The text on a screenshot, read by tesseract (bright on dark is inverted first).
screen_ocr::ScreenText ocr(const TempDir &dir, const fs::path &png) {
    return screen_ocr::ScreenText(dir.path, png);
}

const char *kShotScript = "wait 300\nshot start\nquit\n";

TEST(ShellWindow, StartsAndShowsTheStartScreen) {
    TempDir dir;
    const RunResult r = run_lumora(dir, {kShotScript, {}, "", true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("autotest: fertig"), std::string::npos) << r.err;

    // The renderer choice agrees with the adapters the program listed.
    const auto choice = startup::choose(platform::list_adapters(), startup::Environment{});
    EXPECT_NE(r.out.find(std::string("renderer choice: ") + host::renderer_name(choice.renderer) +
                         " (hardware gpu: " + (choice.hardware ? "true" : "false") + ")"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("gpu adapters: ["), std::string::npos);

    auto shot = load_png(dir.path / "out" / "start.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 1440);
    EXPECT_EQ(shot->height, 920);
    EXPECT_GT(shot->colours(), 20u); // not blank
    EXPECT_EQ(shot->at(20, 460), (std::array<std::uint8_t, 3>{0xE4, 0xE8, 0xED}));
    EXPECT_GT(shot->count_near({0x2C, 0x7D, 0xA0}, 2), 1000u); // the "Öffnen" button
    auto words = ocr(dir, dir.path / "out" / "start.png");
    EXPECT_TRUE(words.shows("lumora")) << words;
    EXPECT_TRUE(words.shows("hierher ziehen")) << words;

    // The preferences were stored at exit, and the window's geometry with them.
    auto store = host::read_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("prefs"), app::serialize_prefs(app::Prefs{}));
    EXPECT_TRUE(store->get("window"));
}

TEST(ShellWindow, StoredDarkThemeAndRecentFiles) {
    TempDir dir;
    app::Prefs prefs;
    prefs.dark = true;
    prefs.recent = {"/nirgends/Bericht.pdf", "/nirgends/Angebot.pdf"};
    const auto seeded = app::serialize_prefs(prefs);
    host::Store store;
    store.set("prefs", seeded);
    ASSERT_TRUE(host::write_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt", store));

    const RunResult r = run_lumora(dir, {kShotScript, {}, "", true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto shot = load_png(dir.path / "out" / "start.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(20, 460), (std::array<std::uint8_t, 3>{0x1A, 0x1F, 0x24}));
    EXPECT_GT(shot->count_near({0x4F, 0xA3, 0xC7}, 2), 1000u); // the dark accent
    auto words = ocr(dir, dir.path / "out" / "start.png");
    EXPECT_TRUE(words.shows("Zuletzt")) << words;
    EXPECT_TRUE(words.shows("Bericht.pdf")) << words;
    EXPECT_TRUE(words.shows("Angebot.pdf")) << words;

    auto after = host::read_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get("prefs"), seeded);
}

TEST(ShellWindow, PdfiumMissingStillOpensTheWindow) {
    TempDir dir;
    const auto pdf = fs::path(LUMORA_FIXTURES_DIR) / "alphatrans.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const RunResult r = run_lumora(
        dir,
        {kShotScript, {pdf.string()}, std::string("LD_PRELOAD=") + LUMORA_NO_PDFIUM_PRELOAD, true});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("pdfium bound"), std::string::npos) << r.out;
    auto shot = load_png(dir.path / "out" / "start.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(20, 460), (std::array<std::uint8_t, 3>{0xE4, 0xE8, 0xED})); // no canvas
    EXPECT_GT(shot->count_near({0xE6, 0x39, 0x46}, 30), 50u);                      // the error line
    auto words = ocr(dir, dir.path / "out" / "start.png");
    EXPECT_TRUE(words.shows("PDFium konnte nicht geladen werden")) << words;
    EXPECT_TRUE(words.shows("libpdfium.so")) << words;
    // No "Geöffnet" toast (the start screen's "Kein Dokument geöffnet" is no such toast).
    EXPECT_FALSE(words.shows("Geöffnet: alphatrans.pdf")) << words;

    // The file was not opened, so it did not become a recent file.
    auto after = host::read_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get("prefs"), app::serialize_prefs(app::Prefs{}));
}

// The GPU renderer forced with a filter that names no adapter cannot pick one: exit code 1.
TEST(ShellWindow, ForcedGpuRendererWithoutMatchingAdapterFails) {
    TempDir dir;
    const RunResult r =
        run_lumora(dir, {"", {}, "LUMORA_RENDERER=zorv LUMORA_ADAPTER=KeinSolcherAdapter", true});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: kein Adapter mit 'KeinSolcherAdapter'"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("renderer choice: Zorv"), std::string::npos) << r.out;
}

TEST(ShellWindow, NoDisplayEndsWithExitCodeOne) {
    TempDir dir;
    const RunResult r = run_lumora(dir, {"", {}, "", false});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

} // namespace
