// A changed text keeps the object's own font only where that font shows every new character;
// otherwise it is set in the built-in face, where the old text stood and as it looked. Text
// that the built-in face cannot show either is refused, as is typed text it cannot show.
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "engine/builtin_glyphs.hpp"
#include "font_cmap.hpp"
#include "font_subset.hpp"
#include "query_support.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using test::EditSession;
namespace fs = std::filesystem;
namespace pdf = engine::pdf;

const fs::path kFaces = "/usr/share/fonts/truetype/dejavu";

std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// The face cut down to the glyphs of `keep`, as a producer embeds a subset.
std::string cut_face(const std::string &face, std::u32string_view keep) {
    const auto map = engine::unicode_glyphs(
        std::span(reinterpret_cast<const std::uint8_t *>(face.data()), face.size()));
    std::set<std::uint16_t> glyphs;
    for (const char32_t c : keep)
        for (const auto &[mapped, glyph] : map)
            if (mapped == c)
                glyphs.insert(glyph);
    EXPECT_EQ(glyphs.size(), std::set<char32_t>(keep.begin(), keep.end()).size());
    auto cut = engine::subset_truetype(face, glyphs);
    EXPECT_TRUE(cut) << cut.error().full_text();
    return cut ? *cut : face;
}

// An embedded simple TrueType font: how its codes map, and the string that shows the line.
struct Font {
    std::string base_name; // with the leading slash
    std::string face;
    std::string encoding;
    int first_char = 32, last_char = 255;
    std::string to_unicode; // a CMap, or nothing
    bool bold = false;
};

Font subset_bold() {
    return {"/KLMNOP+DejaVuSans-Bold",
            cut_face(test::read_file(kFaces / "DejaVuSans-Bold.ttf"), U"Header"),
            "/WinAnsiEncoding",
            32,
            255,
            "",
            true};
}

// Codes 1 to 9 for the letters of "Denham J.", read through a ToUnicode map, as PDF writers
// that number a subset's glyphs in the order of use write them.
Font simple_encoded_subset() {
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CMapName /Custom def 1 begincodespacerange <01> <09> "
                             "endcodespacerange\n9 beginbfchar\n"
                             "<01> <0044> <02> <0065> <03> <006E> <04> <0068> <05> <0061>\n"
                             "<06> <006D> <07> <0020> <08> <004A> <09> <002E>\n"
                             "endbfchar endcmap CMapName currentdict /CMap defineresource pop "
                             "end end";
    return {"/QRSTUV+DejaVuSans",
            cut_face(test::read_file(kFaces / "DejaVuSans.ttf"), U"Denham J."),
            "<< /Type /Encoding /Differences [1 /D /e /n /h /a /m /space /J /period] >>",
            1,
            9,
            cmap,
            false};
}

Font whole_face() {
    return {
        "/DejaVuSans", test::read_file(kFaces / "DejaVuSans.ttf"), "/WinAnsiEncoding", 32, 255, "",
        false};
}

// A page of 400 by 200: `shown` (a string operand) in the font at 40, 120, size 24, then a
// footnote in Helvetica; with `type3`, also a square glyph of a Type3 font, whose glyphs PDFium
// cannot write: the font choice must look at the changed object's font, not the page's.
std::string page_pdf(const Font &font, const std::string &shown, bool type3) {
    std::string content =
        "BT /F1 24 Tf 40 120 Td " + shown + " Tj ET\nBT /F2 12 Tf 40 40 Td (Fussnote 7) Tj ET";
    if (type3)
        content += "\nBT /T3 20 Tf 300 40 Td (a) Tj ET";
    std::string widths;
    for (int c = font.first_char; c <= font.last_char; ++c)
        widths += "600 ";
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R /F2 8 0 R" +
            std::string(type3 ? " /T3 10 0 R" : "") + " >> >> >>",
        stream("", content),
        "<< /Type /Font /Subtype /TrueType /BaseFont " + font.base_name + " /FirstChar " +
            std::to_string(font.first_char) + " /LastChar " + std::to_string(font.last_char) +
            " /Widths [" + widths + "] /Encoding " + font.encoding + " /FontDescriptor 6 0 R" +
            (font.to_unicode.empty() ? "" : " /ToUnicode 9 0 R") + " >>",
        "<< /Type /FontDescriptor /FontName " + font.base_name +
            " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent "
            "-236 /CapHeight 729 /StemV 80 /FontWeight " +
            (font.bold ? "700" : "400") + " /FontFile2 7 0 R >>",
        stream("/Length1 " + std::to_string(font.face.size()), font.face),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("", font.to_unicode),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /square 11 0 R >> /Encoding << /Type /Encoding /Differences [97 "
        "/square] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
        stream("", "1000 0 0 0 750 750 d1 0 0 750 750 re f"),
    });
}

