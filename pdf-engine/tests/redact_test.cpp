// Redaction: the page becomes a picture with black boxes, and nothing of it stays in the file.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "kinds/redact.hpp"
#include "model/object_model.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using engine::Rect;
using test::EditSession;

std::string fixture_bytes(const char *name) {
    return test::read_file(test::fixture(name));
}

// Two pages that both show the marker.
std::string marker_pdf() {
    test::PdfPage a, b;
    // Each BT resets the text position, so both Td operands are page coordinates: the marker's
    // baseline is at y 720, the other word's at 600, outside the box the tests draw.
    a.content = "BT /F1 24 Tf 72 720 Td (Geheimsache) Tj ET BT /F1 24 Tf 72 600 Td (Offen) Tj ET";
    b.content = "BT /F1 24 Tf 72 720 Td (Geheimsache) Tj ET";
    return test::make_pdf({a, b});
}

// Gives one page index, counted from 0, per hit, so a page with two hits appears twice. A search
// that fails is recorded as a test failure, because its empty result would otherwise look like
// "not found".
std::vector<std::uint64_t> hit_pages(const EditSession &s, const std::string &q) {
    std::vector<std::uint64_t> out;
    auto hits = s.search(q);
    if (!hits) {
        ADD_FAILURE() << hits.error().full_text();
        return out;
    }
    for (const auto &h : *hits)
        out.push_back(h.page);
    return out;
}

// Every text of the file as qpdf reads it: strings decoded, streams (those inside object
// streams too) inflated, in Latin-1 and as UTF-16BE; "1" when `needle` occurs anywhere.
bool file_holds(const std::filesystem::path &file, const std::string &needle) {
    // Walks qpdf's JSON: a string under the key "data" is taken as base64 stream content and
    // searched as bytes, other strings are searched as text. Dictionary keys themselves are not
    // looked at, only their values. The needle has to fit Latin-1, or the script stops without
    // printing.
    const std::string script =
        "import json,sys,base64\n"
        "n=sys.argv[1]\n"
        "d=json.load(sys.stdin)\n"
        "hit=False\n"
        "def walk(v):\n"
        "  global hit\n"
        "  if isinstance(v,dict):\n"
        "    for k,x in v.items():\n"
        "      if k=='data' and isinstance(x,str):\n"
        "        raw=base64.b64decode(x)\n"
        "        if n.encode('latin-1') in raw or n.encode('utf-16-be') in raw: hit=True\n"
        "      else: walk(x)\n"
        "  elif isinstance(v,list):\n"
        "    for x in v: walk(x)\n"
        "  elif isinstance(v,str) and n in v: hit=True\n"
        "walk(d['qpdf'])\n"
        "print('1' if hit else '0')\n";
    // Decoding at level "all" also turns JPEG streams into pixels, so stored JPEG bytes cannot be
    // found this way; tests look for those in the raw file instead.
    const std::string out =
        test::run_output("qpdf --json=2 --json-key=qpdf --json-stream-data=inline "
                         "--decode-level=all " +
                         test::shell_quote(file.string()) + " 2>/dev/null | /usr/bin/python3 -c " +
                         test::shell_quote(script) + " " + test::shell_quote(needle));
    // If either program fails there is no output, and the return value below would read as "not in
    // the file". This check keeps such a run from passing.
    EXPECT_FALSE(out.empty()) << "qpdf or python3 did not run";
    return out.rfind('1', 0) == 0;
}

TEST(Redact, PaintsThePixelsUnderTheRectangles) {
    // 612 × 792 points at 200 dpi: 1700 × 2200 pixels.
    engine::RgbaImage img{1700, 2200, std::vector<std::uint8_t>(1700ull * 2200 * 4, 255)};
    // 2200 pixels over 792 points make 2.78 pixels per point, and y is turned over. The first box
    // covers x 277.8..555.6 and, from the top, y 222.2..255.6; rounded outwards these are columns
    // 277..555 and rows 222..255.
    engine::paint_redactions(img, 792,
                             {Rect{100, 700, 200, 712}, Rect{300, 10, 250, 20},
                              Rect{-50, -50, -10, -10}, Rect{600, 780, 900, 900}});
    auto black = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t *p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
        return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
    };
    EXPECT_TRUE(black(277, 222));
    EXPECT_TRUE(black(555, 255));
    EXPECT_FALSE(black(276, 230));
    EXPECT_FALSE(black(556, 230));
    EXPECT_FALSE(black(300, 221));
    EXPECT_FALSE(black(300, 256));
    // Cut at the border: the corner box reaches the last column and the first row.
    EXPECT_TRUE(black(1699, 0));
    EXPECT_FALSE(black(1666, 40));
    // Swapped corners and boxes off the page paint nothing.
    std::size_t count = 0;
    // Looks at the red byte of each pixel; the ground is 255, so a 0 is a painted pixel.
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        count += img.pixels[i] == 0;
    // The first box has 279 × 34 pixels. The corner box starts at column 1666 (600 points) and
    // ends after row 33 (12 points from the top), giving 34 × 34 after clipping. Any pixel painted
    // by the other two boxes would raise the sum.
    EXPECT_EQ(count, std::size_t(556 - 277) * (256 - 222) + std::size_t(1700 - 1666) * 34);
}

