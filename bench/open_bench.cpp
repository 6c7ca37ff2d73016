// Open + summary of a real file through the engine, against a bare PDFium open of the same file
// in the same run. Prints the ratio (engine / bare); close to 1.0 is expected.
#include <chrono>
#include <cstdio>

#include "bench_support.hpp"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 50;
} // namespace

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        auto rx = engine->open(file, std::nullopt);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            return 1;
        }
        engine->send(engine::EngineCommand::Close{r->id});
    }
    const double via_engine = std::chrono::duration<double>(Clock::now() - t0).count();

    // The table is installed now; call PDFium directly from this thread (the engine is idle).
    const auto &p = engine::pdf::api();
    auto t1 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        bench::BareDocument bare_doc(file);
        auto doc = bare_doc.get();
        for (int k = 0; k < p.FPDF_GetPageCount(doc); ++k) {
            auto page = p.FPDF_LoadPage(doc, k);
            (void)p.FPDF_GetPageWidthF(page);
            (void)p.FPDF_GetPageHeightF(page);
            p.FPDF_ClosePage(page);
        }
    }
    const double bare = std::chrono::duration<double>(Clock::now() - t1).count();
    std::printf("open+summary x%d: engine %.3f ms/open, bare PDFium %.3f ms/open, ratio %.2f\n",
                kRounds, via_engine * 1000 / kRounds, bare * 1000 / kRounds, via_engine / bare);
    return 0;
}
