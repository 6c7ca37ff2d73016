// One page edit in a small, a big and a heavy document, each against what PDFium alone needs for
// the same edit plus the snapshot save into memory: the paper (14 pages), books of 352 and 1,400
// pages (the paper's pages repeated by qpdf: they share their content, so that the figures show
// what the number of pages costs), a heavy page (32,000 small paths and text runs) followed by one
// plain page, and with --distinct also 352 and 1,400 distinct pages (copies of the paper merged by
// qpdf, up to 100 MB: every snapshot holds real bytes; slow, a save takes seconds). Per document: a
// turn, a delete and a move of one page, an undo sent right after a turn, and a save to a file of
// an edited document against a bare FPDF_SaveAsCopy to a file; then a turn and a delete as the
// first edit after the document was opened and as the first after a save, against the same edit
// later on (the snapshot of an unchanged document is its file, of an edited one what it was
// loaded from). Before every timed step the engine shows page
// 1 (rendered off the clock) and has answered everything sent before; the reference has the same
// document loaded from the same bytes with page 1 loaded. Rounds alternate; prints medians, the
// ratio (engine / reference) and the reference's own time.
//
//   bench_page_edit [--distinct] [--only paper|book|heavy] [paper.pdf]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_bytes.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 10;
constexpr int kShortBookPages = 352;
constexpr int kBookPages = 1400;

std::string heavy_pdf() {
    const std::string content = bench::heavy_page_content();
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] >>",
    });
}

template <class R> void check(const R &r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
        std::exit(1);
    }
}

engine::Bytes read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return engine::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The reference's document: loaded from a snapshot of the file in memory, page 1 loaded, as the
// engine's document is after an undo with the page on screen. (From the snapshot, not the file:
// PDFium compresses the streams a file holds uncompressed when it saves, and a document loaded
// from the file would pay for that in every save.)
class BareDoc {
  public:
    explicit BareDoc(const engine::Bytes &bytes) {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        doc_ = p.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
        page_ = p.FPDF_LoadPage(doc_, 0);
    }
    ~BareDoc() {
        const auto turn = engine::testing::hold_pdfium();
        const auto &p = engine::pdf::api();
        if (page_)
            p.FPDF_ClosePage(page_);
        p.FPDF_CloseDocument(doc_);
    }
    BareDoc(const BareDoc &) = delete;
    BareDoc &operator=(const BareDoc &) = delete;
    engine::pdf::FPDF_DOCUMENT doc() const { return doc_; }
    engine::pdf::FPDF_PAGE page() const { return page_; }
    // The page handle dies with the page deleted under it.
    void forget_page() {
        const auto turn = engine::testing::hold_pdfium();
        engine::pdf::api().FPDF_ClosePage(page_);
        page_ = nullptr;
    }

  private:
    engine::pdf::FPDF_DOCUMENT doc_ = nullptr;
    engine::pdf::FPDF_PAGE page_ = nullptr;
};

// FPDF_SaveAsCopy into a file, as a save has to write it at least.
void bare_save_to_file(engine::pdf::FPDF_DOCUMENT doc, const fs::path &path) {
    const auto turn = engine::testing::hold_pdfium();
    struct Sink : engine::pdf::FPDF_FILEWRITE {
        int fd = -1;
    } sink;
    sink.version = 1;
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sink.WriteBlock = [](engine::pdf::FPDF_FILEWRITE *self, const void *data,
                         unsigned long size) -> int {
        return ::write(static_cast<Sink *>(self)->fd, data, size) == ssize_t(size);
    };
    engine::pdf::api().FPDF_SaveAsCopy(doc, &sink, 0);
    ::fsync(sink.fd);
    ::close(sink.fd);
}

struct Row {
    const char *what;
    double ours, bare;
};

// The first edit after an open or a save against a later edit of the same document.
struct FirstRow {
    std::string what;
    double after_open, after_save, later;
};

struct Bench {
    engine::EngineHandle &engine;
    engine::DocId id;
    engine::Bytes bytes; // a snapshot of the file, for the reference
    int pages;
    fs::path dir;
    fs::path file;       // the document's file
    bool edited = false; // an edit waits to be undone before the next round

    // The engine as the next step finds it: every earlier answer given, page 1 on screen.
    void settle() {
        if (edited)
            check(engine.undo(id));
        edited = false;
        auto rendered = engine.render_page(id, 0, 1.0f);
        check(engine::wait_reply(rendered));
        bench::wait_idle(engine);
    }

    double ours_edit(engine::EditCommand edit) {
        settle();
        const double s = bench::seconds_of([&] { check(engine.edit(id, std::move(edit))); });
        edited = true;
        return s;
    }

