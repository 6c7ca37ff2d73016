// Where a user waits on one heavy page (1.5 MB of content, 32,000 small paths and text runs,
// made in this run) and on an ordinary paper. Rounds alternate in one run; prints the medians,
// each ratio and the reference's own time:
// - the object list against PDFium loading the page, counting its objects and reading every
//   object's bounds;
// - a rotation (an edit that leaves the content alone) against a bare FPDF_SaveAsCopy of the
//   document, the snapshot the edit has to take: of the page on screen in a document just
//   opened, and right after an undo;
// - undoing that rotation, on the heavy page and on the paper, against a bare
//   FPDF_LoadMemDocument of the snapshot.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_bytes.hpp"

namespace {

constexpr int kRounds = 10;

std::string heavy_page_pdf() {
    const std::string content = bench::heavy_page_content();
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

template <class R> void check(const R &r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
        std::exit(1);
    }
}

// The object list's reference: what PDFium itself does to load the page and know where each
// object is.
void bare_object_walk(engine::pdf::FPDF_DOCUMENT doc) {
    const auto turn = engine::testing::hold_pdfium();
    const auto &p = engine::pdf::api();
    engine::pdf::FPDF_PAGE page = p.FPDF_LoadPage(doc, 0);
    const int n = p.FPDFPage_CountObjects(page);
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        float l = 0, b = 0, r = 0, t = 0;
        p.FPDFPageObj_GetBounds(p.FPDFPage_GetObject(page, i), &l, &b, &r, &t);
        sum += r - l;
    }
    p.FPDF_ClosePage(page);
    if (sum < 0)
        std::printf("?\n");
}

struct Figures {
    double rotate = 0, save = 0, undo = 0, load = 0;
};

// A rotation and its undo by the engine, each against its bare reference.
Figures rotate_and_undo(engine::EngineHandle &engine, engine::DocId id, const char *file) {
    bench::BareDocument bare(file);
    const engine::Bytes snapshot = bench::bare_save(bare.get());
    std::vector<double> undos;
    const auto t = bench::alternate_timed(
        kRounds, {[&] {
                      const double s = bench::seconds_of([&] {
                          check(engine.edit(id, engine::EditCommand::RotatePages{{0}, 1}));
                      });
                      undos.push_back(bench::seconds_of([&] { check(engine.undo(id)); }));
                      bench::wait_idle(engine);
                      return s;
                  },
                  [&] { return bench::seconds_of([&] { (void)bench::bare_save(bare.get()); }); },
                  [&] {
                      const auto turn = engine::testing::hold_pdfium();
                      return bench::seconds_of([&] {
                          const auto &p = engine::pdf::api();
                          engine::pdf::FPDF_DOCUMENT d =
                              p.FPDF_LoadMemDocument64(snapshot.data(), snapshot.size(), nullptr);
                          p.FPDF_CloseDocument(d);
                      });
                  }});
    return {t[0], t[1], bench::median(undos), t[2]};
}

// The turn of the page on screen in a document just opened, the common case: each round opens
// the file and renders the page (off the clock) as the window does, then turns it. The
// reference saves the same file, opened the same way in that round, with that page loaded.
std::pair<double, double> rotate_shown_page(engine::EngineHandle &engine, const char *file) {
    const auto t = bench::alternate_timed(
        kRounds, {[&] {
                      auto rx = engine.open(file, std::nullopt);
                      auto doc = engine::wait_reply(rx);
                      check(doc);
                      auto rendered = engine.render_page(doc->id, 0, 1.0f);
                      check(engine::wait_reply(rendered));
                      const double s = bench::seconds_of([&] {
                          check(engine.edit(doc->id, engine::EditCommand::RotatePages{{0}, 1}));
                      });
                      engine.send(engine::EngineCommand::Close{doc->id});
                      bench::wait_idle(engine);
                      return s;
                  },
                  [&] {
                      const auto turn = engine::testing::hold_pdfium();
                      const auto &p = engine::pdf::api();
                      bench::BareDocument bare(file);
                      engine::pdf::FPDF_PAGE page = p.FPDF_LoadPage(bare.get(), 0);
                      const double s =
                          bench::seconds_of([&] { (void)bench::bare_save(bare.get()); });
                      p.FPDF_ClosePage(page);
                      return s;
                  }});
    return {t[0], t[1]};
}

} // namespace

int main(int argc, char **argv) {
    const std::string paper = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-heavy-page-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string heavy = (dir / "heavy.pdf").string();
    std::ofstream(heavy, std::ios::binary) << heavy_page_pdf();

    auto opened = bench::start_and_open(heavy.c_str());
    if (!opened)
        return 1;
    auto &engine = opened->engine;
    const auto id = opened->doc.id;

    // The object list right after an undo, when no kept page can answer it (a turn keeps the
    // page). The reference walks the same document: loaded from the snapshot that undo loads.
    std::vector<double> lists;
    {
        bench::BareDocument bare(heavy.c_str());
        const engine::Bytes snapshot = bench::bare_save(bare.get());
        const auto &p = engine::pdf::api();
        engine::pdf::FPDF_DOCUMENT undone = [&] {
            const auto turn = engine::testing::hold_pdfium();
            return p.FPDF_LoadMemDocument64(snapshot.data(), snapshot.size(), nullptr);
        }();
        lists = bench::alternate_timed(
            kRounds,
            {[&] {
                 check(engine.edit(id, engine::EditCommand::RotatePages{{0}, 1}));
                 check(engine.undo(id));
                 return bench::seconds_of([&] { check(engine.page_objects_blocking(id, 0)); });
             },
             [&] {
                 bench::wait_idle(engine);
                 return bench::seconds_of([&] { bare_object_walk(undone); });
             }});
        const auto turn = engine::testing::hold_pdfium();
        p.FPDF_CloseDocument(undone);
    }
    const auto shown = rotate_shown_page(engine, heavy.c_str());
    const Figures h = rotate_and_undo(engine, id, heavy.c_str());
    engine.send(engine::EngineCommand::Close{id});

    auto rx = engine.open(paper, std::nullopt);
    auto paper_doc = engine::wait_reply(rx);
    check(paper_doc);
    const Figures p = rotate_and_undo(engine, paper_doc->id, paper.c_str());
    engine.send(engine::EngineCommand::Close{paper_doc->id});
    bench::wait_idle(engine);
    std::filesystem::remove_all(dir);

    std::printf("heavy page: object list %.0f ms, PDFium load + count + bounds %.0f ms (ratio "
                "%.2f)\n",
                lists[0] * 1000, lists[1] * 1000, lists[0] / lists[1]);
    std::printf("heavy page: rotate of the page on screen after opening %.1f ms, bare "
                "FPDF_SaveAsCopy of the same %.1f ms (ratio %.2f)\n",
                shown.first * 1000, shown.second * 1000, shown.first / shown.second);
    for (const auto &[name, f] : {std::pair{"heavy page", h}, std::pair{"paper", p}})
        std::printf("%s: rotate %.1f ms, bare FPDF_SaveAsCopy %.1f ms (ratio %.2f); undo %.1f ms, "
                    "bare FPDF_LoadMemDocument %.2f ms (ratio %.2f)\n",
                    name, f.rotate * 1000, f.save * 1000, f.rotate / f.save, f.undo * 1000,
                    f.load * 1000, f.undo / f.load);
    return 0;
}
