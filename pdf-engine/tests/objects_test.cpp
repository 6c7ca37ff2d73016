/*
 * Checks which objects a page query lists, with their kinds, boxes, paths and texts. The helpers
 * build a small PDF as a string, open it through a `Doc` and wait for the query; other tests use
 * fixture files with real pages. A path is the object's index on the page, followed by one index
 * for each form it lies in, and boxes are in points of the page as displayed. The last test also
 * opens the same bytes with PDFium directly and uses its own answers as the reference. One test
 * changes an environment variable, which is shared by the whole process and is unset at its end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "edit_session.hpp"
#include "queries/queries.hpp"
#include "queries/query_support.hpp"
#include "query_helpers.hpp"

using namespace test::queries;
using engine::ObjectPath;
using engine::PageObjectKind;
using engine::Rect;
namespace fs = std::filesystem;

namespace {

// One page of 600 × 800 points with Helvetica as /F1 and the Form XObjects `forms` (objects 6,
// 7, ... named /Fm1, /Fm2, ...; each form sees every other form and the font).
std::string objects_pdf(const std::string &content, int rotate = 0,
                        const std::vector<std::string> &forms = {}, const std::string &crop = {}) {
    // With i = 0 this writes "/Fm1 6 0 R". The numbers hold only while five fixed objects come
    // before the forms in the list below.
    std::string xobjects;
    for (std::size_t i = 0; i < forms.size(); ++i)
        xobjects += "/Fm" + std::to_string(i + 1) + " " + std::to_string(6 + i) + " 0 R ";
    // Page and forms use the same resources, which lets one form draw another by name.
    const std::string resources = "<< /Font << /F1 4 0 R >> /XObject << " + xobjects + ">> >>";
    // The dictionary stays open here so that /CropBox can be added, and is closed where the page
    // enters the list.
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate " +
                       std::to_string(rotate) + " /Resources " + resources + " /Contents 5 0 R";
    if (!crop.empty())
        page += " /CropBox [" + crop + "]";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object(content),
    };
    // The /BBox covers the whole page area, so the form does not clip what the tests draw near its
    // origin.
    for (const auto &f : forms)
        objects.push_back(stream_object(
            f, "/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources " + resources));
    return pdf_from_objects(objects);
}

// The text goes into a PDF string unescaped: parentheses must balance, and a backslash starts an
// escape such as \344. Each call is a text object of its own and so gives a separate run.
std::string text_at(const std::string &text, float x, float y, float size = 12) {
    return fmt::format("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", size, x, y, text);
}

engine::Result<std::vector<engine::PageObjectInfo>> objects_of(const test::TempDir &dir,
                                                               const std::string &pdf) {
    // The document lives only for the length of this call; what the caller gets is the finished
    // list. A failed opening is passed on as the error of the result.
    Doc doc(dir, "objects.pdf", pdf);
    if (!doc)
        return engine::fail(doc.error());
    return objects_wait(doc.id(), 0);
}

} // namespace

TEST(PageObjects, BoxesFollowRotationAndCropBox) {
    struct Case {
        int rotate;
        std::string crop;
        std::string content;
        Rect want;
    };
    // Turned by 90, a point shows at x = y and y = 600 − x, so x from 10 to 110 becomes y from 490
    // to 590. Turned by 270, x = 800 − y, so 20 to 70 becomes 730 to 780. The crop box moves the
    // origin: 110 − 100 = 10. Turned by 90 as well, its width of 400 counts and y runs from 290 to
    // 390.
    const Case cases[] = {
        {0, "", "10 20 100 50 re f", {10, 20, 110, 70}},
        {90, "", "10 20 100 50 re f", {20, 490, 70, 590}},
        {180, "", "10 20 100 50 re f", {490, 730, 590, 780}},
        {270, "", "10 20 100 50 re f", {730, 10, 780, 110}},
        {0, "100 200 500 700", "110 220 100 50 re f", {10, 20, 110, 70}},
        {90, "100 200 500 700", "110 220 100 50 re f", {20, 290, 70, 390}},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotate);
        SCOPED_TRACE(c.crop);
        auto list = objects_of(dir, objects_pdf(c.content, c.rotate, {}, c.crop));
        ASSERT_TRUE(list) << list.error().full_text();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().kind, PageObjectKind::Path);
        EXPECT_EQ(list->front().first_path, ObjectPath{0});
        // An entry that was not merged names itself as its only member.
        EXPECT_EQ(list->front().member_paths, std::vector<ObjectPath>{{0}});
        EXPECT_FALSE(list->front().text);
        EXPECT_FALSE(list->front().font_size);
        expect_rect_near(list->front().rect, c.want);
    }
}

TEST(PageObjects, TextRunsOfOneLineMerge) {
    test::TempDir dir;
    // Where do "Hel" and "lo" put their boxes relative to their origins?
    auto probe = objects_of(dir, objects_pdf(text_at("Hel", 100, 700) + text_at("lo", 100, 500)));
    ASSERT_TRUE(probe) << probe.error().full_text();
    ASSERT_EQ(probe->size(), 2u);
    const Rect hel = (*probe)[0].rect;
    // The box of "lo" need not start at the text origin; this is the distance between the two.
    const float lo_lead = (*probe)[1].rect.x0 - 100;

    struct Case {
        const char *name;
        float gap;
        float drop; // how far the second baseline lies below the first
        bool path_between;
        std::vector<std::string> texts;
    };
    // The cases bracket the joining rules without fixing the exact thresholds: 1 point joins
    // directly, 3 points join with a space, 11 points split.
    const Case cases[] = {
        {"gap of 1 pt", 1, 0, false, {"Hello"}},
        {"gap of 3 pt puts a space", 3, 0, false, {"Hel lo"}},
        {"gap of 11 pt splits", 11, 0, false, {"Hel", "lo"}},
        {"baseline 5 pt lower splits", 1, 5, false, {"Hel", "lo"}},
        {"path in between splits", 1, 0, true, {"Hel", "", "lo"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = text_at("Hel", 100, 700);
        if (c.path_between)
            content += "300 300 10 10 re f\n";
        // Subtracting the lead puts the left edge of the box, not the origin, at the wanted gap.
        // If "Hel" ended at 119 with a lead of 1, a gap of 3 would give origin 121 and a box from
        // 122.
        content += text_at("lo", hel.x1 + c.gap - lo_lead, 700 - c.drop);
        auto list = objects_of(dir, objects_pdf(content));
        ASSERT_TRUE(list) << list.error().full_text();
        ASSERT_EQ(list->size(), c.texts.size());
        // A path has no text at all, which the table writes as an empty string.
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ((*list)[i].text.value_or(""), c.texts[i]);
        if (c.texts.size() == 1) {
            const auto &e = list->front();
            EXPECT_EQ(e.first_path, ObjectPath{0});
            EXPECT_EQ(e.member_paths, (std::vector<ObjectPath>{{0}, {1}}));
            EXPECT_NEAR(e.rect.x0, hel.x0, 0.01);
            // The right edge of "lo" is its measured distance from the origin 100, added to the
            // new origin.
            EXPECT_NEAR(e.rect.x1, (*probe)[1].rect.x1 - 100 + hel.x1 + c.gap - lo_lead, 0.01);
            ASSERT_TRUE(e.font_size);
            EXPECT_FLOAT_EQ(*e.font_size, 12);
        } else {
            // Nothing is nested here, so the last path is the number of entries less one: {1} for
            // two runs, {2} with the path in between.
            EXPECT_EQ(list->back().first_path, ObjectPath{list->size() - 1});
        }
    }
}

TEST(PageObjects, InvisibleTextIsLeftOutWithoutRenumbering) {
    struct Case {
        int mode;
        bool listed;
    };
    // Text render mode 3 draws nothing and 7 only adds to the clipping path, so neither is listed.
    // Mode 1 strokes the outlines and 0 fills them.
    const Case cases[] = {{3, false}, {7, false}, {1, true}, {0, true}};
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The second text sets mode 0 itself, because the mode outlives ET and would hide it too.
        const std::string content =
            fmt::format("BT /F1 12 Tf {} Tr 72 700 Td (Versteckt) Tj ET\n", c.mode) +
            "BT /F1 12 Tf 0 Tr 72 600 Td (Sichtbar) Tj ET\n";
        auto list = objects_of(dir, objects_pdf(content));
        ASSERT_TRUE(list) << list.error().full_text();
        ASSERT_EQ(list->size(), c.listed ? 2u : 1u);
        // The visible text keeps index 1 even when the hidden one before it is left out. Otherwise
        // its path would point an edit at the wrong object.
        EXPECT_EQ(list->back().first_path, ObjectPath{1});
        EXPECT_EQ(list->back().text, "Sichtbar");
        if (c.listed)
            EXPECT_EQ(list->front().text, "Versteckt");
    }
}

TEST(PageObjects, NestedFormsGivePathsToTheirObjects) {
    // Every form but the last draws the next one, so the depth grows by one each time.
    const std::vector<std::string> forms = {
        /* Fm1 */ "0 0 5 5 re f\n/Fm2 Do",
        /* Fm2 */ "BT /F1 10 Tf 0 0 Td (Tief) Tj ET\n/Fm3 Do",
        /* Fm3 */ "/Fm4 Do",
        /* Fm4 */ "1 1 2 2 re f", // four levels down: listed, never opened
    };
    const std::string content = "q 2 0 0 2 10 20 cm /Fm1 Do Q\n" + text_at("oben", 50, 20, 20);
    test::TempDir dir;
    auto list = objects_of(dir, objects_pdf(content, 0, forms));
    ASSERT_TRUE(list) << list.error().full_text();
    struct Want {
        ObjectPath path;
        PageObjectKind kind;
        std::optional<std::string> text;
    };
    // The order is depth first: a form comes before its contents, and "oben" follows only after
    // everything inside object 0. Path {0, 1, 1, 0} leads through Fm1, Fm2 and Fm3 to Fm4, whose
    // square has no entry.
    const std::vector<Want> want = {
        {{0}, PageObjectKind::Form, std::nullopt},
        {{0, 0}, PageObjectKind::Path, std::nullopt},
        {{0, 1}, PageObjectKind::Form, std::nullopt},
        {{0, 1, 0}, PageObjectKind::Text, "Tief"},
        {{0, 1, 1}, PageObjectKind::Form, std::nullopt},
        {{0, 1, 1, 0}, PageObjectKind::Form, std::nullopt},
        {{1}, PageObjectKind::Text, "oben"},
    };
    ASSERT_EQ(list->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*list)[i].first_path, want[i].path);
        EXPECT_EQ((*list)[i].member_paths, std::vector<ObjectPath>{want[i].path});
        EXPECT_EQ((*list)[i].kind, want[i].kind);
        EXPECT_EQ((*list)[i].text, want[i].text);
    }
    // The form's matrix (2, 0, 0, 2, 10, 20) carries its square of 5 points to 10,20 - 20,30.
    expect_rect_near((*list)[1].rect, {10, 20, 20, 30});
    // The text two forms down went through the same matrix: twice its size, from 10,20.
    const Rect tief = (*list)[3].rect;
    // The tolerances allow for letters that do not begin exactly at the origin. The width to
    // expect is about 33.3 points.
    EXPECT_NEAR(tief.x0, 10, 1.5);
    EXPECT_NEAR(tief.y0, 20, 1.0);
    EXPECT_NEAR(tief.x1 - tief.x0, 2 * 16.67, 2.0); // "Tief" is 16.67 pt wide at 10 pt
}