    template <class F> double bare_edit(F &&f) {
        const auto turn = bench::own_pdfium(engine);
        BareDoc bare(bytes);
        return bench::seconds_of([&] {
            f(bare);
            (void)bench::bare_save(bare.doc());
        });
    }

    // Page 1 on screen and every answer given, as before any timed step.
    void show_first_page() {
        auto rendered = engine.render_page(id, 0, 1.0f);
        check(engine::wait_reply(rendered));
        bench::wait_idle(engine);
    }

    // The edit as the first one after the document was opened: closed and opened again off the
    // clock.
    double first_after_open(const engine::EditCommand &edit) {
        engine.send(engine::EngineCommand::Close{id});
        auto rx = engine.open(file, std::nullopt);
        auto opened = engine::wait_reply(rx);
        check(opened);
        id = opened->id;
        edited = false;
        show_first_page();
        const double s = bench::seconds_of([&] { check(engine.edit(id, edit)); });
        edited = true;
        return s;
    }

    // The edit as the first one after a save: another page turned and the document saved under
    // a name of its own, off the clock.
    double first_after_save(const engine::EditCommand &edit) {
        settle();
        check(engine.edit(id, engine::EditCommand::RotatePages{{std::uint64_t(pages - 1)}, 1}));
        check(engine.save(id, dir / "saved-first.pdf"));
        show_first_page();
        const double s = bench::seconds_of([&] { check(engine.edit(id, edit)); });
        edited = true;
        return s;
    }

    std::vector<FirstRow> first_edits() {
        std::vector<FirstRow> rows;
        const std::pair<const char *, engine::EditCommand> edits[] = {
            {"rotate page 1", engine::EditCommand::RotatePages{{0}, 1}},
            {"delete page 2", engine::EditCommand::DeletePages{{1}}},
        };
        for (const auto &[what, edit] : edits) {
            const auto t = bench::alternate_timed(kRounds, {[&] { return first_after_open(edit); },
                                                            [&] { return first_after_save(edit); },
                                                            [&] { return ours_edit(edit); }});
            rows.push_back({what, t[0], t[1], t[2]});
        }
        settle();
        return rows;
    }

    Row pair(const char *what, const std::function<double()> &ours,
             const std::function<double()> &bare) {
        const auto t = bench::alternate_timed(kRounds, {ours, bare});
        return {what, t[0], t[1]};
    }

    std::vector<Row> run() {
        const auto &p = engine::pdf::api();
        std::vector<Row> rows;
        // From here on the document is one loaded from a snapshot, as the reference's.
        check(engine.edit(id, engine::EditCommand::RotatePages{{0}, 1}));
        edited = true;
        rows.push_back(pair(
            "rotate page 1",
            [&] {
                return ours_edit(engine::EditCommand::RotatePages{{0}, 1});
            },
            [&] {
                return bare_edit([&](BareDoc &b) {
                    p.FPDFPage_SetRotation(b.page(), (p.FPDFPage_GetRotation(b.page()) + 1) & 3);
                });
            }));
        rows.push_back(pair(
            "delete page 2", [&] { return ours_edit(engine::EditCommand::DeletePages{{1}}); },
            [&] { return bare_edit([&](BareDoc &b) { p.FPDFPage_Delete(b.doc(), 1); }); }));
        rows.push_back(pair(
            "move page 1 to the end",
            [&] {
                return ours_edit(engine::EditCommand::MovePages{{0}, std::uint64_t(pages)});
            },
            [&] {
                return bare_edit([&](BareDoc &b) {
                    const int first = 0;
                    p.FPDF_MovePages(b.doc(), &first, 1, pages - 1);
                });
            }));
        // Ctrl+Z right after a turn: the undo finds the engine as the turn's answer left it.
        // The reference loads the snapshot from memory.
        const engine::Bytes &snapshot = bytes;
        rows.push_back(pair(
            "undo right after a turn",
            [&] {
                settle();
                check(engine.edit(id, engine::EditCommand::RotatePages{{0}, 1}));
                return bench::seconds_of([&] { check(engine.undo(id)); });
            },
            [&] {
                const auto turn = bench::own_pdfium(engine);
                return bench::seconds_of([&] {
                    engine::pdf::FPDF_DOCUMENT d =
                        p.FPDF_LoadMemDocument64(snapshot.data(), snapshot.size(), nullptr);
                    p.FPDF_CloseDocument(d);
                });
            }));
        const fs::path ours_out = dir / "saved-ours.pdf", bare_out = dir / "saved-bare.pdf";
        rows.push_back(pair(
            "save of a turned document",
            [&] {
                settle();
                check(engine.edit(id, engine::EditCommand::RotatePages{{0}, 1}));
                edited = true;
                bench::wait_idle(engine);
                auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
                return bench::seconds_of([&] {
                    engine.send(engine::EngineCommand::Save{id, ours_out, std::move(tx)});
                    check(engine::wait_reply(rx));
                });
            },
            [&] {
                const auto turn = bench::own_pdfium(engine);
                BareDoc b(bytes);
                p.FPDFPage_SetRotation(b.page(), (p.FPDFPage_GetRotation(b.page()) + 1) & 3);
                return bench::seconds_of([&] { bare_save_to_file(b.doc(), bare_out); });
            }));
        settle();
        return rows;
    }
};

} // namespace

