// Writing every page of a book as a PNG file at 150 dpi, taking turns in one run: through the
// engine (one export request per page, as "Alle Seiten als Bild" sends them, the document kept
// open as the window keeps its tab's), against `mutool draw -o p%d.png` and `pdftoppm -png`,
// which open the file each round. The books are tracemonkey.pdf (14 pages) and 56 pages of
// distinct copies of it (no object shared between the copies). Prints per size the medians, the
// references' absolute times, the ratios and the bytes each one wrote.
//
//   bench_export [rounds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
constexpr float kDpi = 150.0f;

void fresh(const fs::path &dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

std::uintmax_t bytes_in(const fs::path &dir) {
    std::uintmax_t total = 0;
    for (const auto &e : fs::directory_iterator(dir))
        total += e.file_size();
    return total;
}

void run_or_die(const std::string &cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

struct Size {
    const char *name;
    int pages;
};

} // namespace

int main(int argc, char **argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, bench::kMinRounds);
    const fs::path dir =
        fs::temp_directory_path() / ("lumora-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path paper = LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    // One engine for both books: PDFium is bound once per process.
    auto opened = bench::start_and_open(paper.c_str());
    if (!opened)
        return 1;
    std::printf("PNG export of every page at %.0f dpi, median of %d alternating rounds\n",
                double(kDpi), rounds);
    for (const Size size : {Size{"tracemonkey.pdf", 14}, Size{"distinct-page book", 56}}) {
        fs::path book = paper;
        if (size.pages != 14) {
            book = dir / ("book-" + std::to_string(size.pages) + ".pdf");
            if (!bench::make_book(dir, {paper}, size.pages, bench::Pages::Distinct, book)) {
                std::fprintf(stderr, "no book of %d pages\n", size.pages);
                return 1;
            }
        }
        engine::OpenedDocument doc = opened->doc;
        if (book != paper) {
            auto rx = opened->engine.open(book, std::nullopt);
            auto r = engine::wait_reply(rx);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
                return 1;
            }
            doc = std::move(*r);
        }
        const fs::path ours = dir / "ours", mutool = dir / "mutool", poppler = dir / "pdftoppm";
        const auto m = bench::alternate(
            rounds,
            [&] {
                fresh(ours);
                for (std::uint64_t i = 0; i < doc.summary.page_count; ++i) {
                    const auto file = ours / ("p" + std::to_string(i + 1) + ".png");
                    if (auto r = opened->engine.export_page_image(doc.id, i, kDpi, file, false);
                        !r) {
                        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
                        std::exit(1);
                    }
                }
            },
            [&] {
                fresh(mutool);
                run_or_die("mutool draw -q -r 150 -o " +
                           bench::shell_quote((mutool / "p%d.png").string()) + " " +
                           bench::shell_quote(book.string()) + " 2>/dev/null");
            },
            [&] {
                fresh(poppler);
                run_or_die("pdftoppm -png -r 150 " + bench::shell_quote(book.string()) + " " +
                           bench::shell_quote((poppler / "p").string()));
            });
        const double ours_mb = double(bytes_in(ours)) / 1e6;
        const double mutool_mb = double(bytes_in(mutool)) / 1e6;
        const double poppler_mb = double(bytes_in(poppler)) / 1e6;
        std::printf("%s, %d pages: engine %.0f ms, mutool draw %.0f ms, pdftoppm %.0f ms\n",
                    size.name, size.pages, m[0] * 1000, m[1] * 1000, m[2] * 1000);
        std::printf("  engine / mutool = %.3f (goal <= 1.0), engine / pdftoppm = %.3f\n",
                    m[0] / m[1], m[0] / m[2]);
        std::printf("  written: engine %.2f MB, mutool %.2f MB (engine / mutool = %.3f), "
                    "pdftoppm %.2f MB (engine / pdftoppm = %.3f)\n",
                    ours_mb, mutool_mb, ours_mb / mutool_mb, poppler_mb, ours_mb / poppler_mb);
    }
    fs::remove_all(dir);
    return 0;
}
