// The longest the window goes without a frame while the engine works on a long request, in the
// real program under a virtual X display: the pages of a book exported as images, the first edit
// after opening a big book, the save of that book, and a watermark and page numbers on 1,400
// pages. Each runs as a self-test; the window logs every frame's time at trace level and each
// request as it is sent (debug), and from the first request of the kind measured on the largest
// gap between two frames' ends and the longest frame are taken. It reports; the aim is no gap
// above 0.5 s.
//
//   bench_request_frames
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "books.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The seconds of the day of a log line's time stamp ("2026-01-02T13:14:15.123456Z ...").
std::optional<double> stamp_of(const std::string &line) {
    static const std::regex re("^[0-9-]+T([0-9]+):([0-9]+):([0-9.]+)Z ");
    std::smatch m;
    if (!std::regex_search(line, m, re))
        return std::nullopt;
    return std::stod(m[1].str()) * 3600 + std::stod(m[2].str()) * 60 + std::stod(m[3].str());
}

struct Figures {
    double largest_gap_s = 0;
    double longest_frame_s = 0;
    std::size_t frames = 0;
};

// From the first line that logs the request `title` on: the frames' ends and times.
std::optional<Figures> figures_of(const std::string &log, const std::string &title) {
    static const std::regex frame_re("frame ([0-9.]+) ms");
    const std::string marker = "lumora::app: request " + title;
    std::istringstream in(log);
    std::string line;
    std::optional<double> last;
    Figures f;
    while (std::getline(in, line)) {
        if (!last) {
            if (line.find(marker) != std::string::npos)
                last = stamp_of(line);
            continue;
        }
        std::smatch m;
        if (!std::regex_search(line, m, frame_re))
            continue;
        const auto at = stamp_of(line);
        if (!at)
            continue;
        f.largest_gap_s = std::max(f.largest_gap_s, *at - *last);
        f.longest_frame_s = std::max(f.longest_frame_s, std::stod(m[1].str()) / 1000);
        ++f.frames;
        last = at;
    }
    if (!last || f.frames == 0)
        return std::nullopt;
    return f;
}

struct Scenario {
    const char *name;
    fs::path book;
    std::string steps;   // the script after the book is open and laid out
    std::string title;   // the request measured from
    std::string answers; // native file dialogs: "title<TAB>path" lines
};

std::optional<Figures> run(const fs::path &dir, const Scenario &s) {
    std::ofstream(dir / "run.lts")
        << "size 1280 860\nopen " << s.book.string() << "\npageclick 0 8 784\nwait 1500\n"
        << s.steps << "quit\n";
    std::string program = bench::shell_quote(LUMORA_EXE);
    if (!s.answers.empty()) {
        std::ofstream(dir / "answers.txt") << s.answers;
        program = bench::shell_quote(LUMORA_SOURCE_DIR "/tests/e2e/answer_dialogs.sh") + " " +
                  bench::shell_quote((dir / "answers.txt").string()) + " " +
                  bench::shell_quote((dir / "dialogs.log").string()) + " -- " + program;
    }
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    const std::string cmd = "cd " + bench::shell_quote(dir.string()) +
                            " && env XDG_DATA_HOME=" + bench::shell_quote((dir / "data").string()) +
                            " LUMORA_AUTOTEST=" + bench::shell_quote((dir / "run.lts").string()) +
                            " LUMORA_AUTOTEST_OUT=" + bench::shell_quote((dir / "out").string()) +
                            " SPDLOG_LEVEL=info,lumora=trace,lumora::app=debug timeout 900 " +
                            bench::shell_quote(LUMORA_SOURCE_DIR "/tests/with_xvfb.sh") +
                            " 1600x1000x24 " + program + " > out.txt 2> err.txt";
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    return figures_of(read_text(dir / "out.txt"), s.title);
}

} // namespace

int main() {
    char tmpl[] = "/tmp/lumora-request-frames-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bilder");
    const std::vector<fs::path> paper{fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf"};
    const fs::path pages56 = dir / "buch-56.pdf", big = dir / "buch-560.pdf",
                   huge = dir / "buch-1400.pdf";
    if (!bench::make_book(dir, paper, 56, bench::Pages::Distinct, pages56) ||
        !bench::make_book(dir, paper, 560, bench::Pages::Distinct, big) ||
        !bench::make_book(dir, paper, 1400, bench::Pages::Distinct, huge)) {
        std::fprintf(stderr, "qpdf could not make the books in %s\n", dir.c_str());
        return 1;
    }
    // "Seite" → "Rechts drehen"; "Extras" → "Wasserzeichen …" and "Seitenzahlen …" with their
    // presets; "Datei" → "Seite als Bild exportieren …", "alle Seiten", "Exportieren".
    const std::string rotate = "click 159 12\nwait 500\nclick 214 65\n";
    const std::vector<Scenario> scenarios = {
        {"56 pages exported as images", pages56,
         "click 27 12\nwait 400\nclick 120 177\nwait 600\nclick 538 448\nwait 300\n"
         "click 762 506\nwait 60000\n",
         "Seiten als Bilder exportieren", "Zielordner\t" + (dir / "bilder").string() + "\n"},
        {"first edit after opening 560 pages", big, rotate + "wait 30000\n", "Seiten drehen", ""},
        {"save of 560 pages", big, rotate + "wait 30000\nkey ctrl+S\nwait 40000\n", "Speichern",
         ""},
        {"watermark and page numbers on 1,400 pages", huge,
         "click 354 12\nwait 500\nclick 415 45\nwait 700\nclick 763 546\nwait 60000\n"
         "click 354 12\nwait 500\nclick 409 65\nwait 700\nclick 815 563\nwait 60000\n",
         "Wasserzeichen", ""},
    };
    std::printf("largest gap between frames from the request on (aim: at most 0.5 s)\n");
    for (const auto &s : scenarios) {
        const auto f = run(dir, s);
        if (!f) {
            std::printf("  %s: no figures (see %s)\n", s.name, dir.c_str());
            continue;
        }
        std::printf("  %s: largest gap %.3f s, longest frame %.3f s, %zu frames\n", s.name,
                    f->largest_gap_s, f->longest_frame_s, f->frames);
    }
    std::printf("book sizes: %.1f MB, %.1f MB, %.1f MB\n", double(fs::file_size(pages56)) / 1e6,
                double(fs::file_size(big)) / 1e6, double(fs::file_size(huge)) / 1e6);
    fs::remove_all(dir);
    return 0;
}
