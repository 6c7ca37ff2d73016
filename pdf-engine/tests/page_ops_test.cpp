// Turning, deleting, moving and inserting pages.
#include <functional>

// qpdf 11: use its smart pointers without the transition warning.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "document/document.hpp"
#include "edit_session.hpp"
#include "edits/edit_testing.hpp"
#include "kinds/edits.hpp"
#include "model/object_model.hpp"
#include "paged_form.hpp"
#include "query_helpers.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using test::EditSession;

// Pages told apart by their width: page i ("A", "B", ...) is 100 + 10·i points wide.
std::string lettered_pdf(int n, int rotate = 0) {
    std::vector<test::PdfPage> pages;
    for (int i = 0; i < n; ++i) {
        test::PdfPage p;
        p.media_box = "0 0 " + std::to_string(100 + 10 * i) + " 300";
        p.rotate = rotate;
        pages.push_back(p);
    }
    return test::make_pdf(pages);
}

// The letters of the pages in their current order ("?" for a page of another width).
std::string order(const EditSession &s) {
    auto sum = s.summary();
    if (!sum)
        return "summary: " + sum.error().full_text();
    std::string out;
    for (const auto &[w, h] : sum->page_sizes) {
        const int i = (int(w + 0.5f) - 100) / 10;
        out += (i >= 0 && i < 26 && int(w + 0.5f) == 100 + 10 * i) ? char('A' + i) : '?';
    }
    return out;
}

std::vector<int> rotations(const EditSession &s) {
    std::vector<int> out;
    auto bytes = s.bytes();
    if (!bytes) {
        ADD_FAILURE() << bytes.error().full_text();
        return out;
    }
    test::inspect_pdf(*bytes, [&](engine::pdf::FPDF_DOCUMENT d) {
        const int n = engine::pdf::api().FPDF_GetPageCount(d);
        for (int i = 0; i < n; ++i) {
            auto page = engine::open_page(d, std::uint64_t(i));
            ASSERT_TRUE(page);
            out.push_back(engine::pdf::api().FPDFPage_GetRotation(page->get()));
        }
    });
    return out;
}

std::string written(QPDF &q, const std::function<void(QPDFWriter &)> &setup = {}) {
    QPDFWriter w(q);
    w.setOutputMemory();
    if (setup)
        setup(w);
    w.write();
    auto buf = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(buf->getBuffer()), buf->getSize());
}

// Five pages A..E with one bookmark "D" that points at the fourth page.
std::string pdf_with_bookmark() {
    const std::string base = lettered_pdf(5);
    QPDF q;
    q.processMemoryFile("base", base.data(), base.size());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    auto outlines = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    auto item = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (D) >>"));
    auto dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages[3].getObjectHandle());
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Parent", outlines);
    item.replaceKey("/Dest", dest);
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    q.getRoot().replaceKey("/Outlines", outlines);
    return written(q);
}

std::string encrypted(const std::string &pdf, const char *user) {
    QPDF q;
    q.processMemoryFile("plain", pdf.data(), pdf.size());
    return written(q, [&](QPDFWriter &w) {
        w.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true,
                                    qpdf_r3p_full, true);
    });
}

std::string rc4_encrypted(const std::string &pdf, const char *user) {
    QPDF q;
    q.processMemoryFile("plain", pdf.data(), pdf.size());
    return written(q, [&](QPDFWriter &w) {
        w.setStaticID(true);
        w.setR3EncryptionParametersInsecure(user, "owner", true, true, true, true, true, true,
                                            qpdf_r3p_full);
    });
}

TEST(PageOps, RotateAddsQuarterTurnsPerListedPage) {
    struct Case {
        const char *name;
        int start;
        std::vector<std::uint64_t> pages;
        int quarter_turns;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"right", 0, {1}, 1, {0, 1, 0}},
        {"left from 0 gives 3", 0, {0, 2}, -1, {3, 0, 3}},
        {"right from 3 gives 0", 270, {0}, 1, {0, 3, 3}},
        {"half turn", 0, {2}, 2, {0, 0, 2}},
        {"listed twice turns twice", 0, {1, 1}, 1, {0, 2, 0}},
        {"empty list", 90, {}, 1, {1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(3, c.start));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::RotatePages{c.pages, c.quarter_turns});
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(rotations(s), c.expected);
    }
}

