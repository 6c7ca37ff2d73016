/*
 * Checks cropping and resizing of pages on three levels: reading a box from a page dictionary,
 * rewriting whole PDF bytes, and editing an open document with undo. The byte-level tests build a
 * small PDF, pass it through crop_pages or resize_pages and load the result again to compare
 * boxes, annotation rectangles and content text. The session-level tests send the same operations
 * as edit commands and look at page sizes, rendered pixels and undo state. Page indices count from
 * zero, while error messages count from one. Both operations start from the page's current box,
 * which is its own crop box if there is one and the media box otherwise.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "query_helpers.hpp"
#include "rewrites/page_boxes.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::PageBox;

engine::Bytes to_bytes(const std::string &s) {
    return engine::Bytes(s.begin(), s.end());
}

// The page dictionaries of saved bytes, in page order, read back by the object model.
struct Reread {
    // The handles in pages refer to objects owned by this model's PDF, so the two are kept
    // together and a Reread must live as long as its handles are used.
    engine::ObjectModel model;
    std::vector<QPDFObjectHandle> pages;
};
Reread reread(const engine::Bytes &bytes) {
    auto m = engine::load_object_model(bytes);
    EXPECT_TRUE(m) << m.error().full_text();
    // getAllPages returns a reference to a list inside the PDF. The plain auto copies it, so the
    // list is independent of the model before that is moved into the result.
    auto pages = m->pdf().getAllPages();
    return {std::move(*m), pages};
}

std::vector<float> numbers(QPDFObjectHandle array) {
    return engine::numbers_from_objects(array.getArrayAsVector());
}

// Expects /Contents to be one stream, not an array, which is what resize_pages leaves behind. The
// generalized decode level undoes Flate, so tests compare the plain operators.
std::string page_content(QPDFObjectHandle page) {
    auto data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// A stream object holding `content`.
std::string stream_object(const std::string &content) {
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream";
}

// A page tree of one page; `parent_extra` and `page_extra` go into the dictionaries.
std::string one_page(const std::string &parent_extra, const std::string &page_extra) {
    return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 " + parent_extra + " >>",
                             "<< /Type /Page /Parent 2 0 R " + page_extra + " >>"});
}

TEST(ReadBox, NumbersOfAnArrayOfFour) {
    struct Case {
        // The name of a case goes into the failure trace only.
        const char *name;
        std::string extra; // objects 4.. of the file
        std::string entry;
        std::optional<PageBox> box;
    };
    const Case cases[] = {
        {"plain", "", "[0 0 612 792]", PageBox{0, 0, 612, 792}},
        {"reversed", "", "[612 792 0 0]", PageBox{0, 0, 612, 792}},
        {"reals", "", "[-99.5 -99 612.25 792]", PageBox{-99.5f, -99, 612.25f, 792}},
        {"three", "", "[0 0 612]", std::nullopt},
        {"five", "", "[0 0 612 792 1]", std::nullopt},
        {"name among four", "", "[0 0 /X 612 792]", PageBox{0, 0, 612, 792}},
        {"not an array", "", "42", std::nullopt},
        {"reference", "[1 2 3 4]", "4 0 R", PageBox{1, 2, 3, 4}},
        {"missing object", "", "9 0 R", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The box sits under the made-up key /X, so the reading of the array is tested apart from
        // any page box rules such as inheritance.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /X " + c.entry + " >>"};
        // Pushed last, the extra object gets number 4, which the entry "4 0 R" refers to. Without
        // it the numbering ends at 3, so 9 0 R leads nowhere.
        if (!c.extra.empty())
            objects.push_back(c.extra);
        auto m = engine::load_object_model(to_bytes(pdf_from_objects(objects)));
        ASSERT_TRUE(m) << m.error().full_text();
        auto page = m->pdf().getAllPages().at(0);
        // The count that matters is that of the numbers: "[0 0 /X 612 792]" has five items, but
        // four numbers remain once the name is skipped. Swapped corners are put in order, so [612
        // 792 0 0] reads as [0 0 612 792].
        EXPECT_EQ(engine::read_box(page, "/X"), c.box);
        EXPECT_EQ(engine::read_box(page, "/Absent"), std::nullopt);
    }
}

TEST(CropPages, BoxesFromTheCurrentBox) {
    struct Case {
        const char *name;
        std::string pdf;
        // Margins to take off in points: left, bottom, right, top.
        float l, b, r, t;
        std::vector<float> crop;
    };
    const Case cases[] = {
        {"media box", make_pdf({{.media_box = "0 0 612 792"}}), 10, 10, 10, 10, {10, 10, 602, 782}},
        {"own crop box",
         make_pdf({{.media_box = "0 0 612 792", .crop_box = "50 50 550 750"}}),
         10,
         10,
         10,
         10,
         {60, 60, 540, 740}},
        {"reversed media box",
         make_pdf({{.media_box = "612 792 0 0"}}),
         10,
         10,
         10,
         10,
         {10, 10, 602, 782}},
        {"parent's crop box ignored",
         one_page("/MediaBox [0 0 300 400] /CropBox [100 100 200 200]", ""),
         10,
         20,
         30,
         40,
         {10, 20, 270, 360}},
        {"no media box anywhere", one_page("", ""), 0, 0, 0, 0, {0, 0, 595.276f, 841.89f}},
        {"exactly 20 points left",
         make_pdf({{.media_box = "0 0 100 100"}}),
         40,
         40,
         40,
         40,
         {40, 40, 60, 60}},
        {"negative margin widens",
         make_pdf({{.media_box = "0 0 100 100"}}),
         -10,
         0,
         0,
         -5,
         {-10, 0, 100, 105}},
        {"origin not at zero",
         make_pdf({{.media_box = "-99 -99 612 792"}}),
         1,
         2,
         3,
         4,
         {-98, -97, 609, 788}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Left and bottom are added to the lower corner, right and top subtracted from the upper
        // one. With an own crop box of [50 50 550 750] and 10 on each side this gives [60 60 540
        // 740]. A negative margin moves the edge outwards, even past the media box. The media box
        // is inherited from the parent and falls back to A4, but a parent's crop box has no
        // effect.
        auto out = engine::crop_pages(to_bytes(c.pdf), {0}, c.l, c.b, c.r, c.t);
        ASSERT_TRUE(out) << out.error().full_text();
        auto again = reread(*out);
        auto page = again.pages.at(0);
        EXPECT_EQ(numbers(page.getKey("/CropBox")), c.crop);
        // The entries must be written as PDF numbers, directly in the array.
        for (auto item : page.getKey("/CropBox").getArrayAsVector())
            EXPECT_TRUE(item.isReal() || item.isInteger());
    }
}

TEST(CropPages, JustUnderTwentyPointsIsRefused) {
    // 100 - 40 - 40.01 leaves 19.99 points of width. The table above allows exactly 20, so the
    // limit is inclusive. One side being too small is enough.
    auto out = engine::crop_pages(to_bytes(make_pdf({{.media_box = "0 0 100 100"}})), {0}, 40, 0,
                                  40.01f, 0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "Zuschnitt zu groß – Seite wäre kleiner als 20 pt");
}

TEST(CropPages, ListedTwiceIsCroppedTwiceAndOtherPagesStay) {
    // The second round starts from the crop box the first one wrote: 595 - 10 - 10 is 575 and 842
    // - 10 - 10 is 822. Removing duplicates from the list would change the result.
    auto out = engine::crop_pages(to_bytes(make_pdf({{}, {}})), {1, 1}, 10, 10, 10, 10);
    ASSERT_TRUE(out) << out.error().full_text();
    auto again = reread(*out);
    EXPECT_FALSE(again.pages[0].hasKey("/CropBox"));
    EXPECT_EQ(numbers(again.pages[1].getKey("/CropBox")), (std::vector<float>{20, 20, 575, 822}));
    // Cropping leaves the media box alone, so the area outside the crop box still exists in the
    // file.
    EXPECT_EQ(numbers(again.pages[1].getKey("/MediaBox")), (std::vector<float>{0, 0, 595, 842}));
}

TEST(CropPages, RefusalsLeaveTheDocumentAsItWas) {
    struct Case {
        const char *name;
        EditCommand edit;
        const char *message;
    };
    // In the first case page 1 passes, and so does page 2 the first time, with 595 - 290 = 305
    // points left. Its second turn would leave 15 and refuses the whole edit. In the second case
    // 842 - 411 - 412 leaves 19 points of height. A missing page likewise undoes what was fine for
    // the pages before it.
    const Case cases[] = {
        {"second crop of a page", EditCommand::CropPages{{0, 1, 1}, 0, 0, 290, 0},
         "Zuschnitt zu groß – Seite wäre kleiner als 20 pt"},
        {"too low", EditCommand::CropPages{{0}, 0, 411, 0, 412},
         "Zuschnitt zu groß – Seite wäre kleiner als 20 pt"},
        {"page count", EditCommand::CropPages{{0, 2}, 1, 1, 1, 1}, "Seite 3 fehlt"},
        {"resize page count", EditCommand::ResizePages{{5}, 100, 100}, "Seite 6 fehlt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(make_pdf({{}, {}}));
        ASSERT_TRUE(s) << s.error();
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(c.edit);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        auto after = s.bytes();
        ASSERT_TRUE(after);
        // The file ID is left out of the comparison because it can differ between two saves of the
        // same content.
        EXPECT_EQ(without_id(*after), without_id(*before));
        auto summary = s.summary();
        ASSERT_TRUE(summary);
        // A refused edit must not leave an undo step behind either.
        EXPECT_FALSE(summary->can_undo);
    }
}

TEST(CropPages, EmptyListStillRewritesWithUndo) {
    EditSession s(make_pdf({{}}));
    ASSERT_TRUE(s);
    // An edit that names no page still counts as one: it succeeds, can be undone and marks the
    // document as modified, although the page size stays the same.
    auto r = s.edit(EditCommand::CropPages{{}, 10, 10, 10, 10});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_TRUE(r->can_undo);
    EXPECT_TRUE(r->modified);
    EXPECT_FLOAT_EQ(r->page_sizes.at(0).first, 595);
}

TEST(CropPages, UndoAndRedo) {
    expect_undo_and_redo(make_pdf({{}, {}}), EditCommand::CropPages{{1}, 10, 20, 30, 40});
}

TEST(ResizePages, TransformAnnotationsAndBoxes) {
    // Page 1: box [0 0 200 100] with a direct, an indirect and a malformed annotation rectangle.
    const std::string pdf = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /TrimBox [0 0 10 10] "
        "/BleedBox [0 0 10 10] /ArtBox [0 0 10 10] /Rotate 90 /Contents 4 0 R "
        "/Annots [5 0 R 6 0 R 8 0 R << /Subtype /Square /Rect [1 1 2 2] >>] >>",
        stream_object("0 0 m 1 1 l"),
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>",
        "<< /Type /Annot /Subtype /Square /Rect 7 0 R >>",
        "[10 10 50 50]",
        "<< /Type /Annot /Subtype /Square /Rect [10 10 50] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /CropBox [50 50 250 150] "
        "/Contents [10 0 R 11 0 R] >>",
        stream_object("q 1 w"),
        stream_object("Q"),
    });
    // The scale is the smaller of the two ratios, so the content keeps its proportions and is
    // centred. For page 1, min(100 / 200, 100 / 100) is 0.5; the content becomes 100 x 50 and
    // moves up by (100 - 50) / 2 = 25.
    auto out = engine::resize_pages(to_bytes(pdf), {0, 1}, 100, 100);
    ASSERT_TRUE(out) << out.error().full_text();
    auto again = reread(*out);

    auto p0 = again.pages[0];
    // The q and Q around the old content confine the scaling to it. The line break before the
    // closing Q keeps it apart from the last operator.
    EXPECT_EQ(page_content(p0), "q 0.5 0 0 0.5 0 25 cm\n0 0 m 1 1 l\nQ\n");
    EXPECT_TRUE(p0.getKey("/Contents").isStream());
    EXPECT_EQ(p0.getKey("/Contents").getDict().getKey("/Filter").unparse(), "/FlateDecode");
    EXPECT_EQ(numbers(p0.getKey("/MediaBox")), (std::vector<float>{0, 0, 100, 100}));
    // The new media box takes over as the page area. The other boxes were measured in the old
    // coordinates and would no longer fit, so they go.
    for (const char *key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
        EXPECT_FALSE(p0.hasKey(key)) << key;
    EXPECT_EQ(p0.getKey("/Rotate").getIntValue(), 90);
    auto annots = p0.getKey("/Annots");
    // The rectangle goes through the same transform as the content: 10 becomes 5 in x and 10 * 0.5
    // + 25 = 30 in y, 50 becomes 25 and 50.
    EXPECT_EQ(numbers(annots.getArrayItem(0).getKey("/Rect")), (std::vector<float>{5, 30, 25, 50}));
    // Only a direct array of four numbers in an annotation that is an object of its own is
    // rewritten. The rectangle held in a separate object, the one with three numbers and the one
    // of the inline annotation all keep their values.
    EXPECT_EQ(numbers(annots.getArrayItem(1).getKey("/Rect")),
              (std::vector<float>{10, 10, 50, 50}));
    EXPECT_EQ(numbers(annots.getArrayItem(2).getKey("/Rect")), (std::vector<float>{10, 10, 50}));
    EXPECT_EQ(numbers(annots.getArrayItem(3).getKey("/Rect")), (std::vector<float>{1, 1, 2, 2}));

    // Page 2: its crop box [50 50 250 150] is the current box; the streams keep apart.
    auto p1 = again.pages[1];
    // The box starts at 50, so that origin has to be taken off as well: in x, 0 - 50 * 0.5 = -25;
    // in y, 25 - 50 * 0.5 = 0. The two streams are joined with a line break.
    EXPECT_EQ(page_content(p1), "q 0.5 0 0 0.5 -25 0 cm\nq 1 w\nQ\nQ\n");
}

TEST(ResizePages, SameSizeIsTheIdentity) {
    // Even at a scale of 1 with no shift the content is wrapped, so the bytes change although the
    // drawing does not.
    auto out = engine::resize_pages(to_bytes(make_pdf({{.content = "BT ET"}})), {0}, 595, 842);
    ASSERT_TRUE(out);
    EXPECT_EQ(page_content(reread(*out).pages[0]), "q 1 0 0 1 0 0 cm\nBT ET\nQ\n");
}

TEST(ResizePages, RefusesWhatItCannotScale) {
    struct Case {
        const char *name;
        std::string pdf;
        const char *message;
    };
    // The scale divides by the width and height of the current box, so neither may be 0. In the
    // second case the media box is fine, but the page's own crop box takes precedence and is
    // empty. The third case fails later: the content has to be decoded before it can be wrapped,
    // and these bytes are not Flate data.
    const Case cases[] = {
        {"zero width", make_pdf({{.media_box = "10 0 10 842"}}),
         "Seite 1 hat eine leere Seitenfläche (Breite oder Höhe 0) und kann nicht skaliert "
         "werden"},
        {"zero height crop box", make_pdf({{.crop_box = "0 5 100 5"}}),
         "Seite 1 hat eine leere Seitenfläche (Breite oder Höhe 0) und kann nicht skaliert "
         "werden"},
        {"undecodable content",
         pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                           "/Contents 4 0 R >>",
                           "<< /Length 7 /Filter /FlateDecode >>\nstream\nkaputt!\nendstream"}),
         "Seiteninhalt dekodieren"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto out = engine::resize_pages(to_bytes(c.pdf), {0}, 300, 300);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().message(), c.message);
    }
}

TEST(ResizePages, TwoStreamsRenderAsBefore) {
    // "…Q" + "q…": fused without a separator they would read as the unknown operator "Qq".
    const std::string pdf = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents [4 0 R 5 0 R] >>",
        stream_object("q 1 0 0 rg 0 0 100 100 re f Q"),
        stream_object("q 0 0 1 rg 100 0 100 100 re f Q"),
    });
    EditSession s(pdf);
    ASSERT_TRUE(s);
    auto before = s.render(0);
    ASSERT_TRUE(before);
    // The target equals the present size, so the matrix is the identity. A difference in the
    // pixels can then only come from merging and wrapping the streams.
    auto r = s.edit(EditCommand::ResizePages{{0}, 200, 100});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.render(0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, before->width);
    EXPECT_EQ(after->pixels, before->pixels);
    // The blue half is there at all: the second stream was drawn.
    const auto *px = &after->pixels[(50 * after->width + 150) * 4];
    EXPECT_LT(int(px[0]), 60);
    EXPECT_GT(int(px[2]), 200);
}

TEST(ResizePages, WrappedContentIsBalancedFirst) {
    struct Case {
        const char *name;
        std::string content;
        std::string wrapped; // between the scaling line and the closing Q
    };
    // A surplus Q is overwritten with a blank, not cut out, so "q Q Q" becomes "q Q" plus two
    // blanks and the other bytes keep their places. An unclosed q gets its Q on a new line. Left
    // alone, a surplus Q would end the outer q early and with it the scaling.
    const Case cases[] = {
        {"a stray Q at the start is dropped", "Q 0 0 m 1 1 l S", "  0 0 m 1 1 l S"},
        {"an open q is closed", "q 0 0 m 1 1 l S", "q 0 0 m 1 1 l S\nQ"},
        {"a Q after its pair and one more", "q Q Q", "q Q  "},
        {"a Q in a string is text", "BT (Q) Tj ET Q", "BT (Q) Tj ET  "},
        {"a balanced content stays as it was", "q 1 w Q", "q 1 w Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Scaling the 200 x 100 box to 100 x 100 gives 0.5 and a shift of 25 in each case, so only
        // the middle part varies.
        auto out = engine::resize_pages(
            to_bytes(make_pdf({{.media_box = "0 0 200 100", .content = c.content}})), {0}, 100,
            100);
        ASSERT_TRUE(out) << out.error().full_text();
        EXPECT_EQ(page_content(reread(*out).pages[0]),
                  "q 0.5 0 0 0.5 0 25 cm\n" + c.wrapped + "\nQ\n");
    }
}

// A content that starts with a stray Q is still scaled into the new page: the band below the
// scaled content stays white, also after undo, redo, save and reopen.
TEST(ResizePages, StrayQStillScales) {
    EditSession s(
        make_pdf({{.media_box = "0 0 200 100", .content = "Q 1 0 0 rg 0 0 200 100 re f"}}));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::ResizePages{{0}, 100, 100});
    ASSERT_TRUE(r) << r.error().full_text();
    // Going back and forth once makes the render below check the page as redo restores it, not
    // only as the edit left it.
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.redo());
    // At scale 1 a point is a pixel. The 200 x 100 content shrinks to 100 x 50 and fills rows 25
    // to 75, so rows 5 and 95 must be white. The size assertions come first because the pixel
    // coordinates depend on them; failing, they leave only this lambda.
    auto expect_scaled = [](const engine::PageBitmap &bmp) {
        ASSERT_EQ(bmp.width, 100u);
        ASSERT_EQ(bmp.height, 100u);
        EXPECT_EQ(pixel(bmp, 50, 95), (Rgba{255, 255, 255, 255})); // below the content
        EXPECT_EQ(pixel(bmp, 50, 5), (Rgba{255, 255, 255, 255}));  // above it
        // Green alone tells the two apart: it is 255 on white paper and 0 in the red fill.
        EXPECT_EQ(pixel(bmp, 50, 50).g, 0);                        // red in the middle
    };
    auto bmp = s.render(0);
    ASSERT_TRUE(bmp) << bmp.error().full_text();
    expect_scaled(*bmp);
    // The saved copy is opened as a document of its own, so this render depends on what was
    // written and not on the state of the session.
    const auto saved = save_copy(s);
    ASSERT_FALSE(saved.empty());
    OpenDoc reopened(saved);
    ASSERT_TRUE(reopened) << reopened.error();
    auto again = render_wait(reopened.id(), 0, 1);
    ASSERT_TRUE(again) << again.error().full_text();
    expect_scaled(*again);
}

TEST(ResizePages, RotatedPageShowsTheNewSizeTurned) {
    EditSession s(make_pdf({{.media_box = "0 0 200 100", .rotate = 90}}));
    ASSERT_TRUE(s);
    // The new size applies to the page before rotation. With /Rotate 90 kept, 300 x 500 is
    // displayed as 500 x 300, which is what the summary reports.
    auto r = s.edit(EditCommand::ResizePages{{0}, 300, 500});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_FLOAT_EQ(r->page_sizes.at(0).first, 500);
    EXPECT_FLOAT_EQ(r->page_sizes.at(0).second, 300);
}

TEST(ResizePages, UndoAndRedo) {
    expect_undo_and_redo(make_pdf({{.content = "0 0 m 100 100 l S"}}),
                         EditCommand::ResizePages{{0}, 300, 300});
}

// Every character box of the page (in the displayed frame) has ink of the render under it.
void expect_text_boxes_on_ink(const EditSession &s) {
    auto chars = queries::chars_wait(s.id(), 0);
    ASSERT_TRUE(chars) << chars.error().full_text();
    // Rendered at twice the size for finer sampling. The same factor goes to ink_in below, which
    // needs it to match boxes in points with pixels.
    auto bmp = s.render(0, 2);
    ASSERT_TRUE(bmp);
    std::size_t letters = 0;
    for (const auto &c : *chars) {
        // A space leaves no ink, and a box without width covers no pixels, so neither can be
        // checked.
        if (c.ch == U' ' || c.x1 <= c.x0)
            continue;
        ++letters;
        EXPECT_GT(ink_in(*bmp, 2, {c.x0, c.y0, c.x1, c.y1}), 0u)
            << "no ink under '" << char(c.ch) << "' at " << c.x0 << "," << c.y0;
    }
    // Without a minimum the loop would also pass for a page that yields no characters. "HALLO
    // WELT" has nine letters.
    EXPECT_GE(letters, 5u);
}

TEST(PageGeometryEdits, TextBoxesStillMatchTheRender) {
    const std::string text = "BT /F1 24 Tf 10 10 Td (HALLO WELT) Tj ET";
    struct Case {
        const char *name;
        EditCommand edit;
        std::pair<float, float> size;
    };
    // The page is 500 x 500 points, from -99 to 401. Cropping leaves 500 - 50 - 20 = 430 by 500 -
    // 60 - 30 = 410, and the text at 10, 10 stays inside the new box, whose lower corner is -49,
    // -39.
    const Case cases[] = {
        {"crop", EditCommand::CropPages{{0}, 50, 60, 20, 30}, {430, 410}},
        {"resize", EditCommand::ResizePages{{0}, 300, 250}, {300, 250}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A box whose origin is not 0,0, as in real files with negative origins.
        EditSession s(make_pdf({{.media_box = "-99 -99 401 401", .content = text}}));
        ASSERT_TRUE(s);
        auto r = s.edit(c.edit);
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_NEAR(r->page_sizes.at(0).first, c.size.first, 0.01);
        EXPECT_NEAR(r->page_sizes.at(0).second, c.size.second, 0.01);
        // Text boxes and render must follow the edit together. If only one of them took the new
        // origin or scale into account, the boxes would lie beside the letters.
        expect_text_boxes_on_ink(s);
    }
}

TEST(PageGeometryEdits, RealFileWithOffsetCropBox) {
    TempDir dir;
    fs::copy_file(fixture("issue15789.pdf"), dir / "doc.pdf");
    EditSession s(read_file(dir / "doc.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto cropped = s.edit(EditCommand::CropPages{{0}, 10, 10, 10, 10});
    ASSERT_TRUE(cropped) << cropped.error().full_text();
    EXPECT_FLOAT_EQ(cropped->page_sizes.at(0).first, 691);
    EXPECT_FLOAT_EQ(cropped->page_sizes.at(0).second, 871);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    // The size alone would not reveal a wrong origin, so the box itself is read from the file: 602
    // + 89 is 691 and 782 + 89 is 871.
    EXPECT_EQ(numbers(reread(*bytes).pages[0].getKey("/CropBox")),
              (std::vector<float>{-89, -89, 602, 782}));

    // This edit builds on the crop before it, so it starts from a crop box with a negative origin.
    // The page must end up with exactly the requested size.
    auto resized = s.edit(EditCommand::ResizePages{{0}, 595.276f, 841.89f});
    ASSERT_TRUE(resized) << resized.error().full_text();
    EXPECT_FLOAT_EQ(resized->page_sizes.at(0).first, 595.276f);
    EXPECT_FLOAT_EQ(resized->page_sizes.at(0).second, 841.89f);
}

} // namespace
