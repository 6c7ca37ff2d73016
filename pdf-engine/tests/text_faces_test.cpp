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
#include "fonts/font_cmap.hpp"
#include "fonts/font_subset.hpp"
#include "model/object_model.hpp"
#include "queries/query_support.hpp"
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

std::uint16_t glyph_of(const std::string &face, char32_t c) {
    for (const auto &[mapped, glyph] : engine::unicode_glyphs(
             std::span(reinterpret_cast<const std::uint8_t *>(face.data()), face.size())))
        if (mapped == c)
            return glyph;
    ADD_FAILURE() << "no glyph for U+" << std::hex << std::uint32_t(c);
    return 0;
}

void put16(std::string &s, std::uint16_t v) {
    s += char(v >> 8);
    s += char(v & 0xFF);
}
void put32(std::string &s, std::uint32_t v) {
    put16(s, std::uint16_t(v >> 16));
    put16(s, std::uint16_t(v & 0xFFFF));
}
std::uint32_t get32(const std::string &s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(s[at + i]);
    return v;
}

// The face with a Unicode map of `keep` alone, as a word processor writes its subsets: every
// other character maps to no glyph.
std::string with_map_of(const std::string &face, std::u32string_view keep) {
    std::set<char32_t> chars(keep.begin(), keep.end());
    std::string sub;
    const auto segments = std::uint16_t(chars.size() + 1);
    put16(sub, 4);
    put16(sub, std::uint16_t(16 + segments * 8));
    put16(sub, 0);
    put16(sub, std::uint16_t(segments * 2));
    std::uint16_t range = 1, selector = 0;
    while (range * 2 <= segments) {
        range *= 2;
        ++selector;
    }
    put16(sub, std::uint16_t(range * 2));
    put16(sub, selector);
    put16(sub, std::uint16_t(segments * 2 - range * 2));
    for (const char32_t c : chars)
        put16(sub, std::uint16_t(c));
    put16(sub, 0xFFFF);
    put16(sub, 0);
    for (const char32_t c : chars)
        put16(sub, std::uint16_t(c));
    put16(sub, 0xFFFF);
    for (const char32_t c : chars)
        put16(sub, std::uint16_t(glyph_of(face, c) - std::uint16_t(c)));
    put16(sub, 1);
    for (std::size_t i = 0; i < segments; ++i)
        put16(sub, 0);
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    cmap += sub;

    const std::size_t count = (std::uint8_t(face[4]) << 8) | std::uint8_t(face[5]);
    std::vector<std::pair<std::uint32_t, std::string>> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 12 + i * 16;
        const std::uint32_t tag = get32(face, at);
        tables.emplace_back(tag, tag == get32("cmap", 0)
                                     ? cmap
                                     : face.substr(get32(face, at + 8), get32(face, at + 12)));
    }
    std::string out = face.substr(0, 12);
    std::string body;
    const std::size_t first = 12 + count * 16;
    for (const auto &[tag, data] : tables) {
        put32(out, tag);
        put32(out, 0); // readers do not check the sums
        put32(out, std::uint32_t(first + body.size()));
        put32(out, std::uint32_t(data.size()));
        body += data;
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    return out + body;
}

// A font of the test page as object texts: the font (object 5, with its descriptor as object 6,
// its program as object 7, its ToUnicode map as object 9 and a Type0 font's CIDFont as object
// 12), each "null" where the font has none.
struct Font {
    std::string dict;
    std::string descriptor = "null";
    std::string program = "null";
    std::string to_unicode;
    std::string descendant = "null";
};

std::string descriptor_of(const std::string &name, bool bold, const std::string &file_key) {
    return "<< /Type /FontDescriptor /FontName " + name +
           " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent "
           "-236 /CapHeight 729 /StemV 80 /FontWeight " +
           (bold ? "700" : "400") + (file_key.empty() ? "" : " " + file_key + " 7 0 R") + " >>";
}

// A simple TrueType font: its codes from `first_char` to `last_char` have the width 600, or only
// those of `wide` when given (a producer's subset gives every other code the width 0); embedded
// from `face` unless that is empty.
struct TrueType {
    std::string base_name; // with the leading slash
    std::string face;
    std::string encoding = "/WinAnsiEncoding";
    int first_char = 32, last_char = 255;
    std::string to_unicode; // a CMap, or nothing
    bool bold = false;
    std::string wide;
};