// The size, the render, the characters and the object boxes of every page, as one text.
std::string pages_shown(const EditSession &s) {
    std::string out;
    auto sum = s.summary();
    EXPECT_TRUE(sum);
    for (std::uint64_t i = 0; sum && i < sum->page_count; ++i) {
        const auto [w, h] = sum->page_sizes[i];
        out += fmt::format("\npage {}: {}x{}", i, w, h);
        auto bmp = s.render(i, 0.5f);
        EXPECT_TRUE(bmp);
        if (bmp) {
            out += fmt::format(" rendered {}x{} ", bmp->width, bmp->height);
            out.append(bmp->pixels.begin(), bmp->pixels.end());
        }
        auto chars = test::queries::chars_wait(s.id(), i);
        EXPECT_TRUE(chars);
        for (const auto &ch : chars ? *chars : std::vector<engine::CharBox>{})
            out += fmt::format(" {}:{},{},{},{}", std::uint32_t(ch.ch), ch.x0, ch.y0, ch.x1, ch.y1);
        auto objects = s.objects(i);
        EXPECT_TRUE(objects);
        for (const auto &o : objects ? *objects : std::vector<engine::PageObjectInfo>{})
            out += fmt::format(" [{},{},{},{}]", o.rect.x0, o.rect.y0, o.rect.x1, o.rect.y1);
    }
    return out;
}

// The turn as PDFium makes it on pages loaded for it alone, with no page kept: what the engine's
// turn of a kept page and its turn written as an update must give. Stands in for the engine's
// turn while it lives.
engine::Status turn_by_loading_pages(engine::OpenDocument &doc, const EditCommand &edit) {
    const auto &e = std::get<EditCommand::RotatePages>(edit.kind);
    const auto &p = engine::pdf::api();
    doc.document.pages().clear();
    for (const std::uint64_t index : e.pages) {
        auto page = engine::load_page(doc, index);
        if (!page)
            return std::unexpected(std::move(page.error()));
        const int current = p.FPDFPage_GetRotation(page->get());
        if (current < 0 || current > 3)
            return std::unexpected(
                engine::pdfium_failure("PDFium: Seitendrehung außerhalb von 0 bis 3"));
        p.FPDFPage_SetRotation(page->get(),
                               int((std::uint32_t(current) + std::uint32_t(e.quarter_turns)) & 3u));
    }
    return {};
}

struct TurningByLoadingPages {
    TurningByLoadingPages() { engine::testing::set_edit_hook(turn_by_loading_pages); }
    ~TurningByLoadingPages() { engine::testing::set_edit_hook({}); }
};

// A turn of a page the document keeps for queries (the page on screen) turns that page itself
// instead of loading it anew; what the document then saves and shows is what a turn of a page
// loaded anew gives, on kept pages and on pages not kept, with their text pages or without.
TEST(PageOps, TurningAKeptPageGivesWhatTurningALoadedPageGives) {
    struct Case {
        const char *name;
        int start;
        std::vector<std::uint64_t> shown; // rendered before the turn
        std::vector<std::uint64_t> read;  // text read before the turn
        std::vector<std::uint64_t> pages;
        int quarter_turns;
    };
    const std::vector<Case> cases = {
        {"page on screen", 0, {0}, {}, {0}, 1},
        {"page not kept", 0, {}, {}, {1}, 1},
        {"one kept, one not, to the left", 0, {0}, {}, {0, 1}, -1},
        {"kept with its text page, half turn from 90", 90, {1}, {1}, {1}, 2},
        {"kept page listed twice", 270, {2}, {2}, {2, 2}, 1},
        {"kept page, another turned", 0, {0, 2}, {0}, {1}, 3},
    };
    // Everything the document saves and shows after the turn.
    const auto state_after = [](const Case &c) {
        std::vector<test::PdfPage> pages;
        for (int i = 0; i < 3; ++i)
            pages.push_back({.media_box = "0 0 " + std::to_string(200 + 50 * i) + " 300",
                             .rotate = c.start,
                             .content = "BT /F1 20 Tf 30 40 Td (Seite " + std::to_string(i) +
                                        ") Tj ET 0 0 1 rg 10 200 40 20 re f"});
        EditSession s(test::make_pdf(pages));
        EXPECT_TRUE(s) << s.error();
        for (std::uint64_t page : c.shown)
            EXPECT_TRUE(s.render(page, 0.5f));
        for (std::uint64_t page : c.read)
            EXPECT_TRUE(test::queries::chars_wait(s.id(), page));
        auto turned = s.edit(EditCommand::RotatePages{c.pages, c.quarter_turns});
        EXPECT_TRUE(turned) << turned.error().full_text();
        std::string out = test::bytes_without_trailer_id(s.id());
        out += pages_shown(s);
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string loaded = [&] {
            TurningByLoadingPages reference;
            return state_after(c);
        }();
        const std::string kept = state_after(c);
        EXPECT_TRUE(kept == loaded);
    }
}