// The text objects of a saved file's first page: text and font name without a subset tag.
std::vector<std::pair<std::string, std::string>> texts_and_fonts(const fs::path &file) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string bytes = test::read_file(file);
    test::inspect_pdf(engine::Bytes(bytes.begin(), bytes.end()), [&](pdf::FPDF_DOCUMENT doc) {
        const auto &p = pdf::api();
        engine::PageHandle page(p.FPDF_LoadPage(doc, 0));
        ASSERT_TRUE(page);
        engine::TextPageHandle text_page(p.FPDFText_LoadPage(page.get()));
        for (int i = 0; i < p.FPDFPage_CountObjects(page.get()); ++i) {
            pdf::FPDF_PAGEOBJECT o = p.FPDFPage_GetObject(page.get(), i);
            if (p.FPDFPageObj_GetType(o) != 1 || p.FPDFTextObj_GetTextRenderMode(o) == 3)
                continue;
            const auto text = engine::fetch_wide_text([&](pdf::FPDF_WCHAR *buf, unsigned long n) {
                return p.FPDFTextObj_GetText(o, text_page.get(), buf, n);
            });
            char name[128] = {};
            p.FPDFFont_GetBaseFontName(p.FPDFTextObj_GetFont(o), name, sizeof name);
            std::string font = name;
            if (font.size() > 7 && font[6] == '+')
                font.erase(0, 7);
            out.emplace_back(text.value_or(""), font);
        }
    });
    return out;
}

// The first page as PDFium (through the engine) and as poppler draw it.
struct Looks {
    std::vector<std::uint8_t> pdfium;
    std::string poppler;
};

Looks looks_of(const fs::path &file) {
    Looks out;
    test::OpenDoc doc(file);
    EXPECT_TRUE(doc) << doc.error();
    if (!doc)
        return out;
    auto bmp = test::render_wait(doc.id(), 0, 2.0f);
    EXPECT_TRUE(bmp) << bmp.error().full_text();
    if (bmp)
        out.pdfium = bmp->pixels;
    const fs::path png = file.parent_path() / (file.stem().string() + "-poppler");
    EXPECT_EQ(std::system(("pdftoppm -r 144 -png -singlefile " + test::shell_quote(file.string()) +
                           " " + test::shell_quote(png.string()) + " 2>/dev/null")
                              .c_str()),
              0);
    out.poppler = test::read_file(png.string() + ".png");
    return out;
}

bool has_line(const std::string &text, const std::string &line) {
    for (const auto &l : test::output_lines(text))
        if (engine::trim_unicode_space(l) == line)
            return true;
    return false;
}

struct Page {
    const char *name;
    bool type3;
};
const Page kPages[] = {{"a page without Type3 fonts", false}, {"a page with a Type3 font", true}};