TEST(PageObjects, TrailingWhiteSpaceIsRemoved) {
    struct Case {
        std::string shown;
        std::string want;
    };
    // Only the end is trimmed, so the leading blank of " a b  " stays. A run of blanks keeps its
    // entry, with an empty text.
    const Case cases[] = {{" a b  ", " a b"}, {"   ", ""}, {"Wort", "Wort"}};
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        auto list = objects_of(dir, objects_pdf(text_at(c.shown, 72, 700)));
        ASSERT_TRUE(list) << list.error().full_text();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().text, c.want);
    }
}

TEST(PageObjects, EmptyPageAndPageBeyondTheEnd) {
    test::TempDir dir;
    Doc doc(dir, "empty.pdf", objects_pdf(""));
    ASSERT_TRUE(doc) << doc.error();
    auto list = objects_wait(doc.id(), 0);
    // An empty page is a success with an empty list, while page index 1 of this one-page document
    // is an error.
    ASSERT_TRUE(list) << list.error().full_text();
    EXPECT_TRUE(list->empty());
    EXPECT_FALSE(objects_wait(doc.id(), 1));
}

TEST(PageObjects, TraceLinesOnlyWhenAskedFor) {
    test::TempDir dir;
    Doc empty(dir, "empty.pdf", objects_pdf(""));
    // These two runs lie close enough to merge, so the list has one entry although the page has
    // two objects.
    Doc two(dir, "two.pdf", objects_pdf(text_at("Hel", 100, 700) + text_at("lo", 118.5f, 700)));
    ASSERT_TRUE(empty && two);
    struct Case {
        const char *name;
        std::optional<std::string> env;
    };
    // A variable that is set but empty still turns the trace on; only an unset one keeps it off.
    const Case cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"set", "1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The documents stay open while the setting changes, so the engine must look at the
        // variable for each query and not keep an earlier answer.
        if (c.env)
            ::setenv("LUMORA_AUTOTEST_VERBOSE", c.env->c_str(), 1);
        else
            ::unsetenv("LUMORA_AUTOTEST_VERBOSE");
        testing::internal::CaptureStderr();
        auto none = objects_wait(empty.id(), 0);
        auto merged = objects_wait(two.id(), 0);
        // The capture ends before the first assertion that could leave the test, so it is not left
        // running for the next one.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(none && merged);
        EXPECT_EQ(merged->size(), 1u);
        // The last line counts the page's two objects, not the single merged entry checked above.
        if (c.env)
            EXPECT_EQ(err, "engine: page_objects(0) begin\n"
                           "engine: page_objects(0) end, 0 objects\n"
                           "engine: page_objects(0) begin\n"
                           "engine: page_objects(0) end, 2 objects\n");
        else
            EXPECT_EQ(err, "");
    }
    ::unsetenv("LUMORA_AUTOTEST_VERBOSE");
}

