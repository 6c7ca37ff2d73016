// Highlight and note annotations.
#include <array>
#include <chrono>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "edit_session.hpp"
#include "kinds/edits.hpp"

namespace {

using engine::Color;
using engine::EditCommand;
using engine::Rect;
using test::EditSession;
namespace pdf = engine::pdf;

// One default page, turned by the given degrees. The tests build their documents here, so an
// annotation found later can only come from the edit under test.
std::string page_pdf(int rotate = 0) {
    test::PdfPage p;
    p.rotate = rotate;
    return test::make_pdf({p});
}

// One annotation of a saved page as PDFium reads it back.
struct AnnotFacts {
    // PDFium's subtype number: the tests expect 9 for a highlight and 1 for a text note.
    int subtype = 0;
    // Stays empty when the annotation has no Rect entry, which keeps a missing rectangle apart
    // from one of all zeros.
    std::optional<pdf::FS_RECTF> rect;
    std::vector<pdf::FS_QUADPOINTSF> quads;
    std::optional<std::array<unsigned, 4>> color;
    // Asked of the C key itself, because FPDFAnnot_GetColor also succeeds with a default colour
    // when the annotation has none.
    bool has_color_entry = false;
    std::map<std::string, std::string> strings; // present keys only
};

// Reads one string entry as UTF-8. PDFium is called twice: first without a buffer to learn the
// length in bytes, then to fill one. The extra zeroed element ends the text even if the reported
// length is 0.
std::string read_string(pdf::FPDF_ANNOTATION a, const char *key) {
    const auto &p = pdf::api();
    const unsigned long need = p.FPDFAnnot_GetStringValue(a, key, nullptr, 0);
    std::vector<pdf::FPDF_WCHAR> buf(need / 2 + 1);
    p.FPDFAnnot_GetStringValue(a, key, buf.data(), (unsigned long)(buf.size() * 2));
    std::string out;
    // UTF-16 to UTF-8, enough for the texts of these tests (no surrogate pairs).
    for (std::size_t i = 0; i < buf.size() && buf[i]; ++i) {
        const unsigned u = buf[i];
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // Two bytes up to U+07FF: ü is 0xFC, so 0xC0 | 3 gives 0xC3 and 0x80 | 0x3C gives
            // 0xBC.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Reads the annotations of the first page from the session's serialized bytes, not from its live
// document, so the tests check what a saved file would hold. The result keeps PDFium's annotation
// order.
std::vector<AnnotFacts> annot_facts(const EditSession &s) {
    using GetColor =
        pdf::FPDF_BOOL(pdf::FPDF_ANNOTATION, int, unsigned *, unsigned *, unsigned *, unsigned *);
    using CountQuads = std::size_t(pdf::FPDF_ANNOTATION);
    using GetQuad = pdf::FPDF_BOOL(pdf::FPDF_ANNOTATION, std::size_t, pdf::FS_QUADPOINTSF *);
    // Looked up on the first call and kept for later ones; these three functions come through
    // test::pdfium_extra instead of the pdf::api() table.
    static auto *get_color = test::pdfium_extra<GetColor>("FPDFAnnot_GetColor");
    static auto *count_quads = test::pdfium_extra<CountQuads>("FPDFAnnot_CountAttachmentPoints");
    static auto *get_quad = test::pdfium_extra<GetQuad>("FPDFAnnot_GetAttachmentPoints");

    std::vector<AnnotFacts> out;
    auto bytes = s.bytes();
    if (!bytes) {
        // ASSERT macros need a void function, so the failure is recorded by hand. It also keeps a
        // test that expects no annotations from passing on the empty result.
        ADD_FAILURE() << bytes.error().full_text();
        return out;
    }
    test::inspect_pdf(*bytes, [&](pdf::FPDF_DOCUMENT d) {
        const auto &p = pdf::api();
        auto page = engine::open_page(d, 0);
        // Leaves only the lambda: the outer function then returns an empty list, with the failure
        // already recorded.
        ASSERT_TRUE(page);
        for (int i = 0; i < p.FPDFPage_GetAnnotCount(page->get()); ++i) {
            pdf::FPDF_ANNOTATION a = p.FPDFPage_GetAnnot(page->get(), i);
            AnnotFacts f;
            f.subtype = p.FPDFAnnot_GetSubtype(a);
            if (p.FPDFAnnot_HasKey(a, "Rect")) {
                pdf::FS_RECTF r{};
                p.FPDFAnnot_GetRect(a, &r);
                f.rect = r;
            }
            for (std::size_t k = 0; k < count_quads(a); ++k) {
                pdf::FS_QUADPOINTSF q{};
                get_quad(a, k, &q);
                f.quads.push_back(q);
            }
            std::array<unsigned, 4> c{};
            // Colour type 0 is the annotation's main colour, not its interior one; the fourth
            // value is the opacity.
            if (get_color(a, 0, &c[0], &c[1], &c[2], &c[3]))
                f.color = c;
            f.has_color_entry = p.FPDFAnnot_HasKey(a, "C");
            for (const char *key : {"Contents", "T", "CreationDate", "M"})
                if (p.FPDFAnnot_HasKey(a, key))
                    f.strings[key] = read_string(a, key);
            // Each handle from FPDFPage_GetAnnot has to be closed by the caller, here after the
            // last read from it and while the page is still open.
            p.FPDFPage_CloseAnnot(a);
            out.push_back(std::move(f));
        }
    });
    return out;
}

// Takes left, bottom, right, top and expects the corners in the order upper left, upper right,
// lower left, lower right, not going round the rectangle.
void expect_quad(const pdf::FS_QUADPOINTSF &q, float l, float b, float r, float t) {
    EXPECT_FLOAT_EQ(q.x1, l);
    EXPECT_FLOAT_EQ(q.y1, t);
    EXPECT_FLOAT_EQ(q.x2, r);
    EXPECT_FLOAT_EQ(q.y2, t);
    EXPECT_FLOAT_EQ(q.x3, l);
    EXPECT_FLOAT_EQ(q.y3, b);
    EXPECT_FLOAT_EQ(q.x4, r);
    EXPECT_FLOAT_EQ(q.y4, b);
}

void expect_rect(const std::optional<pdf::FS_RECTF> &r, float l, float b, float rt, float t) {
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->left, l);
    EXPECT_FLOAT_EQ(r->bottom, b);
    EXPECT_FLOAT_EQ(r->right, rt);
    EXPECT_FLOAT_EQ(r->top, t);
}

// A PDF date of the current UTC time: within a minute of the test's own clock.
void expect_recent_date(const std::string &d) {
    ASSERT_TRUE(std::regex_match(d, std::regex(R"(D:\d{14}Z00'00')"))) << d;
    const auto now = std::chrono::system_clock::now();
    // The digits have a fixed width and run from year to second, so comparing the strings compares
    // the times. The pattern check above makes sure of that form first.
    const std::string before = engine::pdf_date(now - std::chrono::minutes(1));
    const std::string after = engine::pdf_date(now + std::chrono::minutes(1));
    EXPECT_LE(before, d);
    EXPECT_GE(after, d);
}

// Single-digit month, day, hour, minute and second show that each is padded to two digits.
TEST(Markup, PdfDateFormat) {
    using namespace std::chrono;
    const auto t = sys_days{year{2026} / 3 / 4} + hours(5) + minutes(6) + seconds(7);
    EXPECT_EQ(engine::pdf_date(t), "D:20260304050607Z00'00'");
}

TEST(Markup, HighlightIsOneAnnotationWithAQuadPerRectangle) {
    EditSession s(page_pdf());
    ASSERT_TRUE(s) << s.error();
    const Color yellow{255, 235, 59, 128};
    // The middle rectangle is given from its upper right corner.
    const std::vector<Rect> rects = {{72, 700, 300, 712}, {300, 698, 72, 686}, {72, 672, 200, 684}};
    auto r = s.edit(EditCommand::Highlight{rects, 0, yellow});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto facts = annot_facts(s);
    ASSERT_EQ(facts.size(), 1u);
    const auto &f = facts[0];
    EXPECT_EQ(f.subtype, 9);
    ASSERT_EQ(f.quads.size(), 3u);
    expect_quad(f.quads[0], 72, 700, 300, 712);
    // Given as (300, 698) to (72, 686), the corners come back sorted: left 72, bottom 686, right
    // 300, top 698.
    expect_quad(f.quads[1], 72, 686, 300, 698);
    expect_quad(f.quads[2], 72, 672, 200, 684);
    // The annotation's rectangle encloses all three quads: the lowest bottom is 672, the highest
    // top 712, the widest right edge 300.
    expect_rect(f.rect, 72, 672, 300, 712);
    ASSERT_TRUE(f.color);
    EXPECT_EQ(*f.color, (std::array<unsigned, 4>{255, 235, 59, 128}));
    ASSERT_TRUE(f.strings.count("CreationDate"));
    expect_recent_date(f.strings.at("CreationDate"));
    expect_recent_date(f.strings.at("M"));
    EXPECT_FALSE(f.strings.count("T"));
    EXPECT_FALSE(f.strings.count("Contents"));

    // The engine's own listing must agree with what PDFium read from the saved bytes.
    auto listed = s.annotations(0);
    ASSERT_TRUE(listed) << listed.error().full_text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].rect, (Rect{72, 672, 300, 712}));
}