TEST(Redact, TheMarkerIsGoneFromThePageAndTheFile) {
    EditSession s(marker_pdf());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(hit_pages(s, "Geheimsache"), (std::vector<std::uint64_t>{0, 1}));
    auto r = s.edit(EditCommand::Redact{{Rect{60, 700, 300, 750}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->page_count, 2u);
    EXPECT_EQ(hit_pages(s, "Geheimsache"), (std::vector<std::uint64_t>{1}));
    // This word lies outside the box and stays visible, but as pixels: the page's text is dropped
    // altogether, not just what the rectangle covers.
    EXPECT_TRUE(hit_pages(s, "Offen").empty()) << "the page keeps no text at all";

    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    // One image object is all that may remain; a leftover text or path object would still carry
    // the old content.
    ASSERT_EQ(objs->size(), 1u);
    EXPECT_EQ((*objs)[0].kind, engine::PageObjectKind::Image);

    // The box is black, the rest of the page still shows what it showed.
    auto bmp = s.render(0, 1);
    ASSERT_TRUE(bmp);
    // The sampled area of 150 × 30 points lies within the box and has 4500 pixels at scale 1, so
    // 3000 dark ones mean a filled box and not mere text. The next two lines check that the
    // visible word is still drawn and that empty paper stays empty.
    EXPECT_GT(test::ink_in(*bmp, 1, {100, 710, 250, 740}), 3000u);
    EXPECT_GT(test::ink_in(*bmp, 1, {72, 600, 140, 620}), 50u);
    EXPECT_LT(test::ink_in(*bmp, 1, {300, 300, 500, 500}), 5u);

    const auto saved = test::save_copy(s);
    EXPECT_FALSE(file_holds(saved, "Offen"));
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto hits = test::search_in(again, "Geheimsache");
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].page, 1u);

    test::expect_undo_and_redo(marker_pdf(), EditCommand::Redact{{Rect{60, 700, 300, 750}}, 0});
}

TEST(Redact, FormFieldsOfThePageLeaveTheFile) {
    EditSession s(fixture_bytes("annotation-text-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    // Saved before the edit to show that file_holds can find the field values at all; otherwise
    // not finding them afterwards would prove nothing.
    const auto before = test::save_copy(s, "before.pdf");
    ASSERT_TRUE(file_holds(before, "Lorem")) << "the check must see the values";
    ASSERT_TRUE(file_holds(before, "abcdefghijklmnop"));
    // An empty list of rectangles still turns the page into a picture, so fields and annotations
    // have to go even though no box is painted.
    auto r = s.edit(EditCommand::Redact{{}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    auto fields = test::fields_of(s.id());
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->empty());
    auto annots = s.annotations(0);
    ASSERT_TRUE(annots);
    EXPECT_TRUE(annots->empty());
    const auto saved = test::save_copy(s);
    EXPECT_FALSE(file_holds(saved, "Lorem"));
    EXPECT_FALSE(file_holds(saved, "abcdefghijklmnop"));
    EXPECT_FALSE(file_holds(saved, "Tekstveld"));
    // The page still looks like the form did.
    auto bmp = s.render(0, 1);
    ASSERT_TRUE(bmp);
    EXPECT_GT(test::ink_in(*bmp, 1, {150, 700, 590, 760}), 100u);
}

TEST(Redact, BookmarksStillReachThePage) {
    EditSession s(fixture_bytes("nested_outline.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto before = s.bookmarks();
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->empty());
    // The first bookmark leads to the page about to be redacted, the case in which replacing the
    // page could leave the target dangling.
    ASSERT_EQ((*before)[0].page, std::optional<std::uint64_t>(0));
    ASSERT_TRUE(s.edit(EditCommand::Redact{{Rect{0, 0, 100, 100}}, 0}));
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto rx = test::engine_handle().bookmarks(again.id());
    auto after = engine::wait_reply(rx);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), before->size());
    for (std::size_t i = 0; i < after->size(); ++i) {
        SCOPED_TRACE((*after)[i].title);
        // Targets are compared as page indexes after saving and reopening, since the objects they
        // point to may have been numbered anew.
        EXPECT_EQ((*after)[i].page, (*before)[i].page);
    }
    EXPECT_EQ(again.summary().page_count, 9u);
}

TEST(Redact, ATurnedPageBecomesAnUprightPageOfTheShownSize) {
    test::PdfPage turned;
    turned.media_box = "0 0 400 600";
    turned.rotate = 90;
    turned.content = "BT /F1 24 Tf 72 500 Td (Quer) Tj ET";
    // The turned page comes second, so its index is 1 in every call below.
    EditSession s(test::make_pdf({test::PdfPage{}, turned}));
    ASSERT_TRUE(s) << s.error();
    auto shown = s.render(1, 1);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(s.edit(EditCommand::Redact{{}, 1}));
    auto after = s.render(1, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 600u);
    EXPECT_EQ(after->height, 400u);
    // The same picture: the text's ink stands where it stood.
    // Page (72..125, 500..517) shows at x = page y, y = 400 − page x.
    const Rect text_box{490, 270, 525, 330};
    // By that mapping the text shows at x 500..517 and y 275..328, inside the box. Checking the
    // bitmap from before the edit first makes sure the box was placed where ink really is.
    EXPECT_GT(test::ink_in(*shown, 1, text_box), 50u);
    EXPECT_GT(test::ink_in(*after, 1, text_box), 50u);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    // The bitmap's size cannot tell the two cases apart: a 400 × 600 page turned by 90 degrees
    // also shows as 600 × 400. So the rotation is read from the page itself.
    test::inspect_pdf(*bytes, [](engine::pdf::FPDF_DOCUMENT d) {
        auto page = engine::open_page(d, 1);
        ASSERT_TRUE(page);
        EXPECT_EQ(engine::pdf::api().FPDFPage_GetRotation(page->get()), 0);
    });
}

TEST(Redact, LastPageAndPagesBeyond) {
    EditSession s(test::make_pdf({test::PdfPage{}, test::PdfPage{}, test::PdfPage{}}));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::Redact{{Rect{0, 0, 10, 10}}, 2});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->page_count, 3u);
    auto before = s.bytes();
    ASSERT_TRUE(before);
    // Page indexes start at 0, so 3 is one past the end of three pages. The command has to be
    // refused and leave the document writing out the same bytes, apart from what without_id
    // removes.
    EXPECT_FALSE(s.edit(EditCommand::Redact{{}, 3}));
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_TRUE(test::without_id(*after) == test::without_id(*before));
}

