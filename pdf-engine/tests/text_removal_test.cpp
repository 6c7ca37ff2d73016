// Text that an object edit moves, deletes, erases or replaces leaves the file, not only the screen,
// while the text written on after it on the same line keeps its place: on lines whose next show
// is placed from where the removed one ends, in one font or two, with kerning and spacings, after
// ' and ", in Type3 fonts, and inside a form that was dissolved first.
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "fonts/font_cmap.hpp"
#include "kinds/edits.hpp"
#include "pixel_compare.hpp"
#include "queries/query_support.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::Rect;

std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Helvetica with widths of its own: 250 for the space, 600 for the rest.
std::string latin_font() {
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += c == 32 ? "250 " : "600 ";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
           "/FirstChar 32 /LastChar 126 /Widths [" +
           widths + "] >>";
}

const fs::path kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans as a Type0 font of Identity-H codes (its glyph numbers), standing in for the
// right-to-left faces such lines continue in: its objects F2, then its descendant, descriptor,
// program and ToUnicode map from object `first` + 1 on.
struct CidFont {
    std::vector<std::string> objects;
    std::map<char32_t, std::uint16_t> glyphs;
    // `text` as the show's hex string.
    std::string codes(const std::u32string &text) const {
        std::string out = "<";
        for (char32_t c : text)
            out += fmt::format("{:04X}", glyphs.at(c));
        return out + ">";
    }
};
CidFont cid_font(int first, const std::u32string &letters) {
    const auto face = read_file(kFace);
    const auto map = engine::unicode_glyphs(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t *>(face.data()), face.size()));
    CidFont f;
    std::string widths, to_unicode;
    for (char32_t c : letters)
        for (const auto &[u, g] : map)
            if (u == c && !f.glyphs.contains(c)) {
                f.glyphs[c] = g;
                // Wider than the glyphs, and a narrow space: the advances are the font's own.
                widths += fmt::format("{} [{}] ", g, c == U' ' ? 300 : 1000);
                to_unicode += fmt::format("<{:04X}> <{:04X}>\n", g, std::uint32_t(c));
            }
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                             "/CMapName /T def /CMapType 2 def 1 begincodespacerange <0000> "
                             "<FFFF> endcodespacerange " +
                             std::to_string(f.glyphs.size()) + " beginbfchar\n" + to_unicode +
                             "endbfchar endcmap CMapName currentdict /CMap defineresource pop "
                             "end end";
    const auto ref = [&](int k) { return std::to_string(first + k) + " 0 R"; };
    f.objects = {
        "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
        "/DescendantFonts [" +
            ref(1) + "] /ToUnicode " + ref(4) + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            ref(2) + " /CIDToGIDMap /Identity /DW 1000 /W [" + widths + "] >>",
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 "
        "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 " +
            ref(3) + " >>",
        stream("/Length1 " + std::to_string(face.size()), face),
        stream("", cmap),
    };
    return f;
}

// A Type3 font of the letters a and b (boxes 60 and 80 wide in a glyph space of hundredths)
// and an empty space 30 wide; its char procs are objects `first` to `first` + 2.
std::vector<std::string> type3_font(int first) {
    const auto ref = [&](int k) { return std::to_string(first + k) + " 0 R"; };
    std::string widths = "30";
    for (int c = 33; c < 97; ++c)
        widths += " 0";
    widths += " 60 80";
    return {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 80 70] /FontMatrix [0.01 0 0 0.01 "
            "0 0] /CharProcs << /a " +
                ref(1) + " /b " + ref(2) + " /space " + ref(3) +
                " >> /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b] >> "
                "/FirstChar 32 /LastChar 98 /Widths [" +
                widths + "] >>",
            stream("", "60 0 0 0 50 70 d1 0 0 50 70 re f"),
            stream("", "80 0 0 0 70 70 d1 0 0 70 70 re f"), stream("", "30 0 d0")};
}