Font simple_truetype(const TrueType &t) {
    std::string widths;
    for (int c = t.first_char; c <= t.last_char; ++c)
        widths += t.wide.empty() || t.wide.find(char(c)) != std::string::npos ? "600 " : "0 ";
    Font f;
    f.dict = "<< /Type /Font /Subtype /TrueType /BaseFont " + t.base_name + " /FirstChar " +
             std::to_string(t.first_char) + " /LastChar " + std::to_string(t.last_char) +
             " /Widths [" + widths + "] /Encoding " + t.encoding + " /FontDescriptor 6 0 R" +
             (t.to_unicode.empty() ? "" : " /ToUnicode 9 0 R") + " >>";
    f.descriptor = descriptor_of(t.base_name, t.bold, t.face.empty() ? "" : "/FontFile2");
    if (!t.face.empty())
        f.program = stream("/Length1 " + std::to_string(t.face.size()), t.face);
    f.to_unicode = t.to_unicode;
    return f;
}

Font subset_bold() {
    return simple_truetype({"/KLMNOP+DejaVuSans-Bold",
                            cut_face(test::read_file(kFaces / "DejaVuSans-Bold.ttf"), U"Header"),
                            "/WinAnsiEncoding", 32, 255, "", true});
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
    return simple_truetype(
        {"/QRSTUV+DejaVuSans", cut_face(test::read_file(kFaces / "DejaVuSans.ttf"), U"Denham J."),
         "<< /Type /Encoding /Differences [1 /D /e /n /h /a /m /space /J /period] >>", 1, 9, cmap,
         false});
}

Font whole_face() {
    return simple_truetype(
        {"/DejaVuSans", test::read_file(kFaces / "DejaVuSans.ttf"), "/WinAnsiEncoding"});
}

// A word processor's WinAnsi subset: no subset tag, a Unicode map of the subset's letters alone,
// and the width 0 for every other code up to the last one it uses.
Font word_processor_subset() {
    const std::string face = test::read_file(kFaces / "DejaVuSans.ttf");
    return simple_truetype({"/Calibri", with_map_of(cut_face(face, U"Horizontal"), U"Horizontal"),
                            "/WinAnsiEncoding", 32, 122, "", false, "Horizontal"});
}

// Courier New named by a file that does not embed it, with widths for every code.
Font not_embedded() {
    return simple_truetype({"/CourierNew", "", "/WinAnsiEncoding"});
}

// The codes (glyph numbers) of `text` in `face`, as a hex string, and the ToUnicode map of them.
std::string glyph_string(const std::string &face, std::u32string_view text) {
    std::string out = "<";
    for (const char32_t c : text)
        out += fmt::format("{:04X}", glyph_of(face, c));
    return out + ">";
}

// A Type0 font with Identity-H over `face` (glyph numbers as CIDs), mapping the glyphs of `mapped`
// back to their characters.
Font identity_type0(const std::string &name, const std::string &face, std::u32string_view mapped) {
    std::string chars;
    for (const char32_t c : std::set<char32_t>(mapped.begin(), mapped.end()))
        chars += fmt::format("<{:04X}> <{:04X}>\n", glyph_of(face, c), std::uint32_t(c));
    Font f;
    f.dict = "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
             " /Encoding /Identity-H /DescendantFonts [12 0 R] /ToUnicode 9 0 R >>";
    f.descendant = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                   "/FontDescriptor 6 0 R /DW 600 /CIDToGIDMap /Identity >>";
    f.descriptor = descriptor_of(name, false, "/FontFile2");
    f.program = stream("/Length1 " + std::to_string(face.size()), face);
    f.to_unicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName "
                   "/Custom def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                   std::to_string(std::set<char32_t>(mapped.begin(), mapped.end()).size()) +
                   " beginbfchar\n" + chars +
                   "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    return f;
}

