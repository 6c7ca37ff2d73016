// A 1,400-page file (tracemonkey.pdf a hundred times over, joined with qpdf in this run): open +
// summary through the engine against a bare PDFium open that reads every page's size from the
// page tree, and one edit (page 1 turned, with its undo snapshot and the new summary) against
// the bare calls of the same work, taking turns in one run. Prints medians and ratios; the goal
// for open + summary is within 3 × of bare PDFium.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"

namespace {
constexpr int kRounds = 10;

// Sizes of every page, read the way the summary reads them.
void read_sizes(engine::pdf::FPDF_DOCUMENT doc) {
    const auto turn = engine::testing::hold_pdfium();
    const auto &p = engine::pdf::api();
    for (int k = 0; k < p.FPDF_GetPageCount(doc); ++k) {
        engine::pdf::FS_SIZEF size{};
        (void)p.FPDF_GetPageSizeByIndexF(doc, k, &size);
    }
}

struct MemorySink : engine::pdf::FPDF_FILEWRITE {
    std::size_t written = 0;
};

} // namespace

int main(int argc, char **argv) {
    const std::string source = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-summary-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "big.pdf").string();
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < 100; ++i)
        cmd += " '" + source + "'";
    cmd += " -- '" + big + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "qpdf failed\n");
        return 1;
    }

    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }
    std::uint64_t pages = 0;
    auto open_via_engine = [&] {
        auto rx = engine->open(big, std::nullopt);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
        pages = r->summary.page_count;
        engine->send(engine::EngineCommand::Close{r->id});
        bench::wait_idle(*engine);
    };
    auto open_bare = [&] {
        bench::BareDocument doc(big.c_str());
        read_sizes(doc.get());
    };
    const auto open = bench::alternate(kRounds, open_via_engine, open_bare);

    // One document each, open throughout; every round turns page 1 once more.
    auto open_rx = engine->open(big, std::nullopt);
    auto opened = engine::wait_reply(open_rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        return 1;
    }
    bench::BareDocument bare_doc(big.c_str());
    auto edit_via_engine = [&] {
        auto r = engine->edit(opened->id, engine::EditCommand::RotatePages{{0}, 1});
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
    };
    // The same work by hand: the snapshot (a save into memory), the turn, the page sizes.
    auto edit_bare = [&] {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        MemorySink sink;
        sink.version = 1;
        sink.WriteBlock = [](engine::pdf::FPDF_FILEWRITE *self, const void *,
                             unsigned long size) -> int {
            static_cast<MemorySink *>(self)->written += size;
            return 1;
        };
        p.FPDF_SaveAsCopy(bare_doc.get(), &sink, 0);
        auto page = p.FPDF_LoadPage(bare_doc.get(), 0);
        p.FPDFPage_SetRotation(page, (p.FPDFPage_GetRotation(page) + 1) & 3);
        p.FPDF_ClosePage(page);
        read_sizes(bare_doc.get());
    };
    const auto edit = bench::alternate(kRounds, edit_via_engine, edit_bare);
    engine->send(engine::EngineCommand::Close{opened->id});
    bench::wait_idle(*engine);
    std::filesystem::remove_all(dir);

    std::printf("%llu pages, median of %d rounds\n", static_cast<unsigned long long>(pages),
                kRounds);
    std::printf("open+summary: engine %.1f ms, bare PDFium %.1f ms, ratio %.2f (goal <= 3)\n",
                open[0] * 1000, open[1] * 1000, open[0] / open[1]);
    std::printf("turn page 1:  engine %.1f ms, bare PDFium %.1f ms, ratio %.2f\n", edit[0] * 1000,
                edit[1] * 1000, edit[0] / edit[1]);
    return 0;
}