TEST(Markup, HighlightRectanglesOnATurnedPage) {
    // q = 1 on a 595 × 842 page: the displayed point (x, y) is the page point (595 − y, x).
    EditSession s(page_pdf(90));
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::Highlight{{{100, 500, 200, 510}}, 0, Color{0, 255, 0, 255}}));
    const auto facts = annot_facts(s);
    ASSERT_EQ(facts.size(), 1u);
    ASSERT_EQ(facts[0].quads.size(), 1u);
    // The corners (100, 500) and (200, 510) become (95, 100) and (85, 200), so sorted the quad
    // spans 85 to 95 across and 100 to 200 up.
    expect_quad(facts[0].quads[0], 85, 100, 95, 200);
    expect_rect(facts[0].rect, 85, 100, 95, 200);
    auto listed = s.annotations(0);
    ASSERT_TRUE(listed) << listed.error().full_text();
    ASSERT_EQ(listed->size(), 1u);
    // The listing answers in displayed coordinates, so the rectangle comes back as it was given,
    // although the file holds the turned one.
    EXPECT_EQ((*listed)[0].rect, (Rect{100, 500, 200, 510}));
}

// An empty list is no error: the edit still adds one annotation with its colour, but with neither
// quads nor a Rect entry.
TEST(Markup, HighlightWithoutRectangles) {
    EditSession s(page_pdf());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::Highlight{{}, 0, Color{1, 2, 3, 4}}));
    const auto facts = annot_facts(s);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_TRUE(facts[0].quads.empty());
    EXPECT_FALSE(facts[0].rect);
    ASSERT_TRUE(facts[0].color);
    EXPECT_EQ(*facts[0].color, (std::array<unsigned, 4>{1, 2, 3, 4}));
}

