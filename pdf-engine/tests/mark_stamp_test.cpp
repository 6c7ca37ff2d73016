// Watermarks and page numbers attached to the pages through the object model come out as PDFium
// writing them into each page itself makes them: the same pixels on every page (marked or not),
// the same text, the same page entries, every resource the content names, a clean qpdf check.
#include <cmath>
#include <map>
#include <utility>
#include <variant>

// qpdf 11: use its smart pointers without the transition warning.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "edits/dispatch.hpp"
#include "edits/edit_testing.hpp"
#include "fonts/builtin_subset.hpp"
#include "kinds/edits.hpp"
#include "kinds/page_resources.hpp"
#include "pdfium/geometry.hpp"
#include "saved_copy.hpp"

namespace {

using engine::Color;
using engine::EditCommand;
using engine::Status;
using test::EditSession;

std::optional<engine::Rect> bounds_of(engine::pdf::FPDF_PAGEOBJECT obj) {
    engine::pdf::FS_QUADPOINTSF q{};
    if (!engine::pdf::api().FPDFPageObj_GetRotatedBounds(obj, &q))
        return std::nullopt;
    return engine::Rect{std::fmin(std::fmin(q.x1, q.x2), std::fmin(q.x3, q.x4)),
                        std::fmin(std::fmin(q.y1, q.y2), std::fmin(q.y3, q.y4)),
                        std::fmax(std::fmax(q.x1, q.x2), std::fmax(q.x3, q.x4)),
                        std::fmax(std::fmax(q.y1, q.y2), std::fmax(q.y3, q.y4))};
}

std::string label_of(std::string format, std::int64_t n, std::int64_t last) {
    for (const auto &[key, value] : {std::pair{std::string("{n}"), std::to_string(n)},
                                     std::pair{std::string("{N}"), std::to_string(last)}})
        for (std::size_t at = format.find(key); at != std::string::npos;
             at = format.find(key, at + value.size()))
            format.replace(at, key.size(), value);
    return format;
}

// The reference: every mark inserted into its page through PDFium, which writes the page's
// content anew (one page after the other, as the edits did before they attached the marks).
Status pdfium_marks(engine::OpenDocument &doc, const EditCommand &edit) {
    const auto &p = engine::pdf::api();
    const engine::Library lib;
    const auto *w = std::get_if<EditCommand::Watermark>(&edit.kind);
    const auto *n = std::get_if<EditCommand::PageNumbers>(&edit.kind);
    if (!w && !n)
        return engine::edit_dispatch(doc, lib, edit);
    auto fonts = engine::document_fonts(doc);
    if (!fonts)
        return std::unexpected(fonts.error());
    const auto &pages = w ? w->pages : n->pages;
    const std::int64_t last = n ? n->start + p.FPDF_GetPageCount(doc.document.handle()) - 1 : 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page = engine::load_page(doc, pages[i]);
        if (!page)
            return std::unexpected(page.error());
        const engine::PageGeometry g = engine::page_geometry(page->get());
        const float wp = p.FPDF_GetPageWidthF(page->get());
        const float hp = p.FPDF_GetPageHeightF(page->get());
        page->set_single_generation();
        const std::string text =
            w ? w->text : label_of(n->format, n->start + std::int64_t(i), last);
        auto obj = engine::add_text_object(*page, 0, 0, text, w ? fonts->second : fonts->first,
                                           w ? w->size : n->size);
        if (!obj)
            return std::unexpected(obj.error());
        const Color c = w ? w->color : Color{0, 0, 0, 255};
        p.FPDFPageObj_SetFillColor(*obj, c.r, c.g, c.b, c.a);
        if (w) {
            const float theta = w->angle * 0.017453292f;
            const float cs = std::cos(theta), sn = std::sin(theta);
            p.FPDFPageObj_Transform(*obj, cs, sn, -sn, cs, 0, 0);
            engine::turn_with_page(*obj, g.rotation, 0, 0);
            if (const auto b = bounds_of(*obj)) {
                const engine::Point centre = engine::from_displayed(g, {wp / 2, hp / 2});
                p.FPDFPageObj_Transform(*obj, 1, 0, 0, 1, centre.x - (b->x0 + b->x1) / 2,
                                        centre.y - (b->y0 + b->y1) / 2);
            }
        } else {
            float tw = 3 * n->size, th = n->size;
            if (const auto b = bounds_of(*obj)) {
                tw = b->x1 - b->x0;
                th = b->y1 - b->y0;
            }
            const auto code = std::to_underlying(n->position);
            const int column = code % 3;
            const float x = column == 0   ? n->margin
                            : column == 1 ? (wp - tw) / 2
                                          : wp - tw - n->margin;
            const float y = code <= 2 ? n->margin : hp - n->margin - th;
            const engine::Point at = engine::from_displayed(g, {x, y});
            p.FPDFPageObj_Transform(*obj, 1, 0, 0, 1, at.x, at.y);
            engine::turn_with_page(*obj, g.rotation, at.x, at.y);
        }
        if (auto ok = page->generate(); !ok)
            return ok;
    }
    return {};
}