// Redaction of page 1 of a three-page tagged file whose pages all draw from one Resources
// dictionary: pages 1 and 2 inherit it from the page tree, page 3 names it itself, and so do a
// form drawn on page 1 and the appearance of a note that pages 1 and 2 both list. Page 1 also
// has a note, a text field and structure elements of its own.
struct SharedFile {
    std::string pdf;
    std::string jpeg; // the picture only page 1 draws, as stored
};

SharedFile shared_resources_pdf() {
    engine::RgbaImage noise{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255)};
    std::uint32_t x = 7;
    // Skips each fourth byte, which keeps alpha at 255. The top byte of the generator is used
    // because its low bits repeat after short periods; noise of this kind compresses badly and
    // gives a long JPEG to take a piece from.
    for (std::size_t i = 0; i < noise.pixels.size(); ++i)
        if (i % 4 != 3)
            noise.pixels[i] = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
    auto jpeg = engine::encode_jpeg(noise, 90);
    EXPECT_TRUE(jpeg);
    const std::string jpg = jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
    // The length counts the data alone; the line break before "endstream" is not part of the
    // stream.
    auto stream = [](const std::string &dict, const std::string &data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    // The pixel is three bytes given as a C string, so none of them may be zero. Four copies make
    // the 12 bytes of a 2 × 2 RGB picture.
    auto rgb = [&](const char *pixel) {
        std::string data;
        for (int i = 0; i < 4; ++i)
            data += pixel;
        return stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8",
                      data);
    };
    // Page 1 shows its picture directly and more text through a form, so part of what must
    // disappear is reachable only through the shared Resources dictionary.
    const std::string page1 = "/P <</MCID 0>> BDC BT /F1 20 Tf 20 250 Td (Geheimtext) Tj ET EMC "
                              "q 100 0 0 100 20 100 cm /Im1 Do Q q 1 0 0 1 150 20 cm /Fm1 Do Q";
    const std::string page2 = "/Figure <</MCID 0>> BDC q 100 0 0 100 20 100 cm /Im2 Do Q EMC "
                              "BT /F1 20 Tf 20 250 Td (Seite zwei) Tj ET";
    const std::string page3 =
        "q 100 0 0 100 20 100 cm /Im3 Do Q BT /F1 20 Tf 20 250 Td (Seite drei) Tj ET";
    // Objects count from 1 in list order: 3 to 5 are the pages, 6 the shared Resources, 11 to 13
    // the pictures, 14 the form, 15 the shared note, 16 and 17 page 1's own note and field, 18 to
    // 23 the structure tree. The parent tree's keys 0, 1 and 2 have to match /StructParents of
    // pages 1 and 2 and /StructParent of note 16. An object inserted in between shifts every later
    // reference.
    return {test::pdf_from_objects({
                "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R /MarkInfo << /Marked true "
                ">> /AcroForm << /Fields [17 0 R] >> >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources 6 0 R /MediaBox "
                "[0 0 300 300] >>",
                "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [15 0 R 16 0 R 17 0 R] "
                "/StructParents 0 >>",
                "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Annots [15 0 R] /StructParents 1 >>",
                "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 9 0 R >>",
                "<< /Font << /F1 10 0 R >> /XObject << /Im1 11 0 R /Im2 12 0 R /Im3 13 0 R /Fm1 "
                "14 0 R >> >>",
                stream("", page1),
                stream("", page2),
                stream("", page3),
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode",
                       jpg),
                rgb("\xC0\x20\x20"),
                rgb("\x20\x20\xC0"),
                stream("/Type /XObject /Subtype /Form /BBox [0 0 150 50] /Resources 6 0 R",
                       "BT /F1 12 Tf 0 10 Td (Formgeheim) Tj ET"),
                "<< /Type /Annot /Subtype /Square /Rect [250 250 290 290] /Contents (Gemeinsame "
                "Notiz) /P 3 0 R /C [1 0 0] /AP << /N 24 0 R >> >>",
                "<< /Type /Annot /Subtype /Square /Rect [250 200 290 240] /Contents (Notiz nur auf "
                "Seite eins) /P 3 0 R /StructParent 2 >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Geheimfeld) /V (Geheimer Feldwert) "
                "/Rect [20 20 120 40] /P 3 0 R >>",
                "<< /Type /StructElem /S /P /P 21 0 R /Pg 3 0 R /K 0 /ActualText (Verborgener "
                "Klartext) /Alt (Alternativtext geheim) /E (Abk geheim) /T (Titel geheim) >>",
                "<< /Type /StructElem /S /Figure /P 21 0 R /Pg 4 0 R /K 0 /Alt (Bild auf Seite "
                "zwei) >>",
                "<< /Type /StructTreeRoot /K 21 0 R /ParentTree 22 0 R /ParentTreeNextKey 3 >>",
                "<< /Type /StructElem /S /Document /P 20 0 R /K [18 0 R 19 0 R 23 0 R] >>",
                "<< /Nums [0 [18 0 R] 1 [19 0 R] 2 23 0 R] >>",
                "<< /Type /StructElem /S /Annot /P 21 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 16 0 R "
                ">> /Alt (Notizbeschreibung geheim) >>",
                stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources 6 0 R",
                       "0 0 1 rg 0 0 40 40 re f BT /F1 8 Tf 5 5 Td (A) Tj ET"),
            }),
            jpg};
}