// A page of 300 by 300 showing `content`, with F1 the Latin font, F2 the Type0 one and T3 the
// Type3 one; `forms` are put after the fonts, the first as Fm1.
std::string page_pdf(const std::string &content, const std::vector<std::string> &forms = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R /F2 6 0 R /T3 11 0 R /H1 << /Type /Font /Subtype /Type1 /BaseFont "
        "/Helvetica /Encoding /WinAnsiEncoding >> >> " +
            std::string(forms.empty() ? "" : "/XObject << /Fm1 15 0 R >> ") + ">> >>",
        stream("", content),
        latin_font(),
    };
    const auto cid = cid_font(6, U"AltDanchKopfZeiWr ");
    objects.insert(objects.end(), cid.objects.begin(), cid.objects.end());
    const auto t3 = type3_font(11);
    objects.insert(objects.end(), t3.begin(), t3.end());
    objects.insert(objects.end(), forms.begin(), forms.end());
    return pdf_from_objects(objects);
}

std::string hex(const std::u32string &text) {
    return cid_font(6, U"AltDanchKopfZeiWr ").codes(text);
}

struct Structure {
    const char *name;
    std::string pdf;
    std::uint64_t index;              // the show edited
    std::vector<std::string> removed; // the words it shows
    std::vector<std::string> kept;    // words after it, on its line and below
    bool dissolve = false;            // its form is dissolved first
};

std::vector<Structure> structures() {
    const std::string kopf = "BT /F1 12 Tf 40 100 Td (Kopf) Tj ET\n";
    return {
        {"one font",
         page_pdf("BT /F1 12 Tf 40 200 Td (Alt) Tj ( Danach) Tj ET\n" + kopf),
         0,
         {"Alt"},
         {"Danach", "Kopf"}},
        {"standard Helvetica without widths of its own",
         page_pdf("BT /H1 12 Tf 40 200 Td (Alt W\344rter) Tj /F1 12 Tf ( Danach) Tj ET\n" + kopf),
         0,
         {"Alt", "Wärter"},
         {"Danach", "Kopf"}},
        {"a Latin show and a Type0 one placed from its end",
         page_pdf("BT /F1 12 Tf 40 200 Td (Alt) Tj /F2 12 Tf " + hex(U" Danach") + " Tj ET\n" +
                  kopf),
         0,
         {"Alt"},
         {"Danach", "Kopf"}},
        {"a Type0 show and a Latin one placed from its end",
         page_pdf("BT /F2 12 Tf 40 200 Td " + hex(U"Alt Wort") + " Tj /F1 12 Tf ( Danach) Tj ET\n" +
                  kopf),
         0,
         {"Alt", "Wort"},
         {"Danach", "Kopf"}},
        {"TJ with kerning under spacings and scaling",
         page_pdf(
             "BT /F1 12 Tf 1 Tc 3 Tw 90 Tz 40 200 Td [(Al) 60 (t W) 120 (ort) -30] TJ ( Danach) "
             "Tj ET\n" +
             kopf),
         0,
         {"Alt", "Wort"},
         {"Danach", "Kopf"}},
        {"a ' show",
         page_pdf("BT /F1 12 Tf 14 TL 40 220 Td (Kopf) Tj (Alt) ' ( Danach) Tj T* (Zeile) Tj ET"),
         1,
         {"Alt"},
         {"Kopf", "Danach", "Zeile"}},
        {"a \" show setting the spacings",
         page_pdf("BT /F1 12 Tf 14 TL 40 220 Td (Kopf) Tj 4 0.5 (Alt Wort) \" ( Danach) Tj T* "
                  "(Zeile) Tj ET"),
         1,
         {"Alt", "Wort"},
         {"Kopf", "Danach", "Zeile"}},
        {"Type3 text",
         page_pdf("BT /T3 12 Tf 40 200 Td (aab) Tj ( ba) Tj ET\n" + kopf),
         0,
         {"aab"},
         {"ba", "Kopf"}},
        {"text in a form, dissolved",
         page_pdf("q 1 0 0 1 10 -20 cm /Fm1 Do Q\n" + kopf,
                  {stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font "
                          "<< /F1 5 0 R >> >>",
                          "BT /F1 12 Tf 40 200 Td (Alt) Tj ( Danach) Tj ET")}),
         0,
         {"Alt"},
         {"Danach", "Kopf"},
         true},
    };
}