// A turn of pages in a document that keeps no page is written as an update of the snapshot just
// taken instead of loading the pages (a heavy page's content is not parsed for it); where that
// cannot be written with certainty (a turn set higher up in the page tree, a /Rotate that is no
// whole number of quarter turns, a string in an encrypted file, a tree that is not plain) or where
// a page is kept, the pages are loaded. Either way the document then saves, shows, undoes and
// redoes exactly what turning loaded pages gives.
TEST(PageOps, TurnWrittenAsAnUpdateGivesWhatTurningLoadedPagesGives) {
    const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const auto content = [](const std::string &text) {
        const std::string ops =
            "BT /F1 18 Tf 30 40 Td (" + text + ") Tj ET 0 0 1 rg 10 200 40 20 re f";
        return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
    };
    // Pages 3, 4 and 5 with the content objects 6, 7 and 8 and the font 9; `tree` is object 2,
    // the page dictionaries hold `extra` each.
    const auto three_pages = [&](const std::string &tree, const std::string &extra) {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", tree};
        for (int i = 0; i < 3; ++i)
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                              std::to_string(200 + 50 * i) +
                              " 300] /Resources << /Font << /F1 9 0 R >> >> /Contents " +
                              std::to_string(6 + i) + " 0 R " + extra + " >>");
        for (int i = 0; i < 3; ++i)
            objects.push_back(content("Seite " + std::to_string(i)));
        objects.push_back(kFont);
        return test::pdf_from_objects(objects);
    };
    const std::string flat = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    const std::string plain = three_pages(flat, "");
    // Object 2 holds page 3 and the node 10, which holds pages 4 and 5.
    const std::string nested = test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 3 /Rotate 180 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Rotate 90 /Resources << /Font << "
        "/F1 9 0 R >> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 250 300] /Resources << /Font << /F1 9 0 R "
        ">> >> /Contents 7 0 R >>",
        "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 300 300] /Rotate -90 /UserUnit 1.5 "
        "/Resources << /Font << /F1 9 0 R >> >> /Contents 8 0 R >>",
        content("Seite 0"),
        content("Seite 1"),
        content("Seite 2"),
        kFont,
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
    });
    struct Case {
        const char *name;
        std::string pdf;
        std::vector<std::uint64_t> pages;
        int quarter_turns;
        std::vector<std::uint64_t> shown; // rendered before the turn: kept pages
        bool turned_before = false;       // an earlier turn of page 0
        std::optional<std::string> password;
    };
    const std::vector<Case> cases = {
        {"one page", plain, {1}, 1, {}},
        {"every page to the left", plain, {0, 1, 2}, -1, {}},
        {"listed twice, own /Rotate 270", three_pages(flat, "/Rotate 270"), {2, 2}, 1, {}},
        {"after an earlier turn", plain, {0, 2}, 2, {}, true},
        {"nested tree, own turns beside a turn set above", nested, {0, 2}, 1, {}},
        {"turn set above the page", nested, {1}, 1, {}},
        {"own /Rotate no whole quarter turn", three_pages(flat, "/Rotate 45"), {0}, 1, {}},
        {"own /Rotate not an integer", three_pages(flat, "/Rotate 90.0"), {0}, 1, {}},
        {"a string in the page", three_pages(flat, "/PZ 1 /Lumora (Notiz)"), {1}, 1, {}},
        {"a tree node not marked as one",
         three_pages("<< /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", ""),
         {1},
         1,
         {}},
        {"a page kept", plain, {1}, 1, {0}},
        // RC4, so that both saves write the same bytes (AES starts every string and stream
        // with a random block).
        {"encrypted", rc4_encrypted(plain, "geheim"), {0, 1}, 3, {}, false, "geheim"},
        {"a string in the page of an encrypted file",
         rc4_encrypted(three_pages(flat, "/Lumora (Notiz)"), "geheim"),
         {1},
         1,
         {},
         false,
         "geheim"},
        {"page outside the document", plain, {1, 3}, 1, {}},
    };
    // Everything the document saves and shows after the turn, after undoing it and redoing it.
    const auto state_after = [](const Case &c) {
        EditSession s(c.pdf, c.password);
        EXPECT_TRUE(s) << s.error();
        std::string out;
        if (c.turned_before)
            EXPECT_TRUE(s.edit(EditCommand::RotatePages{{0}, 1}));
        for (std::uint64_t page : c.shown)
            EXPECT_TRUE(s.render(page, 0.5f));
        auto turned = s.edit(EditCommand::RotatePages{c.pages, c.quarter_turns});
        out += turned ? "turned" : "failed: " + turned.error().full_text();
        const auto shown = [&] {
            out += "\n" + test::bytes_without_trailer_id(s.id()) + pages_shown(s);
        };
        shown();
        out += s.undo() ? "\nundone" : "\nnot undone";
        shown();
        out += s.redo() ? "\nredone" : "\nnot redone";
        shown();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string loaded = [&] {
            TurningByLoadingPages reference;
            return state_after(c);
        }();
        const std::string updated = state_after(c);
        EXPECT_TRUE(updated == loaded);
        if (updated != loaded) {
            std::size_t at = 0;
            while (at < updated.size() && at < loaded.size() && updated[at] == loaded[at])
                ++at;
            ADD_FAILURE() << "first difference at " << at << ": "
                          << updated.substr(at > 80 ? at - 80 : 0, 200) << "\n---\n"
                          << loaded.substr(at > 80 ? at - 80 : 0, 200);
        }
    }
}