int main(int argc, char **argv) {
    bench::allocate_as_the_program();
    bool with_distinct = false;
    std::string only; // one document's figures, for a profile of its edits
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::string(argv[arg]) == "--distinct")
            with_distinct = true;
        else if (std::string(argv[arg]) == "--only" && arg + 1 < argc)
            only = argv[++arg];
    }
    const fs::path paper = arg < argc ? argv[arg] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const auto dir =
        fs::temp_directory_path() / ("lumora-page-edit-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path short_book = dir / "short-book.pdf", book = dir / "book.pdf",
                   distinct = dir / "distinct.pdf", short_distinct = dir / "short-distinct.pdf",
                   heavy = dir / "heavy.pdf";
    using bench::Pages;
    if (!bench::make_book(dir, {paper}, kShortBookPages, Pages::Shared, short_book) ||
        !bench::make_book(dir, {paper}, kBookPages, Pages::Shared, book) ||
        (with_distinct &&
         (!bench::make_book(dir, {paper}, kShortBookPages, Pages::Distinct, short_distinct) ||
          !bench::make_book(dir, {paper}, kBookPages, Pages::Distinct, distinct)))) {
        std::fprintf(stderr, "qpdf could not make the %d-page files\n", kBookPages);
        return 1;
    }
    std::ofstream(heavy, std::ios::binary) << heavy_pdf();

    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    check(engine);
    struct Doc {
        const char *name;
        fs::path file;
    };
    std::vector<Doc> docs = {
        {"paper", paper}, {"book", short_book}, {"book", book}, {"heavy page", heavy}};
    if (with_distinct) {
        docs.push_back({"distinct pages", short_distinct});
        docs.push_back({"distinct pages", distinct});
    }
    for (const Doc &d : docs) {
        if (!only.empty() && std::string(d.name).rfind(only, 0) != 0)
            continue;
        auto rx = engine->open(d.file, std::nullopt);
        auto opened = engine::wait_reply(rx);
        check(opened);
        const engine::Bytes snapshot = [&] {
            const auto turn = bench::own_pdfium(*engine);
            const engine::Bytes file = read_file(d.file);
            BareDoc b(file);
            return bench::bare_save(b.doc());
        }();
        Bench b{*engine, opened->id, snapshot, int(opened->summary.page_count), dir, d.file};
        const auto rows = b.run();
        const auto firsts = b.first_edits();
        engine->send(engine::EngineCommand::Close{b.id});
        bench::wait_idle(*engine);
        std::printf("%s (%d pages, snapshot %.1f MB), medians of %d alternating rounds:\n", d.name,
                    b.pages, double(b.bytes.size()) / 1e6, kRounds);
        for (const Row &r : rows)
            std::printf("  %-26s %8.1f ms, bare %8.1f ms, ratio %.2f\n", r.what, r.ours * 1000,
                        r.bare * 1000, r.ours / r.bare);
        for (const FirstRow &r : firsts) {
            std::printf("  %-26s first after open %8.1f ms, later edit %8.1f ms, ratio %.2f\n",
                        r.what.c_str(), r.after_open * 1000, r.later * 1000,
                        r.after_open / r.later);
            std::printf("  %-26s first after save %8.1f ms, later edit %8.1f ms, ratio %.2f\n",
                        r.what.c_str(), r.after_save * 1000, r.later * 1000,
                        r.after_save / r.later);
        }
        std::fflush(stdout);
    }
    std::printf("references: a turn, delete or move = the same PDFium call on the document "
                "loaded from memory with page 1 loaded, plus FPDF_SaveAsCopy into memory; undo = "
                "FPDF_LoadMemDocument64 of the snapshot and its close; save = FPDF_SaveAsCopy to "
                "a file and fsync; first after open / after save = the same edit right after the "
                "document was opened / saved, against the same edit of the document an edit and "
                "its undo have changed before\n");
    fs::remove_all(dir);
    return 0;
}
