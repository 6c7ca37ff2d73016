// The content-stream object editor on operation lists: which objects the walk finds and what each
// edit does to the operations.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content_reference.hpp"
#include "cstream/cstream.hpp"
#include "test_support.hpp"

namespace {

using cstream::ContentEditOp;
using cstream::EditTarget;

cstream::Operations parse(const std::string &content) {
    // One document serves all calls and is deliberately not deleted, so operands tied to it stay
    // valid for as long as any test holds them.
    static QPDF *pdf = [] {
        auto *q = new QPDF;
        q->emptyPDF();
        return q;
    }();
    auto ops = cstream::operations_from_bytes(*pdf, content);
    EXPECT_TRUE(ops) << ops.error().full_text();
    // A failed parse is recorded as a test failure and then yields an empty list, so the caller
    // goes on rather than reading a missing result.
    return ops ? *ops : cstream::Operations{};
}

// The operations as written back, one per line joined with " | ".
std::string text_of(const cstream::Operations &ops) {
    auto encoded = cstream::encode_operations(ops);
    EXPECT_TRUE(encoded);
    std::string out;
    // Each operation ends in a newline, so "q\nQ\n" first becomes "q | Q | " and loses the last
    // three characters below. A newline inside a string operand would be turned into a separator
    // as well.
    for (char c : encoded.value_or(""))
        out += c == '\n' ? std::string(" | ") : std::string(1, c);
    if (out.size() >= 3)
        out.resize(out.size() - 3);
    return out;
}

// Positions are indexes into the operation list, counted from 0 and inclusive at both ends.
struct Found {
    std::uint8_t kind;
    std::uint64_t first, last;
};

// Operators are counted, not operands. In the first case re, W, n are 0 to 2 and the second re, W,
// f are 3 to 5, so the painted path spans 3 to 5 and includes its clip operator. In the text case
// BT and Tf take 0 and 1, which puts the two shows that draw something at 3 and 6. A whole inline
// image is a single operation, so the one after Do and sh is number 2.
TEST(ContentWalk, ObjectsAreCountedAsPdfiumCountsThem) {
    struct Case {
        std::string content;
        std::vector<Found> objects;
    };
    const std::vector<Case> cases = {
        // A clipping path ended by n is no object; one ended by a painting operator is.
        {"0 0 10 10 re W n 0 0 5 5 re W f", {{cstream::kPath, 3, 5}}},
        {"10 10 m 20 20 l 30 10 l h S 5 5 m n", {{cstream::kPath, 0, 4}}},
        // Empty shows draw nothing.
        {"BT /F1 9 Tf () Tj [( ) -20 (a)] TJ [-20 ()] TJ [1 2] TJ (x) ' ET",
         {{cstream::kTextShow, 3, 3}, {cstream::kTextShow, 6, 6}}},
        {"/Im1 Do /Sh1 sh BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI f",
         {{cstream::kPlaced, 0, 0}, {cstream::kPlaced, 1, 1}, {cstream::kPlaced, 2, 2}}},
        // A painting operator without an open path records nothing.
        {"S f", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        const auto walk = cstream::walk_content(parse(c.content));
        // An ASSERT, because the loop below indexes both lists by the same number.
        ASSERT_EQ(walk.objects.size(), c.objects.size());
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            EXPECT_EQ(walk.objects[i].kind, c.objects[i].kind) << i;
            EXPECT_EQ(walk.objects[i].first_op, c.objects[i].first) << i;
            EXPECT_EQ(walk.objects[i].last_op, c.objects[i].last) << i;
        }
    }
}

TEST(ContentWalk, TextStateAndCtmAreRecordedWithEachObject) {
    // Three shows in one content: the first sees each text operator with its operand, the second
    // sees operators with operands left out, the third comes after Q. Each object must carry the
    // state at its own show, not the state at the end of the walk.
    const auto walk = cstream::walk_content(
        parse("q 2 0 0 2 10 0 cm BT /F2 11 Tf 3 Tr 1.5 Tc 2 Tw 90 Tz 14 TL 4 Ts (a) Tj "
              "Tz /F3 Tf 5 7 (b) \" ET Q Tr (c) Tj"));
    ASSERT_EQ(walk.objects.size(), 3u);
    const auto &a = walk.objects[0];
    EXPECT_EQ(a.font, "F2");
    EXPECT_FLOAT_EQ(a.font_size, 11);
    EXPECT_EQ(a.render_mode, 3);
    EXPECT_FLOAT_EQ(a.char_spacing, 1.5f);
    EXPECT_FLOAT_EQ(a.word_spacing, 2);
    EXPECT_FLOAT_EQ(a.horizontal_scaling, 90);
    EXPECT_FLOAT_EQ(a.leading, 14);
    EXPECT_FLOAT_EQ(a.rise, 4);
    // The order is that of cm's six operands. The CTM starts as the identity, so after a single cm
    // it equals those operands.
    EXPECT_EQ(a.ctm, (std::array<float, 6>{2, 0, 0, 2, 10, 0}));
    // Tz without operand goes back to 100; a Tf without a size keeps the font; " sets the
    // spacings.
    const auto &b = walk.objects[1];
    EXPECT_FLOAT_EQ(b.horizontal_scaling, 100);
    EXPECT_EQ(b.font, "F2");
    EXPECT_FLOAT_EQ(b.word_spacing, 5);
    EXPECT_FLOAT_EQ(b.char_spacing, 7);
    // Q restores the CTM but not the text state; Tr without operand is 0.
    const auto &c = walk.objects[2];
    EXPECT_EQ(c.ctm, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(c.render_mode, 0);
    EXPECT_FLOAT_EQ(c.rise, 4);
    // Without any Tf the font is absent rather than an empty name, which lets a caller tell "no
    // font set" from a font.
    EXPECT_EQ(cstream::walk_content(parse("(a) Tj")).objects[0].font, std::nullopt);
}

// The defaults suit deletions and the moving of paths or images. Moving text needs text_matrix set
// to true along with the show's matrix, or the edit is refused, as RefusalsNameTheObject checks.
EditTarget target(std::uint64_t index, std::array<float, 6> matrix = {1, 0, 0, 1, 0, 0},
                  bool text_matrix = false) {
    EditTarget t;
    t.index = index;
    t.matrix = matrix;
    t.has_text_matrix = text_matrix;
    return t;
}

// The fonts of the cases by resource name, each a font dictionary as a file writes it; the
// stream of an embedded CMap is made from `cmaps` (name → content), its dictionary's /Encoding
// then naming it as "/CMap".
cstream::PageFonts fonts_of(const std::vector<std::pair<std::string, std::string>> &dicts,
                            const std::string &cmap = "") {
    // The CMap streams made below belong to this document, so it is kept for the whole run.
    static QPDF *pdf = [] {
        auto *q = new QPDF;
        q->emptyPDF();
        return q;
    }();
    cstream::PageFonts out;
    for (const auto &[name, dict] : dicts) {
        auto font = QPDFObjectHandle::parse(dict);
        // The dictionary check comes first because one case passes "null" as its font. A real
        // encoding name such as /Identity-H stays as it is; the name /CMap alone is exchanged for
        // the stream.
        if (font.isDictionary() && font.getKey("/Encoding").isName() &&
            font.getKey("/Encoding").getName() == "/CMap")
            font.replaceKey("/Encoding", QPDFObjectHandle::newStream(pdf, cmap));
        out[name] = cstream::font_widths(*pdf, font);
    }
    return out;
}

// a 500, b 600, c 700 and every other code 250 wide.
const std::pair<std::string, std::string> kF1{
    "F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 99 "
          "/Widths [500 600 700] /FontDescriptor << /Type /FontDescriptor /MissingWidth 250 >> >>"};
// Both forms of /W are used: "1 [400 700]" gives CID 1 width 400 and CID 2 width 700, while "5 6
// 300" gives CIDs 5 to 6 width 300 each. There is no /DW, so any other CID is 1000 wide.
const std::string kCidFont =
    "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /W [1 [400 700] 5 6 300] >>]";
// Codes 00 to 7f are one byte long, 8140 to 9ffc two bytes. The range maps 20 to CID 1 and counts
// up, so 41 becomes 1 + 0x21 = CID 34; the single entry maps 8140 to CID 6.
const std::string kCmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                          "/CMapName /Test-H def /WMode 0 def 2 begincodespacerange <00> <7f> "
                          "<8140> <9ffc> endcodespacerange 1 begincidrange <20> <7e> 1 "
                          "endcidrange 1 begincidchar <8140> 6 endcidchar endcmap";

// The displacement is in page space; the edit converts it to the space the object is drawn in.
ContentEditOp move_by(float dx, float dy) {
    return ContentEditOp{ContentEditOp::Move{dx, dy}};
}
const ContentEditOp kDelete{ContentEditOp::Delete{}};

TEST(ContentEdit, OperationsAfterEachEdit) {
    // The target indexes count the objects of the walk over the unedited content, so deleting one
    // does not shift the numbers of the others.
    struct Case {
        std::string name, content;
        std::vector<EditTarget> targets;
        ContentEditOp op;
        std::string want;
        // Left empty where no remaining show is placed from the end of removed text: no advance is
        // needed there, so no font is looked up.
        cstream::PageFonts fonts = {};
    };
    // The TJ numbers are thousandths of the font size, negative to move forward. (ab) is 500 +
    // 600, giving -1100. With the spacings, "a ", 200 of kerning and "b" make 500 + 250 + 200 +
    // 600 = 1550; three times Tc 1 and once Tw 2 are 5 points, or 500 at size 10, giving -2050. At
    // size 0 the glyphs add nothing and no TJ number could move the position, so two times Tc 3 is
    // written as -6000 at size 1 and the size is then set back. For the Type0 font 400 + 700 +
    // 1000 gives -2100, since its two-byte codes get no Tw.
    const std::vector<Case> cases = {
        {"deleting 2 and 5 keeps 2's range valid",
         "0 0 1 1 re f 1 1 1 1 re f 2 2 1 1 re f 3 3 1 1 re f 4 4 1 1 re f 5 5 1 1 re f",
         {target(2), target(5)},
         kDelete,
         "0 0 1 1 re | f | 1 1 1 1 re | f | 3 3 1 1 re | f | 4 4 1 1 re | f"},
        {"the same index twice is edited once",
         "/Im1 Do /Im2 Do",
         {target(1), target(1)},
         move_by(3, 4),
         "/Im1 Do | q | 1 0 0 1 3 4 cm | /Im2 Do | Q"},
        {"a move under a scaled CTM is expressed in the object's space",
         "q 2 0 0 2 0 0 cm /Im1 Do Q",
         {target(0)},
         move_by(10, 0),
         "q | 2 0 0 2 0 0 cm | q | 1 0 0 1 5 0 cm | /Im1 Do | Q | Q"},
        {"a degenerate CTM leaves the displacement as it is",
         "0 0 0 0 0 0 cm 0 0 5 5 re f",
         {target(0)},
         move_by(10, 2),
         "0 0 0 0 0 0 cm | q | 1 0 0 1 10 2 cm | 0 0 5 5 re | f | Q"},
        {"deleted text a show is placed from leaves its advance behind",
         "BT /F1 10 Tf 2 Tr (ab) Tj (c) Tj ET",
         {target(0)},
         kDelete,
         "BT | /F1 10 Tf | 2 Tr | [ -1100 ] TJ | (c) Tj | ET",
         fonts_of({kF1})},
        {"the advance holds the spacings and kerning, not the horizontal scaling",
         "BT /F1 10 Tf 1 Tc 2 Tw 50 Tz [(a ) -200 (b)] TJ (c) Tj ET",
         {target(0)},
         kDelete,
         "BT | /F1 10 Tf | 1 Tc | 2 Tw | 50 Tz | [ -2050 ] TJ | (c) Tj | ET",
         fonts_of({kF1})},
        {"at font size 0 the advance of the spacings is given at size 1",
         "BT /F1 0 Tf 3 Tc (ab) Tj (c) Tj ET",
         {target(0)},
         kDelete,
         "BT | /F1 0 Tf | 3 Tc | /F1 1 Tf | [ -6000 ] TJ | /F1 0 Tf | (c) Tj | ET",
         fonts_of({kF1})},
        {"a removed show of a Type0 font before a show of a simple one",
         "BT /C0 10 Tf 3 Tw <000100020020> Tj /F1 10 Tf (a) Tj ET",
         {target(0)},
         kDelete,
         "BT | /C0 10 Tf | 3 Tw | [ -2100 ] TJ | /F1 10 Tf | (a) Tj | ET",
         fonts_of({kF1, {"C0", "<< /Subtype /Type0 /Encoding /Identity-H " + kCidFont + " >>"}})},
        {"a ' and a \" removed before a show keep the line moves and the advance",
         "BT /F1 10 Tf 12 TL (a) ' 1 2 (b) \" (c) Tj ET",
         {target(0), target(1)},
         kDelete,
         "BT | /F1 10 Tf | 12 TL | T* | 1 Tw | 2 Tc | T* | [ -800 ] TJ | (c) Tj | ET",
         fonts_of({kF1})},
        {"deleted text that nothing is drawn from leaves the content",
         "BT /F1 12 Tf (a) Tj 0 -14 Td (b) Tj ET BT [(c) 5 (d)] TJ ET",
         {target(0), target(2)},
         kDelete,
         "BT | /F1 12 Tf | 0 -14 Td | (b) Tj | ET | BT | ET"},
        {"a deleted ' or \" line still moves to the next line",
         "BT 14 TL (a) ' 1 2 (b) \" 0 0 Td (c) Tj ET",
         {target(0), target(1)},
         kDelete,
         "BT | 14 TL | T* | 1 Tw | 2 Tc | T* | 0 0 Td | (c) Tj | ET"},
        {"a moved ' line is drawn again with Tj",
         "BT /F1 12 Tf 14 TL (a) ' ET",
         {target(0, {12, 0, 0, 12, 72, 700}, true)},
         move_by(10, -5),
         "BT | /F1 12 Tf | 14 TL | T* | ET | q | 1 0 0 1 0 0 cm | q | BT | "
         "/F1 12 Tf | 0 Tc | 0 Tw | 100 Tz | 14 TL | 0 Ts | 0 Tr | 12 0 0 12 82 695 Tm | (a) Tj "
         "| ET | Q | Q"},
        {"a moved show leaves its advance for the show placed from its end",
         "BT /F1 10 Tf (ab) Tj (c) Tj ET",
         {target(0, {10, 0, 0, 10, 0, 0}, true)},
         move_by(0, 20),
         "BT | /F1 10 Tf | [ -1100 ] TJ | (c) Tj | ET | q | 1 0 0 1 0 0 cm | q | BT | /F1 10 Tf | "
         "0 Tc | 0 Tw | 100 Tz | 0 TL | 0 Ts | 0 Tr | 10 0 0 10 0 20 Tm | (ab) Tj | ET | Q | Q",
         fonts_of({kF1})},
        {"copies start from the inverse of an unclosed scaling CTM, lowest index first",
         "q 2 0 0 4 0 0 cm BT (a) Tj (b) Tj",
         {target(0, {1, 0, 0, 1, 0, 0}, true), target(1, {1, 0, 0, 1, 5, 0}, true)},
         move_by(1, 1),
         "q | 2 0 0 4 0 0 cm | BT | q | "
         "0.5 0 0 0.25 0 0 cm | q | BT | 0 Tc | 0 Tw | 100 Tz | 0 TL | 0 Ts | 0 Tr | "
         "1 0 0 1 1 1 Tm | (a) Tj | ET | Q | q | BT | 0 Tc | 0 Tw | 100 Tz | 0 TL | 0 Ts | 0 Tr "
         "| 1 0 0 1 6 1 Tm | (b) Tj | ET | Q | Q"},
    };
    // The walk must come from the very operations being edited, because its objects refer to them
    // by index. Comparing the whole text also catches changes to operations that should have
    // stayed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto ops = parse(c.content);
        const auto walk = cstream::walk_content(ops);
        auto edited = cstream::edit_operations(ops, walk, c.targets, c.op, c.fonts);
        // Stops before the result is read; the chained error text is put together just when the
        // assertion fails.
        ASSERT_TRUE(edited) << edited.error().full_text();
        EXPECT_EQ(text_of(*edited), c.want);
    }
}

TEST(ContentEdit, MovedTextTakesTheFillColourPdfiumReported) {
    // The content sets no colour itself, so an rg in the result can come from the target alone.
    auto ops = parse("BT /F1 10 Tf (a) Tj ET");
    auto t = target(0, {10, 0, 0, 10, 0, 0}, true);
    // Without this flag no colour operator is written, as the moved shows in
    // OperationsAfterEachEdit have it. The components run from 0 to 255 and are divided by 255:
    // 255, 0 and 51 become 1, 0 and 0.2.
    t.colour_known = true;
    t.fill_r = 255;
    t.fill_g = 0;
    t.fill_b = 51;
    // A move by zero still takes the show out and draws it again, so the colour can be checked
    // without any change of place.
    auto edited = cstream::edit_operations(ops, cstream::walk_content(ops), {t}, move_by(0, 0));
    ASSERT_TRUE(edited);
    EXPECT_NE(text_of(*edited).find("q | 1 0 0.2 rg | BT | /F1 10 Tf"), std::string::npos)
        << text_of(*edited);
}

// Removing text is refused when a later show starts where the removed one ended and that distance
// cannot be worked out. Each text case therefore has a second show directly after the first;
// without it the deletion would go through.
TEST(ContentEdit, RefusalsNameTheObject) {
    struct Case {
        std::string content;
        EditTarget t;
        ContentEditOp op;
        std::string want;
        cstream::PageFonts fonts = {};
    };
    // Puts the varying reason into the fixed sentence around it, so the cases state just what
    // differs.
    auto refused = [](const std::string &why) {
        return "Text von Objekt 0 kann nicht entfernt werden: " + why +
               " – der Text danach verlöre seinen Platz. Änderung abgebrochen.";
    };
    // The first two cases fail before any width matters: one moves text without a text matrix, the
    // other names object 7 where the content has two. The others cover a font without widths, a
    // code the font gives no width for, vertical writing, a font name missing from the resources,
    // and a show with no font set at all.
    const std::vector<Case> cases = {
        {"(a) Tj", target(0), move_by(1, 1), "Textmatrix fehlt für Objekt 0"},
        {"(a) Tj /Im1 Do", target(7), kDelete, "Objekt 7 nicht im Inhalt"},
        {"BT /H 10 Tf (a) Tj (b) Tj ET", target(0), kDelete,
         refused("Schrift ohne Breitenangaben (/H)"),
         fonts_of({{"H", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}})},
        {"BT /H 10 Tf (\344) Tj (b) Tj ET", target(0), kDelete,
         refused("Zeichen ohne bekannte Breite (/H)"),
         fonts_of({{"H", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}})},
        {"BT /V 10 Tf <0001> Tj <0002> Tj ET", target(0, {10, 0, 0, 10, 0, 0}, true), move_by(5, 0),
         refused("senkrecht gesetzte Schrift (/V)"),
         fonts_of({{"V", "<< /Subtype /Type0 /Encoding /Identity-V " + kCidFont + " >>"}})},
        {"BT /X 10 Tf (a) Tj [(b)] TJ ET", target(0), kDelete,
         refused("Schrift fehlt in den Ressourcen (/X)"), fonts_of({kF1})},
        {"BT (a) Tj (b) Tj ET", target(0), kDelete,
         refused("Schrift fehlt in den Ressourcen (ohne Schrift)"), fonts_of({kF1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        auto ops = parse(c.content);
        auto edited =
            cstream::edit_operations(ops, cstream::walk_content(ops), {c.t}, c.op, c.fonts);
        ASSERT_FALSE(edited);
        // Compares the outermost text, which is the one naming the object or the font.
        EXPECT_EQ(edited.error().message(), c.want);
    }
}

// How far a show moves the text position, by the kinds of font and what their widths say.
TEST(ContentEdit, ShowAdvanceFollowsTheFontsWidths) {
    // The spacing lists font size, Tc and Tw in that order; values left out are 0. It is passed in
    // separately, so the operands 3 and 4 of the " case do not enter the sum.
    struct Case {
        const char *name;
        std::string font, show;
        cstream::ShowSpacing spacing;
        double want;
    };
    // Results are in text space units at the given size. "(a b)" is 5 + 2.5 + 6 for the glyphs, 3
    // for Tc and 2 for Tw: 18.5. A TJ number of -250 adds 2.5 to 5 + 7. The Type3 widths 50 and 80
    // times 0.01 make 1.3, or 13 at size 10. In the embedded CMap case 20, 41 and 8140 become CIDs
    // 1, 34 and 6; CID 6 lies in the range 2 to 94 too, but its later entry of 333 counts. In the
    // standard encoding ' is the curly quote, 278 wide in Helvetica-Bold.
    const std::vector<Case> cases = {
        {"widths from /FirstChar, /MissingWidth for the rest, Tw after the space",
         kF1.second,
         "(a b) Tj",
         {10, 1, 2},
         18.5},
        {"TJ adjustments count against the advance", kF1.second, "[(a) -250 (c)] TJ", {10}, 14.5},
        {"the string of a \" is its last operand", kF1.second, "3 4 (ca) \"", {10, 1}, 14},
        {"Type3 widths through /FontMatrix",
         "<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 97 /Widths [50 80] >>",
         "(ab) Tj",
         {10},
         13},
        {"Type0 Identity-H: two-byte CIDs, /W in both forms, 1000 without /DW, no Tw",
         "<< /Subtype /Type0 /Encoding /Identity-H " + kCidFont + " >>",
         "<0001000200200005> Tj",
         {10, 0, 5},
         24},
        {"Type0 /DW",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 500 >>] >>",
         "<0009> Tj",
         {10},
         5},
        {"an embedded CMap of one- and two-byte codes; Tw after its one-byte 32",
         "<< /Subtype /Type0 /Encoding /CMap /DescendantFonts [<< /W [1 [111] 2 94 222 6 [333]] "
         ">>] >>",
         "<20418140> Tj",
         {10, 0, 5},
         1.11 + 5 + 2.22 + 3.33},
        {"Helvetica without /Widths in WinAnsi: its own metrics, for every code named",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         "(a\344\200) Tj",
         {10},
         5.56 * 2 + 5.56},
        {"Helvetica-Bold without /Widths in the standard encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
         "(W') Tj",
         {10},
         9.44 + 2.78},
        {"Courier without /Widths is of fixed pitch",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>",
         "(ab) Tj",
         {10},
         12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The CMap is passed for every case, though it has an effect just where the font's
        // /Encoding is the name /CMap.
        const auto fonts = fonts_of({{"F", c.font}}, kCmap);
        const auto &f = fonts.at("F");
        // The reason is read just when the assertion fails, which is when the optional holds one.
        ASSERT_FALSE(f.unknown) << *f.unknown;
        EXPECT_FALSE(f.vertical);
        auto ops = parse(c.show);
        ASSERT_EQ(ops.size(), 1u);
        // An absent advance becomes NAN, which is near no number, so it fails the check instead of
        // ending the test by an exception.
        EXPECT_NEAR(cstream::show_advance(f, ops[0], c.spacing).value_or(NAN), c.want, 1e-9);
    }
}

// Fonts whose advances are not known, or run downwards, are marked so.
TEST(ContentEdit, FontsWithoutKnownAdvances) {
    // The two flags are independent: an Identity-V font has readable widths and so is not unknown,
    // yet its text runs downwards, which the edit refuses for a reason of its own.
    struct Case {
        std::string font;
        bool unknown, vertical;
    };
    // Each unknown font lacks one thing the advance needs: widths for a font without built-in
    // metrics, an encoding that is understood, a /FontMatrix for Type3, a descendant font for
    // Type0, or the dictionary itself.
    const std::vector<Case> cases = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 "
         "/B] >> >>",
         true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>", true,
         false},
        {"<< /Subtype /Type3 /Widths [1] /FirstChar 0 >>", true, false},
        {"<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H " + kCidFont + " >>", true, false},
        {"<< /Subtype /Type0 /Encoding /Identity-H >>", true, false},
        {"<< /Subtype /Type0 /Encoding /Identity-V " + kCidFont + " >>", false, true},
        {"null", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        const auto fonts = fonts_of({{"F", c.font}});
        EXPECT_EQ(fonts.at("F").unknown.has_value(), c.unknown);
        EXPECT_EQ(fonts.at("F").vertical, c.vertical);
    }
    // Helvetica in the standard encoding: its upper half is not read.
    const auto standard =
        fonts_of({{"F", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
    // The font as a whole counts as known here; it is the single code that has no width. So
    // show_advance can give nothing even for a font not marked unknown, and its callers must
    // check.
    EXPECT_EQ(cstream::show_advance(standard.at("F"), parse("(\344) Tj")[0], {10}), std::nullopt);
    // An embedded CMap that builds on another, and one that writes downwards.
    const auto on_other =
        fonts_of({{"F", "<< /Subtype /Type0 /Encoding /CMap " + kCidFont + " >>"}},
                 "/Test-V usecmap " + kCmap);
    // The CMap is complete apart from the usecmap in front of it. That alone makes the font
    // unknown, since codes could then be mapped by the other CMap.
    EXPECT_TRUE(on_other.at("F").unknown);
    auto vertical = kCmap;
    // Old and new text are both eight characters long, so the rest of the CMap stays as it was.
    vertical.replace(vertical.find("/WMode 0"), 8, "/WMode 1");
    const auto down =
        fonts_of({{"F", "<< /Subtype /Type0 /Encoding /CMap " + kCidFont + " >>"}}, vertical);
    EXPECT_FALSE(down.at("F").unknown);
    EXPECT_TRUE(down.at("F").vertical);
}

TEST(ContentEdit, DocumentLevelFailures) {
    // Wraps the content in a one-page document, so page 0 is the one valid page number in these
    // cases.
    auto bytes = [](const std::string &content) {
        const auto pdf = test::make_pdf({test::PdfPage{.content = content}});
        return engine::Bytes(pdf.begin(), pdf.end());
    };
    struct Case {
        engine::Bytes pdf;
        // Pages are counted from 0 here and from 1 in the messages: page 2 is reported as "Seite
        // 3". The count is what PDFium is said to have found, and the edit goes on just if its own
        // walk finds as many.
        std::uint64_t page, pdfium_count;
        std::string want;
    };
    // In the first case the walk finds the painted path and the Do, two objects against the given
    // 1, so an index could mean different objects to the two sides. The third content breaks off
    // inside an inline image without its EI, and the last input is no PDF at all.
    const std::vector<Case> cases = {
        {bytes("0 0 5 5 re f /Nope Do"), 0, 1,
         "Objektzuordnung unsicher: Inhalt hat 2 Objekte, PDFium meldet 1. Änderung "
         "abgebrochen, damit nichts beschädigt wird."},
        {bytes("0 0 5 5 re f"), 2, 1, "Seite 3 nicht gefunden"},
        {bytes("BI /W 1 /H 1 ID x"), 0, 1, "Seiteninhalt dekodieren"},
        {engine::Bytes{'n', 'o'}, 0, 1, "PDF laden (dokkern)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        auto r = cstream::edit_content_object(c.pdf, c.page, c.pdfium_count, {target(0)}, kDelete);
        ASSERT_FALSE(r);
        // This is the outermost context; the library's own error lies beneath it and is not
        // compared.
        EXPECT_EQ(r.error().message(), c.want);
    }
}

// A changed text goes in right after the text object that held the old one, where that object's
// clip and graphics state are in effect, drawn in page space; what the engine makes for it is
// told whether colours are set between the show and that place.
TEST(ContentEdit, ReplacementGoesRightAfterTheTextObjectOfItsShow) {
    struct Case {
        std::string name, content;
        std::vector<EditTarget> targets;
        // The object whose place the new text takes. It is listed among the targets too, because
        // the old show is removed by the ordinary deletion.
        std::uint64_t replaced;
        std::string want;
    };
    // The new text is wrapped in the inverse of the CTM in effect. For 2 0 0 2 10 20 that is x =
    // (X - 10) / 2 and y = (Y - 20) / 2, written as 0.5 0 0 0.5 -5 -10. In the first case object 2
    // is deleted as well, although operations have been inserted ahead of it.
    const std::vector<Case> cases = {
        {"objects after it are still edited",
         "BT /F1 12 Tf (a) Tj ET 0 0 5 5 re f 1 1 5 5 re f",
         {target(0), target(2)},
         0,
         "BT | /F1 12 Tf | ET | q | 1 0 0 1 0 0 cm | BT | (kept) Tj | ET | Q | 0 0 5 5 re | f"},
        {"under a CTM, with a colour set after the show",
         "q 2 0 0 2 10 20 cm BT /F1 12 Tf 1 0 0 rg (a) Tj 0 0 1 rg ET Q",
         {target(0)},
         0,
         "q | 2 0 0 2 10 20 cm | BT | /F1 12 Tf | 1 0 0 rg | 0 0 1 rg | ET | q | "
         "0.5 0 0 0.5 -5 -10 cm | BT | (set) Tj | ET | Q | Q"},
        {"a text object left open",
         "0 0 5 5 re f BT /F1 12 Tf (a) Tj",
         {target(1)},
         1,
         "0 0 5 5 re | f | BT | /F1 12 Tf | q | 1 0 0 1 0 0 cm | BT | (kept) Tj | ET | Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = test::make_pdf({test::PdfPage{.content = c.content}});
        // The callback makes the new operations itself and is handed the show being replaced, so
        // it can take over the font and text state.
        cstream::Replacement replacement{
            c.replaced,
            [](QPDF &, QPDFObjectHandle, const cstream::Operations &,
               const cstream::ContentObject &show,
               bool colour_kept) -> engine::Result<cstream::Operations> {
                // The font comes from the Tf inside the text object, so this shows that the right
                // object with its recorded state reaches the callback.
                EXPECT_EQ(show.font, "F1");
                // The word in the result tells which flag arrived: "kept" when no colour operator
                // stands between the show and the insertion point, "set" when one does, as 0 0 1
                // rg in the second case.
                return parse(colour_kept ? "BT (kept) Tj ET" : "BT (set) Tj ET");
            }};
        // Taking the count from the walk keeps the mismatch refusal out of this test.
        const auto count = cstream::walk_content(parse(c.content)).objects.size();
        // The font map is empty: no remaining show starts at the end of a deleted one, so no
        // widths are needed.
        auto edited = cstream::edit_content_object(engine::Bytes(pdf.begin(), pdf.end()), 0, count,
                                                   c.targets, kDelete, {}, &replacement);
        ASSERT_TRUE(edited) << edited.error().full_text();
        // The edited bytes are loaded afresh, so the comparison covers what was written to the
        // document and not just the list in memory.
        auto model = engine::load_object_model(std::move(*edited));
        ASSERT_TRUE(model);
        auto page = engine::model_page(*model, 0);
        ASSERT_TRUE(page);
        auto ops = cstream::page_operations(*page);
        ASSERT_TRUE(ops);
        EXPECT_EQ(text_of(*ops), c.want);
    }
}

TEST(ContentEdit, ShowsText) {
    struct Case {
        std::string content;
        bool shows;
    };
    // The string must have at least one byte and the operand must fit the operator: " is judged by
    // its last operand, TJ needs an array with a non-empty string in it, and a bare string before
    // TJ or a Tj without operands shows nothing.
    const std::vector<Case> cases = {
        {"(a) Tj", true},     {"() Tj", false},  {"1 2 (a) \"", true},
        {"1 2 () \"", false}, {"(a) '", true},   {"[(a)] TJ", true},
        {"[() 5] TJ", false}, {"(a) TJ", false}, {"Tj", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        auto ops = parse(c.content);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(cstream::shows_text(ops[0]), c.shows);
    }
}

} // namespace

namespace {

// Everything a reader of the operations can see: each operator with its operands' types, their
// text as qpdf writes them and their value as numbers, and an inline image's bytes; or the
// failure. Read as the program reads content, or (`shortcut` off) by qpdf's parser alone.
std::string read_back(QPDF &pdf, const std::string &content, bool shortcut) {
    auto ops = shortcut ? cstream::operations_from_bytes(pdf, content)
                        : cstream::parsed_operations(pdf, content);
    // A failure is returned as text like any other result, so two readers that both fail still
    // have to agree on the error.
    if (!ops)
        return "error: " + ops.error().full_text();
    std::string out;
    for (const auto &o : *ops) {
        out += o.op + "(";
        for (QPDFObjectHandle v : o.operands) {
            // The type code tells apart operands that are written alike. The value below is
            // printed with six decimals, so finer differences show in the written text alone.
            out += std::to_string(int(v.getTypeCode())) + ":" + v.unparse();
            if (v.isNumber())
                out += "=" + std::to_string(v.getNumericValue());
            out += " ";
        }
        out += ")" + o.image_data + "\n";
    }
    // Encoding is compared as well, which covers anything kept with an operand that matters just
    // when it is written back.
    auto encoded = cstream::encode_operations(*ops);
    return out + "encoded: " + encoded.value_or("failed");
}

} // namespace

// Plain content is read from the tokenizer, the rest by qpdf's parser: both give the same
// operations, and the same failure.
TEST(ContentRead, TokenizerShortcutReadsAsTheParser) {
    QPDF pdf;
    pdf.emptyPDF();
    struct Case {
        const char *name;
        std::string content;
    };
    // The malformed contents count as much as the plain ones: what is left open, cut off or
    // without an operator must end in the same operations or the same error on both paths.
    const Case cases[] = {
        {"nothing", ""},
        {"numbers", "0 0.5 .5 -.5 5. +3 -0 -0.0 1e5 007 12345678901234567 w"},
        {"an integer beyond 64 bits", "123456789012345678901234 w"},
        {"text", "BT /F1 12 Tf (a\\)b\\050\\n) Tj <48 65 6c> Tj [(A) -120 (B) 3.5] TJ ET"},
        {"nested arrays", "[1 [2 [3]] ()] 0 d [] 0 d"},
        {"booleans and null", "true false null /P0 BDC EMC"},
        {"comments and line ends", "% a comment\r\n1 w\r2 J % another\n\t0 j"},
        {"operands without an operator at the end", "q 1 0 0 1 5 5 cm Q 1 2 3"},
        {"a name with a hex escape", "/A#20B gs /C#2fD cs"},
        {"a dictionary", "/Span << /MCID 0 /ActualText (x) >> BDC EMC"},
        {"an inline image", "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x80 EI Q"},
        {"braces", "{ 1 } w"},
        {"an array left open", "[1 2 d"},
        {"a stray array end", "1 ] w"},
        {"a stray string end", "1 ) w"},
        {"a string cut off", "(abc"},
        {"a reference", "1 0 R Do"},
        {"an operator inside an array", "[1 w] TJ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_back(pdf, c.content, true), read_back(pdf, c.content, false));
    }
}

namespace {

// Each content stream of a document, decoded: every page's and every form's that a page draws,
// with the stream's reference.
std::vector<std::pair<std::string, std::string>> content_streams(QPDF &pdf) {
    std::vector<std::pair<std::string, std::string>> out;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        std::vector<QPDFObjectHandle> todo;
        auto contents = page.getKey("/Contents");
        // The parts of a /Contents array are taken one by one and not joined, so a stream may
        // begin or end in the middle of a q and Q pair.
        if (contents.isArray())
            todo = contents.getArrayAsVector();
        else
            todo.push_back(contents);
        auto xobjects = page.getKey("/Resources").getKey("/XObject");
        // Covers pages without any XObjects. Images are skipped by their /Subtype, and forms drawn
        // inside other forms are not followed. A form used by several pages is listed once for
        // each of them.
        if (xobjects.isDictionary())
            for (auto &[name, value] : xobjects.ditems())
                if (value.isStream() && value.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                    todo.push_back(value);
        for (auto &s : todo) {
            // This level undoes general filters such as Flate, so the callers get the operators as
            // text.
            auto data = s.getStreamData(qpdf_dl_generalized);
            out.emplace_back(
                s.unparse(),
                std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
        }
    }
    return out;
}

} // namespace

// The same for every content stream of a real paper: each page's and each form's.
TEST(ContentRead, TokenizerShortcutReadsARealPaperAsTheParser) {
    QPDF pdf;
    pdf.processFile(test::fixture("tracemonkey.pdf").c_str());
    std::size_t streams = 0;
    for (const auto &[ref, content] : content_streams(pdf)) {
        SCOPED_TRACE(ref);
        EXPECT_EQ(read_back(pdf, content, true), read_back(pdf, content, false));
        ++streams;
    }
    // Guards against a fixture or a collecting function that yields next to nothing, with which
    // the loop would pass without testing much.
    EXPECT_GT(streams, 14u);
}

// The shortcut reads plain numbers, names, operators and brackets itself and hands every other
// token to qpdf's tokenizer: the operations are those of qpdf's parser, also where a
// plain-looking token turns out not to be one.
TEST(ContentRead, PlainTokenScannerReadsAsQpdfsParser) {
    using namespace std::string_literals;
    QPDF pdf;
    pdf.emptyPDF();
    // Many of the inputs are malformed on purpose, and qpdf would otherwise print a warning for
    // each.
    pdf.setSuppressWarnings(true);
    // The case with the zero byte needs the s suffix, since a plain literal would end at that
    // byte. Its pieces are split because a hex escape takes in every hex digit that follows:
    // "\x00" joined directly to "4" would be read as one escape.
    std::vector<std::string> cases = {
        "1 2 3 4 5 6 cm 0.5 .5 -.5 5. +3 -0 -0.0 +.5 w",
        ". - + -. +. 1.2.3 1e5 5w 1-2 --5 0x10 w",
        "/F1 12 Tf /a.b_c-d+e*f:g gs /A#20B cs / gs /\xe4 cs /a,b gs /a=b cs",
        "q Q T* f* B* W* n d0 d1 ' \" BT ET true false null truex nullx Tru w",
        "[1[2]3]0 d[(a)1]TJ[/A/B]w[ ]0 d",
        "1(a)2<41>3/N[4]5{6}7%c\n8 w",
        "1\v2 w 3\x00"
        "4 w 5\x7f"
        "6 w \xc3\xa4 w"s,
        "12345678901234567 123456789012345678 1234567890123456789 -123456789012345678 w",
        "\r\n\t\f 1 \n w \r",
        "1 2 re f 3",
        "% only a comment",
    };
    // Token soup from the pieces above and the characters that end tokens.
    const std::vector<std::string> pieces = {"1",  "-2.5",  ".5",   "5.",   "+",  "-",  ".",
                                             "/N", "/N#41", "Tj",   "w",    "'",  "\"", "*",
                                             "[",  "]",     "(s)",  "<41>", "<<", ">>", "{",
                                             "}",  "%c\n",  "true", "null", "e",  "\v", "\x00"s};
    // The empty gap glues neighbours together, so "1" and "-2.5" can become "1-2.5", which looks
    // like a number at its start but is none.
    const std::vector<std::string> gaps = {"", " ", "\n", "\r\n", "\t", "\f"};
    // A fixed seed lets a failing soup come up again on the next run.
    std::uint64_t state = 99;
    auto pick = [&](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the index is taken from
        // the upper 31 bits.
        return std::size_t(state >> 33) % n;
    };
    for (int k = 0; k < 300; ++k) {
        std::string soup;
        for (int j = 0; j < 12; ++j)
            soup += pieces[pick(pieces.size())] + gaps[pick(gaps.size())];
        cases.push_back(soup);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(read_back(pdf, c, true), read_back(pdf, c, false));
    }

    // And every content stream of the paper.
    QPDF paper;
    paper.setSuppressWarnings(true);
    paper.processFile(test::fixture("tracemonkey.pdf").c_str());
    for (const auto &[ref, content] : content_streams(paper)) {
        SCOPED_TRACE(ref);
        // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both texts of
        // a whole page. The trace names the stream.
        EXPECT_TRUE(read_back(paper, content, true) == read_back(paper, content, false));
    }
}

namespace {

// The operations of `content` encoded as the program encodes them (reals kept as they are
// written where `real_text` would write the same), or (`shortcut` off) with every real written
// anew from its value.
std::string encoded_reals(QPDF &pdf, const std::string &content, bool shortcut) {
    auto ops = cstream::operations_from_bytes(pdf, content);
    EXPECT_TRUE(ops) << ops.error().full_text();
    if (!ops)
        return {};
    // Both ways start from the same parsed operations, so a difference can come just from how the
    // reals are written.
    auto out = cstream::encode_operations(shortcut ? *ops : test::with_reals_anew(*ops));
    return out.value_or("failed");
}

} // namespace

// A real that is already in the form `real_text` writes is kept as it is written; every other
// real is written anew: the bytes are the same either way.
TEST(ContentWrite, RealsKeptAsWrittenEncodeAsRealText) {
    QPDF pdf;
    pdf.emptyPDF();
    struct Case {
        const char *name;
        std::string content;
        // Null where comparing the two encodings is enough.
        const char *expected; // the encoding, when it is worth spelling out
    };
    // The spelled-out case shows the form aimed at: "00.5" loses its extra zero, "1.50" its last
    // one, "5." its point, "+1.5" its sign, and "-0.0" becomes 0. A number such as 19.92 is in
    // that form already.
    std::vector<Case> cases = {
        {"zeros, signs and points", "0.5 .5 -.5 5. -0.0 0.0 00.5 1.50 +1.5 -10.25 w",
         "0.5 0.5 -0.5 5 0 0 0.5 1.5 1.5 -10.25 w\n"},
        {"a figure's numbers", "0.00007874016 0 0 -0.00007874016 19.92 773.04 cm",
         "0.00007874016 0 0 -0.00007874016 19.92 773.04 cm\n"},
        {"fifteen digits and more",
         "123456789012345.6 12345678901234.5 0.123456789012345 0.1234567890123456 "
         "3.14159265358979323846 99999999999999.99 0.30000000000000004 w",
         nullptr},
        {"tiny and huge",
         "0.000000000000001 0.0000000000000001 -0.000000000000000000001 "
         "100000000000000000000.5 123456789012345678901234567890.5 w",
         nullptr},
        {"inside an array", "[(A) -120.50 (B) 3.5] TJ", nullptr},
    };
    std::string sweep;
    std::uint64_t state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top five bits modulo 12 give 0 to 11, so the factor runs from 10^-6 to 10^5.
        const double magnitude = std::pow(10.0, int((state >> 59) % 12) - 6);
        // The upper 53 bits over 2^53 give a fraction from 0 to below 1, which a double holds
        // exactly; times the factor every value stays below 100000.
        const double value = double(state >> 11) / double(1ULL << 53) * magnitude;
        // The lowest bit flips at each step, so the signs alternate. The number of decimals runs
        // from 0 to 17, past the fifteen or so digits a double keeps reliably; with 0 decimals the
        // text has no point and is read as an integer.
        sweep += fmt::format("{:.{}f} ", (state & 1) ? -value : value, int((state >> 7) % 18));
    }
    // All 4000 numbers become the operands of one single w, which is enough as the operator's
    // meaning plays no part in reading or writing.
    cases.push_back({"many values at every precision", sweep + "w", nullptr});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto written_anew = encoded_reals(pdf, c.content, false);
        // The list is parsed anew for each call, so the rewriting in one cannot reach the other.
        EXPECT_EQ(encoded_reals(pdf, c.content, true), written_anew);
        if (c.expected) {
            EXPECT_EQ(written_anew, c.expected);
        }
    }

    // Operands the program makes itself, and the forms of a real paper.
    cstream::Operations made = {
        {{engine::new_real(1e-7), engine::new_real(595.276f), engine::new_real(-0.0)}, "w", {}}};
    // These reals come from values and not from content, so they pass through encoding without
    // having been read from a stream first.
    const auto made_anew =
        cstream::encode_operations(test::with_reals_anew(made)).value_or("failed");
    EXPECT_EQ(cstream::encode_operations(made).value_or("failed"), made_anew);
    // The small value is written out without an exponent, which PDF numbers do not allow; the
    // float 595.276f comes out without the digits that widening it to a double would add, and
    // negative zero loses its sign.
    EXPECT_EQ(made_anew, "0.0000001 595.276 0 w\n");

    QPDF paper;
    paper.processFile(test::fixture("tracemonkey.pdf").c_str());
    for (const auto &[ref, content] : content_streams(paper)) {
        SCOPED_TRACE(ref);
        // Compared as a plain truth value so that a failure does not print two whole streams.
        EXPECT_TRUE(encoded_reals(paper, content, true) == encoded_reals(paper, content, false));
    }
}