// What a user and another reader see of the edited document.
struct Outcome {
    std::vector<std::vector<std::uint8_t>> renders;
    std::string text;
    std::vector<std::string> page_entries; // every page entry but /Contents and /Resources
    std::vector<std::string> missing;      // names the content uses that the resources lack
    std::string complaints;                // qpdf --check
};

Outcome outcome_of(const EditSession &s, const std::string &password) {
    Outcome out;
    auto sum = s.summary();
    EXPECT_TRUE(sum);
    for (std::uint64_t i = 0; sum && i < sum->page_count; ++i) {
        auto bmp = s.render(i);
        EXPECT_TRUE(bmp) << bmp.error().full_text();
        out.renders.push_back(bmp ? bmp->pixels : std::vector<std::uint8_t>{});
    }
    const auto saved = test::save_copy(s);
    out.text = test::pdf_text(saved, password);
    out.complaints = password.empty() ? test::qpdf_complaints(saved) : std::string();
    QPDF q;
    q.processFile(saved.c_str(), password.c_str());
    int number = 0;
    for (auto &page : QPDFPageDocumentHelper(q).getAllPages()) {
        ++number;
        std::string entries;
        // An object that an entry refers to is told by its type: its number is the writer's
        // choice (qpdf renumbers what it writes, PDFium keeps the numbers).
        for (auto &[key, value] : page.getObjectHandle().ditems())
            if (key != "/Contents" && key != "/Resources")
                entries += key + " " +
                           (value.isIndirect() ? "-> " + value.getKey("/Type").unparse()
                                               : value.unparse()) +
                           " ";
        out.page_entries.push_back(entries);
        auto ops = cstream::page_operations(page.getObjectHandle());
        EXPECT_TRUE(ops);
        if (!ops)
            continue;
        auto resources = page.getAttribute("/Resources", false);
        for (const auto &[group, name] : engine::resource_names_used(*ops)) {
            auto dict =
                resources.isDictionary() ? resources.getKey(group) : QPDFObjectHandle::newNull();
            if (!dict.isDictionary() || !dict.hasKey(name))
                out.missing.push_back(fmt::format("page {}: {} {}", number, group, name));
        }
    }
    return out;
}

// PDFium writes a mark after the page's content and cancels the matrix that content leaves with
// the inverse, which float arithmetic gets right only to about 1e-5 points; the marks here stand
// after the content put in a q … Q of its own. That moves the edge of a glyph by a shade at most.
constexpr int kEdgeShade = 8;

int largest_difference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

struct Case {
    const char *name;
    std::string pdf;
    std::vector<EditCommand> edits;
    std::string password; // set by an Encrypt among the edits
};

Outcome edited(const Case &c, bool reference) {
    EditSession s(c.pdf);
    EXPECT_TRUE(s) << s.error();
    if (reference)
        engine::testing::set_edit_hook(pdfium_marks);
    for (const auto &e : c.edits) {
        auto r = s.edit(e);
        EXPECT_TRUE(r) << r.error().full_text();
    }
    engine::testing::set_edit_hook({});
    return outcome_of(s, c.password);
}

std::string stream_object(const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const std::string kText = "BT /F1 12 Tf 20 20 Td (Text) Tj ET";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Two pages naming one resources dictionary, whose content sets its transparency before a
// nested state (the name PDFium loses when it writes the content anew).
std::string shared_nested_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Font << /F1 7 0 R >> /ExtGState << /Half 8 0 R /Wide 9 0 R >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 3 0 R /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 3 0 R /Contents 6 0 R >>",
        stream_object("q /Half gs q /Wide gs " + kText + " Q Q"),
        kHelvetica,
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
        "<< /Type /ExtGState /LW 2 >>",
    });
}

// Two pages inheriting their resources and their turn from the page tree, the second page's
// content an array of two streams.
std::string inherited_pdf() {
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 400 300] "
        "/Resources << /Font << /F1 6 0 R /LmFXF1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 7 0 R] >>",
        stream_object(kText),
        kHelvetica,
        stream_object("BT /F1 9 Tf 40 60 Td (Zweiter Strom) Tj ET"),
    });
}

std::vector<std::uint64_t> first_pages(std::size_t n) {
    std::vector<std::uint64_t> pages(n);
    for (std::size_t i = 0; i < n; ++i)
        pages[i] = i;
    return pages;
}