TEST(PageOps, RotateOutsideTheDocumentFails) {
    EditSession s(lettered_pdf(2));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::RotatePages{{5}, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(rotations(s), (std::vector<int>{0, 0}));
}

TEST(PageOps, DeletePages) {
    struct Case {
        const char *name;
        int count;
        std::vector<std::uint64_t> pages;
        std::string expected; // order afterwards, or the failure text
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"first and third", 5, {0, 2}, "BDE"},
        {"listed in any order", 5, {2, 0}, "BDE"},
        {"repeats count once", 5, {4, 4, 1}, "ACD"},
        {"empty list", 3, {}, "ABC"},
        {"every page", 3, {0, 1, 2}, "Mindestens eine Seite muss bleiben", true},
        {"as many entries as pages", 2, {0, 0}, "Mindestens eine Seite muss bleiben", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(c.count));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::DeletePages{c.pages});
        if (c.fails) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.expected);
            EXPECT_EQ(order(s), std::string("ABCDE").substr(0, std::size_t(c.count)));
        } else {
            ASSERT_TRUE(r) << r.error().full_text();
            EXPECT_EQ(order(s), c.expected);
        }
    }
}

TEST(PageOps, DeleteBeyondTheEndDeletesNothing) {
    EditSession s(lettered_pdf(4));
    ASSERT_TRUE(s) << s.error();
    ASSERT_FALSE(s.edit(EditCommand::DeletePages{{0, 9}}));
    EXPECT_EQ(order(s), "ABCD");
}