TEST(PageObjects, TextEntriesOfRealPagesCoverTheirInk) {
    struct Case {
        const char *file;
        std::uint64_t page;
    };
    // Page indices start at 0, so 9 is the tenth page.
    const Case cases[] = {{"tracemonkey.pdf", 0}, {"tracemonkey.pdf", 9}, {"rotation.pdf", 1}};
    // Two pixels per point; the check for ink needs the same scale as the rendering to find a box
    // in the picture.
    constexpr float kScale = 2.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        SCOPED_TRACE(c.page);
        Doc doc(test::fixture(c.file));
        ASSERT_TRUE(doc) << doc.error();
        auto list = objects_wait(doc.id(), c.page);
        ASSERT_TRUE(list) << list.error().full_text();
        auto bmp = render_wait(doc.id(), c.page, kScale);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        std::size_t texts = 0;
        for (const auto &e : *list) {
            // Entries without text are skipped, since blanks leave nothing to see on the page.
            if (e.kind != PageObjectKind::Text || e.text.value_or("").empty())
                continue;
            ++texts;
            EXPECT_TRUE(has_ink(*bmp, kScale, e.rect)) << *e.text;
        }
        // Without this the test would pass on a page where no text entry was found.
        EXPECT_GT(texts, 1u);
    }
}