// The words pdftotext finds with their boxes (points, origin top left).
std::multimap<std::string, Rect> word_boxes(const fs::path &file) {
    std::multimap<std::string, Rect> out;
    const std::string html =
        run_output("pdftotext -q -bbox " + shell_quote(file.string()) + " - 2>/dev/null");
    for (std::size_t at = html.find("<word "); at != std::string::npos;
         at = html.find("<word ", at + 1)) {
        auto number = [&](const char *key) {
            const std::size_t k = html.find(key, at);
            return k == std::string::npos ? NAN : std::stof(html.substr(k + std::strlen(key)));
        };
        const std::size_t open = html.find('>', at), close = html.find("</word>", at);
        if (open == std::string::npos || close == std::string::npos)
            break;
        out.emplace(
            html.substr(open + 1, close - open - 1),
            Rect{number("xMin=\""), number("yMin=\""), number("xMax=\""), number("yMax=\"")});
    }
    return out;
}

// How often `word` stands on its own in `text`.
std::size_t occurrences(const std::string &text, const std::string &word) {
    std::size_t n = 0;
    std::string w;
    for (char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
            n += w == word;
            w.clear();
        } else {
            w += c;
        }
    }
    return n;
}

// The page's characters as the engine lists them, in UTF-8 (the pages here hold characters of
// the Basic Multilingual Plane only).
std::string engine_text(const EditSession &s) {
    auto rx = engine_handle().page_chars(s.id(), 0);
    auto chars = engine::wait_reply(rx);
    EXPECT_TRUE(chars) << chars.error().full_text();
    std::vector<engine::pdf::FPDF_WCHAR> units;
    for (const auto &c : chars.value_or(std::vector<engine::CharBox>{}))
        units.push_back(engine::pdf::FPDF_WCHAR(c.ch));
    return engine::utf16_to_utf8(units.data(), units.size()).value_or("");
}

bool near(const Rect &a, const Rect &b, float dy = 0) {
    return std::fabs(a.x0 - b.x0) <= 0.5f && std::fabs(a.x1 - b.x1) <= 0.5f &&
           std::fabs(a.y0 + dy - b.y0) <= 0.5f && std::fabs(a.y1 + dy - b.y1) <= 0.5f;
}

Rect grown(const Rect &r, float by) {
    return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

// The box of top-level object `index` as PDFium gives it, in page space.
Rect object_box_of(const engine::Bytes &bytes, std::uint64_t index) {
    Rect box{};
    inspect_pdf(bytes, [&](engine::pdf::FPDF_DOCUMENT doc) {
        auto page = engine::open_page(doc, 0);
        ASSERT_TRUE(page) << page.error().full_text();
        auto obj = engine::pdf::api().FPDFPage_GetObject(page->get(), int(index));
        ASSERT_TRUE(obj);
        auto b = engine::object_box(obj);
        ASSERT_TRUE(b);
        box = *b;
    });
    return box;
}

struct Kind {
    const char *name;
    std::function<EditCommand(std::uint64_t index, const Rect &box)> edit;
    float dy = 0; // where the text went
    const char *added = nullptr;
};
std::vector<Kind> kinds() {
    return {
        {"move",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::MoveObjects{{{i}}, 0, 0, 60};
         },
         60},
        {"delete",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::DeleteObjects{{{i}}, 0};
         }},
        {"erase in area",
         [](std::uint64_t, const Rect &box) {
             return EditCommand::RemoveObjectsInArea{grown(box, 1), 0};
         }},
        {"change text",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::ChangeText{{{i}}, "Neu", 0};
         },
         0, "Neu"},
    };
}

