// The real program under a virtual X display: a watermark on a book of a few hundred pages that
// share nothing takes the engine a while. The frames go on meanwhile and show the progress
// window, which closes itself once the edit is taken; the saved book holds the watermark.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;

using namespace window_run;

std::string output_of(const std::string &cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}

// `copies` copies of the paper merged by qpdf: each copy is another file to it, so no two pages
// share an object and every page is work of its own.
bool make_book(const fs::path &dir, int copies, const fs::path &out) {
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < copies; ++i) {
        const fs::path part = dir / ("teil" + std::to_string(i) + ".pdf");
        fs::copy_file(fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf", part);
        cmd += " " + quote(part.string());
    }
    cmd += " -- " + quote(out.string()) + " 2>&1";
    output_of(cmd);
    for (int i = 0; i < copies; ++i)
        fs::remove(dir / ("teil" + std::to_string(i) + ".pdf"));
    return fs::exists(out);
}

// The text of one page as pdftotext reads it without layout, its white space removed: the
// watermark is set at an angle, which breaks it up otherwise.
std::string page_text(const fs::path &pdf, int page) {
    std::string text =
        output_of("pdftotext -raw -f " + std::to_string(page) + " -l " + std::to_string(page) +
                  " " + quote(pdf.string()) + " - 2>/dev/null");
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    return text;
}

TEST(RequestWindow, LongWatermarkShowsTheProgressWindowAndTheSavedBookHoldsIt) {
    TempDir dir;
    const fs::path book = dir.path / "buch.pdf";
    ASSERT_TRUE(make_book(dir.path, 30, book));
    // "Extras" → "Wasserzeichen …" with its preset text, confirmed; a look while it runs, one
    // after it, then Ctrl+S and time for the save.
    const std::string script = "size 1280 860\nopen " + book.string() +
                               "\npageclick 0 8 784\nwait 1500\nclick 354 12\nwait 500\n"
                               "click 415 45\nwait 700\nclick 763 546\nwait 600\nshot running\n"
                               "wait 25000\nshot done\nkey ctrl+S\nwait 25000\nshot saved\nquit\n";
    const RunResult run = run_lumora(dir, Options{.script = script, .screen = "1920x1200x24"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    screen_ocr::ScreenText running(dir.path, dir.path / "out" / "running.png");
    EXPECT_TRUE(running.shows("Wasserzeichen")) << running;
    EXPECT_TRUE(running.shows("Bitte warten")) << running;
    screen_ocr::ScreenText done(dir.path, dir.path / "out" / "done.png");
    EXPECT_FALSE(done.shows("Bitte warten")) << done;
    EXPECT_TRUE(done.shows("Zuletzt: Wasserzeichen")) << done;
    screen_ocr::ScreenText saved(dir.path, dir.path / "out" / "saved.png");
    EXPECT_TRUE(saved.shows("Zuletzt: Gespeichert")) << saved;

    EXPECT_NE(page_text(book, 1).find("ENTWURF"), std::string::npos);
    EXPECT_NE(page_text(book, 420).find("ENTWURF"), std::string::npos);
}

} // namespace
