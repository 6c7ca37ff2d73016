// Object edits on pages whose content is an array of streams, as many producers write it: the
// scaling `cm` opened in the first stream, an operation's operands and its operator in different
// streams. Erasing, deleting or moving one object keeps every other one, on screen and in the
// saved file.
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "model/page_content.hpp"
#include "pixel_compare.hpp"
#include "saved_copy.hpp"

#include "../src/cstream/content_ops.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::Rect;

std::string stream(const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page drawn in tenths of a point: a header logo (object 0) and rule (object 2) as paths, the
// title (object 1), a bullet (object 3) and three more lines (objects 4 to 6) as text.
// `first_tail` ends the first stream; `broken` adds a fourth stream that does not decode.
const char *const kWords[] = {"Title", "Bullet", "Paragraph", "Another", "Closing"};
std::string array_content_pdf(const std::string &first_tail = "", bool broken = false) {
    const std::string s1 = "q 0.1 0 0 0.1 0 0 cm\n0 0 1 rg 500 7400 800 300 re f\n"
                           "0 g BT /F1 240 Tf 1 0 0 1 1000 6900" +
                           first_tail;
    const std::string s2 = "Tm (Title) Tj ET\n500 6700 5000 20 re f\n"
                           "BT /F1 120 Tf 1 0 0 1 1000 6000 Tm (Bullet) Tj ET\n"
                           "BT /F1 120 Tf 1 0 0 1 1000 5000 Tm (Paragraph) Tj";
    const std::string s3 = "ET\nBT /F1 120 Tf 1 0 0 1 1000 4000 Tm (Another) Tj ET\n"
                           "BT /F1 120 Tf 1 0 0 1 1000 3000 Tm (Closing) Tj ET\nQ";
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                    "<< /F1 4 0 R >> >> /Contents [5 0 R 6 0 R 7 0 R") +
            (broken ? " 8 0 R" : "") + "] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(s1),
        stream(s2),
        stream(s3),
        "<< /Length 7 /Filter /FlateDecode >>\nstream\nkaputt!\nendstream",
    });
}

// Poppler's renders are compared here with a wider tolerance; where PDFium has written the page
// anew, also with glyphs shifted by a fraction of a pixel.
constexpr PixelMatch kPopplerMatch{.tolerance = 24};
constexpr PixelMatch kShiftedMatch{.tolerance = 24, .slack = 1};

TEST(ArrayContent, ObjectEditsKeepEveryOtherObject) {
    struct Case {
        const char *name;
        EditCommand edit;
        const char *gone;        // the word no longer on the page, if any
        std::vector<Rect> areas; // where the render may change
        std::size_t objects;     // on the page afterwards
    };
    const Rect bullet{95, 595, 150, 612};
    const Rect title{95, 685, 180, 715};
    const std::vector<Case> cases = {
        {"erase around the bullet",
         EditCommand::RemoveObjectsInArea{{95, 595, 150, 612}, 0},
         "Bullet",
         {bullet},
         6},
        {"delete the title", EditCommand::DeleteObjects{{{1}}, 0}, "Title", {title}, 6},
        {"change the bullet's text",
         EditCommand::ChangeText{{{3}}, "Punkt", 0},
         "Bullet",
         {bullet},
         7},
        {"move the bullet",
         EditCommand::MoveObjects{{{3}}, 0, 300, 0},
         nullptr,
         {bullet, Rect{395, 595, 450, 612}},
         7},
    };
    TempDir dir;
    const auto original = dir / "original.pdf";
    write_file(original, array_content_pdf());
    const auto before = poppler_render(original);
    ASSERT_EQ(before.complaints, "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_undo_and_redo(array_content_pdf(), c.edit);

        EditSession s(array_content_pdf());
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(c.edit);
        ASSERT_TRUE(r) << r.error().full_text();
        ASSERT_TRUE(s.undo());
        ASSERT_TRUE(s.redo());
        auto objs = s.objects(0);
        ASSERT_TRUE(objs) << objs.error().full_text();
        EXPECT_EQ(objs->size(), c.objects);

        const auto saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        const auto text = pdf_text(saved);
        for (const char *word : kWords) {
            if (c.gone && std::string(word) == c.gone)
                EXPECT_EQ(text.find(word), std::string::npos) << text;
            else
                EXPECT_NE(text.find(word), std::string::npos) << word << " missing in\n" << text;
        }
        const auto after = poppler_render(saved);
        EXPECT_EQ(after.complaints, "");
        EXPECT_EQ(changed_outside(before.bmp, after.bmp, c.areas, kPopplerMatch), 0u);
        EXPECT_EQ(qpdf_complaints(saved), "");

        OpenDoc reopened(saved);
        ASSERT_TRUE(reopened) << reopened.error();
        auto reread = objects_of(reopened, 0);
        ASSERT_TRUE(reread) << reread.error().full_text();
        EXPECT_EQ(reread->size(), c.objects);
    }
}

