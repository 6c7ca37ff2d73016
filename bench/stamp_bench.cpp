// A watermark, and page numbers, on every page of a 352-page book (the fixture paper's pages
// repeated with qpdf in this run), against qpdf laying a one-page stamp over every page of the
// same file (`qpdf --overlay stamp.pdf --repeat=1`). Each edit is undone off the clock, so that
// every round stamps the same pages. Prints the medians, the ratios and qpdf's time. Arguments:
// the source file, the book's length, the rounds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "page_resources.hpp"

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
    // The book's length; fewer pages make a quicker look while working on the edits.
    const int kPages = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 352;
    const int kRounds = argc > 3 ? std::max(std::atoi(argv[3]), 1) : 10;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-stamp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string book = (dir / "book.pdf").string();
    const std::string stamp = (dir / "stamp.pdf").string();
    const std::string stamped = (dir / "stamped.pdf").string();
    std::ofstream(stamp, std::ios::binary) << stamp_pdf();
    std::string pages;
    for (int i = 0; i < kPages / 14; ++i)
        pages += " '" + source + "'";
    if (kPages % 14)
        pages += " '" + source + "' 1-" + std::to_string(kPages % 14);
    run("qpdf --empty --pages" + pages + " -- '" + book + "'");

    auto opened = bench::start_and_open(book.c_str());
    if (!opened)
        return 1;
    auto &engine = opened->engine;
    const auto id = opened->doc.id;
    std::vector<std::uint64_t> all;
    for (std::uint64_t i = 0; i < std::uint64_t(kPages); ++i)
        all.push_back(i);

    // `whole`: the resource check reads every regenerated page's content, as it did before it
    // learned to skip the pages that lost no name. `held` false: PDFium writes the marks into
    // the pages' resources dictionaries as they come, searching the whole document for other
    // references to each of them, as before the pages were given resources of their own first.
    // (Both are figures to compare with.)
    auto timed_edit = [&](engine::EditCommand edit, bool whole = false, bool held = true) {
        return [&engine, id, edit, whole, held] {
            engine::testing::set_resource_check_on_every_page(whole);
            using engine::testing::ResourceHolding;
            engine::testing::set_resource_holding(held ? ResourceHolding::ByPageCount
                                                       : ResourceHolding::Never);
            const double s = bench::seconds_of([&] { check(engine.edit(id, edit)); });
            engine::testing::set_resource_check_on_every_page(false);
            engine::testing::set_resource_holding(ResourceHolding::ByPageCount);
            check(engine.undo(id));
            return s;
        };
    };
    const auto watermark = engine::EditCommand{
        engine::EditCommand::Watermark{all, "ENTWURF", 48, engine::Color{200, 0, 0, 96}, 45}};
    const std::string overlay =
        "qpdf '" + book + "' --overlay '" + stamp + "' --repeat=1 -- '" + stamped + "'";
    auto qpdf = [&] { return bench::seconds_of([&] { run(overlay); }); };

    const auto t = bench::alternate_timed(
        kRounds, {timed_edit(watermark), timed_edit(watermark, true),
                  timed_edit(engine::EditCommand{
                      engine::EditCommand::PageNumbers{all, "Seite {n} von {N}", 1, 10, 20, 1}}),
                  qpdf, timed_edit(watermark, false, false)});
    engine.send(engine::EngineCommand::Close{id});
    bench::wait_idle(engine);
    std::filesystem::remove_all(dir);

    std::printf("%d pages, medians: watermark %.0f ms (ratio %.2f; reading every page's content "
                "%.0f ms, ratio %.2f; resources not held in the pages %.0f ms, ratio %.2f), "
                "page numbers %.0f ms (ratio %.2f), qpdf --overlay %.0f ms\n",
                kPages, t[0] * 1000, t[0] / t[3], t[1] * 1000, t[1] / t[3], t[4] * 1000,
                t[4] / t[3], t[2] * 1000, t[2] / t[3], t[3] * 1000);
    return 0;
}