// 64 bytes from the middle of the picture, which no other stream holds.
std::string jpeg_piece(const SharedFile &file) {
    // Taken from the middle because a JPEG begins with headers and tables that other files from
    // the same encoder may share, while the middle holds picture data.
    return file.jpeg.substr(file.jpeg.size() / 2, 64);
}

// What must not stay of page 1, and what the other pages keep.
const std::vector<std::string> kPageOneTexts = {"Geheimtext",
                                                "Formgeheim",
                                                "Notiz nur auf Seite eins",
                                                "Geheimer Feldwert",
                                                "Geheimfeld",
                                                "Verborgener Klartext",
                                                "Alternativtext geheim",
                                                "Abk geheim",
                                                "Titel geheim",
                                                "Notizbeschreibung geheim"};
// The shared note belongs here although its /P names page 1: page 2 lists it too, so it has to
// survive the redaction of page 1.
const std::vector<std::string> kOtherPagesTexts = {"Seite zwei", "Seite drei", "Gemeinsame Notiz",
                                                   "Bild auf Seite zwei"};

using Renders = std::vector<engine::PageBitmap>;

// Renders pages `from` up to but not including `to`, counted from 0, so (id, 1, 3) gives pages 2
// and 3. A page that fails leaves an empty bitmap in its place, which keeps the positions aligned
// for expect_same_pixels.
Renders renders_of(engine::DocId id, std::uint64_t from, std::uint64_t to) {
    Renders out;
    for (std::uint64_t p = from; p < to; ++p) {
        auto bmp = test::render_wait(id, p, 1);
        EXPECT_TRUE(bmp) << bmp.error().full_text();
        out.push_back(bmp ? std::move(*bmp) : engine::PageBitmap{});
    }
    return out;
}

// Demands identical bytes and allows no tolerance: pages that were not redacted must not be drawn
// differently in a single pixel.
void expect_same_pixels(const Renders &a, const Renders &b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(a[i].width, b[i].width);
        EXPECT_EQ(a[i].height, b[i].height);
        EXPECT_TRUE(a[i].pixels == b[i].pixels);
    }
}

// Gives one entry per annotation, with an empty string where there is no text, so the size of the
// result also counts notes and form fields.
std::vector<std::string> note_texts(engine::DocId id, std::uint64_t page) {
    auto rx = test::engine_handle().annotations(id, page);
    auto notes = engine::wait_reply(rx);
    EXPECT_TRUE(notes) << notes.error().full_text();
    std::vector<std::string> out;
    if (notes)
        for (const auto &n : *notes)
            out.push_back(n.contents.value_or(""));
    return out;
}

