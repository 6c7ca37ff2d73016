// The undo snapshot of a document nothing has changed since it was opened or saved is its file's
// bytes, read instead of written anew by PDFium. Every edit comes out as it does from PDFium's
// save, on files whose bytes PDFium would write otherwise (two revisions, object streams), on the
// pages an edit works on and those it leaves; a file PDFium had to mend is not taken, and neither
// is a file changed since it was read. Marks appended as an update of such bytes are saved as
// those bytes, and the file reads as PDFium's save of the same document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "document/document.hpp"
#include "document/document_testing.hpp"
#include "model/appended_update.hpp"
#include "pixel_compare.hpp"
#include "query_helpers.hpp"
#include "save/save_testing.hpp"

namespace {

using namespace test;
using engine::EditCommand;

std::string stream(const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 1 draws from a content array of two streams (text, then a box), which an object edit joins
// first; page 2 shows one line of text.
std::string two_pages() {
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Resources << /Font << /F1 8 0 R "
        ">> >> /Contents [4 0 R 5 0 R] >>",
        stream("BT /F1 30 Tf 40 420 Td (Eins) Tj ET"),
        stream("0 0.4 0.8 rg 40 100 200 120 re f"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Resources << /Font << /F1 8 0 R "
        ">> >> /Contents 7 0 R >>",
        stream("BT /F1 30 Tf 40 420 Td (Zwei) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// The same document with a second revision: an update appended that turns page 2.
std::string with_update() {
    const std::string pdf = two_pages();
    engine::Bytes bytes(pdf.begin(), pdf.end());
    QPDF model;
    model.processMemoryFile("two pages", pdf.data(), pdf.size());
    QPDFObjectHandle page = QPDFPageDocumentHelper(model).getAllPages().at(1).getObjectHandle();
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    auto ok = engine::append_update(bytes, model, {{page.getObjGen(), page.unparseResolved()}});
    EXPECT_TRUE(ok) << ok.error().full_text();
    return std::string(bytes.begin(), bytes.end());
}

// The same document as qpdf writes it with object streams and a cross-reference stream.
std::string with_object_streams(const TempDir &dir) {
    write_file(dir / "plain.pdf", two_pages());
    const std::string out = (dir / "packed.pdf").string();
    EXPECT_EQ(std::system(("qpdf --object-streams=generate " +
                           shell_quote((dir / "plain.pdf").string()) + " " + shell_quote(out))
                              .c_str()),
              0);
    return read_file(out);
}

// The same document whose end points to no cross-reference table: PDFium reads it by mending it,
// and its own save is what later rewrites must start from.
std::string broken_xref() {
    std::string pdf = two_pages();
    pdf.replace(pdf.rfind("startxref"), std::string::npos, "startxref\n9\n%%EOF\n");
    return pdf;
}

// What a user sees of a document: each page's render and text.
struct Look {
    std::vector<engine::PageBitmap> renders;
    std::vector<std::string> texts;
};

Look look_of(engine::DocId id) {
    Look out;
    auto summary = summary_wait(id);
    EXPECT_TRUE(summary);
    if (!summary)
        return out;
    for (std::uint64_t page = 0; page < summary->page_count; ++page) {
        auto bmp = render_wait(id, page, 1.0f);
        EXPECT_TRUE(bmp) << bmp.error().full_text();
        out.renders.push_back(bmp ? std::move(*bmp) : engine::PageBitmap{});
        auto text = queries::text_wait(id, page);
        EXPECT_TRUE(text);
        out.texts.push_back(text ? *text : std::string());
    }
    return out;
}

void expect_same_look(const Look &a, const Look &b) {
    ASSERT_EQ(a.renders.size(), b.renders.size());
    for (std::size_t page = 0; page < a.renders.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        EXPECT_EQ(changed_outside(a.renders[page], b.renders[page], {}), 0u);
        EXPECT_EQ(a.texts[page], b.texts[page]);
    }
}

// Each page's dictionary as far as it shapes the page: its boxes and turn, and the names of its
// resources, as qpdf reads the saved file.
std::vector<std::string> page_dictionaries(const fs::path &file) {
    QPDF pdf;
    pdf.processFile(file.c_str());
    std::vector<std::string> out;
    for (auto &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::string d;
        for (const char *key : {"/MediaBox", "/CropBox", "/Rotate"}) {
            auto v = page.getAttribute(key, false);
            d += std::string(key) + "=" + (v.isNull() ? "-" : v.unparseResolved()) + " ";
        }
        auto resources = page.getAttribute("/Resources", false);
        if (resources.isDictionary())
            for (const auto &category : resources.getKeys()) {
                d += category + ":";
                auto names = resources.getKey(category);
                if (names.isDictionary())
                    for (const auto &name : names.getKeys())
                        d += name + ",";
                d += " ";
            }
        out.push_back(d);
    }
    return out;
}

TEST(SnapshotFromFile, EditsComeOutAsFromASavedSnapshot) {
    TempDir dir;
    struct Fixture {
        const char *name;
        std::string pdf;
        bool read_from_file; // whether the snapshot is the file's bytes
    };
    const Fixture fixtures[] = {
        {"two revisions", with_update(), true},
        {"object streams", with_object_streams(dir), true},
        {"a broken cross-reference table", broken_xref(), false},
    };
    struct Edit {
        const char *name;
        EditCommand edit;
    };
    const Edit edits[] = {
        {"turn page 1", EditCommand::RotatePages{{0}, 1}},
        {"delete page 2", EditCommand::DeletePages{{1}}},
        {"watermark on page 2", EditCommand::Watermark{{1}, "ENTWURF", 40, {200, 0, 0, 255}, 45}},
        {"text on page 2", EditCommand::InsertText{"Neu", 1, 40, 300, 24, {0, 0, 0, 255}, false}},
        {"delete the first object of page 1", EditCommand::DeleteObjects{{{0}}, 0}},
        {"crop every page", EditCommand::CropPages{{0, 1}, 20, 30, 40, 50}},
    };
    for (const auto &fixture : fixtures) {
        const fs::path file = dir / (std::string(fixture.name) + ".pdf");
        write_file(file, fixture.pdf);
        for (const auto &e : edits) {
            SCOPED_TRACE(std::string(fixture.name) + ", " + e.name);
            struct Outcome {
                Look opened, edited, undone;
                std::vector<std::string> pages;
                std::string complaints;
                std::uint64_t from_files = 0;
            };
            auto outcome = [&](bool from_file) {
                Outcome o;
                engine::testing::set_snapshots_from_files(from_file);
                OpenDoc doc(file);
                EXPECT_TRUE(doc) << doc.error();
                o.opened = look_of(doc.id());
                const auto before = engine::testing::snapshots_read_from_files();
                auto edited = engine_handle().edit(doc.id(), e.edit);
                o.from_files = engine::testing::snapshots_read_from_files() - before;
                engine::testing::set_snapshots_from_files(true);
                EXPECT_TRUE(edited) << edited.error().full_text();
                o.edited = look_of(doc.id());
                const fs::path saved = dir / (from_file ? "from-file.pdf" : "from-save.pdf");
                auto written = engine_handle().save(doc.id(), saved);
                EXPECT_TRUE(written) << written.error().full_text();
                o.pages = page_dictionaries(saved);
                o.complaints = qpdf_complaints(saved);
                EXPECT_TRUE(engine_handle().undo(doc.id()));
                o.undone = look_of(doc.id());
                return o;
            };
            const Outcome fast = outcome(true), slow = outcome(false);
            EXPECT_EQ(fast.from_files, fixture.read_from_file ? 1u : 0u);
            EXPECT_EQ(slow.from_files, 0u);
            expect_same_look(fast.edited, slow.edited);
            EXPECT_EQ(fast.pages, slow.pages);
            EXPECT_EQ(fast.complaints, "");
            EXPECT_EQ(slow.complaints, "");
            // Undone, the document is the one opened.
            expect_same_look(fast.undone, fast.opened);
            expect_same_look(slow.undone, slow.opened);
        }
    }
}

// A comment after the end of the file: the changes below touch only that tail (or the name), so
// that what the open document reads stays as it was.
std::string with_tail() {
    return two_pages() + "%" + std::string(4000, 't') + "\n";
}

void write_over_tail_keeping_time(const fs::path &p) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    const int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string other = "%" + std::string(98, 'X');
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), off_t(before.st_size - 100)),
              ssize_t(other.size()));
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(SnapshotFromFile, NeverTakesAFileChangedSinceItWasRead) {
    struct Case {
        const char *name;
        bool save_first; // page 2 turned and saved under another name before the change
        std::function<void(const TempDir &, const fs::path &)> change;
        bool from_file;
    };
    const Case cases[] = {
        {"opened, left alone", false, [](auto &, auto &) {}, true},
        {"opened, written over in place with its time put back", false,
         [](auto &, const fs::path &p) { write_over_tail_keeping_time(p); }, false},
        {"opened, cut short", false,
         [](auto &, const fs::path &p) { fs::resize_file(p, fs::file_size(p) - 2000); }, false},
        // The document still reads the file it opened, whatever took its name.
        {"opened, replaced by a rename", false,
         [](const TempDir &dir, const fs::path &p) {
             write_file(dir / "new.pdf", make_pdf({{}}));
             fs::rename(dir / "new.pdf", p);
         },
         true},
        {"saved, left alone", true, [](auto &, auto &) {}, true},
        {"saved, written over in place with its time put back", true,
         [](auto &, const fs::path &p) { write_over_tail_keeping_time(p); }, false},
        {"saved, replaced by a rename", true,
         [](const TempDir &dir, const fs::path &p) {
             write_file(dir / "new.pdf", make_pdf({{}}));
             fs::rename(dir / "new.pdf", p);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path opened = dir / "doc.pdf", saved = dir / "saved.pdf";
        write_file(opened, with_tail());
        OpenDoc doc(opened);
        ASSERT_TRUE(doc) << doc.error();
        fs::path file = opened;
        if (c.save_first) {
            ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RotatePages{{1}, 1}));
            ASSERT_TRUE(engine_handle().save(doc.id(), saved));
            file = saved;
        }
        const Look before = look_of(doc.id());
        c.change(dir, file);
        const auto counted = engine::testing::snapshots_read_from_files();
        ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1}));
        EXPECT_EQ(engine::testing::snapshots_read_from_files() - counted, c.from_file ? 1u : 0u);
        ASSERT_TRUE(engine_handle().undo(doc.id()));
        expect_same_look(look_of(doc.id()), before);
    }
}