TEST(Markup, Notes) {
    struct Case {
        const char *name;
        int rotate;
        std::string text;
        engine::Point at;
        Rect page_rect; // left, bottom, right, top in page space
    };
    // The point becomes the upper left corner of a 20 by 20 box in page space. On the turned page
    // (100, 500) is the page point (95, 100), so the box runs from 95 to 115 and from 80 to 100;
    // the box itself does not turn.
    const std::vector<Case> cases = {
        {"plain page", 0, "Bitte prüfen", {100, 700}, {100, 680, 120, 700}},
        {"empty text", 0, "", {100, 700}, {100, 680, 120, 700}},
        {"turned page", 90, "quer", {100, 500}, {95, 80, 115, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(page_pdf(c.rotate));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::Note{c.text, 0, c.at});
        ASSERT_TRUE(r) << r.error().full_text();
        const auto facts = annot_facts(s);
        ASSERT_EQ(facts.size(), 1u);
        const auto &f = facts[0];
        EXPECT_EQ(f.subtype, 1);
        expect_rect(f.rect, c.page_rect.x0, c.page_rect.y0, c.page_rect.x1, c.page_rect.y1);
        // The key must exist even for the empty text, which the string comparison alone could not
        // tell from a missing entry.
        ASSERT_TRUE(f.strings.count("Contents"));
        EXPECT_EQ(f.strings.at("Contents"), c.text);
        EXPECT_EQ(f.strings.count("T") ? f.strings.at("T") : "", "lumora");
        ASSERT_TRUE(f.strings.count("CreationDate"));
        expect_recent_date(f.strings.at("CreationDate"));
        expect_recent_date(f.strings.at("M"));
        EXPECT_FALSE(f.has_color_entry);
        EXPECT_TRUE(f.quads.empty());

        auto listed = s.annotations(0);
        ASSERT_TRUE(listed) << listed.error().full_text();
        ASSERT_EQ(listed->size(), 1u);
        // For the empty text only the number of listed annotations is checked, not how the listing
        // reports its contents.
        if (!c.text.empty()) {
            EXPECT_EQ((*listed)[0].contents.value_or("<none>"), c.text);
        }
    }
}

// Pages count from 0, so page 1 lies just past the end of this one-page document. Each edit must
// fail and leave nothing on page 0.
TEST(Markup, PageOutsideTheDocument) {
    const std::vector<EditCommand> edits = {
        EditCommand::Highlight{{{0, 0, 10, 10}}, 1, Color{}},
        EditCommand::Note{"x", 1, {10, 10}},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(std::string(e.label()));
        EditSession s(page_pdf());
        ASSERT_TRUE(s) << s.error();
        EXPECT_FALSE(s.edit(e));
        EXPECT_TRUE(annot_facts(s).empty());
    }
}

TEST(Markup, EachKindUndoesAndRedoes) {
    const std::vector<EditCommand> edits = {
        EditCommand::Highlight{
            {{72, 700, 300, 712}, {72, 686, 200, 698}}, 0, Color{255, 235, 59, 128}},
        EditCommand::Note{"Notiz", 0, {100, 700}},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(std::string(e.label()));
        // Each edit gets a newly built document, so neither depends on what the other left behind.
        test::expect_undo_and_redo(page_pdf(), e);
    }
}

} // namespace