// The saved file holds nothing of page 1, neither decoded nor in its raw bytes, and opens with
// pages 2 and 3 as they were shown before, the shared note on page 2.
void expect_page_one_gone(const std::filesystem::path &saved, const SharedFile &file,
                          const Renders &others_before) {
    // The raw bytes are searched as well because qpdf reports objects, not the bytes between them:
    // old data left behind in the file would show up here alone.
    const std::string raw = test::read_file(saved);
    EXPECT_EQ(raw.find(jpeg_piece(file)), std::string::npos)
        << "the picture of page 1 is still in the file";
    for (const auto &t : kPageOneTexts) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(file_holds(saved, t));
        EXPECT_EQ(raw.find(t), std::string::npos);
    }
    for (const auto &t : kOtherPagesTexts) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(file_holds(saved, t));
    }
    // The shell prints qpdf's exit status. It is 0 only without errors and warnings, so a damaged
    // cross-reference or a missing object fails here even if the viewer copes with it.
    EXPECT_EQ(test::run_output("qpdf --check " + test::shell_quote(saved.string()) +
                               " >/dev/null 2>&1; echo $?"),
              "0\n");
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.summary().page_count, 3u);
    // `others_before` has to hold pages 2 and 3 in that order, as renders_of(id, 1, 3) returns
    // them.
    expect_same_pixels(renders_of(again.id(), 1, 3), others_before);
    EXPECT_EQ(note_texts(again.id(), 1), std::vector<std::string>{"Gemeinsame Notiz"});
    EXPECT_TRUE(note_texts(again.id(), 0).empty());
    // A neighbouring page exported on its own carries nothing of page 1 either.
    const auto exported = saved.parent_path() / "page-2.pdf";
    // Index 1 is page 2. An export takes along what a page's Resources name, so an entry of page 1
    // left in the shared dictionary would surface in this file.
    ASSERT_TRUE(test::engine_handle().export_pages(again.id(), {1}, exported));
    EXPECT_EQ(test::read_file(exported).find(jpeg_piece(file)), std::string::npos);
    EXPECT_FALSE(file_holds(exported, "Formgeheim"));
}

TEST(Redact, NothingOfThePageStaysWhereItsResourcesAreSharedOrInherited) {
    const SharedFile file = shared_resources_pdf();
    EditSession s(file.pdf);
    ASSERT_TRUE(s) << s.error();
    const auto before = test::save_copy(s, "before.pdf");
    // Each text has to be found before the edit, and the picture's bytes as well; only then does
    // their absence afterwards mean that the redaction removed them.
    for (const auto &t : kPageOneTexts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(file_holds(before, t)) << "the check must see what page 1 holds";
    }
    ASSERT_NE(test::read_file(before).find(jpeg_piece(file)), std::string::npos);
    const Renders others = renders_of(s.id(), 1, 3);
    ASSERT_EQ(note_texts(s.id(), 1), std::vector<std::string>{"Gemeinsame Notiz"});

    // The box covers just the line of text at y 250. Picture, form, notes and field of page 1 lie
    // outside it and must leave the file all the same.
    ASSERT_TRUE(s.edit(EditCommand::Redact{{Rect{15, 245, 150, 275}}, 0}));
    expect_same_pixels(renders_of(s.id(), 1, 3), others);
    EXPECT_EQ(note_texts(s.id(), 1), std::vector<std::string>{"Gemeinsame Notiz"});
    {
        SCOPED_TRACE("saved after the redaction");
        expect_page_one_gone(test::save_copy(s, "redacted.pdf"), file, others);
    }

    // Undo has to bring back the text and the three annotations of page 1: two notes and the
    // field. The file is then saved once more after redo, because content kept for undo must not
    // find its way into it.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(hit_pages(s, "Geheimtext"), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(note_texts(s.id(), 0).size(), 3u);
    ASSERT_TRUE(s.redo());
    EXPECT_TRUE(hit_pages(s, "Geheimtext").empty());
    {
        SCOPED_TRACE("saved after undo and redo");
        expect_page_one_gone(test::save_copy(s, "redone.pdf"), file, others);
    }
}

// Page 2 draws through one Resources dictionary shared with page 1 in the ways content reaches
// a name: from a form without resources of its own, from a form whose resources lack the name
// (PDFium then looks in the page's), from a tiling pattern, from an appearance without
// resources. After page 1 is redacted its picture has left the file and page 2 looks the same.
TEST(Redact, SharedResourcesKeepWhatThePagesFormsPatternsAndAppearancesName) {
    struct Case {
        const char *name;
        std::string page_two;
        std::string form_dict; // of /Fm2, which draws /Im2
        std::string annots;    // of page 2
    };
    // Draws /Im2 over x 20..120 and y 100..200. The form and the pattern share this line, so each
    // case shows the same square by another route.
    const std::string square = "q 100 0 0 100 20 100 cm /Im2 Do Q";
    const std::vector<Case> cases = {
        {"form without resources", "/Fm2 Do", "", ""},
        {"form whose resources lack the name", "/Fm2 Do", "/Resources << /Font << /F1 7 0 R >> >>",
         ""},
        {"tiling pattern", "/Pattern cs /P1 scn 0 0 300 300 re f", "", ""},
        {"appearance without resources", "", "", "/Annots [10 0 R]"},
    };
    auto stream = [](const std::string &dict, const std::string &data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    // Its JPEG becomes /Im1 here, so jpeg_piece can look for the same bytes in the saved file.
    const SharedFile tagged = shared_resources_pdf(); // for its picture
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Object 5 is the dictionary both pages share and names the picture of page 1 (8), that of
        // page 2 (12), the form (9) and the pattern (13). The note, object 10, uses the same form
        // as its appearance, which lets one set of objects serve the four cases.
        const std::string pdf = test::pdf_from_objects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 6 0 R >>",
            "<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents 11 0 R " + c.annots + " >>",
            "<< /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R /Im2 12 0 R /Fm2 9 0 R >> /Pattern "
            "<< /P1 13 0 R >> >>",
            stream("", "q 100 0 0 100 20 100 cm /Im1 Do Q"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8 /Filter /DCTDecode",
                   tagged.jpeg),
            stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] " + c.form_dict,
                   square + " BT /F1 12 Tf 20 250 Td (Form) Tj ET"),
            "<< /Type /Annot /Subtype /Square /Rect [0 0 300 300] /AP << /N 9 0 R >> >>",
            stream("", c.page_two),
            stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8",
                   std::string(12, '\x40')),
            stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 300] /XStep 300 "
                   "/YStep 300 /Resources 5 0 R",
                   square),
        });
        EditSession s(pdf);
        ASSERT_TRUE(s) << s.error();
        const Renders shown = renders_of(s.id(), 1, 2);
        // The square has 100 × 100 = 10000 pixels at scale 1. Without this check two blank pages
        // would compare as equal and hide a route that never worked.
        ASSERT_GT(test::ink_in(shown[0], 1, {20, 100, 120, 200}), 5000u)
            << "page 2 shows no square";
        ASSERT_TRUE(s.edit(EditCommand::Redact{{}, 0}));
        // Compared in the open session here and again after reopening below: the document in
        // memory and the saved file could lose the picture independently.
        expect_same_pixels(renders_of(s.id(), 1, 2), shown);
        const auto saved = test::save_copy(s);
        EXPECT_EQ(test::read_file(saved).find(jpeg_piece(tagged)), std::string::npos);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        expect_same_pixels(renders_of(again.id(), 1, 2), shown);
    }
}

