// A watermark, page numbers, both, and both with the file saved, on every page of books of 14,
// 352 and 1,400 pages (the fixture paper's pages repeated with qpdf in this run), against qpdf
// laying a one-page stamp over every page of the same file and writing it (`qpdf --overlay
// stamp.pdf --repeat=1`). Each edit is undone off the clock, so that every round stamps the same
// pages. Prints, for every size, the medians, the ratios (ours / qpdf) and qpdf's time. Arguments:
// the source file, the rounds, then the book lengths (14 352 1400 unless given).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

// One page with one line of text in a standard font: what qpdf lays over every page.
std::string stamp_pdf() {
    const char *objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        "<< /Length 45 >>\nstream\nBT /F1 48 Tf 0.8 g 150 400 Td (ENTWURF) Tj ET\nendstream"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        out += line;
    }
    out += "trailer << /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

int run(const std::string &command) {
    const int rc = std::system(command.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
        std::exit(1);
    }
    return rc;
}

void check(const engine::Result<engine::DocSummary> &r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    const std::string source = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const int kRounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : bench::kMinRounds;
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(std::max(std::atoi(argv[i]), 1));
    if (sizes.empty())
        sizes = {14, 352, 1400};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-stamp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string stamp = (dir / "stamp.pdf").string();
    const std::string stamped = (dir / "stamped.pdf").string();
    std::ofstream(stamp, std::ios::binary) << stamp_pdf();
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }

    for (const int pages : sizes) {
        const std::string book = (dir / ("book-" + std::to_string(pages) + ".pdf")).string();
        if (!bench::make_book(dir, {source}, pages, bench::Pages::Shared, book)) {
            std::fprintf(stderr, "qpdf could not make the %d-page book\n", pages);
            return 1;
        }
        auto rx = engine->open(book, std::nullopt);
        auto opened = engine::wait_reply(rx);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
            return 1;
        }
        const auto id = opened->id;
        std::vector<std::uint64_t> all;
        for (std::uint64_t i = 0; i < std::uint64_t(pages); ++i)
            all.push_back(i);
        const auto watermark = engine::EditCommand{
            engine::EditCommand::Watermark{all, "ENTWURF", 48, engine::Color{200, 0, 0, 96}, 45}};
        const auto numbers = engine::EditCommand{engine::EditCommand::PageNumbers{
            all, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre}};
        const std::string saved = (dir / "saved.pdf").string();
        auto timed = [&](std::vector<engine::EditCommand> edits, bool save = false) {
            return [&engine, id, edits, save, saved] {
                const double s = bench::seconds_of([&] {
                    for (const auto &e : edits)
                        check(engine->edit(id, e));
                    if (save)
                        check(engine->save(id, saved));
                });
                for (std::size_t i = 0; i < edits.size(); ++i)
                    check(engine->undo(id));
                bench::wait_idle(*engine);
                return s;
            };
        };
        const std::string overlay =
            "qpdf '" + book + "' --overlay '" + stamp + "' --repeat=1 -- '" + stamped + "'";
        const auto t = bench::alternate_timed(
            kRounds, {timed({watermark}), timed({numbers}), timed({watermark, numbers}),
                      timed({watermark, numbers}, true),
                      [&] { return bench::seconds_of([&] { run(overlay); }); }});
        engine->send(engine::EngineCommand::Close{id});
        bench::wait_idle(*engine);
        std::printf("%d pages, medians of %d rounds: watermark %.0f ms (ratio %.2f), page numbers "
                    "%.0f ms (ratio %.2f), both %.0f ms (ratio %.2f), both and save %.0f ms "
                    "(ratio %.2f), qpdf --overlay %.0f ms\n",
                    pages, std::max(kRounds, bench::kMinRounds), t[0] * 1000, t[0] / t[4],
                    t[1] * 1000, t[1] / t[4], t[2] * 1000, t[2] / t[4], t[3] * 1000, t[3] / t[4],
                    t[4] * 1000);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
