// Rendering every page of a real file at 150 dpi three ways, taking turns in one run: through
// the engine (request, render, reply), through bare PDFium calls, and with poppler's pdftoppm
// writing PPM files. The engine and bare PDFium keep their document open over all rounds, as
// the window keeps its tab's document; pdftoppm opens the file each round, it cannot do
// otherwise. Prints the medians, the reference's time and both ratios.
//
//   bench_render [pdf] [rounds]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"

namespace {
constexpr int kRounds = 10;
constexpr float kDpi = 150.0f;

// A document kept open for the bare renders, with the form-fill environment the engine gives a
// document that has a form (so that both draw the form fields).
class BareRenderer {
  public:
    explicit BareRenderer(const char *file) : doc_(file) {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        info_.version = 2;
        form_ = p.FPDFDOC_InitFormFillEnvironment(doc_.get(), &info_);
        if (form_ && p.FPDF_GetFormType(doc_.get()) == engine::pdf::FORMTYPE_NONE) {
            p.FPDFDOC_ExitFormFillEnvironment(form_);
            form_ = nullptr;
        }
    }
    ~BareRenderer() {
        const auto turn = engine::testing::hold_pdfium();
        if (form_)
            engine::pdf::api().FPDFDOC_ExitFormFillEnvironment(form_);
    }
    BareRenderer(const BareRenderer &) = delete;
    BareRenderer &operator=(const BareRenderer &) = delete;

    // The calls a render needs at least, page by page: load, size, bitmap, white, draw, close.
    void render_all() const {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        constexpr int flags = engine::pdf::FPDF_ANNOT | engine::pdf::FPDF_REVERSE_BYTE_ORDER;
        const int pages = p.FPDF_GetPageCount(doc_.get());
        const float scale = kDpi / 72.0f;
        for (int i = 0; i < pages; ++i) {
            auto page = p.FPDF_LoadPage(doc_.get(), i);
            const int w = int(std::round(p.FPDF_GetPageWidthF(page) * scale));
            const int h = int(std::round(p.FPDF_GetPageHeightF(page) * scale));
            auto bmp = p.FPDFBitmap_CreateEx(w, h, engine::pdf::FPDFBitmap_BGRA, nullptr, 0);
            p.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
            p.FPDF_RenderPageBitmap(bmp, page, 0, 0, w, h, 0, flags);
            if (form_)
                p.FPDF_FFLDraw(form_, bmp, page, 0, 0, w, h, 0, flags);
            p.FPDFBitmap_Destroy(bmp);
            p.FPDF_ClosePage(page);
        }
    }

  private:
    bench::BareDocument doc_;
    engine::pdf::FPDF_FORMFILLINFO info_{};
    engine::pdf::FPDF_FORMHANDLE form_ = nullptr;
};

void via_engine(const bench::EngineWithDocument &e) {
    for (std::uint64_t i = 0; i < e.doc.summary.page_count; ++i) {
        auto rx = e.engine.render_page(e.doc.id, i, kDpi / 72.0f);
        auto r = engine::wait_reply(rx);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
    }
    bench::wait_idle(e.engine); // the bare renders that may follow call PDFium themselves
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
    const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : kRounds, bench::kMinRounds);
    auto opened = bench::start_and_open(file);
    if (!opened)
        return 1;
    const BareRenderer bare(file); // PDFium is bound and the engine idle once the open is answered
    const auto out = std::filesystem::temp_directory_path() /
                     ("lumora-render-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);

    const auto m = bench::alternate(
        rounds, [&] { via_engine(*opened); }, [&] { bare.render_all(); },
        [&] { with_pdftoppm(file, out); });
    std::filesystem::remove_all(out);
    std::printf("render all %llu pages at %.0f dpi, document kept open, median of %d rounds: "
                "engine %.1f ms, bare PDFium %.1f ms, pdftoppm (opens the file) %.1f ms\n",
                static_cast<unsigned long long>(opened->doc.summary.page_count), double(kDpi),
                rounds, m[0] * 1000, m[1] * 1000, m[2] * 1000);
    std::printf("engine / bare PDFium = %.3f (goal <= 1.05)\n", m[0] / m[1]);
    std::printf("engine / pdftoppm    = %.3f (goal < 1.00)\n", m[0] / m[2]);
    return 0;
}
