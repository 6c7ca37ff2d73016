// The invisible text layer, watermarks and page numbers.
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "query_helpers.hpp"
#include "saved_copy.hpp"

namespace {

using engine::Color;
using engine::EditCommand;
using engine::OcrPageWords;
using engine::OcrWord;
using engine::PageObjectInfo;
using engine::PageObjectKind;
using engine::Rect;
using test::EditSession;

std::string a4_pdf(int rotate = 0) {
    test::PdfPage p;
    p.media_box = "0 0 595.276 841.89";
    p.rotate = rotate;
    return test::make_pdf({p});
}

std::string pages_pdf(int n) {
    return test::make_pdf(std::vector<test::PdfPage>(std::size_t(n)));
}

// The one text object an edit added to an empty page.
std::optional<PageObjectInfo> only_text(const EditSession &s, std::uint64_t page) {
    // Problems are recorded without leaving the caller, as gtest's ASSERT macros cannot be used in
    // a function that returns a value. The result is empty on a read error or when no text is
    // found, so callers assert on it before use; with two text objects the later one comes back
    // and the failure is already noted.
    auto objs = s.objects(page);
    if (!objs) {
        ADD_FAILURE() << objs.error().full_text();
        return std::nullopt;
    }
    std::optional<PageObjectInfo> found;
    for (const auto &o : *objs)
        if (o.kind == PageObjectKind::Text) {
            EXPECT_FALSE(found) << "more than one text object";
            found = o;
        }
    EXPECT_TRUE(found);
    return found;
}

// Middle of a rectangle, used to check centring without knowing how wide a text turns out: the
// shown area {0, 0, 495, 740} gives 247.5 here and 370 from cy.
float cx(const Rect &r) {
    return (r.x0 + r.x1) / 2;
}
float cy(const Rect &r) {
    return (r.y0 + r.y1) / 2;
}

// Each word covers its box as displayed and runs along its line, upright or turned as a word
// read off a turned scan is, on every kind of page: the search finds it over its box, its
// letters follow each other in its reading direction, and nothing of it shows.
TEST(TextLayer, InvisibleWordsCoverTheirBoxesAndAreFound) {
    struct Case {
        const char *name;
        std::string pdf;
    };
    // The crop box starts at (50, 60), not at the origin. Word boxes are given on the page as
    // displayed, so a layer placed without that offset would miss by 50 and 60 points, far beyond
    // the tolerance of 3 below.
    test::PdfPage cropped;
    cropped.media_box = "0 0 595 842";
    cropped.crop_box = "50 60 545 800";
    const Case cases[] = {
        {"upright", a4_pdf()},
        {"turned a quarter", a4_pdf(90)},
        {"turned half", a4_pdf(180)},
        {"turned three quarters", a4_pdf(270)},
        {"cropped", test::make_pdf({cropped})},
    };
    // Reading direction as displayed of a word turned 0 to 3 quarter turns: right, down, left,
    // up.
    const float along[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (const auto &c : cases) {
        for (std::uint8_t turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE(fmt::format("{}, word turned {}", c.name, int(turn)));
            // Odd turns run up or down the page and need a tall box, 12 by 120; even turns get a
            // flat one, 120 by 12. The word is thus 120 long and 12 high in its own direction each
            // time, and both boxes fit on the smallest page shown, 495 by 740.
            const Rect box = turn % 2 != 0 ? Rect{100, 300, 112, 420} : Rect{100, 300, 220, 312};
            EditSession s(c.pdf);
            ASSERT_TRUE(s) << s.error();
            auto r = s.edit(
                EditCommand::AddTextLayer{{OcrPageWords{0, {OcrWord{"Quittung", box, turn}}}}});
            ASSERT_TRUE(r) << r.error().full_text();
            // The checks run on a saved copy opened anew, so they cover what was written to the
            // file and not just the state of the edited document.
            const auto saved = test::save_copy(s);
            test::OpenDoc again(saved);
            ASSERT_TRUE(again) << again.error();
            auto hits = test::search_in(again, "Quittung");
            ASSERT_TRUE(hits);
            ASSERT_EQ(hits->size(), 1u);
            ASSERT_EQ((*hits)[0].rects.size(), 1u);
            const Rect h = (*hits)[0].rects[0];
            EXPECT_NEAR(h.x0, box.x0, 3);
            EXPECT_NEAR(h.x1, box.x1, 3);
            EXPECT_NEAR(h.y0, box.y0, 3);
            EXPECT_NEAR(h.y1, box.y1, 3);
            auto chars = test::queries::chars_wait(again.id(), 0);
            ASSERT_TRUE(chars);
            // "Quittung" has eight letters, so index 7 below is its last one; this check has to
            // come before that access.
            ASSERT_GE(chars->size(), 8u);
            const engine::CharBox &first = chars->front();
            const engine::CharBox &last = (*chars)[7];
            // The way from the centre of the first letter to that of the last is projected onto
            // the reading direction. Eight letters over 120 points put the two centres roughly 105
            // apart: a word turned once gives about (0, -105), and with {0, -1} the sum is +105. A
            // word laid backwards gives a negative sum, and one laid across its direction a sum
            // near 0.
            const float dx = (last.x0 + last.x1) / 2 - (first.x0 + first.x1) / 2;
            const float dy = (last.y0 + last.y1) / 2 - (first.y0 + first.y1) / 2;
            EXPECT_GT(dx * along[turn][0] + dy * along[turn][1], 80) << dx << ", " << dy;
            auto bmp = test::render_wait(again.id(), 0, 1);
            ASSERT_TRUE(bmp);
            // The rectangle is larger than any of these pages at scale 1, so the whole page has to
            // be free of ink.
            EXPECT_EQ(test::ink_in(*bmp, 1, {0, 0, 2000, 2000}), 0u) << "the layer must not show";
        }
    }
}

// Font size, bounds and render mode of the page's text objects, read back through PDFium.
struct LayerWord {
    // The starting values match no expected result, so a word whose size or mode could not be read
    // fails the checks instead of passing them.
    float size = 0;
    Rect box;
    int mode = -1;
};
std::vector<LayerWord> layer_words(const EditSession &s) {
    std::vector<LayerWord> out;
    auto bytes = s.bytes();
    if (!bytes) {
        ADD_FAILURE() << bytes.error().full_text();
        return out;
    }
    // The ASSERT inside the lambda leaves only the lambda. If the page does not open, the list
    // stays empty and the caller's check of its size ends the test.
    test::inspect_pdf(*bytes, [&](engine::pdf::FPDF_DOCUMENT d) {
        const auto &p = engine::pdf::api();
        auto page = engine::open_page(d, 0);
        ASSERT_TRUE(page);
        for (int i = 0; i < p.FPDFPage_CountObjects(page->get()); ++i) {
            auto *o = p.FPDFPage_GetObject(page->get(), i);
            // Type 1 is PDFium's number for a text object. The words keep the order of the page's
            // objects, which the caller relies on when it reads them by index.
            if (p.FPDFPageObj_GetType(o) != 1)
                continue;
            LayerWord w;
            p.FPDFTextObj_GetFontSize(o, &w.size);
            p.FPDFPageObj_GetBounds(o, &w.box.x0, &w.box.y0, &w.box.x1, &w.box.y1);
            w.mode = p.FPDFTextObj_GetTextRenderMode(o);
            out.push_back(w);
        }
    });
    return out;
}

TEST(TextLayer, SizeFollowsTheBoxHeight) {
    EditSession s(a4_pdf());
    ASSERT_TRUE(s) << s.error();
    // The first box is 712 - 700 = 12 high and gives size 12. The second is only 0.4 high and is
    // expected at size 1, the lower limit.
    ASSERT_TRUE(s.edit(EditCommand::AddTextLayer{{OcrPageWords{
        0, {OcrWord{"Wort", {100, 700, 160, 712}}, OcrWord{"x", {100, 600, 110, 600.4f}}}}}}));
    const auto words = layer_words(s);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[0].size, 12, 0.01);
    // Render mode 3 in PDF neither fills nor strokes the letters: the text can be found but is not
    // drawn.
    EXPECT_EQ(words[0].mode, 3);
    // The height alone sets the size, so the word has to be stretched or squeezed to reach from
    // 100 to 160.
    EXPECT_NEAR(words[0].box.x0, 100, 1.5);
    EXPECT_NEAR(words[0].box.x1, 160, 1.5);
    EXPECT_NEAR(words[1].size, 1, 0.01);

    test::expect_undo_and_redo(
        a4_pdf(), EditCommand::AddTextLayer{{OcrPageWords{0, {OcrWord{"Wort", {1, 1, 9, 9}}}}}});
    // A layer without pages is accepted as an edit that adds nothing, while page 4 of a one-page
    // document is refused even though its word list is empty.
    EditSession none(a4_pdf());
    EXPECT_TRUE(none.edit(EditCommand::AddTextLayer{{}}));
    EXPECT_FALSE(none.edit(EditCommand::AddTextLayer{{OcrPageWords{4, {}}}}));
}

TEST(Watermark, CentredAndTurnedOnEveryKindOfPage) {
    struct Case {
        const char *name;
        std::string pdf;
        float angle;
        // Size after rotation and cropping, with the origin at the lower left corner of what is
        // shown. The crop box 50 to 545 by 60 to 800 becomes 495 by 740.
        Rect shown; // the displayed page
        bool wide;  // the text runs across rather than up
    };
    test::PdfPage cropped;
    cropped.crop_box = "50 60 545 800";
    const Case cases[] = {
        {"45 degrees on A4", a4_pdf(), 45, {0, 0, 595.276f, 841.89f}, false},
        {"level", a4_pdf(), 0, {0, 0, 595.276f, 841.89f}, true},
        {"upward", a4_pdf(), 90, {0, 0, 595.276f, 841.89f}, false},
        {"level on a turned page", a4_pdf(90), 0, {0, 0, 841.89f, 595.276f}, true},
        {"level on a cropped page", test::make_pdf({cropped}), 0, {0, 0, 495, 740}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::Watermark{{0}, "ENTWURF", 60, Color{200, 0, 0, 255}, c.angle});
        ASSERT_TRUE(r) << r.error().full_text();
        // The page had no text before, so the one text object found is the watermark, and its
        // bounds can be compared with the page directly.
        auto t = only_text(s, 0);
        ASSERT_TRUE(t);
        EXPECT_NEAR(cx(t->rect), cx(c.shown), 1);
        EXPECT_NEAR(cy(t->rect), cy(c.shown), 1);
        const float w = t->rect.x1 - t->rect.x0, h = t->rect.y1 - t->rect.y0;
        EXPECT_EQ(w > h, c.wide);
        // A text W long and H high, turned by 45 degrees, has bounds of (W + H) / √2 in both
        // directions, so they come out nearly square. The angle is kept as given and does not
        // follow the page's diagonal.
        if (c.angle == 45)
            EXPECT_NEAR(w, h, 2);
        // Red ink in the middle of the page as shown.
        const auto saved = test::save_copy(s);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        auto bmp = test::render_wait(again.id(), 0, 1);
        ASSERT_TRUE(bmp);
        // A square of 60 by 60 points around the centre; more than 50 inked pixels in it show that
        // the text is really drawn there.
        EXPECT_GT(
            test::ink_in(*bmp, 1,
                         {cx(c.shown) - 30, cy(c.shown) - 30, cx(c.shown) + 30, cy(c.shown) + 30}),
            50u);
    }
}

TEST(Watermark, RealTurnedFileAndUndo) {
    EditSession s(test::read_file(test::fixture("hello_world_rotated.pdf")));
    ASSERT_TRUE(s) << s.error();
    auto sum = s.summary();
    ASSERT_TRUE(sum);
    auto r = s.edit(EditCommand::Watermark{{0, 2}, "KOPIE", 48, Color{0, 0, 255, 77}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    // The bitmap at scale 1 supplies the size of the page as shown, so the check needs no
    // knowledge of how the fixture is turned.
    auto bmp = s.render(2, 1);
    ASSERT_TRUE(bmp);
    const float w = float(bmp->width), h = float(bmp->height);
    auto objs = s.objects(2);
    ASSERT_TRUE(objs);
    // The fixture brings text of its own, so the watermark is looked up by its words. The flag
    // stays false when it is not found at all, which fails the test as well.
    bool centred = false;
    for (const auto &o : *objs)
        if (o.text && o.text->find("KOPIE") != std::string::npos) {
            centred = std::fabs(cx(o.rect) - w / 2) < 1 && std::fabs(cy(o.rect) - h / 2) < 1 &&
                      o.rect.x1 - o.rect.x0 > o.rect.y1 - o.rect.y0;
        }
    EXPECT_TRUE(centred);
    test::expect_undo_and_redo(a4_pdf(), EditCommand::Watermark{{0}, "X", 48, Color{}, 45});
    // Page 9 does not exist in this file, and the edit has to be refused.
    EXPECT_FALSE(s.edit(EditCommand::Watermark{{9}, "X", 48, Color{}, 45}));
}

// {n} is the start value plus the position in the list, not the page's own number: with pages 3,
// 4, 5 and start 1, page 5 reads 3. {N} is the number the document's last page would get, start +
// count - 1: 1 + 10 - 1 = 10 even if only three pages are labelled, and 0 + 10 - 1 = 9 when
// counting from zero.
TEST(PageNumbers, LabelsFollowTheListAndTheDocumentsCount) {
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        std::int64_t start;
        std::string format;
        // Zero-based page and the label expected on it; only the pages named here are checked.
        std::vector<std::pair<std::uint64_t, std::string>> want;
    };
    const Case cases[] = {
        {"all pages",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         1,
         "Seite {n} von {N}",
         {{0, "Seite 1 von 10"}, {9, "Seite 10 von 10"}}},
        {"some pages",
         {3, 4, 5},
         1,
         "Seite {n} von {N}",
         {{3, "Seite 1 von 10"}, {5, "Seite 3 von 10"}}},
        {"from zero", {0, 1}, 0, "{N}/{n}/{n}", {{0, "9/0/0"}, {1, "9/1/1"}}},
        {"negative", {0}, -3, "[{n}]", {{0, "[-3]"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(pages_pdf(10));
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::PageNumbers{c.pages, c.format, c.start, 10, 20,
                                                 engine::PageNumberPosition::BottomCentre});
        ASSERT_TRUE(r) << r.error().full_text();
        for (const auto &[page, label] : c.want) {
            auto t = only_text(s, page);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->text.value_or(""), label);
        }
    }
}

TEST(PageNumbers, SixPlacesOnUprightTurnedAndCroppedPages) {
    test::PdfPage cropped;
    cropped.crop_box = "50 60 545 800";
    struct Page {
        const char *name;
        std::string pdf;
        float w, h; // as shown
    };
    const Page pages[] = {
        {"upright", a4_pdf(), 595.276f, 841.89f},
        {"turned", a4_pdf(90), 841.89f, 595.276f},
        {"turned back", a4_pdf(270), 841.89f, 595.276f},
        {"cropped", test::make_pdf({cropped}), 495, 740},
    };
    const float m = 20;
    for (const auto &pg : pages) {
        // Positions count left, centre, right along the bottom (0 to 2), then along the top. The
        // values 6 and 7 lie past the six places and are expected to land like 3 and 4, top left
        // and top centre.
        for (std::uint8_t pos = 0; pos < 8; ++pos) {
            SCOPED_TRACE(std::string(pg.name) + " position " + std::to_string(pos));
            EditSession s(pg.pdf);
            ASSERT_TRUE(s) << s.error();
            // Start 7 turns the template into "700". Three digits are wider than they are high,
            // which a single digit is not, so the comparison of width and height below can tell a
            // level label from one standing on its side.
            ASSERT_TRUE(s.edit(
                EditCommand::PageNumbers{{0}, "{n}00", 7, 12, m, engine::PageNumberPosition{pos}}));
            auto t = only_text(s, 0);
            ASSERT_TRUE(t);
            const Rect r = t->rect;
            EXPECT_GT(r.x1 - r.x0, r.y1 - r.y0) << "reads across";
            EXPECT_LT(r.y1 - r.y0, 12.5f);
            // The column decides which edge is measured: the left edge at the margin, the middle
            // at half the width, or the right edge at the width less the margin. On the upright
            // page that last one is 595.276 - 20 = 575.276.
            const int column = pos % 3;
            if (column == 0)
                EXPECT_NEAR(r.x0, m, 1.5);
            else if (column == 1)
                EXPECT_NEAR(cx(r), pg.w / 2, 1.5);
            else
                EXPECT_NEAR(r.x1, pg.w - m, 1.5);
            // y grows upwards, so the lower row is measured at the label's lower edge and the
            // upper row at its upper edge, pg.h - 20.
            if (pos <= 2)
                EXPECT_NEAR(r.y0, m, 1.5);
            else
                EXPECT_NEAR(r.y1, pg.h - m, 1.5);
        }
    }
}

TEST(PageNumbers, OpaqueBlackAfterSaveAndUndo) {
    EditSession s(test::read_file(test::fixture("hello_world_rotated.pdf")));
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::PageNumbers{{0, 1, 2, 3, 4},
                                                "Seite {n} von {N}",
                                                1,
                                                14,
                                                30,
                                                engine::PageNumberPosition::BottomCentre}));
    const auto saved = test::save_copy(s);
    const std::string text = test::pdf_text(saved);
    EXPECT_NE(text.find("Seite 5 von 5"), std::string::npos) << text;
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto bmp = test::render_wait(again.id(), 4, 1);
    ASSERT_TRUE(bmp);
    const float w = float(bmp->width);
    // With a margin of 30 and size 14 the label lies between about 30 and 44 points above the
    // lower edge; the strip from 28 to 46 leaves 2 points of room on either side.
    EXPECT_GT(test::ink_in(*bmp, 1, {w / 2 - 50, 28, w / 2 + 50, 46}), 30u);
    test::expect_undo_and_redo(
        pages_pdf(2),
        EditCommand::PageNumbers{{0, 1}, "{n}", 1, 10, 20, engine::PageNumberPosition::BottomLeft});
}

// An empty template is refused before anything is touched: no undo step, the redo kept.
TEST(PageNumbers, EmptyTemplateIsRefusedBeforeTheSnapshot) {
    struct Case {
        const char *name;
        bool after_undo; // an edit and its undo first: there is a redo to keep
    };
    for (const Case c : {Case{"fresh document", false}, Case{"after an undo", true}}) {
        SCOPED_TRACE(c.name);
        EditSession s(pages_pdf(2));
        ASSERT_TRUE(s) << s.error();
        if (c.after_undo) {
            ASSERT_TRUE(s.edit(EditCommand::PageNumbers{
                {0}, "{n}", 1, 10, 20, engine::PageNumberPosition::BottomLeft}));
            ASSERT_TRUE(s.undo());
        }
        // Taken after the optional edit and undo, so that the comparison covers the refused edit
        // alone.
        auto before = s.summary();
        auto bytes = s.bytes();
        ASSERT_TRUE(before && bytes);
        auto r = s.edit(EditCommand::PageNumbers{
            {0, 1}, "", 1, 10, 20, engine::PageNumberPosition::BottomLeft});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Vorlage ist leer");
        // A chain of one entry means that the message comes back as it is, with no context wrapped
        // around it.
        EXPECT_EQ(r.error().chain().size(), 1u) << r.error().full_text();
        auto after = s.summary();
        auto now = s.bytes();
        ASSERT_TRUE(after && now);
        EXPECT_EQ(after->modified, before->modified);
        EXPECT_EQ(after->can_undo, before->can_undo);
        // A new undo step would discard the redo, so a redo that is still there shows that the
        // refusal came first. The fresh document had none and must not gain one.
        EXPECT_EQ(after->can_redo, c.after_undo);
        EXPECT_TRUE(test::without_id(*now) == test::without_id(*bytes));
    }
}

} // namespace