// Deleting pages takes their fields along: a field whose widgets all stood on deleted pages
// leaves the form (a parent left without fields goes with it, and the calculation order forgets
// it), a field with a widget on a kept page stays with that widget, and a form left without
// fields goes, so that the document no longer counts as a form. Flattening the rest afterwards
// leaves no form behind either.
TEST(PageOps, DeletedPagesTakeTheirFieldsAlong) {
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        bool flatten_after;
        test::FieldTree tree;
        std::vector<std::string> on_pages;
    };
    const Case cases[] = {
        {"a page without fields",
         {3},
         false,
         {true, {"Name", "Plz", "Ort/2", "Gruppe.Tel", "Mail"}, {"Plz", "Name"}},
         {"Name@1", "Plz@2", "Ort@2", "Gruppe.Tel@2", "Ort@3", "Mail@3"}},
        {"the page with a field of its own and a group's only field",
         {1},
         false,
         {true, {"Name", "Ort/1", "Mail"}, {"Name"}},
         {"Name@1", "Ort@2", "Mail@2"}},
        {"the first and the third page",
         {0, 2},
         false,
         {true, {"Plz", "Ort/1", "Gruppe.Tel"}, {"Plz"}},
         {"Plz@1", "Ort@1", "Gruppe.Tel@1"}},
        {"both pages of a field", {2, 1}, false, {true, {"Name"}, {"Name"}}, {"Name@1"}},
        {"every page with a field", {0, 1, 2}, false, {false, {}, {}}, {}},
        {"a page, then the rest flattened", {1}, true, {false, {}, {}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(test::paged_form_pdf());
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::DeletePages{c.pages});
        ASSERT_TRUE(r) << r.error().full_text();
        if (c.flatten_after) {
            r = s.edit(EditCommand::FlattenForms{});
            ASSERT_TRUE(r) << r.error().full_text();
        }
        EXPECT_EQ(r->has_form, c.tree.present);
        const auto saved = test::save_copy(s);
        const auto tree = test::field_tree(saved);
        EXPECT_EQ(tree.present, c.tree.present);
        EXPECT_EQ(tree.fields, c.tree.fields);
        EXPECT_EQ(tree.order, c.tree.order);
        EXPECT_EQ(test::listed_fields(saved), c.on_pages);
        EXPECT_EQ(test::qpdf_complaints(saved), "");
    }
}

// The fields of the pages that stay keep working: they take new values, which the saved file
// keeps, and a field whose other widget went shows its value on the widget that is left.
TEST(PageOps, FieldsOfKeptPagesStillTakeValues) {
    EditSession s(test::paged_form_pdf());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::DeletePages{{1}}));
    auto fields = test::fields_of(s.id());
    ASSERT_TRUE(fields) << fields.error().full_text();
    std::vector<std::string> names;
    for (const auto &f : *fields)
        names.push_back(f.name + "@" + std::to_string(f.page + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"Name@1", "Ort@2", "Mail@2"}));
    for (const auto &f : *fields)
        if (f.name != "Name") {
            auto r = s.edit(EditCommand::SetFieldText{f.name + " neu", f.page, f.index});
            ASSERT_TRUE(r) << f.name << ": " << r.error().full_text();
        }
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto values = test::fields_of(again.id());
    ASSERT_TRUE(values) << values.error().full_text();
    std::vector<std::string> got;
    for (const auto &f : *values)
        got.push_back(f.name + "=" + f.value.value_or("-"));
    EXPECT_EQ(got, (std::vector<std::string>{"Name=Anna", "Ort=Ort neu", "Mail=Mail neu"}));
    const std::string text = test::pdf_text(saved);
    EXPECT_NE(text.find("Ort neu"), std::string::npos) << text;
    EXPECT_NE(text.find("Mail neu"), std::string::npos) << text;
}

TEST(PageOps, MovePages) {
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        std::uint64_t target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one page back", {1}, 4, "ACDBE"},
        {"one page to the front", {3}, 0, "DABCE"},
        {"to the end", {0}, 5, "BCDEA"},
        {"beyond the end", {0}, 99, "BCDEA"},
        {"several keep their order", {3, 1}, 0, "BDACE"},
        {"onto themselves", {2, 3}, 3, "ABCDE"},
        {"repeats count once", {1, 1}, 0, "BACDE"},
        {"empty list", {}, 2, "ABCDE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(5));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::MovePages{c.pages, c.target});
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(order(s), c.expected);
    }
}

TEST(PageOps, MoveOutsideTheDocumentChangesNothing) {
    EditSession s(lettered_pdf(5));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::MovePages{{1, 5}, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Seitenindex außerhalb des Dokuments");
    EXPECT_EQ(order(s), "ABCDE");
}

TEST(PageOps, MovedPageKeepsItsBookmark) {
    EditSession s(pdf_with_bookmark());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::MovePages{{3}, 0}));
    ASSERT_EQ(order(s), "DABCE");
    auto marks = s.bookmarks();
    ASSERT_TRUE(marks) << marks.error().full_text();
    ASSERT_EQ(marks->size(), 1u);
    EXPECT_EQ((*marks)[0].title, "D");
    EXPECT_EQ((*marks)[0].page, std::optional<std::uint64_t>(0));
}

