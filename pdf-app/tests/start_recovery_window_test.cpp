// The real program at its start after something went wrong before: a save killed half way, a
// damaged settings file, command-line paths that cannot be opened, a file without a readable
// page.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "host/store.hpp"
#include "host/theme.hpp"
#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

fs::path store_file(const TempDir &dir) {
    return dir.path / "data" / "de.tarvo-it.lumora" / "store.txt";
}

std::vector<std::string> temp_files_in(const fs::path &folder) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".lumora-save-"))
            out.push_back(e.path().filename().string());
    return out;
}

// A PDF of 56 pages with uncompressed streams, about 18 MB: its save takes long enough to be
// stopped in the middle.
fs::path large_pdf(const TempDir &dir) {
    const fs::path src = fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf";
    std::string parts;
    for (int i = 0; i < 4; ++i) {
        const fs::path part = dir.path / ("part" + std::to_string(i) + ".pdf");
        std::system(
            ("qpdf --stream-data=uncompress " + quote(src.string()) + " " + quote(part.string()))
                .c_str());
        parts += " " + quote(part.string());
    }
    const fs::path out = dir.path / "docs" / "gross.pdf";
    fs::create_directories(out.parent_path());
    std::system(
        ("qpdf --empty --pages" + parts + " -- --stream-data=preserve " + quote(out.string()))
            .c_str());
    return out;
}

// Stops the process `pid` the moment a save's temporary file appears in `folder`; false when
// none appears within `seconds`.
bool stop_when_temp_appears(const fs::path &folder, pid_t pid, int seconds) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_CREATE) < 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool stopped = false;
    alignas(inotify_event) char buf[4096];
    while (!stopped && std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            if (e->len > 0 && std::string(e->name).starts_with(".lumora-save-")) {
                ::kill(pid, SIGSTOP);
                stopped = true;
            }
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return stopped;
}

