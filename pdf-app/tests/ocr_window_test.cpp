// The real program recognises a scanned page: a page with German text is made by the engine,
// rasterised at 300 dpi and turned back into an image-only PDF; the self-test opens it, starts
// the recognition, and saves; the saved file then holds the words as text.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/engine_command.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;
using engine::EditCommand;

// What a command prints on its standard output; empty when it fails.
std::string output_of(const std::string &cmd) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get()))
        out.append(buf, n);
    return out;
}

std::string pdf_text(const fs::path &pdf) {
    return output_of("pdftotext " + quote(pdf.string()) + " - 2>/dev/null");
}

// A scan of an A4 page with one line of German text: no text objects, one image.
std::string make_scan(const fs::path &dir, const fs::path &scan) {
    static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!shared)
        return shared.error().message();
    const engine::EngineHandle &h = *shared;
    auto page = h.new_document(595.276f, 841.89f);
    if (!page)
        return page.error().message();
    EditCommand::InsertText t;
    t.text = "Rechnung Nummer 4711 vom 12. März 2024";
    t.x = 72;
    t.y = 700;
    t.size = 20;
    if (auto ok = h.edit(page->id, EditCommand(std::move(t))); !ok)
        return ok.error().message();
    if (auto ok = h.save(page->id, dir / "page.pdf"); !ok)
        return ok.error().message();
    const std::string raster = "pdftoppm -r 300 -png -singlefile " +
                               quote((dir / "page.pdf").string()) + " " +
                               quote((dir / "scan").string());
    if (std::system(raster.c_str()) != 0)
        return "pdftoppm failed";
    auto rx = h.from_images({dir / "scan.png"});
    auto images = engine::wait_reply(rx);
    if (!images)
        return images.error().message();
    if (auto ok = h.save(images->id, scan); !ok)
        return ok.error().message();
    return {};
}

// The runner's lines about steps it gave up (a shot the renderer did not answer, a target not
// found): what a failure here needs to be read.
std::string skipped_steps(const std::string &err) {
    std::string out;
    std::size_t at = 0;
    while (at < err.size()) {
        const std::size_t end = std::min(err.find('\n', at), err.size());
        const std::string_view line(err.data() + at, end - at);
        if (line.find("übersprungen") != std::string_view::npos)
            out.append(line).append("\n");
        at = end + 1;
    }
    return out.empty() ? "no step given up" : out;
}

std::optional<long> white_pixels(const fs::path &png) {
    const auto img = screen_ocr::load_png(png);
    if (!img)
        return std::nullopt;
    return long(img->count_near({255, 255, 255}, 0));
}

TEST(OcrWindow, ScannedPageBecomesSearchableAfterRecognitionAndSave) {
    TempDir dir;
    const auto scan = dir.path / "scan.pdf";
    const std::string made = make_scan(dir.path, scan);
    ASSERT_TRUE(made.empty()) << made;
    ASSERT_EQ(pdf_text(scan).find("Rechnung"), std::string::npos);

    // A shot every second shows how far the recognition got; the save comes once, after the
    // last shot. (The recognition's toast is looked for in wake_window_test, on the window seen
    // from outside: a shot here waits for the page's new picture, which on a loaded machine
    // comes after the toast's 3.5 s.)
    constexpr int kRounds = 50;
    std::string script =
        fmt::format("size 1280 860\nopen {}\npageclick 0 8 834\nwait 3000\nocr\n", scan.string());
    for (int i = 0; i < kRounds; ++i)
        script += fmt::format("wait 1000\nshot s{}\n", i);
    script += "key ctrl+s\nwait 1500\nquit\n";
    const RunResult run =
        run_lumora(dir, {.script = script, .env = "OMP_THREAD_LIMIT=1", .screen = "1920x1200x24"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("autotest: fertig"), std::string::npos) << run.err;

    const std::string text = pdf_text(scan);
    EXPECT_NE(text.find("Rechnung"), std::string::npos) << text;
    EXPECT_NE(text.find("4711"), std::string::npos) << text;

    // Every shot shows either the dimmed window under the progress dialog or, once the layer is
    // in, the white page again.
    std::optional<int> first_done;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        const auto shot = dir.path / "out" / fmt::format("s{}.png", i);
        const auto white = white_pixels(shot);
        ASSERT_TRUE(white) << shot << "\n" << skipped_steps(run.err);
        const bool page_visible = *white > 1280L * 860 / 8;
        if (!first_done && page_visible)
            first_done = i;
        EXPECT_EQ(page_visible, first_done.has_value()) << *white << "\n" << skipped_steps(run.err);
        if (i == 0 && !page_visible) {
            screen_ocr::ScreenText dialog(dir.path, shot, screen_ocr::Region{380, 330, 520, 200});
            EXPECT_TRUE(dialog.shows("Texterkennung")) << dialog;
        }
    }
    ASSERT_TRUE(first_done) << "the recognition did not end in time\n" << skipped_steps(run.err);
}

} // namespace