// A page the page tree lists twice: redacting one occurrence leaves the other as it was, with
// its note and its text.
TEST(Redact, APageListedTwiceKeepsItsOtherOccurrence) {
    const std::string content = "BT /F1 20 Tf 20 250 Td (Doppelt) Tj ET 0 0 1 rg 20 20 80 80 re f";
    const std::string middle = "BT /F1 20 Tf 20 250 Td (Mitte) Tj ET";
    auto stream = [](const std::string &data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // /Kids names object 3 first and last, so page indexes 0 and 2 are one and the same object.
    // Changing it in place would alter both; the redaction has to separate them.
    const std::string pdf = test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 300 300] /Resources "
        "<< /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
        stream(content),
        stream(middle),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Square /Rect [200 200 280 280] /C [1 0 0] /Contents (Notiz der "
        "doppelten Seite) /P 3 0 R >>",
    });
    struct Case {
        const char *name;
        std::uint64_t redacted, other;
    };
    // Both directions are tried, since the original object could stay with either occurrence.
    for (const Case c : {Case{"first occurrence", 0, 2}, Case{"second occurrence", 2, 0}}) {
        SCOPED_TRACE(c.name);
        EditSession s(pdf);
        ASSERT_TRUE(s) << s.error();
        ASSERT_EQ(s.summary()->page_count, 3u);
        const Renders shown = renders_of(s.id(), c.other, c.other + 1);
        ASSERT_EQ(note_texts(s.id(), c.other),
                  std::vector<std::string>{"Notiz der doppelten Seite"});
        ASSERT_TRUE(s.edit(EditCommand::Redact{{Rect{15, 245, 150, 275}}, c.redacted}));
        // Takes a document id so that the same checks run on the edited session, after undo and
        // redo, and on the saved file opened again.
        auto check = [&](engine::DocId id) {
            EXPECT_TRUE(note_texts(id, c.redacted).empty());
            EXPECT_EQ(note_texts(id, c.other),
                      std::vector<std::string>{"Notiz der doppelten Seite"});
            expect_same_pixels(renders_of(id, c.other, c.other + 1), shown);
        };
        check(s.id());
        EXPECT_EQ(hit_pages(s, "Doppelt"), (std::vector<std::uint64_t>{c.other}));
        ASSERT_TRUE(s.undo());
        ASSERT_TRUE(s.redo());
        check(s.id());
        const auto saved = test::save_copy(s);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        check(again.id());
        auto hits = test::search_in(again, "Doppelt");
        ASSERT_TRUE(hits);
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ((*hits)[0].page, c.other);
    }
}

// The real paper, and a copy of it whose pages all name one Resources dictionary holding every
// page's fonts and pictures (the paper names each alike on every page); with the base names of
// the fonts only page 1 uses.
struct Paper {
    const char *name;
    std::string pdf;
    std::vector<std::string> page_one_fonts;
};