pid_t pid_of(const TempDir &dir) {
    if (!wait_for(dir.path / "lumora.pid", 30))
        return -1;
    for (int i = 0; i < 100; ++i) {
        const int pid = std::atoi(read_file(dir.path / "lumora.pid").c_str());
        if (pid > 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// A save stopped half way keeps its temporary file while its process lives, whatever starts
// meanwhile; once the process is killed, the next start removes the file, and the document is
// the old one.
TEST(StartRecovery, KilledSaveLeavesNoTemporaryFileAfterTheNextStart) {
    TempDir dir;
    const fs::path pdf = large_pdf(dir);
    const fs::path docs = pdf.parent_path();
    ASSERT_GT(fs::file_size(pdf), 15u << 20);
    const std::string before = read_file(pdf);
    const std::string cache = "XDG_CACHE_HOME=" + quote((dir.path / "cache").string());

    // Ctrl+S saves the open file in place, unmodified or not.
    start_lumora(dir, {.script = "size 1280 860\npageclick 0 8 784\nwait 2500\nkey ctrl+S\n"
                                 "wait 30000\nquit\n",
                       .args = {pdf.string()},
                       .env = cache});
    const pid_t pid = pid_of(dir);
    ASSERT_GT(pid, 0);
    const bool stopped = stop_when_temp_appears(docs, pid, 60);
    if (!stopped)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(stopped) << read_file(dir.path / "stdout.txt");
    const auto temps = temp_files_in(docs);
    ASSERT_EQ(temps.size(), 1u);

    // Another start while the save is stopped, not ended: its file stays.
    TempDir second;
    const RunResult r2 = run_lumora(second, {.script = "wait 800\nquit\n", .env = cache});
    EXPECT_EQ(r2.exit_code, 0) << r2.err;
    EXPECT_EQ(temp_files_in(docs), temps);

    ::kill(pid, SIGKILL);
    ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));
    EXPECT_EQ(temp_files_in(docs), temps); // the kill leaves it

    TempDir third;
    const RunResult r3 = run_lumora(third, {.script = "wait 800\nquit\n", .env = cache});
    EXPECT_EQ(r3.exit_code, 0) << r3.err;
    EXPECT_TRUE(temp_files_in(docs).empty()) << r3.out;
    EXPECT_TRUE(read_file(pdf) == before);
    EXPECT_NE(
        r3.out.find("temporary file of an interrupted save removed: " + (docs / temps[0]).string()),
        std::string::npos)
        << r3.out;
}

// The settings of a store file that a crash cut inside its preferences line, or that foreign
// bytes precede, are kept as far as they read: the theme and the recent files survive. The user
// is told once, the whole file stays beside as "store.txt.rejected", and the next start reads
// the store the first one wrote, without a word.
TEST(StartRecovery, DamagedSettingsKeepWhatReadsAndSaySoOnce) {
    app::Prefs prefs;
    prefs.dark = true;
    prefs.recent = {"/home/anna/Bericht.pdf", "/home/anna/Angebot.pdf"};
    host::Store store;
    store.set("prefs", app::serialize_prefs(prefs));
    store.set("window", "40 30 1280 860 0");
    const std::string text = store.to_text();
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        // The line ends inside the tool settings: a crash in the middle of a write.
        {"cut inside its line", text.substr(0, text.find("stroke_width"))},
        {"foreign bytes before an intact line", std::string("\0\0\0\x9F\xFE\n", 6) + text},
    };
    const host::Rgba dark = host::dark_palette().background;
    auto near_dark = [&](std::array<std::uint8_t, 3> px) {
        return std::abs(px[0] - dark.r) <= 2 && std::abs(px[1] - dark.g) <= 2 &&
               std::abs(px[2] - dark.b) <= 2;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(store_file(dir).parent_path());
        std::ofstream(store_file(dir), std::ios::binary) << c.bytes;

        const std::string script = "size 1280 860\nwait 100\nshot first\nquit\n";
        const RunResult r = run_lumora(dir, {.script = script});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto first = screen_ocr::load_png(dir.path / "out" / "first.png");
        ASSERT_TRUE(first);
        // The dark theme: the start screen's corner.
        EXPECT_TRUE(near_dark(first->at(20, 460))) << dir.path;
        screen_ocr::ScreenText words(dir.path, dir.path / "out" / "first.png");
        // The information toast at the bottom right: a box of the theme's information colour
        // (tesseract does not read its white text reliably), its text in the log of toasts.
        const auto info = host::dark_palette().success;
        const screen_ocr::Region toast{first->width - 380, first->height - 80, 360, 40};
        const auto toast_px = [&](const screen_ocr::Image &img) {
            return screen_ocr::crop(img, toast).count_near({info.r, info.g, info.b}, 12);
        };
        EXPECT_GT(toast_px(*first), std::size_t(360 * 40 / 2)) << dir.path;
        EXPECT_TRUE(words.shows("Bericht.pdf")) << words;
        EXPECT_TRUE(words.shows("Angebot.pdf")) << words;
        // The whole damaged file, beside.
        EXPECT_TRUE(read_file(store_file(dir).string() + ".rejected") == c.bytes);
        const auto after = host::read_store(store_file(dir));
        ASSERT_TRUE(after);
        const auto stored = app::Prefs::load(*after);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->dark);
        EXPECT_EQ(stored->recent, prefs.recent);

        const RunResult again =
            run_lumora(dir, {.script = "size 1280 860\nwait 100\nshot second\nquit\n"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        screen_ocr::ScreenText words2(dir.path, dir.path / "out" / "second.png");
        EXPECT_TRUE(words2.shows("Bericht.pdf")) << words2; // the OCR reads this shot
        const auto second_shot = screen_ocr::load_png(dir.path / "out" / "second.png");
        ASSERT_TRUE(second_shot);
        EXPECT_EQ(toast_px(*second_shot), 0u) << dir.path;
    }
}

// Paths on the command line whose status cannot be read get the toast of any failed open, in
// German, instead of being dropped without a word; a name that leads nowhere is no file to
// open and is left out.
TEST(StartRecovery, CommandLinePathsThatCannotBeReadSayWhy) {
    TempDir dir;
    const fs::path loop = dir.path / "schleife.pdf";
    fs::create_symlink("schleife.pdf", loop);
    std::ofstream(dir.path / "datei") << "x";
    const fs::path through = dir.path / "datei" / "bericht.pdf";
    const fs::path missing = dir.path / "fehlt.pdf";
    const RunResult r =
        run_lumora(dir, {.script = "wait 1500\nquit\n",
                         .args = {loop.string(), through.string(), missing.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct Case {
        fs::path path;
        const char *reason;
    };
    const Case cases[] = {
        {loop, "Zu viele Ebenen symbolischer Verknüpfungen"},
        {through, "Ein Teil des Pfades ist kein Ordner"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::string toast =
            "warning lumora::app: Öffnen fehlgeschlagen: " + c.path.string() + ": " + c.reason;
        EXPECT_NE(r.out.find(toast), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("fehlt.pdf"), std::string::npos) << r.out;
    for (const char *english : {"Too many levels", "Not a directory", "No such file"})
        EXPECT_EQ(r.out.find(english), std::string::npos) << r.out;
}

// A damaged file that opens without a readable page shows "0 / 0" in the status bar, and an
// information toast says why the window stays empty.
TEST(StartRecovery, FileWithoutAReadablePageShowsZeroOfZero) {
    TempDir dir;
    const fs::path pdf = dir.path / "leer.pdf";
    {
        // A page tree without a page, as a damaged file leaves it.
        std::string body = "%PDF-1.4\n";
        std::vector<std::size_t> at;
        at.push_back(body.size());
        body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        at.push_back(body.size());
        body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        const std::size_t xref = body.size();
        body += "xref\n0 3\n0000000000 65535 f \n";
        for (const auto offset : at) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            body += line;
        }
        body +=
            "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        std::ofstream(pdf, std::ios::binary) << body;
    }
    // The toasts live 3.5 s from the frame the file opened in; a shot every 300 ms from the open
    // on holds them in some shot however slowly a loaded machine draws the frames between.
    constexpr int kShots = 10;
    std::string script = fmt::format("size 1280 860\nopen {}\n", pdf.string());
    for (int i = 0; i < kShots; ++i)
        script += fmt::format("wait 300\nshot s{}\n", i);
    script += "quit\n";
    const RunResult r = run_lumora(dir, {.script = script});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ostringstream read;
    bool toast_seen = false;
    for (int i = 0; i < kShots && !toast_seen; ++i) {
        const fs::path shot = dir.path / "out" / fmt::format("s{}.png", i);
        ASSERT_TRUE(screen_ocr::load_png(shot)) << shot;
        screen_ocr::ScreenText words(dir.path, shot);
        toast_seen = words.shows("Das Dokument hat keine lesbare Seite.");
        read << "shot " << i << ": " << words << "\n";
    }
    EXPECT_TRUE(toast_seen) << read.str();
    const fs::path last = dir.path / "out" / fmt::format("s{}.png", kShots - 1);
    screen_ocr::ScreenText words(dir.path, last);
    // The status bar's field holds 0 (the dimmed "/ 0" beside it is too faint to read).
    EXPECT_TRUE(words.shows("Seite 0")) << words;
    // Nor does the properties panel offer a page to turn or rotate.
    EXPECT_FALSE(words.shows("Seite 1")) << words;
}

} // namespace
