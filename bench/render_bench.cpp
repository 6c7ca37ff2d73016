// Rendering every page of a real file at 150 dpi three ways in one run: through the engine
// (request, render, copy into the reply), through bare PDFium calls on the same file, and with
// poppler's pdftoppm writing PPM files. Prints the times and both ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr float kDpi = 150.0f;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same calls the engine makes for one render, without the request and the copy.
double bare_pdfium(const char *file, int &pages) {
    const auto &p = engine::pdf::api();
    bench::BareDocument bare_doc(file);
    auto doc = bare_doc.get();
    const auto t0 = Clock::now();
    pages = p.FPDF_GetPageCount(doc);
    const float scale = kDpi / 72.0f;
    for (int i = 0; i < pages; ++i) {
        auto page = p.FPDF_LoadPage(doc, i);
        const int w = int(p.FPDF_GetPageWidthF(page) * scale + 0.5f);
        const int h = int(p.FPDF_GetPageHeightF(page) * scale + 0.5f);
        auto bmp = p.FPDFBitmap_CreateEx(w, h, engine::pdf::FPDFBitmap_BGRA, nullptr, 0);
        p.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
        p.FPDF_RenderPageBitmap(bmp, page, 0, 0, w, h, 0,
                                engine::pdf::FPDF_ANNOT | engine::pdf::FPDF_REVERSE_BYTE_ORDER);
        p.FPDFBitmap_Destroy(bmp);
        p.FPDF_ClosePage(page);
    }
    return seconds_since(t0);
}

double via_engine(const engine::EngineHandle &engine, engine::DocId id, int pages) {
    const auto t0 = Clock::now();
    for (int i = 0; i < pages; ++i) {
        auto rx = engine.render_page(id, std::uint64_t(i), kDpi / 72.0f);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
    }
    return seconds_since(t0);
}

double with_pdftoppm(const char *file, const std::filesystem::path &out) {
    const std::string cmd =
        "pdftoppm -r 150 '" + std::string(file) + "' '" + (out / "page").string() + "'";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "pdftoppm failed\n");
        return -1;
    }
    return seconds_since(t0);
}

} // namespace

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto opened = bench::start_and_open(file);
    if (!opened)
        return 1;
    const auto out = std::filesystem::temp_directory_path() /
                     ("lumora-render-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);

    // Best of a few rounds each, interleaved so that all three see the same machine.
    double eng = 1e9, bare = 1e9, ppm = 1e9;
    int pages = 0;
    for (int round = 0; round < kRounds; ++round) {
        bare = std::min(bare, bare_pdfium(file, pages)); // the engine is idle meanwhile
        eng = std::min(eng, via_engine(opened->engine, opened->doc.id, pages));
        ppm = std::min(ppm, with_pdftoppm(file, out));
    }
    std::filesystem::remove_all(out);
    std::printf(
        "render %d pages at %.0f dpi: engine %.1f ms, bare PDFium %.1f ms, pdftoppm %.1f ms\n",
        pages, double(kDpi), eng * 1000, bare * 1000, ppm * 1000);
    std::printf("engine / bare PDFium = %.3f (goal <= 1.10)\n", eng / bare);
    std::printf("engine / pdftoppm    = %.3f (goal < 1.00)\n", eng / ppm);
    opened->engine.send(engine::EngineCommand::Close{opened->doc.id});
    return 0;
}