TEST(PageOps, MoveInPasswordProtectedDocument) {
    EditSession s(encrypted(lettered_pdf(3), "geheim"), "geheim");
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::MovePages{{2}, 0}));
    EXPECT_EQ(order(s), "CAB");
}

TEST(PageOps, InsertBlankPage) {
    struct Case {
        const char *name;
        std::uint64_t index;
        std::string expected;
        std::size_t at;
    };
    const std::vector<Case> cases = {
        {"in front", 0, "?ABC", 0},
        {"between", 2, "AB?C", 2},
        {"appended at the page count", 3, "ABC?", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(3));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::InsertBlankPage{c.index, 419.53f, 595.28f});
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(order(s), c.expected);
        ASSERT_EQ(r->page_sizes.size(), 4u);
        EXPECT_NEAR(r->page_sizes[c.at].first, 419.53f, 0.01f);
        EXPECT_NEAR(r->page_sizes[c.at].second, 595.28f, 0.01f);
    }
}

TEST(PageOps, InsertPagesFromFile) {
    test::TempDir dir;
    // Two pages of 500 points width: they show as "?" in the order string.
    std::vector<test::PdfPage> src(2);
    src[0].media_box = "0 0 500 300";
    src[1].media_box = "0 0 500 301";
    test::write_file(dir / "src.pdf", test::make_pdf(src));
    test::write_file(dir / "locked.pdf", encrypted(test::make_pdf(src), "geheim"));
    test::write_file(dir / "empty.pdf", test::make_pdf({}));
    test::write_file(dir / "broken.pdf", "kein PDF");

    struct Case {
        const char *name;
        std::string file;
        std::optional<std::string> password;
        std::uint64_t index;
        std::string expected; // order, or the failure text
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"in between", "src.pdf", {}, 1, "A??BC"},
        {"appended", "src.pdf", {}, 3, "ABC??"},
        {"with its password", "locked.pdf", "geheim", 0, "??ABC"},
        {"password missing", "locked.pdf", {}, 0, "PASSWORD", true},
        {"wrong password", "locked.pdf", "falsch", 0, "PASSWORD", true},
        {"no pages", "empty.pdf", {}, 0, "Quelldatei hat keine Seiten", true},
        {"not a PDF", "broken.pdf", {}, 0, "Datei ist kein gültiges PDF oder beschädigt", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(3));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::InsertPagesFromFile{dir / c.file, c.password, c.index});
        if (c.fails) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.expected);
            EXPECT_EQ(order(s), "ABC");
        } else {
            ASSERT_TRUE(r) << r.error().full_text();
            EXPECT_EQ(order(s), c.expected);
        }
    }
}