// The font `base_name` of a fixture as another producer wrote it (its encoding, widths,
// descriptor and program), for the test page.
Font fixture_font(const std::string &file, const std::string &base_name) {
    Font f;
    const std::string bytes = test::read_file(test::fixture(file));
    auto model = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(model) << model.error().full_text();
    if (!model)
        return f;
    auto entries = [](QPDFObjectHandle dict, const std::set<std::string> &left_out) {
        std::string out;
        for (auto &[key, value] : dict.ditems())
            if (!left_out.contains(key))
                out += key + " " + value.unparseResolved() + " ";
        return out;
    };
    for (QPDFObjectHandle o : model->pdf().getAllObjects()) {
        if (!o.isDictionary() || !o.getKey("/Type").isNameAndEquals("/Font") ||
            !o.getKey("/BaseFont").isNameAndEquals(base_name))
            continue;
        QPDFObjectHandle descriptor = o.getKey("/FontDescriptor");
        f.dict = "<< " + entries(o, {"/FontDescriptor", "/ToUnicode"}) + "/FontDescriptor 6 0 R >>";
        for (const char *key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
            QPDFObjectHandle program = descriptor.getKey(key);
            if (!program.isStream())
                continue;
            f.descriptor = "<< " + entries(descriptor, {"/FontFile", "/FontFile2", "/FontFile3"}) +
                           key + " 7 0 R >>";
            auto data = program.getStreamData(qpdf_dl_generalized);
            f.program = stream(
                entries(program.getDict(), {"/Length", "/Filter", "/DecodeParms"}),
                std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
        }
        return f;
    }
    ADD_FAILURE() << base_name << " not in " << file;
    return f;
}

// A page of 400 by 200: `shown` (a string operand) in the font at 40, 120, size 24, then a
// footnote in Helvetica; with `type3`, also a square glyph of a Type3 font, whose glyphs PDFium
// cannot write: the font choice must look at the changed object's font, not the page's.
std::string page_pdf(const Font &font, const std::string &shown, bool type3) {
    std::string content =
        "BT /F1 24 Tf 40 120 Td " + shown + " Tj ET\nBT /F2 12 Tf 40 40 Td (Fussnote 7) Tj ET";
    if (type3)
        content += "\nBT /T3 20 Tf 300 40 Td (a) Tj ET";
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R /F2 8 0 R" +
            std::string(type3 ? " /T3 10 0 R" : "") + " >> >> >>",
        stream("", content),
        font.dict,
        font.descriptor,
        font.program,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("", font.to_unicode),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /square 11 0 R >> /Encoding << /Type /Encoding /Differences [97 "
        "/square] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
        stream("", "1000 0 0 0 750 750 d1 0 0 750 750 re f"),
        font.descendant,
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
    const std::string dejavu = test::read_file(kFaces / "DejaVuSans.ttf");
    const std::string type0_subset = cut_face(dejavu, U"Denham J.");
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
        {"a word processor's subset without the new letters", word_processor_subset(),
         "(Horizontal)", "Waagerecht – Größe", "LiberationSans", ""},
        {"a word processor's subset with the new letters", word_processor_subset(), "(Horizontal)",
         "trial", "Calibri", "(trial)"},
        {"a font the file does not embed", not_embedded(), "(WARDEN,)", "Wärter Größe",
         "LiberationSans", ""},
        {"a font the file does not embed, for capitals alone", not_embedded(), "(WARDEN,)", "WARD",
         "LiberationSans", ""},
        {"an embedded program that does not read",
         simple_truetype({"/ABCDEF+Kaputt", std::string(600, '\x17'), "/WinAnsiEncoding"}), "(Alt)",
         "Neu", "LiberationSans", ""},
        {"a Type1C subset of a PostScript converter with the new letters",
         fixture_font("ghostscript-inline-images.pdf", "/VOLXND+Times-Roman"), "(Anna Beispiel)",
         "Bilder", "Times-Roman", "(Bilder)"},
        {"a Type1C subset of a PostScript converter without the new letters",
         fixture_font("ghostscript-inline-images.pdf", "/VOLXND+Times-Roman"), "(Anna Beispiel)",
         "Größe", "LiberationSans", ""},
        {"a Type1 subset of a TeX file with the new letters",
         fixture_font("tracemonkey.pdf", "/KUYGUP+NimbusRomNo9L-Regu"), "(section)", "tracing",
         "NimbusRomNo9L-Regu", "(tracing)"},
        {"a Type1 subset of a TeX file without the new letters",
         fixture_font("tracemonkey.pdf", "/KUYGUP+NimbusRomNo9L-Regu"), "(section)", "Größe",
         "LiberationSans", ""},
        {"Identity-H over glyphs that hold the new letters",
         identity_type0("/ABCDEF+DejaVuSans", dejavu, U"Denham J.Jean"),
         glyph_string(dejavu, U"Denham J."), "Jean", "DejaVuSans", glyph_string(dejavu, U"Jean")},
        {"Identity-H over a subset without the new letters",
         identity_type0("/ABCDEF+DejaVuSans", type0_subset, U"Denham J.Jeanx"),
         glyph_string(dejavu, U"Denham J."), "Jeanx", "LiberationSans", ""},
        {"Identity-H whose map lacks a new letter",
         identity_type0("/ABCDEF+DejaVuSans", dejavu, U"Denham J."),
         glyph_string(dejavu, U"Denham J."), "Jens", "LiberationSans", ""},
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