// The page's content joined on a document opened with its password: the edit keeps the rest of
// the page, and the saved file still needs the password.
TEST(ArrayContent, EncryptedDocumentIsJoinedAndStaysEncrypted) {
    const std::string plain = array_content_pdf();
    engine::RewriteSettings settings;
    settings.configure = [](QPDFWriter &w) -> engine::Status {
        w.setR6EncryptionParameters("geheim", "chef", true, true, true, true, true, true,
                                    qpdf_r3p_full, true);
        return {};
    };
    auto locked = engine::rewrite_bytes(
        engine::Bytes(plain.begin(), plain.end()),
        [](engine::ObjectModel &) -> engine::Status { return {}; }, settings);
    ASSERT_TRUE(locked) << locked.error().full_text();
    EditSession s(std::string(locked->begin(), locked->end()), "geheim");
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::DeleteObjects{{{1}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = save_copy(s);
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(OpenDoc(saved)) << "opens without the password";
    const auto text = pdf_text(saved, "geheim");
    for (const char *word : kWords)
        EXPECT_EQ(text.find(word) != std::string::npos, std::string(word) != "Title")
            << word << " in\n"
            << text;
}

// Where joining could not be trusted, nothing changes: a first stream that ends inside a
// comment (PDFium reads the comment on into the next stream, a joined content would not, so the
// objects could be other ones), a stream that does not decode.
TEST(ArrayContent, JoinThatCannotBeTrustedRefusesTheEdit) {
    struct Case {
        const char *name;
        std::string pdf;
        const char *reason;
    };
    const Case cases[] = {
        {"comment", array_content_pdf(" % bis zum Zeilenende"), "Objektzuordnung unsicher"},
        {"undecodable", array_content_pdf("", true), "Inhaltsstrom 8 0 nicht lesbar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto why = refusal_of(c.pdf, EditCommand::DeleteObjects{{{0}}, 0}).full_text();
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// The first page of a real paper with its content cut into three streams the way producers
// write them: a scaling `cm` opened in the first, an operation's operands and operator in
// different streams, the closing `Q` in the last.
std::string cut_into_streams(const std::string &pdf) {
    auto out = engine::rewrite_bytes(
        engine::Bytes(pdf.begin(), pdf.end()), [](engine::ObjectModel &m) -> engine::Status {
            auto page = m.pdf().getAllPages().at(0);
            auto ops = cstream::page_operations(page);
            if (!ops)
                return std::unexpected(std::move(ops.error()));
            auto encoded = cstream::encode_operations(*ops);
            if (!encoded)
                return std::unexpected(std::move(encoded.error()));
            const std::string &all = *encoded;
            // Cut before the operator of a Td line past each third.
            std::vector<std::size_t> cuts;
            for (std::size_t third : {all.size() / 3, 2 * all.size() / 3}) {
                const std::size_t at = all.find(" Td\n", third);
                if (at == std::string::npos)
                    return engine::fail("kein Td nach {}", third);
                cuts.push_back(at + 1);
            }
            const std::string parts[] = {
                "q 0.1 0 0 0.1 0 0 cm\n10 0 0 10 0 0 cm\n" + all.substr(0, cuts[0]),
                all.substr(cuts[0], cuts[1] - cuts[0]), all.substr(cuts[1]) + "\nQ"};
            auto array = QPDFObjectHandle::newArray();
            for (const auto &part : parts)
                array.appendItem(QPDFObjectHandle::newStream(&m.pdf(), part));
            page.replaceKey("/Contents", array);
            return {};
        });
    EXPECT_TRUE(out) << out.error().full_text();
    return out ? std::string(out->begin(), out->end()) : pdf;
}

std::set<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// The title's first text entry of the paper's first page deleted, undone and done again, and the
// document saved as `name`; its text and box in `gone`, `box`.
fs::path delete_title(const TempDir &dir, const std::string &pdf, const std::string &name,
                      std::string &gone, Rect &box) {
    EditSession s(pdf);
    EXPECT_TRUE(s) << s.error();
    auto objs = s.objects(0);
    EXPECT_TRUE(objs) << objs.error().full_text();
    if (!objs)
        return {};
    const engine::PageObjectInfo *title = nullptr;
    for (const auto &o : *objs)
        if (!title && o.text && o.text->find("Trace") != std::string::npos)
            title = &o;
    EXPECT_TRUE(title);
    if (!title)
        return {};
    gone = *title->text;
    box = {title->rect.x0 - 2, title->rect.y0 - 2, title->rect.x1 + 2, title->rect.y1 + 2};
    auto r = s.edit(EditCommand::DeleteObjects{title->member_paths, 0});
    EXPECT_TRUE(r) << r.error().full_text();
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.redo());
    const auto saved = save_copy(s);
    const auto kept = dir / name;
    fs::copy_file(saved, kept);
    return kept;
}

// On a real paper cut into streams, deleting the title leaves every other word and draws the
// page as the same edit on the paper as it came (PDFium places the glyphs of a page it writes
// anew a fraction of a pixel off, on either).
TEST(ArrayContent, DeletedTitleOfARealPaperLeavesEveryOtherWord) {
    TempDir dir;
    const auto plain = read_file(fixture("tracemonkey.pdf"));
    const auto original = dir / "tracemonkey-streams.pdf";
    write_file(original, cut_into_streams(plain));
    const auto before = poppler_render(original);
    ASSERT_EQ(before.complaints, "");

    std::string gone, plain_gone;
    Rect box, plain_box;
    const auto saved = delete_title(dir, read_file(original), "streams-edited.pdf", gone, box);
    const auto reference = delete_title(dir, plain, "plain-edited.pdf", plain_gone, plain_box);
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(gone, plain_gone);

    const auto text = pdf_text(saved);
    for (const auto &word : words_of(pdf_text(original)))
        if (gone.find(word) == std::string::npos)
            EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_EQ(text.find(gone), std::string::npos);
    const auto after = poppler_render(saved);
    EXPECT_EQ(after.complaints, "");
    EXPECT_EQ(changed_outside(poppler_render(reference).bmp, after.bmp, {}, kShiftedMatch), 0u);
    EXPECT_LT(changed_outside(before.bmp, after.bmp, {box}, kShiftedMatch),
              std::size_t(before.bmp.width) * before.bmp.height / 1000);
    EXPECT_EQ(qpdf_complaints(saved), "");

    OpenDoc reopened(saved);
    ASSERT_TRUE(reopened) << reopened.error();
    auto hits = search_in(reopened, "Languages");
    ASSERT_TRUE(hits) << hits.error().full_text();
    EXPECT_FALSE(hits->empty());
}

} // namespace

// The join looks the page up in the undo snapshot the edit has just taken instead of saving the
// document once more; what comes out is the same, on pages it joins, pages with one stream and
// pages where it refuses.
TEST(ArrayContent, JoinFromTheSnapshotWritesWhatAFreshSaveWrites) {
    const std::string paper = read_file(fixture("tracemonkey.pdf"));
    struct Case {
        const char *name;
        std::string pdf;
        std::vector<EditCommand> edits;
    };
    const Case cases[] = {
        {"content in three streams",
         array_content_pdf(),
         {EditCommand::MoveObjects{{{3}}, 0, 300, 0}, EditCommand::DeleteObjects{{{1}}, 0}}},
        {"a real paper's page in three streams",
         cut_into_streams(paper),
         {EditCommand::ChangeText{{{5}}, "Wort", 0}}},
        {"content in one stream",
         paper,
         {EditCommand::RotatePages{{0}, 1}, EditCommand::DeleteObjects{{{2}}, 0}}},
        {"a join that cannot be trusted",
         array_content_pdf(" % bis zum Zeilenende"),
         {EditCommand::DeleteObjects{{{0}}, 0}}},
    };
    auto answer = [](const engine::Result<engine::DocSummary> &r) {
        return r ? std::string("ok\n") : r.error().full_text() + "\n";
    };
    auto saved = [](const EditSession &s) {
        auto bytes = s.bytes();
        EXPECT_TRUE(bytes) << bytes.error().full_text();
        return bytes ? *bytes : engine::Bytes{};
    };
    // The edits one after the other in one session, as the program makes them.
    auto edited = [&](const Case &c) {
        EditSession s(c.pdf);
        EXPECT_TRUE(s) << s.error();
        std::string out;
        for (const auto &e : c.edits)
            out += answer(s.edit(e));
        return out + without_id(saved(s));
    };
    // The reference: each edit made on a document opened from a fresh save of the one before, so
    // that no snapshot can be other than a fresh save.
    auto edited_on_fresh_saves = [&](const Case &c) {
        std::string out;
        engine::Bytes pdf(c.pdf.begin(), c.pdf.end());
        for (const auto &e : c.edits) {
            EditSession s(std::string(pdf.begin(), pdf.end()));
            EXPECT_TRUE(s) << s.error();
            out += answer(s.edit(e));
            pdf = saved(s);
        }
        return out + without_id(pdf);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(edited(c) == edited_on_fresh_saves(c));
    }
}