// One edit of one structure, with every check of the file, the renders and undo.
void removes_and_keeps(const Structure &st, const Kind &kind) {
    EditSession s(st.pdf);
    ASSERT_TRUE(s) << s.error();
    if (st.dissolve) {
        auto r = s.edit(EditCommand::DissolveGroups{0});
        ASSERT_TRUE(r) << r.error().full_text();
    }
    const auto original = save_copy(s, "original.pdf");
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(qpdf_complaints(original), "");
    const auto poppler_before = poppler_render(original);
    ASSERT_EQ(poppler_before.complaints, "");
    const auto boxes_before = word_boxes(original);
    for (const auto &w : st.removed)
        ASSERT_EQ(boxes_before.count(w), 1u) << w;
    for (const auto &w : st.kept)
        ASSERT_EQ(boxes_before.count(w), 1u) << w;
    auto before = s.render(0, 1);
    ASSERT_TRUE(before);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    const Rect box = object_box_of(*bytes, st.index);

    auto r = s.edit(kind.edit(st.index, box));
    ASSERT_TRUE(r) << r.error().full_text();
    std::vector<Rect> edited{grown(box, 2),
                             grown({box.x0, box.y0 + kind.dy, box.x1, box.y1 + kind.dy}, 2)};
    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    for (const auto &o : *objs)
        if (kind.added && o.text && o.text->find(kind.added) != std::string::npos)
            edited.push_back(grown(o.rect, 2));

    // Gone from the file and from what the engine reads, or there once, where it went.
    const auto saved = save_copy(s);
    ASSERT_FALSE(saved.empty());
    const auto text = pdf_text(saved);
    const auto chars = engine_text(s);
    const std::size_t want = kind.dy != 0 ? 1 : 0;
    for (const auto &w : st.removed) {
        EXPECT_EQ(occurrences(text, w), want) << w << " in pdftotext:\n" << text;
        EXPECT_EQ(occurrences(chars, w), want) << w << " in the engine's text: " << chars;
    }
    if (kind.added)
        EXPECT_EQ(occurrences(text, kind.added), 1u) << text;

    // Everything after it where it was; what moved, moved by the displacement.
    const auto boxes_after = word_boxes(saved);
    for (const auto &w : st.kept) {
        EXPECT_EQ(boxes_after.count(w), 1u) << w;
        if (boxes_after.count(w) == 1)
            EXPECT_TRUE(near(boxes_before.find(w)->second, boxes_after.find(w)->second))
                << w << " moved";
    }
    if (kind.dy != 0)
        for (const auto &w : st.removed) {
            ASSERT_EQ(boxes_after.count(w), 1u) << w;
            EXPECT_TRUE(near(boxes_before.find(w)->second, boxes_after.find(w)->second, -kind.dy))
                << w << " not where it went";
        }

    auto after = s.render(0, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(changed_outside(*before, *after, edited), 0u) << "PDFium's render";
    const auto poppler_after = poppler_render(saved);
    EXPECT_EQ(poppler_after.complaints, "");
    EXPECT_EQ(changed_outside(poppler_before.bmp, poppler_after.bmp, edited), 0u)
        << "poppler's render";
    EXPECT_EQ(qpdf_complaints(saved), "");

    auto undone = s.undo();
    ASSERT_TRUE(undone) << undone.error().full_text();
    auto back = s.render(0, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(changed_outside(*before, *back, {}), 0u) << "after undo";
}

TEST(TextRemoval, RemovedTextLeavesTheFileAndTheTextAfterItStays) {
    for (const auto &st : structures()) {
        SCOPED_TRACE(st.name);
        for (const auto &kind : kinds()) {
            SCOPED_TRACE(kind.name);
            removes_and_keeps(st, kind);
        }
    }
}

// Where the advance cannot be known the edit is refused and the document stays as it was:
// Helvetica without widths of its own, and a font written top to bottom.
TEST(TextRemoval, TextWhoseAdvanceIsUnknownIsRefusedAsItWas) {
    const std::string vertical = "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding "
                                 "/Identity-V /DescendantFonts [7 0 R] >>";
    struct Case {
        const char *name;
        std::string content, font;
        const char *why;
    };
    const std::vector<Case> cases = {
        {"Times without widths", "BT /F1 12 Tf 40 200 Td (Alt) Tj ( Danach) Tj ET",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", "Schrift ohne Breitenangaben"},
        {"vertical writing", "BT /F1 12 Tf 200 250 Td <0024> Tj <0025> Tj ET", vertical,
         "senkrecht gesetzte Schrift"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = pdf_from_objects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
            "/Font << /F1 5 0 R >> >> >>",
            stream("", c.content),
            c.font,
            "null",
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
            "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>",
        });
        for (const auto &edit : {EditCommand{EditCommand::DeleteObjects{{{0}}, 0}},
                                 EditCommand{EditCommand::MoveObjects{{{0}}, 0, 0, 30}}}) {
            const auto refusal = refusal_of(pdf, edit);
            EXPECT_EQ(refusal.message(),
                      fmt::format("Text von Objekt 0 kann nicht entfernt werden: {} (/F1) – der "
                                  "Text danach verlöre seinen Platz. Änderung abgebrochen.",
                                  c.why));
        }
    }
}

} // namespace
