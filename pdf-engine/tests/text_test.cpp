/*
 * Checks what the engine reports about page text: character boxes, plain text and search hits. A
 * test opens a fixture or a PDF it has just built, passes the document's id to the waiting helpers
 * and gets back either a value or an error, so success is asserted before the value is read.
 * Positions are judged against a render of the same page: a box in the right place has ink under
 * it. Boxes are in the frame of the page as shown, after cropping and turning, with y counting
 * upward. Page indices start at zero.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "query_helpers.hpp"

using namespace test::queries;
using engine::Rect;
namespace fs = std::filesystem;

namespace {

// Covers control characters and the ordinary space as well as wider Unicode blanks, up to and
// including the zero-width space U+200B. Such characters leave no ink, so the glyph test must not
// look for any in their boxes.
bool blank(char32_t c) {
    return c <= 0x20 || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B);
}

// A copy of `in` whose first page draws `content` with Helvetica as /F1.
void add_text_with_qpdf(const fs::path &in, const fs::path &out, const std::string &content) {
    QPDF q;
    q.processFile(in.string().c_str());
    auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
    auto font = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    // Replaces the page's resources outright, and a dictionary set on the page itself also takes
    // precedence over one inherited from the page tree. /F1 is therefore the only font the new
    // content can name. The page boxes are left alone, which keeps the fixture's shifted origin.
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
    // QPDFWriter keeps the name's pointer until it is done writing: the text must outlive it.
    const std::string out_name = out.string();
    QPDFWriter w(q, out_name.c_str());
    w.write();
}

std::string one_page_pdf(const std::string &media, const std::string &crop, int rotate,
                         const std::string &content) {
    test::PdfPage page;
    page.media_box = media;
    // An empty crop string leaves crop_box at its default instead of overwriting it with an empty
    // value.
    if (!crop.empty())
        page.crop_box = crop;
    page.rotate = rotate;
    page.content = content;
    return test::make_pdf({page});
}

} // namespace

// Compares two independent results for the same page, the character boxes and the rendered bitmap,
// over plain, turned, cropped and shifted pages. A box computed in the wrong frame would tend to
// land on bare paper.
TEST(PageChars, EveryGlyphBoxHoldsInkOfTheRender) {
    test::TempDir dir;
    const std::string line = "BT /F1 18 Tf 150 300 Td (Beschnitten) Tj ET";
    // The crop box is 400 by 500 with its corner at 100,200, so text drawn at 150,300 starts at
    // 50,100 in the shown page. With the quarter turn it starts at 100,350: the old y becomes x,
    // and 400 - 50 becomes y.
    test::write_file(dir / "crop.pdf", one_page_pdf("0 0 600 800", "100 200 500 700", 0, line));
    test::write_file(dir / "crop90.pdf", one_page_pdf("0 0 600 800", "100 200 500 700", 90, line));
    add_text_with_qpdf(test::fixture("issue15789.pdf"), dir / "issue15789-text.pdf",
                       "BT /F1 20 Tf 10 10 Td (Verschoben) Tj ET");
    struct Case {
        const char *name;
        fs::path file;
        std::uint64_t page;
        // Lower bound on the glyphs checked, so that a page returning few or no characters cannot
        // pass just because there was nothing to miss. For the generated pages it is the length of
        // the word drawn: 11 for "Beschnitten", 10 for "Verschoben".
        std::size_t min_glyphs;
    };
    const Case cases[] = {
        {"tracemonkey page 1", test::fixture("tracemonkey.pdf"), 0, 3000},
        {"tracemonkey page 5", test::fixture("tracemonkey.pdf"), 4, 3000},
        {"rotation.pdf turned page", test::fixture("rotation.pdf"), 1, 40},
        {"rotation.pdf upright page", test::fixture("rotation.pdf"), 0, 40},
        {"crop box at 100,200", dir / "crop.pdf", 0, 11},
        {"crop box at 100,200 turned", dir / "crop90.pdf", 0, 11},
        {"issue15789 crop box at -99,-99", dir / "issue15789-text.pdf", 0, 10},
    };
    // The render and the ink lookup must be given the same scale, otherwise the boxes would be
    // looked up at the wrong pixels.
    constexpr float kScale = 2.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(c.file);
        // A failed ASSERT leaves the whole test, so the remaining cases do not run; the trace
        // above tells which case stopped it.
        ASSERT_TRUE(doc) << doc.error();
        auto chars = chars_wait(doc.id(), c.page);
        ASSERT_TRUE(chars) << chars.error().full_text();
        auto bmp = render_wait(doc.id(), c.page, kScale);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        std::size_t glyphs = 0;
        // Misses are gathered and reported once per case with their number and the first example,
        // since a dense page could otherwise produce thousands of failures.
        std::vector<std::string> misses;
        for (const auto &ch : *chars) {
            EXPECT_LE(ch.x0, ch.x1);
            EXPECT_LE(ch.y0, ch.y1);
            // Boxes without area are allowed by the order checks above but have no pixels to
            // inspect, so they are skipped and do not count towards min_glyphs.
            if (blank(ch.ch) || ch.x1 - ch.x0 <= 0 || ch.y1 - ch.y0 <= 0)
                continue;
            ++glyphs;
            const Rect box{ch.x0, ch.y0, ch.x1, ch.y1};
            if (!has_ink(*bmp, kScale, box))
                misses.push_back(fmt::format("U+{:04X} at {},{},{},{}", std::uint32_t(ch.ch), ch.x0,
                                             ch.y0, ch.x1, ch.y1));
        }
        EXPECT_GE(glyphs, c.min_glyphs);
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(misses.empty())
            << misses.size() << " glyph boxes without ink, first " << misses.front();
    }
}

TEST(PageChars, TurnedPageReportsBoxesInTheShownFrame) {
    // A glyph drawn near the top-left corner of the unturned page shows near the top-right corner
    // once the page is turned a quarter clockwise.
    test::TempDir dir;
    test::write_file(dir / "r.pdf",
                     one_page_pdf("0 0 595 842", "", 90, "BT /F1 12 Tf 10 820 Td (X) Tj ET"));
    Doc doc(dir / "r.pdf");
    ASSERT_TRUE(doc) << doc.error();
    auto chars = chars_wait(doc.id(), 0);
    ASSERT_TRUE(chars) << chars.error().full_text();
    ASSERT_EQ(chars->size(), 1u);
    const auto &x = chars->front();
    EXPECT_EQ(x.ch, U'X');
    // The origin 10,820 moves to 820,585: the old y becomes x, and y is 595 - 10. Boxes left in
    // the unturned frame would have x0 near 10 and fail here.
    EXPECT_GT(x.x0, 800.f); // shown width 842
    EXPECT_GT(x.y0, 560.f); // shown height 595
    EXPECT_LE(x.x1, 842.f);
    EXPECT_LE(x.y1, 595.f);
}

// Separates two outcomes that are easy to mix up: a page without text succeeds with an empty
// result, while a page index past the end is an error.
TEST(PageChars, EmptyPageAndPageBeyondTheEnd) {
    Doc doc(test::fixture("issue15789.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto none = chars_wait(doc.id(), 0);
    ASSERT_TRUE(none) << none.error().full_text();
    EXPECT_TRUE(none->empty());
    auto text = text_wait(doc.id(), 0);
    ASSERT_TRUE(text) << text.error().full_text();
    EXPECT_EQ(*text, "");
    EXPECT_FALSE(chars_wait(doc.id(), 1));
    EXPECT_FALSE(text_wait(doc.id(), 1));
    // The low 32 bits of 2^33 are all zero, so an index narrowed to 32 bits would turn into page 0
    // and wrongly succeed.
    EXPECT_FALSE(chars_wait(doc.id(), std::uint64_t(1) << 33));
}

TEST(PageText, ReadsThePlainTextOfAPage) {
    Doc doc(test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto text = text_wait(doc.id(), 0);
    ASSERT_TRUE(text) << text.error().full_text();
    EXPECT_TRUE(text->starts_with("Trace-based Just-in-Time Type Specialization for Dynamic"))
        << text->substr(0, 80);
    EXPECT_NE(text->find("Andreas Gal"), std::string::npos);
}

TEST(PageText, KeepsTextOfTurnedAndShiftedPages) {
    // Text beyond the shown height of a turned page, and left of 0 on a page whose box starts
    // at -100,-100, belongs to the page as much as the rest.
    struct Case {
        const char *name;
        std::string media;
        int rotate;
        std::string content;
    };
    // Both turned pages are shown 800 wide and 400 high, so "Oben" at y 780 lies outside a 400
    // high area if the unturned coordinates are compared with it, while "Unten" at y 20 lies
    // inside. In the last case -90,-90 is within the media box though both coordinates are
    // negative.
    const Case cases[] = {
        {"turned a quarter", "0 0 400 800", 90,
         "BT /F1 12 Tf 20 780 Td (Oben) Tj ET BT /F1 12 Tf 20 20 Td (Unten) Tj ET"},
        {"turned three quarters", "0 0 400 800", 270,
         "BT /F1 12 Tf 20 780 Td (Oben) Tj ET BT /F1 12 Tf 20 20 Td (Unten) Tj ET"},
        {"box from -100,-100", "-100 -100 300 300", 0,
         "BT /F1 12 Tf -90 -90 Td (Oben) Tj ET BT /F1 12 Tf 100 100 Td (Unten) Tj ET"},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(dir, "page.pdf", one_page_pdf(c.media, "", c.rotate, c.content));
        ASSERT_TRUE(doc) << doc.error();
        auto text = text_wait(doc.id(), 0);
        ASSERT_TRUE(text) << text.error().full_text();
        EXPECT_NE(text->find("Oben"), std::string::npos) << *text;
        EXPECT_NE(text->find("Unten"), std::string::npos) << *text;
    }
}

TEST(PageText, CharactersBeyondTheBasicPlaneStayWhole) {
    // The font maps "A" to U+1F600, which takes two UTF-16 units.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                             "/CMapName /Smiley def 1 begincodespacerange <00> <FF> "
                             "endcodespacerange 2 beginbfchar <41> <D83DDE00> <78> <0078> "
                             "endbfchar endcmap CMapName currentdict /CMap defineresource pop "
                             "end end";
    // The references inside the strings rely on position, counting from 1: catalog, page tree,
    // page, font, page content, character map. Inserting or moving an entry means renumbering
    // them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        stream_object("BT /F1 24 Tf 20 200 Td (xAxAA) Tj ET"),
        stream_object(cmap),
    };
    // The UTF-8 form of U+1F600. The map above gives the same character in UTF-16: D83D
    // contributes 0x3D << 10 = 0xF400, DE00 contributes 0x200, and adding 0x10000 gives 0x1F600.
    const std::string smiley = "\xF0\x9F\x98\x80";
    test::TempDir dir;
    Doc doc(dir, "smiley.pdf", pdf_from_objects(objects));
    ASSERT_TRUE(doc) << doc.error();
    // PDFium keeps such a character as two surrogate halves; they make one character, with a
    // box of its own between its neighbours.
    auto chars = chars_wait(doc.id(), 0);
    ASSERT_TRUE(chars) << chars.error().full_text();
    for (const auto &c : *chars)
        EXPECT_FALSE(c.ch >= 0xD800 && c.ch <= 0xDFFF) << std::uint32_t(c.ch);
    // Unjoined halves would give 8 entries here, two for "x" and six for the three mapped letters.
    // Stopping on a wrong size also keeps the indexing below within bounds.
    ASSERT_EQ(chars->size(), 5u);
    // The two adjacent "A"s put two surrogate pairs back to back, so joining has to pair the
    // halves correctly and not merge the whole run.
    const char32_t expected[] = {U'x', U'\U0001F600', U'x', U'\U0001F600', U'\U0001F600'};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto &c = (*chars)[i];
        EXPECT_EQ(c.ch, expected[i]);
        EXPECT_GT(c.x1, c.x0);
        EXPECT_GT(c.y1, c.y0);
        // Boxes must advance from left to right, with up to half a point of overlap tolerated
        // between neighbours.
        if (i > 0)
            EXPECT_GE(c.x0 + 0.5f, (*chars)[i - 1].x1);
    }
    auto text = text_wait(doc.id(), 0);
    ASSERT_TRUE(text) << text.error().full_text();
    EXPECT_NE(text->find("x" + smiley + "x" + smiley + smiley), std::string::npos) << *text;
}

TEST(Search, FindsMatchesAsAskedOverTheWholeDocument) {
    Doc doc(test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 0x7F.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // The second and third searches are meant to split the first between them. The size check
    // below holds only while the fixture has no further spelling: a "TRACE" would be found by
    // any_case alone and break the sum.
    auto any_case = search_wait(doc.id(), "trace", false);
    auto exact_case = search_wait(doc.id(), "trace", true);
    auto capital = search_wait(doc.id(), "Trace", true);
    auto leading_blank = search_wait(doc.id(), " trace", false);
    auto phrase = search_wait(doc.id(), "Just-in-Time Type Specialization", true);
    auto nothing = search_wait(doc.id(), "zqxwvkj", false);
    // Goes through pointers so the results themselves are checked without copying, and all six are
    // known to hold a value before any is read below.
    for (auto *r : {&any_case, &exact_case, &capital, &leading_blank, &phrase, &nothing})
        ASSERT_TRUE(*r) << r->error().full_text();

    // Hits in page order, on several pages, each with its rectangles and its text.
    std::set<std::uint64_t> pages;
    for (std::size_t i = 0; i < any_case->size(); ++i) {
        const auto &h = (*any_case)[i];
        EXPECT_FALSE(h.rects.empty());
        EXPECT_NE(lower(h.text).find("trace"), std::string::npos) << h.text;
        // Equal neighbours are fine because one page can hold several hits; only a step back to an
        // earlier page fails.
        if (i > 0)
            EXPECT_LE((*any_case)[i - 1].page, h.page);
        pages.insert(h.page);
    }
    EXPECT_GT(pages.size(), 5u);
    // The set is sorted, so its last element is the highest page with a hit: index 13, the last of
    // the 14 pages.
    EXPECT_EQ(*pages.rbegin(), 13u);

    // Match case off finds the capitalised word too; on, only the exact spelling.
    EXPECT_EQ(any_case->size(), exact_case->size() + capital->size());
    EXPECT_TRUE(std::ranges::any_of(*any_case, [](auto &h) { return h.text.starts_with("T"); }));
    EXPECT_TRUE(std::ranges::none_of(*exact_case, [](auto &h) { return h.text.starts_with("T"); }));
    EXPECT_FALSE(capital->empty());

    // A leading blank takes part in the search: only word starts match.
    EXPECT_FALSE(leading_blank->empty());
    EXPECT_LT(leading_blank->size(), any_case->size());

    // A phrase runs across words.
    ASSERT_EQ(phrase->size(), 1u);
    EXPECT_EQ(phrase->front().page, 0u);
    EXPECT_NE(phrase->front().text.find("Just-in-Time Type Specialization"), std::string::npos)
        << phrase->front().text;

    EXPECT_TRUE(nothing->empty());
}

// Tells "searched and found nothing" from "did not search" by time, because both give the same
// empty result. The yardstick is a search on the same document that does have to read its pages.
TEST(Search, BlankQueriesReturnNothingWithoutReadingPages) {
    Doc doc(test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    auto real = search_wait(doc.id(), " ", false); // PDFium itself would match every blank...
    const auto searched = Clock::now() - t0;
    ASSERT_TRUE(real);
    EXPECT_TRUE(real->empty()); // ...but a query of blanks is never handed to it
    auto reference = [&] {
        const auto t = Clock::now();
        auto r = search_wait(doc.id(), "e", false);
        // The yardstick counts only if the search really found something. EXPECT is used because a
        // failing ASSERT returns without a value, which a lambda returning a duration does not
        // allow.
        EXPECT_TRUE(r && !r->empty());
        return Clock::now() - t;
    }();
    // The last query is written as UTF-8 bytes outside ASCII, so a blank check that looks at
    // single ASCII characters would let it through.
    const char *queries[] = {"", "   ", "\t\n", "\xC2\xA0\xE3\x80\x80"};
    for (const char *q : queries) {
        SCOPED_TRACE(q);
        const auto t = Clock::now();
        auto r = search_wait(doc.id(), q, true);
        const auto took = Clock::now() - t;
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_TRUE(r->empty());
        // Reading the 14 text pages costs far more than a round trip through the engine.
        EXPECT_LT(took * 10, reference);
    }
    // The first blank search ran before the yardstick existed, so it is compared only now. The
    // limit is a tenth: if the search for "e" took 200 ms, this one must have taken less than 20
    // ms.
    EXPECT_LT(searched * 10, reference);
}

TEST(Search, RectanglesLieOnTheMatchInTheShownFrame) {
    test::TempDir dir;
    const std::string line = "BT /F1 18 Tf 150 300 Td (Suchwort hier) Tj ET";
    // Relative to the crop box the word starts at 50,100. Turned by 270 degrees it starts at
    // 400,50: x is the crop height 500 minus 100, and y is the old x.
    test::write_file(dir / "crop.pdf", one_page_pdf("0 0 600 800", "100 200 500 700", 0, line));
    test::write_file(dir / "crop270.pdf",
                     one_page_pdf("0 0 600 800", "100 200 500 700", 270, line));
    struct Case {
        const char *name;
        fs::path file;
        std::string query;
        std::uint64_t page;
    };
    const Case cases[] = {
        {"turned page", test::fixture("rotation.pdf"), "landscape", 1},
        {"cropped page", dir / "crop.pdf", "Suchwort", 0},
        {"cropped and turned page", dir / "crop270.pdf", "Suchwort", 0},
    };
    constexpr float kScale = 2.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(c.file);
        ASSERT_TRUE(doc) << doc.error();
        auto hits = search_wait(doc.id(), c.query, true);
        ASSERT_TRUE(hits) << hits.error().full_text();
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ(hits->front().page, c.page);
        // The text is what lies inside the rectangles; the blank after the word reaches in.
        std::string text = hits->front().text;
        // Strips trailing spaces only, so "Suchwort " passes while extra letters or a leading
        // blank still fail the comparison.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        EXPECT_EQ(text, c.query);
        auto bmp = render_wait(doc.id(), c.page, kScale);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        // A hit can have several rectangles, and each must cover ink by itself; one good rectangle
        // does not make up for a misplaced one.
        for (const auto &r : hits->front().rects) {
            EXPECT_TRUE(r.x0 <= r.x1 && r.y0 <= r.y1);
            EXPECT_TRUE(has_ink(*bmp, kScale, r))
                << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        }
    }
}

TEST(Search, PageThatDoesNotLoadIsSkipped) {
    // Five pages, the third of which is not a page at all.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 12 0 R 6 0 R 7 0 R] /Count 5 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Objects are numbered by position, so the order of the pushes matters: the three above are 1
    // to 3, these pages 4 to 7, their contents 8 to 11, and the string pushed last 12. Page i
    // therefore points to content 8 + i.
    for (int i = 0; i < 4; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << "
                          "/Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(8 + i) + " 0 R >>");
    for (int i = 0; i < 4; ++i)
        objects.push_back(stream_object("BT /F1 12 Tf 20 200 Td (Treffer) Tj ET"));
    // A plain string where the page tree expects a page dictionary. As object 12 it is the third
    // of the kids, which makes it page index 2.
    objects.push_back("(kein Seitenobjekt)");
    test::TempDir dir;
    Doc doc(dir, "broken.pdf", pdf_from_objects(objects));
    ASSERT_TRUE(doc) << doc.error();
    auto hits = search_wait(doc.id(), "Treffer", false);
    ASSERT_TRUE(hits) << hits.error().full_text();
    std::vector<std::uint64_t> pages;
    for (const auto &h : *hits)
        pages.push_back(h.page);
    // One hit per readable page. The broken page still takes up index 2, so the pages after it are
    // reported as 3 and 4 and do not move down, and its failure does not turn the whole search
    // into an error.
    EXPECT_EQ(pages, (std::vector<std::uint64_t>{0, 1, 3, 4}));
}