namespace {

// A page whose /F2 maps its codes A, B, C, D through a ToUnicode map to a character beyond the
// basic plane and to three Hebrew letters (text that PDFium reorders right to left); /F1 is
// Helvetica as it is.
std::string unicode_pdf(const std::string &content) {
    // The codes are single bytes. Code 41 maps to the surrogate pair D83D DE00, one character in
    // two UTF-16 units, which a count by units would split.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CMapName /Lumora-Test def 1 begincodespacerange <00> <FF> "
                             "endcodespacerange\n4 beginbfchar <41> <D83DDE00> <42> <05D0> "
                             "<43> <05D1> <44> <05D2> endbfchar\n"
                             "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Both fonts are plain Helvetica and draw the same letters; the map changes only the text that
    // is read out.
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 4 0 R "
        "/F2 6 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>",
        stream_object(cmap),
    });
}

// Compares the one-walk text of `object` and of every object inside it (a form) with the
// reference: the text PDFium gives for the object on its own, a walk over the whole page per
// object.
void expect_texts_alone(const engine::ObjectTexts &walked, engine::pdf::FPDF_TEXTPAGE text_page,
                        engine::pdf::FPDF_PAGEOBJECT object, std::size_t depth,
                        std::size_t &compared) {
    const auto &p = engine::pdf::api();
    // PDFium numbers its object types: 1 is text and 5 is a form.
    const int type = p.FPDFPageObj_GetType(object);
    if (type == 1) {
        // When PDFium gives no text for the object, the reference is an empty string, so the walk
        // must then give an empty one as well.
        const auto alone =
            engine::fetch_wide_text([&](engine::pdf::FPDF_WCHAR *buf, unsigned long len) {
                return p.FPDFTextObj_GetText(object, text_page, buf, len);
            }).value_or(std::string{});
        EXPECT_EQ(walked.text(object), alone);
        ++compared;
    }
    // Objects on the page have depth 0, so a form at depth 3 is not opened. This is the same limit
    // at which the listing stops.
    if (type != 5 || depth >= 3)
        return;
    // The children are checked against the same walk and text page as the page's own objects, and
    // a child that cannot be fetched is skipped.
    for (int j = 0; j < p.FPDFFormObj_CountObjects(object); ++j)
        if (auto child = p.FPDFFormObj_GetObject(object, (unsigned long)j))
            expect_texts_alone(walked, text_page, child, depth + 1, compared);
}

} // namespace

