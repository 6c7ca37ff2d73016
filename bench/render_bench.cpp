// Rendering every page of a real file at 150 dpi three ways, taking turns in one run: through
// the engine (request, render, copy into the reply), through bare PDFium calls on the same file,
// and with poppler's pdftoppm writing PPM files. Prints the medians and both ratios.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"

namespace {
constexpr int kRounds = 10;
constexpr float kDpi = 150.0f;

// The same calls the engine makes for one render, without the request and the copy.
void bare_pdfium(const char *file) {
    const auto &p = engine::pdf::api();
    bench::BareDocument bare_doc(file);
    auto doc = bare_doc.get();
    const int pages = p.FPDF_GetPageCount(doc);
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
}

// A fresh open each round, as bare PDFium and pdftoppm get: the engine's kept pages do not
// carry over from the round before.
void via_engine(const engine::EngineHandle &engine, const char *file) {
    auto rx = engine.open(file, std::nullopt);
    auto opened = engine::wait_reply(rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        std::exit(1);
    }
    for (std::uint64_t i = 0; i < opened->summary.page_count; ++i) {
        auto rx = engine.render_page(opened->id, i, kDpi / 72.0f);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
    }
    engine.send(engine::EngineCommand::Close{opened->id});
    bench::wait_idle(engine);
}

void with_pdftoppm(const char *file, const std::filesystem::path &out) {
    const std::string cmd =
        "pdftoppm -r 150 '" + std::string(file) + "' '" + (out / "page").string() + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "pdftoppm failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }
    const auto out = std::filesystem::temp_directory_path() /
                     ("lumora-render-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);

    const auto m = bench::alternate(
        kRounds, [&] { via_engine(*engine, file); }, [&] { bare_pdfium(file); },
        [&] { with_pdftoppm(file, out); });
    std::filesystem::remove_all(out);
    std::printf("render all pages at %.0f dpi, median of %d rounds: engine %.1f ms, bare PDFium "
                "%.1f ms, pdftoppm %.1f ms\n",
                double(kDpi), kRounds, m[0] * 1000, m[1] * 1000, m[2] * 1000);
    std::printf("engine / bare PDFium = %.3f (goal <= 1.10)\n", m[0] / m[1]);
    std::printf("engine / pdftoppm    = %.3f (goal < 1.00)\n", m[0] / m[2]);
    return 0;
}