TEST(MarkStamp, MarksAttachedThroughTheObjectModelMatchPdfiumWritingEachPage) {
    const std::string paper = test::read_file(test::fixture("tracemonkey.pdf"));
    const auto all = first_pages(14);
    const Color translucent{230, 57, 70, 63};
    test::PdfPage cropped;
    cropped.media_box = "0 0 595 842";
    cropped.crop_box = "50 60 545 800";
    test::PdfPage turned;
    turned.rotate = 270;
    turned.content = kText;
    const Case cases[] = {
        {"the paper, every page",
         paper,
         {EditCommand::Watermark{all, "ENTWURF", 72, translucent, 45},
          EditCommand::PageNumbers{all, "Seite {n} von {N}", 1, 10, 20,
                                   engine::PageNumberPosition::BottomCentre}},
         ""},
        {"the paper, some pages, one of them twice",
         paper,
         {EditCommand::Watermark{{0, 3, 3}, "KOPIE", 60, Color{0, 0, 255, 255}, 0},
          EditCommand::PageNumbers{
              {5, 2}, "{n}/{N} – ü", -2, 12, 30, engine::PageNumberPosition::TopRight}},
         ""},
        {"turned pages",
         test::read_file(test::fixture("hello_world_rotated.pdf")),
         {EditCommand::Watermark{first_pages(5), "ENTWURF", 48, translucent, 30},
          EditCommand::PageNumbers{first_pages(5), "Seite {n}", 1, 14, 20,
                                   engine::PageNumberPosition::TopLeft}},
         ""},
        {"cropped and turned pages, marked twice",
         test::make_pdf({cropped, turned}),
         {EditCommand::Watermark{{0, 1}, "Vertraulich", 40, translucent, 90},
          EditCommand::Watermark{{1, 0}, "Zweites", 20, Color{0, 128, 0, 200}, -20},
          EditCommand::PageNumbers{
              {0, 1}, "{n}", 1, 10, 15, engine::PageNumberPosition::BottomRight}},
         ""},
        {"pages sharing resources that PDFium loses a name of, one page marked",
         shared_nested_pdf(),
         {EditCommand::Watermark{{0}, "ENTWURF", 40, translucent, 45}},
         ""},
        {"inherited resources and turn, a name already taken, several streams",
         inherited_pdf(),
         {EditCommand::Watermark{{0, 1}, "ENTWURF", 40, translucent, 45},
          EditCommand::PageNumbers{
              {1}, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::TopCentre}},
         ""},
        {"an encrypted document",
         test::make_pdf({cropped, turned}),
         {EditCommand::Encrypt{"geheim", "besitzer"},
          EditCommand::Watermark{{0, 1}, "ENTWURF", 40, translucent, 45},
          EditCommand::PageNumbers{
              {0, 1}, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre}},
         "geheim"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome want = edited(c, true);
        const Outcome got = edited(c, false);
        ASSERT_FALSE(want.renders.empty());
        ASSERT_EQ(got.renders.size(), want.renders.size());
        for (std::size_t i = 0; i < got.renders.size(); ++i)
            EXPECT_LE(largest_difference(got.renders[i], want.renders[i]), kEdgeShade)
                << "page " << i + 1;
        EXPECT_FALSE(got.text.empty());
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.page_entries, want.page_entries);
        EXPECT_EQ(got.missing, std::vector<std::string>{});
        EXPECT_EQ(got.complaints, "");
        EXPECT_EQ(want.complaints, "");
    }
}

// The face a mark draws with serves the marks alone: the document carries it cut down to their
// glyphs from the start, so that neither its undo snapshots nor its save carry the whole face.
TEST(MarkStamp, MarksCarryTheirFaceCutDown) {
    EditSession s(test::read_file(test::fixture("tracemonkey.pdf")));
    ASSERT_TRUE(s) << s.error();
    const auto all = first_pages(14);
    const EditCommand edits[] = {
        EditCommand::Watermark{all, "ENTWURF", 72, Color{230, 57, 70, 63}, 0},
        EditCommand::PageNumbers{all, "Seite {n} von {N}", 1, 10, 20,
                                 engine::PageNumberPosition::BottomCentre},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.label());
        auto r = s.edit(e);
        ASSERT_TRUE(r) << r.error().full_text();
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(engine::holds_whole_builtin_face(
            std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size())));
    }
    const std::string text = test::pdf_text(test::save_copy(s), "");
    for (const char *shown : {"ENTWURF", "Seite 1 von 14", "Seite 14 von 14"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

// A mark on a page outside the document fails with the page-access error and leaves the
// document as it was.
TEST(MarkStamp, PageOutsideTheDocumentChangesNothing) {
    const EditCommand edits[] = {
        EditCommand::Watermark{{0, 2}, "X", 20, Color{}, 0},
        EditCommand::PageNumbers{{1, 7}, "{n}", 1, 10, 20, engine::PageNumberPosition::BottomLeft},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(e.label());
        EditSession s(test::make_pdf(std::vector<test::PdfPage>(2)));
        ASSERT_TRUE(s) << s.error();
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(e);
        ASSERT_FALSE(r);
        engine::testing::set_edit_hook(pdfium_marks);
        EditSession ref(test::make_pdf(std::vector<test::PdfPage>(2)));
        auto want = ref.edit(e);
        engine::testing::set_edit_hook({});
        ASSERT_FALSE(want);
        EXPECT_EQ(r.error().full_text(), want.error().full_text());
        auto after = s.bytes();
        ASSERT_TRUE(after);
        EXPECT_TRUE(test::without_id(*after) == test::without_id(*before));
    }
}

} // namespace
