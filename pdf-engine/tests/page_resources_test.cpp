// Every resource a page's content names is still there after later edits of the page: the
// graphics state of a translucent watermark or stamp, and the document's own ones.
#include <algorithm>
#include <set>

// qpdf 11: use its smart pointers without the transition warning.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "kinds/page_resources.hpp"
#include "saved_copy.hpp"

namespace {

using engine::Color;
using engine::EditCommand;
using engine::Rect;
using test::EditSession;

// What qpdf reads of one page: the names its content uses with gs, Tf and Do that its
// resources lack, and the lowest fill opacity among the graphics states it sets.
struct PageUse {
    std::vector<std::string> missing;
    double lowest_fill = 1;
};

std::vector<PageUse> page_use(const test::fs::path &file) {
    QPDF q;
    q.processFile(file.c_str());
    std::vector<PageUse> out;
    for (auto &page : QPDFPageDocumentHelper(q).getAllPages()) {
        auto ops = cstream::page_operations(page.getObjectHandle());
        EXPECT_TRUE(ops) << ops.error().message();
        if (!ops)
            continue;
        auto resources = page.getAttribute("/Resources", false);
        PageUse use;
        for (const auto &[group, name] : engine::resource_names_used(*ops)) {
            auto dict =
                resources.isDictionary() ? resources.getKey(group) : QPDFObjectHandle::newNull();
            if (!dict.isDictionary() || !dict.hasKey(name)) {
                use.missing.push_back(group + " " + name);
                continue;
            }
            auto ca = dict.getKey(name).isDictionary() ? dict.getKey(name).getKey("/ca")
                                                       : QPDFObjectHandle::newNull();
            if (group == "/ExtGState" && ca.isNumber())
                use.lowest_fill = std::min(use.lowest_fill, ca.getNumericValue());
        }
        out.push_back(use);
    }
    return out;
}

std::string stream_object(const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const std::string kText = "BT /F1 12 Tf 20 20 Td (Text) Tj ET";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Two pages with a resources dictionary each.
std::string own_resources_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 6 0 R >>",
        kHelvetica,
        stream_object(kText),
    });
}

// Two pages naming one indirect resources dictionary.
std::string shared_resources_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 5 0 R /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 5 0 R /Contents 6 0 R >>",
        "<< /Font << /F1 7 0 R >> >>",
        stream_object(kText),
        kHelvetica,
    });
}

// Two pages inheriting their resources from the page tree.
std::string inherited_resources_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R >>",
        stream_object(kText),
        kHelvetica,
    });
}

// One page drawing its text half transparent: the transparency is set before a nested state
// that sets another graphics state (a line width) of its own.
std::string nested_state_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R "
        ">> /ExtGState << /Half 6 0 R /Wide 7 0 R >> >> /Contents 4 0 R >>",
        stream_object("q /Half gs q /Wide gs " + kText + " Q Q"),
        kHelvetica,
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
        "<< /Type /ExtGState /LW 2 >>",
    });
}

// Page 1 sets its transparency before a nested state (PDFium drops that graphics state when it
// writes the content anew), page 2 only names a font its text uses.
std::string mixed_pages_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 R "
        ">> /ExtGState << /Half 7 0 R /Wide 8 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 6 0 R "
        ">> >> /Contents 9 0 R >>",
        stream_object("q /Half gs q /Wide gs " + kText + " Q Q"),
        kHelvetica,
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
        "<< /Type /ExtGState /LW 2 >>",
        stream_object(kText),
    });
}

// A document and the edits made on it, one row of a table.
struct EditsCase {
    const char *name;
    std::string pdf;
    std::vector<EditCommand> edits;
};

const Color kTranslucent{200, 0, 0, 64};
const Color kInk{0, 0, 0, 255};