// A saved file as a user meets it again: every page's look, its dictionary and what qpdf says.
struct SavedFile {
    Look look;
    std::vector<std::string> pages;
    std::string complaints;
};

SavedFile saved_file(const fs::path &file) {
    SavedFile out;
    OpenDoc doc(file);
    EXPECT_TRUE(doc) << doc.error();
    if (!doc)
        return out;
    out.look = look_of(doc.id());
    out.pages = page_dictionaries(file);
    out.complaints = qpdf_complaints(file);
    return out;
}

TEST(SaveAsLoaded, MarkedBytesAreWrittenAsTheyStandAndReadAsPdfiumsSave) {
    TempDir dir;
    struct Fixture {
        const char *name;
        std::string pdf;
        bool as_loaded; // whether marks on the file as opened are saved as its bytes
        std::function<void(const fs::path &)> after_open = [](const fs::path &) {};
    };
    const Fixture fixtures[] = {
        {"two revisions", with_update(), true},
        {"object streams", with_object_streams(dir), true},
        {"a broken cross-reference table", broken_xref(), false},
        {"a file written over after it was opened", with_tail(), false,
         [](const fs::path &p) { write_over_tail_keeping_time(p); }},
    };
    const auto watermark = EditCommand::Watermark{{1}, "ENTWURF", 40, {200, 0, 0, 255}, 45};
    const auto numbers = EditCommand::PageNumbers{
        {0, 1}, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre};
    using Step = std::function<void(engine::DocId, const fs::path &)>;
    auto edit = [](EditCommand e) -> Step {
        return [e](engine::DocId id, const fs::path &) {
            auto done = engine_handle().edit(id, e);
            EXPECT_TRUE(done) << done.error().full_text();
        };
    };
    const Step save_between = [](engine::DocId id, const fs::path &between) {
        EXPECT_TRUE(engine_handle().save(id, between));
    };
    const Step undo = [](engine::DocId id, const fs::path &) {
        EXPECT_TRUE(engine_handle().undo(id));
    };
    struct Steps {
        const char *name;
        std::vector<Step> steps;
        bool on_taken; // saved as loaded on a file a snapshot takes as it is
        bool on_other; // and on one it does not (a save in between makes a file it takes)
    };
    const Steps sequences[] = {
        {"a watermark on page 2", {edit(watermark)}, true, false},
        {"a watermark and page numbers", {edit(watermark), edit(numbers)}, true, false},
        {"a watermark, a save, page numbers",
         {edit(watermark), save_between, edit(numbers)},
         true,
         true},
        {"page numbers undone", {edit(watermark), edit(numbers), undo}, true, false},
        {"text placed, then a watermark",
         {edit(EditCommand::InsertText{"Neu", 1, 40, 300, 24, {0, 0, 0, 255}, false}),
          edit(watermark)},
         false,
         false},
        {"a watermark, then page 1 turned",
         {edit(watermark), edit(EditCommand::RotatePages{{0}, 1})},
         false,
         false},
    };
    for (const auto &fixture : fixtures)
        for (const auto &sequence : sequences) {
            SCOPED_TRACE(std::string(fixture.name) + ", " + sequence.name);
            const bool as_loaded = fixture.as_loaded ? sequence.on_taken : sequence.on_other;
            struct Outcome {
                SavedFile file;
                std::uint64_t as_loaded = 0;
                bool starts_with_opened = false;
            };
            auto outcome = [&](bool fast) {
                Outcome o;
                const fs::path opened = dir / "opened.pdf";
                write_file(opened, fixture.pdf);
                engine::testing::set_saves_as_loaded(fast);
                {
                    OpenDoc doc(opened);
                    EXPECT_TRUE(doc) << doc.error();
                    const std::string read = read_file(opened);
                    fixture.after_open(opened);
                    for (const auto &step : sequence.steps)
                        step(doc.id(), dir / "between.pdf");
                    const fs::path saved = dir / (fast ? "as-loaded.pdf" : "by-pdfium.pdf");
                    const auto before = engine::testing::saves_written_as_loaded();
                    auto written = engine_handle().save(doc.id(), saved);
                    EXPECT_TRUE(written) << written.error().full_text();
                    o.as_loaded = engine::testing::saves_written_as_loaded() - before;
                    o.starts_with_opened = read_file(saved).starts_with(read);
                    o.file = saved_file(saved);
                }
                engine::testing::set_saves_as_loaded(true);
                return o;
            };
            const Outcome fast = outcome(true), slow = outcome(false);
            EXPECT_EQ(fast.as_loaded, as_loaded ? 1u : 0u);
            EXPECT_EQ(slow.as_loaded, 0u);
            // Written as loaded, the file keeps what was opened and adds the marks after it.
            EXPECT_EQ(fast.starts_with_opened, fixture.as_loaded && sequence.on_taken);
            expect_same_look(fast.file.look, slow.file.look);
            EXPECT_EQ(fast.file.pages, slow.file.pages);
            EXPECT_EQ(fast.file.complaints, "");
            EXPECT_EQ(slow.file.complaints, "");
        }
}

} // namespace