Paper tracemonkey(bool shared) {
    Paper out{shared ? "one Resources dictionary for all pages" : "as published", {}, {}};
    const std::string bytes = fixture_bytes("tracemonkey.pdf");
    auto model = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(model);
    if (!model)
        return out;
    auto pages = model->pdf().getAllPages();
    // The first object seen under a name is kept. Merging is correct only if a name means the same
    // object on every page that uses it, which the object numbers are compared for below;
    // otherwise a page would get another page's font.
    std::map<std::string, std::map<std::string, QPDFObjectHandle>> all; // category, name
    std::set<std::string> fonts_elsewhere;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QPDFObjectHandle resources = pages[i].getKey("/Resources");
        for (const auto &category : {"/Font", "/XObject"}) {
            QPDFObjectHandle group = resources.getKey(category);
            // A page may lack a category; it then counts as having no names.
            for (const auto &key :
                 group.isDictionary() ? group.getKeys() : std::set<std::string>{}) {
                QPDFObjectHandle value = group.getKey(key);
                auto [at, fresh] = all[category].emplace(key, value);
                EXPECT_TRUE(fresh || at->second.getObjGen() == value.getObjGen()) << key;
                if (i > 0 && category == std::string("/Font"))
                    fonts_elsewhere.insert(key);
            }
        }
    }
    QPDFObjectHandle first = pages[0].getKey("/Resources").getKey("/Font");
    // Keeps the fonts of page 1 whose resource name appears on no later page. The base name is
    // stored without its leading slash, in the form in which file_holds looks for it.
    for (const auto &key : first.getKeys())
        if (!fonts_elsewhere.count(key))
            out.page_one_fonts.push_back(first.getKey(key).getKey("/BaseFont").getName().substr(1));
    if (shared) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        for (const auto &[category, entries] : all) {
            QPDFObjectHandle group = QPDFObjectHandle::newDictionary();
            for (const auto &[key, value] : entries)
                group.replaceKey(key, value);
            resources.replaceKey(category, group);
        }
        // Made an object of its own, so that the pages refer to one dictionary. Set directly, it
        // would be written into each page separately and nothing would be shared.
        resources = model->pdf().makeIndirectObject(resources);
        for (auto &page : pages)
            page.replaceKey("/Resources", resources);
    }
    // Both variants pass through the same writer, so the shared dictionary is what tells them
    // apart. If writing fails, the PDF stays empty.
    auto written = engine::write_object_model(*model);
    EXPECT_TRUE(written);
    if (written)
        out.pdf.assign(written->begin(), written->end());
    return out;
}

// Through the engine on copies of the real paper: the word found on page 1 is redacted; the
// saved file has 14 pages, lacks the word and the fonts only page 1 used, and the other pages
// look as they did, also after undo and redo.
TEST(Redact, TracemonkeyAbstractEndToEnd) {
    for (bool shared : {false, true}) {
        const Paper paper = tracemonkey(shared);
        SCOPED_TRACE(paper.name);
        // With no such font the loops over them would check nothing and still pass.
        ASSERT_FALSE(paper.page_one_fonts.empty());
        EditSession s(paper.pdf);
        ASSERT_TRUE(s) << s.error();
        const auto before = test::save_copy(s, "before.pdf");
        for (const auto &font : paper.page_one_fonts)
            ASSERT_TRUE(file_holds(before, font)) << font;
        // Indexes 1 to 13 are pages 2 to 14, all but the redacted one.
        const Renders others = renders_of(s.id(), 1, 14);
        auto hits = s.search("Abstract");
        ASSERT_TRUE(hits);
        std::vector<Rect> rects;
        // The search may also return hits on other pages or in other spellings, so page and exact
        // text are compared. A hit can have several rectangles, and each of them is needed to
        // cover the word.
        for (const auto &h : *hits)
            if (h.page == 0 && h.text == "Abstract")
                rects.insert(rects.end(), h.rects.begin(), h.rects.end());
        ASSERT_FALSE(rects.empty());
        ASSERT_TRUE(s.edit(EditCommand::Redact{rects, 0}));
        ASSERT_TRUE(s.undo());
        ASSERT_TRUE(s.redo());
        const auto saved = test::save_copy(s);
        EXPECT_EQ(test::pdf_text(saved).find("Abstract"), std::string::npos);
        EXPECT_EQ(test::run_output("qpdf --show-npages " + test::shell_quote(saved.string())),
                  "14\n");
        // The last page must still give real text, which shows that it was not turned into a
        // picture along with page 1.
        const std::string last = test::run_output("pdftotext -q -f 14 -l 14 " +
                                                  test::shell_quote(saved.string()) + " -");
        EXPECT_NE(last.find("Specialization"), std::string::npos);
        EXPECT_FALSE(file_holds(saved, "Abstract"));
        for (const auto &font : paper.page_one_fonts)
            EXPECT_FALSE(file_holds(saved, font)) << font;
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        expect_same_pixels(renders_of(again.id(), 1, 14), others);
    }
}

