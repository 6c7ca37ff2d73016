// The real program under a virtual X display: a watermark on a book of thousands of pages takes
// the engine a while. The frames go on meanwhile and show the progress
// window (seen from outside), which closes itself once the edit is taken; the saved book holds
// the watermark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The paper's pages `times` over, merged by qpdf: the pages share their content and fonts, so
// the book stays small, but each page is a page of its own that every mark is written onto.
// The paper is named from its own folder: a command line may name it a few thousand times so.
bool make_book(int times, const fs::path &out) {
    std::string cmd = "cd " + quote(LUMORA_FIXTURES_DIR) + " && qpdf --empty --pages";
    for (int i = 0; i < times; ++i)
        cmd += " tracemonkey.pdf";
    cmd += " -- " + quote(out.string()) + " 2>&1";
    output_of(cmd);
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

// Under the progress window the page is dimmed: little of the window is paper white.
bool page_dimmed(const screen_ocr::Image &img) {
    return long(img.count_near({255, 255, 255}, 0)) < 1280L * 860 / 8;
}

// The self-test's steps up to the watermark's start on `book`: "Extras" → "Wasserzeichen …"
// with its preset text, the window grabbed from outside from then on ("shot ready"), the
// dialog confirmed.
std::string watermark_started(const fs::path &book) {
    return "size 1280 860\nopen " + book.string() +
           "\npageclick 0 8 784\nwait 1500\nclick 354 12\nwait 500\nclick 415 45\nwait 700\n"
           "shot ready\nclick 763 546\n";
}

// The newest grab, read as it comes (no backlog of grabs read one by one: tesseract is slower
// than the grabs come), until one with the page dimmed by a modal window whose dialog in the
// middle shows every text of `texts`; nothing when the program ended first or the time ran out.
// What the grabs read goes to `readings`.
std::optional<fs::path> newest_showing(const TempDir &dir, const std::vector<std::string> &texts,
                                       std::string &readings) {
    const screen_ocr::Region middle{360, 300, 560, 260};
    std::optional<fs::path> last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < until && !fs::exists(dir.path / "rc.txt")) {
        const auto grabs = grabs_so_far(dir);
        if (!grabs.empty() && grabs.back() != last) {
            last = grabs.back();
            if (auto img = screen_ocr::load_png(*last); img && page_dimmed(*img)) {
                screen_ocr::ScreenText shown(dir.path, *last, middle);
                const bool all =
                    std::ranges::all_of(texts, [&](const auto &t) { return shown.shows(t); });
                readings += last->filename().string() + ": " + shown.readings() + "\n";
                if (all)
                    return last;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(RequestWindow, LongWatermarkShowsTheProgressWindowAndTheSavedBookHoldsIt) {
    TempDir dir;
    const fs::path book = dir.path / "buch.pdf";
    // 28,000 pages: the watermark takes seconds on a fast machine too (an eighth of a
    // millisecond a page).
    ASSERT_TRUE(make_book(2000, book));
    // The self-test's own shot and the save wait for the edit.
    const std::string script =
        watermark_started(book) + "wait 300\nshot done\nkey ctrl+S\nwait 300\nshot saved\nquit\n";
    start_grabbed(dir, script, "");
    // Every grab in turn until one shows the progress window in the middle of the window, or
    // the program has ended. Only grabs with the page dimmed by a modal window are read.
    const screen_ocr::Region middle{420, 360, 440, 140};
    std::optional<fs::path> running;
    std::size_t looked_at = 0;
    std::string readings;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!running && std::chrono::steady_clock::now() < until) {
        const bool ended = fs::exists(dir.path / "rc.txt");
        const auto grabs = grabs_so_far(dir);
        for (; looked_at < grabs.size() && !running; ++looked_at) {
            const fs::path &g = grabs[looked_at];
            if (auto img = screen_ocr::load_png(g); !img || !page_dimmed(*img))
                continue;
            screen_ocr::ScreenText shown(dir.path, g, middle);
            if (shown.shows("Bitte warten") && shown.shows("Wasserzeichen"))
                running = g;
            readings += g.filename().string() + ": " + shown.readings() + "\n";
        }
        if (ended)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // rc.txt written whole
    const RunResult run = run_result(dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(running) << "no grab showed the progress window; the dimmed ones read:\n"
                         << readings << looked_at << " grabs looked at";

    screen_ocr::ScreenText done(dir.path, dir.path / "out" / "done.png");
    EXPECT_FALSE(done.shows("Bitte warten")) << done;
    // The last action is read alone, at the status bar's right end: among a page full of text,
    // and right after the path, its short label was misread now and then ("7 letzt").
    constexpr int kLastAction = 320;
    auto done_status =
        screen_ocr::status_bar_text(dir.path, dir.path / "out" / "done.png", kLastAction);
    EXPECT_TRUE(done_status.shows("Zuletzt: Wasserzeichen")) << done_status;
    auto saved = screen_ocr::status_bar_text(dir.path, dir.path / "out" / "saved.png", kLastAction);
    EXPECT_TRUE(saved.shows("Zuletzt: Gespeichert")) << saved;

    EXPECT_NE(page_text(book, 1).find("ENTWURF"), std::string::npos);
    EXPECT_NE(page_text(book, 420).find("ENTWURF"), std::string::npos);
}

// The window closed while the watermark runs: the progress window says that the window closes
// afterwards, and once the watermark is done the close asks about the changes it made.
TEST(RequestWindow, WindowClosedDuringTheWatermarkSaysSoAndAsksAboutTheChangesAfterIt) {
    TempDir dir;
    const fs::path book = dir.path / "buch.pdf";
    // 56,000 pages: the watermark runs for seconds after its progress window has come up, on an
    // idle machine too, so that the close is sure to come while it runs.
    ASSERT_TRUE(make_book(4000, book));
    const std::string script = watermark_started(book) + "wait 110000\nquit\n";
    start_grabbed(dir, script, "");
    // The close goes as soon as the progress window is seen.
    std::string readings;
    ASSERT_TRUE(newest_showing(dir, {"Bitte warten", "Wasserzeichen"}, readings))
        << "no grab showed the progress window; the dimmed ones read:\n"
        << readings;
    std::ofstream(dir.path / "close") << "\n";
    EXPECT_TRUE(
        newest_showing(dir, {"Wasserzeichen", "Das Fenster wird danach geschlossen"}, readings))
        << "no grab said that the window closes afterwards; they read:\n"
        << readings;
    EXPECT_TRUE(newest_showing(dir, {"Änderungen speichern", "Verwerfen"}, readings))
        << "no grab asked about the changes; they read:\n"
        << readings;
    std::ofstream(dir.path / "stop") << "\n";
    ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));
    // Nothing was saved: the question was never answered.
    EXPECT_EQ(page_text(book, 1).find("ENTWURF"), std::string::npos);
}

} // namespace