// One page with a note and its popup (each naming the other) and a text field of the form.
std::string notes_and_form_pdf() {
    const std::string content = "BT /Helv 12 Tf 72 100 Td (Quelle) Tj ET";
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /DR "
        "<< /Font << /Helv 8 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 7 0 R /Resources << "
        "/Font << /Helv 8 0 R >> >> /Annots [4 0 R 5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Text /Rect [20 200 40 220] /Contents (Notiz) /T (Anna) /Popup "
        "5 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [50 150 200 250] /Parent 4 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Wert) /Rect [20 20 200 50] /DA "
        "(/Helv 12 Tf 0 g) /P 3 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// Pages brought in from another file hold on to nothing of it: the document saves, turns and
// undoes afterwards, and the notes and the field come along.
TEST(PageOps, InsertedPagesWithNotesAndFieldsSaveAfterTheSourceIsClosed) {
    test::TempDir dir;
    test::write_file(dir / "notes.pdf", notes_and_form_pdf());
    struct Case {
        const char *name;
        std::uint64_t index;
        std::uint64_t page; // where the inserted page lands
    };
    const Case cases[] = {{"appended", 3, 3}, {"inserted", 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(lettered_pdf(3));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::InsertPagesFromFile{dir / "notes.pdf", std::nullopt, c.index});
        ASSERT_TRUE(r) << r.error().full_text();
        const auto first = test::save_copy(s, "first.pdf");
        ASSERT_FALSE(first.empty());
        ASSERT_TRUE(s.edit(EditCommand::RotatePages{{c.page}, 1}));
        ASSERT_TRUE(s.undo());
        const auto second = test::save_copy(s, "second.pdf");
        ASSERT_FALSE(second.empty());
        for (const auto &file : {first, second}) {
            test::OpenDoc saved(file);
            ASSERT_TRUE(saved) << saved.error();
            EXPECT_EQ(saved.summary().page_count, 4u);
            auto rx = test::engine_handle().annotations(saved.id(), c.page);
            auto annots = engine::wait_reply(rx);
            ASSERT_TRUE(annots) << annots.error().full_text();
            EXPECT_EQ(annots->size(), 3u);
            auto fields = test::fields_of(saved.id());
            ASSERT_TRUE(fields) << fields.error().full_text();
            ASSERT_EQ(fields->size(), 1u);
            EXPECT_EQ((*fields)[0].value, "Wert");
            EXPECT_NE(test::pdf_text(file).find("Quelle"), std::string::npos);
            EXPECT_EQ(test::qpdf_complaints(file), "");
            // The popup still belongs to its note and the note to its page.
            const auto bytes = test::read_file(file);
            auto model = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
            ASSERT_TRUE(model) << model.error().full_text();
            auto page = model->pdf().getAllPages().at(c.page);
            QPDFObjectHandle note, popup;
            for (auto &a : page.getKey("/Annots").aitems()) {
                const auto subtype = a.getKey("/Subtype").unparse();
                if (subtype == "/Text")
                    note = a;
                else if (subtype == "/Popup")
                    popup = a;
            }
            ASSERT_TRUE(note.isDictionary() && popup.isDictionary());
            EXPECT_EQ(note.getKey("/Popup").getObjGen(), popup.getObjGen());
            EXPECT_EQ(popup.getKey("/Parent").getObjGen(), note.getObjGen());
            EXPECT_EQ(note.getKey("/P").getObjGen(), page.getObjGen());
        }
    }
}

TEST(PageOps, InsertIntoPasswordProtectedDocumentKeepsItsPassword) {
    test::TempDir dir;
    test::write_file(dir / "notes.pdf", notes_and_form_pdf());
    EditSession s(encrypted(lettered_pdf(3), "geheim"), "geheim");
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::InsertPagesFromFile{dir / "notes.pdf", std::nullopt, 1});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(order(s), "A?BC");
    const auto saved = test::save_copy(s);
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(test::OpenDoc(saved));
    test::OpenDoc reopened(saved, "geheim");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened.summary().page_count, 4u);
}

TEST(PageOps, InsertFromMissingFileFails) {
    test::TempDir dir;
    EditSession s(lettered_pdf(2));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::InsertPagesFromFile{dir / "fehlt.pdf", std::nullopt, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(order(s), "AB");
}

TEST(PageOps, EachOperationUndoesAndRedoes) {
    test::TempDir dir;
    test::write_file(dir / "src.pdf", lettered_pdf(2));
    const std::vector<EditCommand> edits = {
        EditCommand::RotatePages{{0, 2}, 1},
        EditCommand::DeletePages{{1}},
        EditCommand::MovePages{{0}, 3},
        EditCommand::InsertBlankPage{1, 595.276f, 841.89f},
        EditCommand::InsertPagesFromFile{dir / "src.pdf", std::nullopt, 3},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(std::string(e.label()));
        test::expect_undo_and_redo(lettered_pdf(3), e);
    }
}

} // namespace

namespace {

// The sizes a turn answers with (taken from its snapshot, exchanged on the pages it turned an odd
// number of quarters) are the ones the turned document gives when it is opened anew.
TEST(PageOps, TurnAnswersTheSizesOfTheTurnedDocument) {
    test::PdfPage wide;
    wide.media_box = "0 0 842 595";
    struct Case {
        const char *name;
        EditCommand::RotatePages turn;
    };
    const Case cases[] = {
        {"one page a quarter", {{0}, 1}},
        {"the same page twice", {{0, 0}, 1}},
        {"both pages back", {{1, 0}, -1}},
        {"half a turn", {{1}, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(test::make_pdf({test::PdfPage{}, wide, test::PdfPage{}}));
        ASSERT_TRUE(s) << s.error();
        auto turned = s.edit(c.turn);
        ASSERT_TRUE(turned) << turned.error().full_text();
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        EditSession again(std::string(bytes->begin(), bytes->end()));
        ASSERT_TRUE(again) << again.error();
        auto read = again.summary();
        ASSERT_TRUE(read);
        EXPECT_EQ(turned->page_sizes, read->page_sizes);
    }
}

} // namespace
