// A save over the document's own file never writes over what another program (or another
// document of this one) wrote there meanwhile: it is refused with a kind of error of its own, the
// file stays as the other left it and the edits stay in the document; told to, it overwrites. An
// unchanged file saves as ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "doc_helpers.hpp"
#include "document/open.hpp"
#include "edits/edit.hpp"
#include "in_child.hpp"
#include "save/save.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::OnDiskChange;

// Two pages of text, then a comment after the end of the file: the outside changes below touch
// only that tail (or the name), so that the open document still reads what it needs.
std::string two_pages() {
    return make_pdf({{.content = "BT /F1 24 Tf 72 720 Td (Eins) Tj ET"},
                     {.content = "BT /F1 24 Tf 72 720 Td (Zwei) Tj ET"}}) +
           "%" + std::string(4000, 't') + "\n";
}

// The first page's /Rotate and the page count of a file, as qpdf reads it.
std::pair<int, std::size_t> turn_and_pages(const fs::path &file) {
    QPDF pdf;
    pdf.processFile(file.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto rotate = pages.at(0).getObjectHandle().getKey("/Rotate");
    return {rotate.isInteger() ? rotate.getIntValueAsInt() : 0, pages.size()};
}

// Writes `bytes` at `offset` without cutting the file, then puts its time of writing back.
void write_over_keeping_time(const fs::path &p, off_t offset, const std::string &bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    const int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
    ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The document opened and its first page turned, not saved.
void turn_first_page(const OpenDoc &doc) {
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1}));
}

bool only_file_in(const fs::path &folder, const std::string &name) {
    std::size_t n = 0;
    for (const auto &e : fs::directory_iterator(folder))
        n += e.path().filename() != name;
    return n == 0;
}

TEST(SaveOverChangedFile, EachOutsideChangeIsRefusedBeforeWriting) {
    struct Case {
        const char *name;
        // Changes the file while the document holds an unsaved turn of page 1.
        std::function<void(const TempDir &, const fs::path &)> change;
        const char *why;
    };
    const Case cases[] = {
        {"replaced by a rename",
         [](const TempDir &dir, const fs::path &p) {
             write_file(dir / "new.pdf",
                        make_pdf({{.content = "BT /F1 24 Tf 72 720 Td (Anders) Tj ET"}}));
             fs::rename(dir / "new.pdf", p);
         },
         "Die Datei wurde inzwischen durch eine andere ersetzt"},
        {"written over in place at the same size, its time put back",
         [](const TempDir &, const fs::path &p) {
             write_over_keeping_time(p, off_t(fs::file_size(p) - 100), "%" + std::string(98, 'X'));
         },
         "Die Datei wurde inzwischen von einem anderen Programm geändert"},
        {"cut short",
         [](const TempDir &, const fs::path &p) { fs::resize_file(p, fs::file_size(p) - 2000); },
         "Die Datei wurde inzwischen gekürzt"},
        {"saved by another lumora",
         [](const TempDir &, const fs::path &p) {
             const int code = in_child([&] {
                 const engine::Library lib;
                 auto rec = engine::open_document(lib, p, std::nullopt);
                 if (!rec)
                     return 1;
                 if (!engine::apply_edit(*rec, lib, EditCommand::DeletePages{{1}}))
                     return 2;
                 return engine::save_document_as(*rec, p) ? 0 : 3;
             });
             ASSERT_EQ(code, 0);
         },
         "Die Datei wurde inzwischen durch eine andere ersetzt"},
        {"saved by another document of this program",
         [](const TempDir &, const fs::path &p) {
             OpenDoc other(p);
             ASSERT_TRUE(other) << other.error();
             ASSERT_TRUE(engine_handle().edit(other.id(), EditCommand::DeletePages{{1}}));
             auto saved = engine_handle().save(other.id(), p);
             ASSERT_TRUE(saved) << saved.error().full_text();
         },
         "Die Datei wurde inzwischen durch eine andere ersetzt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "doc.pdf";
        OpenDoc doc(dir, "doc.pdf", two_pages());
        ASSERT_NO_FATAL_FAILURE(turn_first_page(doc));
        c.change(dir, path);
        const std::string theirs = read_file(path);

        auto refused = engine_handle().save(doc.id(), path);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind(), engine::ErrorKind::FileChangedOnDisk);
        EXPECT_EQ(refused.error().message(), "Speichern: " + path.string());
        EXPECT_EQ(refused.error().root_cause(), c.why);
        EXPECT_EQ(read_file(path), theirs);
        EXPECT_TRUE(only_file_in(dir.path(), "doc.pdf"));

        // The turn is still there, unsaved, and can be undone and done again.
        auto kept = summary_wait(doc.id());
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->modified);
        EXPECT_TRUE(kept->can_undo);
        EXPECT_EQ(kept->path, path);
        ASSERT_EQ(kept->page_sizes.size(), 2u);
        EXPECT_GT(kept->page_sizes[0].first, kept->page_sizes[0].second);
        ASSERT_TRUE(engine_handle().undo(doc.id()));
        auto again = engine_handle().redo(doc.id());
        ASSERT_TRUE(again);
        EXPECT_GT(again->page_sizes[0].first, again->page_sizes[0].second);

        // Told to, the save writes over the other version; the next one needs no word.
        auto overwritten = engine_handle().save(doc.id(), path, OnDiskChange::Overwrite);
        ASSERT_TRUE(overwritten) << overwritten.error().full_text();
        EXPECT_FALSE(overwritten->modified);
        EXPECT_EQ(turn_and_pages(path), std::make_pair(90, std::size_t(2)));
        ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1}));
        auto next = engine_handle().save(doc.id(), path);
        ASSERT_TRUE(next) << next.error().full_text();
        EXPECT_EQ(turn_and_pages(path), std::make_pair(180, std::size_t(2)));
    }
}

TEST(SaveOverChangedFile, UnchangedFileSavesWithoutAWord) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &, const fs::path &)> change;
        bool saved_before = false; // saved and turned once more just before
    };
    const Case cases[] = {
        {"left alone", [](auto &, auto &) {}},
        {"touched",
         [](auto &, const fs::path &p) {
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0);
         }},
        {"mode changed", [](auto &, const fs::path &p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }},
        {"an identical copy renamed over it",
         [](const TempDir &dir, const fs::path &p) {
             fs::copy_file(p, dir / "copy.pdf");
             fs::rename(dir / "copy.pdf", p);
         }},
        {"removed", [](auto &, const fs::path &p) { fs::remove(p); }},
        {"saved here a moment ago", [](auto &, auto &) {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "doc.pdf";
        OpenDoc doc(dir, "doc.pdf", two_pages());
        ASSERT_NO_FATAL_FAILURE(turn_first_page(doc));
        int turn = 90;
        if (c.saved_before) {
            ASSERT_TRUE(engine_handle().save(doc.id(), path));
            ASSERT_TRUE(engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1}));
            turn = 180;
        }
        c.change(dir, path);
        auto saved = engine_handle().save(doc.id(), path);
        ASSERT_TRUE(saved) << saved.error().full_text();
        EXPECT_FALSE(saved->modified);
        EXPECT_EQ(turn_and_pages(path), std::make_pair(turn, std::size_t(2)));
    }
}

} // namespace