// A tagged file whose elements name no page: they reach their marked content only through the
// parent tree (page 1's MCIDs 0 and 1, page 2's MCID 0). Page 2 carries a note without an
// appearance of its own.
std::string unnamed_pages_pdf() {
    auto stream = [](const std::string &data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // /StructParents 0 leads to the list [11 12], where an MCID is the position: 0 is object 11
    // and 1 is object 12. Page 2 goes through key 1 to object 13. The elements give their content
    // as a bare number or as a reference without /Pg, so the MCID 0 of object 11 and that of
    // object 13 can be told apart only by the parent tree.
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R /MarkInfo << /Marked true >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] /Resources << /Font "
        "<< /F1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 0 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /StructParents 1 /Annots [8 0 R] >>",
        stream("/P <</MCID 0>> BDC BT /F1 20 Tf 20 250 Td (Geheimtext) Tj ET EMC "
               "/Span <</MCID 1>> BDC BT /F1 20 Tf 20 200 Td (Zweiter) Tj ET EMC"),
        stream("/P <</MCID 0>> BDC BT /F1 20 Tf 20 250 Td (Seite zwei) Tj ET EMC"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Text /Rect [200 200 220 220] /Contents (Notiz auf Seite zwei) "
        "/P 4 0 R /Open false /C [1 1 0] /M (D:20260101000000Z) >>",
        "<< /Type /StructTreeRoot /K 10 0 R /ParentTree 14 0 R /ParentTreeNextKey 2 >>",
        "<< /Type /StructElem /S /Document /P 9 0 R /K [15 0 R 13 0 R] >>",
        "<< /Type /StructElem /S /P /P 15 0 R /K 0 /ActualText (Klartext geheim) /Alt "
        "(Beschreibung geheim) >>",
        "<< /Type /StructElem /S /Span /P 15 0 R /K << /Type /MCR /MCID 1 >> /Alt (Zweittext "
        "geheim) /ActualText (Zweiter geheim) >>",
        "<< /Type /StructElem /S /P /P 10 0 R /K 0 /ActualText (Seite zwei bleibt) >>",
        "<< /Nums [0 [11 0 R 12 0 R] 1 [13 0 R]] >>",
        "<< /Type /StructElem /S /Sect /P 10 0 R /K [11 0 R 12 0 R] >>",
    });
}

// The entries of a page's first annotation as the object model reads them: each direct value
// written out, a reference to the page itself as such (the rewrite renumbers objects).
std::map<std::string, std::string> first_annotation(const std::string &file, std::size_t page) {
    std::map<std::string, std::string> out;
    auto m = engine::load_object_model(engine::Bytes(file.begin(), file.end()));
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return out;
    auto pages = m->pdf().getAllPages();
    auto annots = pages.at(page).getKey("/Annots");
    EXPECT_TRUE(annots.isArray() && annots.getArrayNItems() > 0);
    if (!annots.isArray() || annots.getArrayNItems() == 0)
        return out;
    auto a = annots.getArrayItem(0);
    for (const auto &key : a.getKeys()) {
        auto v = a.getKey(key);
        // A direct value is written out whole, so a reference nested inside it would show its
        // object number; the note compared here has none. Of other references only the type is
        // kept, because numbers differ between the original and the rewritten file.
        if (!v.isIndirect())
            out[key] = v.unparse();
        else if (v.getObjGen() == pages[page].getObjGen())
            out[key] = "this page";
        else
            out[key] = std::string("object ") + v.getTypeName();
    }
    return out;
}

// Elements that name no page are found through the page's entry in the parent tree: those of
// the redacted page lose the texts that stand for its content, those of page 2 keep theirs. Page
// 2, shown in the window before the redaction as every page is, keeps its note as it was.
TEST(Redact, ElementsWithoutAPageAndTheOtherPagesNotes) {
    const std::string pdf = unnamed_pages_pdf();
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    const auto before = test::save_copy(s, "before.pdf");
    for (const char *t : {"Klartext geheim", "Beschreibung geheim", "Zweittext geheim"})
        ASSERT_TRUE(file_holds(before, t)) << t;
    // Both pages are drawn before the edit on purpose: drawing a note that lacks an appearance
    // could add one to it, and the comparison with the original file below would show that as an
    // extra entry.
    const Renders shown = renders_of(s.id(), 0, 2);
    // The box spans y 180..300 and so covers both lines of page 1, at 250 and 200, one for each of
    // its structure elements.
    ASSERT_TRUE(s.edit(EditCommand::Redact{{Rect{0, 180, 300, 300}}, 0}));
    const auto saved = test::save_copy(s);

    for (const char *t :
         {"Klartext geheim", "Beschreibung geheim", "Zweittext geheim", "Zweiter geheim"}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(file_holds(saved, t));
    }
    for (const char *t : {"Seite zwei bleibt", "Notiz auf Seite zwei"}) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(file_holds(saved, t));
    }
    EXPECT_EQ(test::qpdf_complaints(saved), "");
    // Compared with the source text of the PDF, not with the session's own state, so a change made
    // merely by opening or drawing the file counts too.
    EXPECT_EQ(first_annotation(test::read_file(saved), 1), first_annotation(pdf, 1));
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    expect_same_pixels(renders_of(again.id(), 1, 2), Renders{shown[1]});
}

TEST(Redact, EncryptedFileStaysEncryptedAndOpensWithItsPassword) {
    EditSession s(test::read_file(test::fixture("issue6010_1.pdf")), std::string("abc"));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::Redact{{Rect{0, 0, 200, 200}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = test::save_copy(s);
    // Failing to open is the wanted result: a rewrite that dropped the encryption would make the
    // file readable without a password. Opening it with the old password afterwards shows that the
    // password was kept.
    EXPECT_FALSE(test::OpenDoc(saved)) << "opened without its password";
    test::OpenDoc again(saved, std::string("abc"));
    ASSERT_TRUE(again) << again.error();
    auto objs = test::objects_of(again, 0);
    ASSERT_TRUE(objs);
    ASSERT_EQ(objs->size(), 1u);
    EXPECT_EQ((*objs)[0].kind, engine::PageObjectKind::Image);
}

} // namespace
