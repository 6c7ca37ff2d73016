// Open + summary of a real file through the engine, against a bare PDFium open of the same file
// that reads every page's size from the page tree, the two taking turns in one run. Prints the
// medians and their ratio (engine / bare); close to 1.0 is expected.
#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"

namespace {
constexpr int kRounds = 30;
} // namespace

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().message().c_str());
        return 1;
    }
    auto via_engine = [&] {
        auto rx = engine->open(file, std::nullopt);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
        engine->send(engine::EngineCommand::Close{r->id});
        bench::wait_idle(*engine);
    };
    // The table is installed now; PDFium is called directly from this thread while the engine
    // is held off it.
    auto bare = [&] {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        bench::BareDocument bare_doc(file);
        auto doc = bare_doc.get();
        for (int k = 0; k < p.FPDF_GetPageCount(doc); ++k) {
            engine::pdf::FS_SIZEF size{};
            (void)p.FPDF_GetPageSizeByIndexF(doc, k, &size);
        }
    };
    const auto m = bench::alternate(kRounds, via_engine, bare);
    std::printf("open+summary, median of %d rounds: engine %.3f ms, bare PDFium %.3f ms, "
                "ratio %.2f\n",
                kRounds, m[0] * 1000, m[1] * 1000, m[0] / m[1]);
    return 0;
}