// The texts come from one walk over the page's characters; they are the ones PDFium gives for
// each object on its own, spaces and line breaks included (merged entries join these).
TEST(PageObjects, TextsFromOneWalkAreThoseOfEachObjectAlone) {
    // In the TJ array −2000 moves the next letters right by 2000 / 1000 × 12 = 24 points, and 300
    // moves them back by 3.6. The word "fett" is drawn twice in one place, a common way to fake
    // bold. The last line sets a slanted baseline through its matrix.
    const std::string words =
        text_at("Hel", 100, 700) + text_at("lo", 121.5f, 700) + text_at(" a b  ", 200, 700) +
        "BT /F1 12 Tf 72 650 Td [(Wo) -2000 (rt) 300 (e)] TJ ET\n" + text_at("fett", 72, 600) +
        text_at("fett", 72, 600) + "BT /F1 12 Tf 3 Tr 72 560 Td (unsichtbar) Tj ET\n" +
        "BT /F1 12 Tf 0 Tr 150 560 Td (sichtbar) Tj ET\n" + "300 300 10 10 re f\n" +
        "BT /F1 12 Tf 72 500 Td (eins) Tj 0 -14 Td (zwei) Tj 30 14 Td (drei) ' ET\n" +
        "BT /F1 12 Tf 72 400 Td (schr\\344g) Tj 1 0.3 -0.3 1 200 400 Tm (Linie) Tj ET\n";
    const std::vector<std::string> forms = {
        "BT /F1 10 Tf 0 0 Td (innen) Tj ET\n" + text_at("auch", 40, 0, 10),
    };
    // "xAy" has the character of two units between plain letters, so an index wrong by one shows
    // in the y. "BCD" and "D B" are Hebrew, and "und" puts Latin text on a line with it.
    const std::string unicode = "BT /F2 14 Tf 72 700 Td (xAy) Tj 40 0 Td (BCD) Tj ET\n" +
                                std::string("BT /F2 14 Tf 72 650 Td (D B) Tj ET\n") +
                                text_at("und", 160, 700, 14);
    struct Case {
        const char *name;
        std::string pdf;   // made here, or
        const char *file;  // a fixture, every page
        std::string shows; // a text the list must hold, to know the page says something
    };
    const Case cases[] = {
        {"runs with gaps, kerning, doubles, invisible text and lines", objects_pdf(words), nullptr,
         "Hel lo"},
        {"text inside a form beside text outside",
         objects_pdf("q 1 0 0 1 50 50 cm /Fm1 Do Q\n" + text_at("draussen", 50, 62, 10), 0, forms),
         nullptr, "innen"},
        {"characters beyond the basic plane and right-to-left letters", unicode_pdf(unicode),
         nullptr, "x\xF0\x9F\x98\x80y"},
        {"the real paper", {}, "tracemonkey.pdf", "Trace-based"},
        {"a rotated page", {}, "rotation.pdf", ""},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc = c.file ? Doc(test::fixture(c.file)) : Doc(dir, "texts.pdf", c.pdf);
        ASSERT_TRUE(doc) << doc.error();
        // An empty `shows` asks for nothing and counts as found, as with the rotated file.
        bool shown = c.shows.empty();
        for (std::uint64_t page = 0; page < doc.summary().page_count; ++page) {
            auto list = objects_wait(doc.id(), page);
            ASSERT_TRUE(list) << list.error().full_text();
            // One hit on any page is enough; the exact texts are compared further down.
            for (const auto &e : *list)
                if (e.text && e.text->find(c.shows) != std::string::npos)
                    shown = true;
        }
        EXPECT_TRUE(shown) << c.shows;

        // The reference works on the same bytes, but in a document of its own apart from the
        // engine's.
        const std::string pdf = c.file ? test::read_file(test::fixture(c.file)) : c.pdf;
        std::size_t compared = 0;
        test::inspect_pdf(engine::Bytes(pdf.begin(), pdf.end()), [&](auto document) {
            const auto &p = engine::pdf::api();
            for (int i = 0; i < p.FPDF_GetPageCount(document); ++i) {
                SCOPED_TRACE(i);
                engine::PageHandle page(p.FPDF_LoadPage(document, i));
                ASSERT_TRUE(page);
                // Declared after the page and therefore closed before it, as PDFium requires. The
                // walked texts come last and are gone before the text page they were made from.
                engine::TextPageHandle text_page(p.FPDFText_LoadPage(page.get()));
                ASSERT_TRUE(text_page);
                const engine::ObjectTexts walked(text_page.get());
                // One walk for each page answers for all its objects, where the reference asks
                // PDFium anew for every single one.
                for (int j = 0; j < p.FPDFPage_CountObjects(page.get()); ++j)
                    expect_texts_alone(walked, text_page.get(), p.FPDFPage_GetObject(page.get(), j),
                                       0, compared);
            }
        });
        // A failed assertion inside the function leaves only that function, so this also catches a
        // run in which nothing was compared.
        EXPECT_GT(compared, 0u);
    }
}