TEST(PageResources, KeptThroughLaterEditsOfThePage) {
    struct Case {
        const char *name;
        std::string pdf;
        std::vector<EditCommand> edits;
        bool translucent; // every page shows something translucent
    };
    const auto watermark = EditCommand::Watermark{{0, 1}, "ENTWURF", 40, kTranslucent, 45};
    const auto numbers = EditCommand::PageNumbers{
        {0, 1}, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre};
    const Case cases[] = {
        {"watermark, then page numbers", own_resources_pdf(), {watermark, numbers}, true},
        {"on pages sharing one resources dictionary",
         shared_resources_pdf(),
         {watermark, numbers},
         true},
        {"on pages inheriting their resources",
         inherited_resources_pdf(),
         {watermark, numbers},
         true},
        {"watermark twice", own_resources_pdf(), {watermark, watermark}, true},
        {"stamp, then text",
         own_resources_pdf(),
         {EditCommand::Stamp{"OK", 0, {50, 150}, 20, kTranslucent},
          EditCommand::Stamp{"OK", 1, {50, 150}, 20, kTranslucent},
          EditCommand::InsertText{"Hallo", 0, 40, 250, 12, kInk, false},
          EditCommand::InsertText{"Hallo", 1, 40, 250, 12, kInk, false}},
         true},
        {"filled shape, then highlight and line",
         own_resources_pdf(),
         {EditCommand::Shape{
              {40, 40}, {120, 120}, 0, kTranslucent, 2, engine::ShapeKind::Rectangle, kTranslucent},
          EditCommand::Shape{
              {40, 40}, {120, 120}, 1, kTranslucent, 2, engine::ShapeKind::Ellipse, kTranslucent},
          EditCommand::Highlight{{Rect{20, 18, 60, 34}}, 0, Color{255, 255, 0, 255}},
          EditCommand::Line{1, {10, 10}, {200, 200}, kInk, 1, true}},
         true},
        {"the document's own transparency, then text",
         nested_state_pdf(),
         {EditCommand::InsertText{"Hallo", 0, 40, 250, 12, kInk, false}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        for (const auto &e : c.edits) {
            auto r = s.edit(e);
            ASSERT_TRUE(r) << r.error().full_text();
        }
        const auto saved = test::save_copy(s);
        const auto pages = page_use(saved);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(pages[i].missing, std::vector<std::string>{});
            if (c.translucent)
                EXPECT_LT(pages[i].lowest_fill, 0.6);
        }
    }
}

// The reference for the check that reads only the pages whose resources lost a name: reading
// every page's content, which would put back each name a page uses, lacks and held before the
// edits. These are the names of the fonts, graphics states and XObjects each page of `pdf` holds.
std::vector<std::set<std::string>> held_names(const std::string &pdf) {
    QPDF q;
    q.processMemoryFile("before", pdf.data(), pdf.size());
    std::vector<std::set<std::string>> out;
    for (auto &page : QPDFPageDocumentHelper(q).getAllPages()) {
        auto resources = page.getAttribute("/Resources", false);
        std::set<std::string> names;
        for (const char *group : {"/ExtGState", "/Font", "/XObject"}) {
            auto dict =
                resources.isDictionary() ? resources.getKey(group) : QPDFObjectHandle::newNull();
            if (dict.isDictionary())
                for (const auto &key : dict.getKeys())
                    names.insert(std::string(group) + " " + key);
        }
        out.push_back(std::move(names));
    }
    return out;
}

// Only pages whose resources lost a name have their content read; reading every regenerated
// page would put nothing more back.
TEST(PageResources, CheckingOnlyPagesThatLostANameLeavesNothingToPutBack) {
    auto stamps = [](std::vector<std::uint64_t> pages) {
        std::vector<EditCommand> edits;
        for (const auto page : pages) {
            edits.push_back(EditCommand::Stamp{"ENTWURF", page, {40, 60}, 30, kTranslucent});
            edits.push_back(EditCommand::InsertText{"Seite", page, 40, 20, 10, kInk, false});
        }
        return edits;
    };
    const EditsCase cases[] = {
        {"one page that lost a graphics state, one that lost nothing", mixed_pages_pdf(),
         stamps({0, 1})},
        {"pages sharing one resources dictionary", shared_resources_pdf(), stamps({0, 1})},
        {"the real paper, first and last page", test::read_file(test::fixture("tracemonkey.pdf")),
         stamps({0, 13})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        for (const auto &e : c.edits) {
            auto r = s.edit(e);
            ASSERT_TRUE(r) << r.error().full_text();
        }
        const auto held = held_names(c.pdf);
        const auto pages = page_use(test::save_copy(s));
        ASSERT_EQ(pages.size(), held.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            std::vector<std::string> put_back;
            for (const auto &name : pages[i].missing)
                if (held[i].contains(name))
                    put_back.push_back(name);
            EXPECT_EQ(put_back, std::vector<std::string>{});
        }
    }
}

TEST(PageResources, MendedEditUndoesAndRedoes) {
    EditSession s(own_resources_pdf());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::Watermark{{0, 1}, "ENTWURF", 40, kTranslucent, 45}));
    auto marked = s.bytes();
    ASSERT_TRUE(marked);
    test::expect_undo_and_redo(
        std::string(marked->begin(), marked->end()),
        EditCommand::PageNumbers{
            {0, 1}, "{n}", 1, 10, 20, engine::PageNumberPosition::BottomCentre});
}

// The paper as the dialogs edit it: text and a note on page 1, a blank page before page 2, the
// watermark dialog's preset and page numbers on every page. Poppler finds every graphics state.
TEST(PageResources, RealPaperWithWatermarkAndPageNumbers) {
    EditSession s(test::read_file(test::fixture("tracemonkey.pdf")));
    ASSERT_TRUE(s) << s.error();
    std::vector<std::uint64_t> all(15);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const EditCommand edits[] = {
        EditCommand::InsertText{"Hallo lumora", 0, 72, 770, 12, kInk, false},
        EditCommand::Note{"Notiz zum Test", 0, {500, 770}},
        EditCommand::InsertBlankPage{1, 595, 842},
        EditCommand::Watermark{all, "ENTWURF", 72, Color{230, 57, 70, 63}, 45},
        EditCommand::PageNumbers{all, "Seite {n} von {N}", 1, 10, 20,
                                 engine::PageNumberPosition::BottomCentre},
    };
    for (const auto &e : edits) {
        auto r = s.edit(e);
        ASSERT_TRUE(r) << r.error().full_text();
    }
    const auto saved = test::save_copy(s);
    const auto pages = page_use(saved);
    ASSERT_EQ(pages.size(), 15u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(pages[i].missing, std::vector<std::string>{});
        EXPECT_LT(pages[i].lowest_fill, 0.3);
    }
    const std::string warnings =
        test::run_output("pdftoppm -r 8 -png " + test::shell_quote(saved.string()) + " " +
                         test::shell_quote((s.dir() / "seite").string()) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.find("unknown"), std::string::npos) << warnings;
    EXPECT_TRUE(test::fs::exists(s.dir() / "seite-15.png"));
}

} // namespace