TEST(TextFaces, ChangedTextIsSetInAFaceThatShowsIt) {
    struct Case {
        const char *name;
        Font font;
        std::string old_shown, text;
        // What the new text is set in, and how the expected page shows it: in the font, by
        // this string, or (empty) in the built-in face.
        std::string want_font, shown_in_font;
    };
    const std::vector<Case> cases = {
        {"a subset without the new letters", subset_bold(), "(Header)", "Überschrift 2026",
         "LiberationSans-Bold", ""},
        {"a subset with the new letters", subset_bold(), "(Header)", "Heard", "DejaVuSans-Bold",
         "(Heard)"},
        {"codes that do not reach an umlaut", simple_encoded_subset(), "<010203040506070809>",
         "Müller Ø", "LiberationSans", ""},
        {"codes that reach every new letter", simple_encoded_subset(), "<010203040506070809>",
         "Jean", "DejaVuSans", "<08020503>"},
        {"a whole face", whole_face(), "(Denham J.)", "Grüße 2026 €", "DejaVuSans",
         "(Gr\374\337e 2026 \200)"},
    };
    for (const Page &page_kind : kPages) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(page_kind.name) + ": " + c.name);
            EditSession s(page_pdf(c.font, c.old_shown, page_kind.type3));
            ASSERT_TRUE(s) << s.error();
            auto r = s.edit(EditCommand::ChangeText{{{0}}, c.text, 0});
            ASSERT_TRUE(r) << r.error().full_text();
            const fs::path saved = test::save_copy(s);
            EXPECT_EQ(test::qpdf_complaints(saved), "");

            bool found = false;
            for (const auto &[text, font] : texts_and_fonts(saved)) {
                if (text != c.text)
                    continue;
                found = true;
                EXPECT_EQ(font, c.want_font);
            }
            EXPECT_TRUE(found) << "no visible text object shows " << c.text;
            const std::string read = test::pdf_text(saved);
            // The old text has left the file: a reader reads the new line alone.
            EXPECT_TRUE(has_line(read, c.text)) << read;
            EXPECT_NE(read.find("Fussnote 7"), std::string::npos) << read;

            // The page as it would be had the new text been there from the start.
            fs::path expected = s.dir() / "expected.pdf";
            std::optional<EditSession> typed; // holds the folder of the file it saves
            if (!c.shown_in_font.empty()) {
                test::write_file(expected, page_pdf(c.font, c.shown_in_font, page_kind.type3));
            } else {
                typed.emplace(page_pdf(c.font, "()", page_kind.type3));
                ASSERT_TRUE(*typed) << typed->error();
                ASSERT_TRUE(typed->edit(EditCommand::InsertText{c.text, 0, 40, 120, 24,
                                                                engine::Color{0, 0, 0, 255},
                                                                c.want_font.ends_with("Bold")}));
                expected = test::save_copy(*typed, "expected.pdf");
            }
            const Looks got = looks_of(saved), want = looks_of(expected);
            ASSERT_FALSE(want.pdfium.empty());
            EXPECT_TRUE(got.pdfium == want.pdfium) << "PDFium draws the page otherwise";
            ASSERT_FALSE(want.poppler.empty());
            EXPECT_TRUE(got.poppler == want.poppler) << "poppler draws the page otherwise";
        }
    }
}

TEST(TextFaces, TextNoFaceShowsIsRefused) {
    const std::string arabic = "مرحبا";
    const std::string named = "Diese Zeichen fehlen der eingebauten Schrift: „م“ (U+0645), „ر“ "
                              "(U+0631), „ح“ (U+062D), „ب“ (U+0628), „ا“ (U+0627)";
    for (const Page &page_kind : kPages) {
        SCOPED_TRACE(page_kind.name);
        const auto refused = test::refusal_of(page_pdf(subset_bold(), "(Header)", page_kind.type3),
                                              EditCommand::ChangeText{{{0}}, arabic, 0});
        EXPECT_EQ(refused.message(), named);
    }
    const auto typed = test::refusal_of(
        test::make_pdf({test::PdfPage{}}),
        EditCommand::InsertText{"Hallo " + arabic, 0, 72, 700, 12, engine::Color{}, false});
    EXPECT_EQ(typed.message(), named);
}

TEST(TextFaces, BuiltinFaceLacksOnlyWhatItCannotDraw) {
    struct Case {
        const char *name;
        std::string text;
        bool bold;
        std::u32string missing;
    };
    const Case cases[] = {
        {"German with the euro sign", "Grüße, Maß & Öl: 9 € – „gut“", false, U""},
        {"Greek and Cyrillic in bold", "Ελληνικά Кириллица", true, U""},
        {"white space of every kind", "a\tb\r\nc\u00A0d\u2003e", false, U""},
        {"Arabic among Latin, each once", "Hallo مرحبا مرحبا!", true, U"مرحبا"},
        {"Chinese", "中文 ok", false, U"中文"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::builtin_face_lacks(c.text, c.bold), c.missing);
    }
}

} // namespace
