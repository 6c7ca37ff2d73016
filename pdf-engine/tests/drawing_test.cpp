// Text, images, strokes, shapes, lines and stamps placed on a page.
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/document_testing.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"

namespace {

using engine::Color;
using engine::EditCommand;
using engine::PageObjectKind;
using engine::Point;
using engine::Rect;
using test::EditSession;
namespace pdf = engine::pdf;

// Builds a one-page document. `rotate` is the page's display turn in degrees, and `crop` holds the
// four numbers of a crop box as text. The page starts with no objects, so a test may compare the
// exact count of what an edit adds.
std::string a4_pdf(int rotate = 0, std::optional<std::string> crop = {}) {
    test::PdfPage p;
    p.rotate = rotate;
    p.crop_box = std::move(crop);
    return test::make_pdf({p});
}

const Color kInk{20, 30, 160, 255};

// What a saved page holds, object by object, read through PDFium.
struct ObjectFacts {
    // PDFium's object type number: the tests rely on 1 for text and 2 for a path. It decides which
    // of the fields below are filled in; the others keep their defaults, so a -1 means the value
    // was not read.
    int type = 0;
    // Places the object in the page's own, unturned coordinates: e and f are the origin, a to d
    // carry scale and turn. For text, e and f are the start of the baseline.
    pdf::FS_MATRIX matrix{};
    std::string text;
    std::string font;
    float font_size = 0;
    std::vector<Point> points; // path points in order
    int fill_mode = -1;
    bool stroke = false;
    float stroke_width = 0;
    int line_cap = -1, line_join = -1;
    unsigned fill[4] = {0, 0, 0, 0};
};

// Takes the session's saved bytes and opens them as a separate document, so the facts describe
// what was written rather than what the engine holds in memory. Objects come in page order, which
// is also the drawing order. A save that fails is recorded as a test failure, so the empty list
// returned then cannot pass as an empty page.
std::vector<ObjectFacts> page_facts(const EditSession &s, int page_index = 0) {
    using GetFont = pdf::FPDF_FONT(pdf::FPDF_PAGEOBJECT);
    using BaseName = std::size_t(pdf::FPDF_FONT, char *, std::size_t);
    using CountSeg = int(pdf::FPDF_PAGEOBJECT);
    using GetSeg = pdf::FPDF_PATHSEGMENT(pdf::FPDF_PAGEOBJECT, int);
    using SegPoint = pdf::FPDF_BOOL(pdf::FPDF_PATHSEGMENT, float *, float *);
    using DrawMode = pdf::FPDF_BOOL(pdf::FPDF_PAGEOBJECT, int *, pdf::FPDF_BOOL *);
    using GetWidth = pdf::FPDF_BOOL(pdf::FPDF_PAGEOBJECT, float *);
    using GetInt = int(pdf::FPDF_PAGEOBJECT);
    using GetColor =
        pdf::FPDF_BOOL(pdf::FPDF_PAGEOBJECT, unsigned *, unsigned *, unsigned *, unsigned *);
    // These calls are looked up by name and used through the signatures declared above, so each
    // alias has to match PDFium's own declaration. Being static, each pointer is fetched once and
    // reused by later calls.
    static auto *get_font = test::pdfium_extra<GetFont>("FPDFTextObj_GetFont");
    static auto *base_name = test::pdfium_extra<BaseName>("FPDFFont_GetBaseFontName");
    static auto *count_seg = test::pdfium_extra<CountSeg>("FPDFPath_CountSegments");
    static auto *get_seg = test::pdfium_extra<GetSeg>("FPDFPath_GetPathSegment");
    static auto *seg_point = test::pdfium_extra<SegPoint>("FPDFPathSegment_GetPoint");
    static auto *draw_mode = test::pdfium_extra<DrawMode>("FPDFPath_GetDrawMode");
    static auto *stroke_width = test::pdfium_extra<GetWidth>("FPDFPageObj_GetStrokeWidth");
    static auto *line_cap = test::pdfium_extra<GetInt>("FPDFPageObj_GetLineCap");
    static auto *line_join = test::pdfium_extra<GetInt>("FPDFPageObj_GetLineJoin");
    static auto *fill_color = test::pdfium_extra<GetColor>("FPDFPageObj_GetFillColor");

    std::vector<ObjectFacts> out;
    auto bytes = s.bytes();
    if (!bytes) {
        ADD_FAILURE() << bytes.error().full_text();
        return out;
    }
    // An ASSERT inside this lambda leaves only the lambda. If the page does not open, the failure
    // is recorded and the caller still gets a list, an empty one.
    test::inspect_pdf(*bytes, [&](pdf::FPDF_DOCUMENT d) {
        const auto &p = pdf::api();
        auto page = engine::open_page(d, std::uint64_t(page_index));
        ASSERT_TRUE(page);
        // A text object's characters can be read only with the text page of the page it sits on,
        // so this is loaded before the loop and closed after it, while the page handle is still
        // alive.
        pdf::FPDF_TEXTPAGE tp = p.FPDFText_LoadPage(page->get());
        for (int i = 0; i < p.FPDFPage_CountObjects(page->get()); ++i) {
            pdf::FPDF_PAGEOBJECT o = p.FPDFPage_GetObject(page->get(), i);
            ObjectFacts f;
            f.type = p.FPDFPageObj_GetType(o);
            p.FPDFPageObj_GetMatrix(o, &f.matrix);
            fill_color(o, &f.fill[0], &f.fill[1], &f.fill[2], &f.fill[3]);
            if (f.type == 1) {
                // Room for 256 UTF-16 units. PDFium counts this buffer in bytes, hence the
                // doubling in the call and the halving in the loop: "OK" comes back as 6 bytes,
                // which is 3 units, and the loop stops at the terminating zero after two
                // characters.
                std::vector<pdf::FPDF_WCHAR> buf(256);
                const unsigned long bytes_out =
                    p.FPDFTextObj_GetText(o, tp, buf.data(), (unsigned long)(buf.size() * 2));
                for (unsigned long k = 0; k < bytes_out / 2 && buf[k]; ++k)
                    f.text += buf[k] < 0x80 ? char(buf[k]) : '?';
                char name[128] = {};
                base_name(get_font(o), name, sizeof name);
                f.font = name;
                p.FPDFTextObj_GetFontSize(o, &f.font_size);
            } else if (f.type == 2) {
                // Every segment gives one point, and for a curve that includes its control points.
                // The smallest and largest coordinates are therefore those of the path's points,
                // without the width of the stroke.
                for (int k = 0; k < count_seg(o); ++k) {
                    Point pt;
                    seg_point(get_seg(o, k), &pt.x, &pt.y);
                    f.points.push_back(pt);
                }
                pdf::FPDF_BOOL st = 0;
                draw_mode(o, &f.fill_mode, &st);
                f.stroke = st != 0;
                stroke_width(o, &f.stroke_width);
                f.line_cap = line_cap(o);
                f.line_join = line_join(o);
            }
            out.push_back(std::move(f));
        }
        if (tp)
            p.FPDFText_ClosePage(tp);
    });
    return out;
}

float length(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

engine::RgbaImage two_colour_image(std::uint32_t w, std::uint32_t h) {
    // Upper half red, lower half blue: shows which way up the picture stands.
    engine::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    // Rows run from the top down, four bytes to a pixel. With the 40 × 20 picture, rows 0 to 9 are
    // red and rows 10 to 19 blue; the first blue pixel starts at byte 10 × 40 × 4 = 1600.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t *p = &img.pixels[(std::size_t(y) * w + x) * 4];
            const bool upper = y < h / 2;
            p[0] = upper ? 200 : 10;
            p[1] = 10;
            p[2] = upper ? 10 : 200;
            p[3] = 255;
        }
    return img;
}

std::vector<std::uint8_t> png_bytes() {
    return *engine::encode_png(two_colour_image(40, 20));
}
// JPEG is lossy, so this picture serves to check where an image lands; the colour checks use the
// PNG.
std::vector<std::uint8_t> jpeg_bytes() {
    return *engine::encode_jpeg(two_colour_image(40, 20), 90);
}

// The smallest box around all reported objects, needed because one edit can add several. It starts
// from the first entry, so the list must not be empty; the caller asserts that first.
Rect union_of(const std::vector<engine::PageObjectInfo> &objs) {
    Rect r = objs.front().rect;
    for (const auto &o : objs) {
        r.x0 = std::min(r.x0, o.rect.x0);
        r.y0 = std::min(r.y0, o.rect.y0);
        r.x1 = std::max(r.x1, o.rect.x1);
        r.y1 = std::max(r.y1, o.rect.y1);
    }
    return r;
}

// At size 10 the baselines lie 12 apart, 1.2 times the size: 700, 688, 676. An empty line between
// others keeps its place as a blank, a final line feed opens no further line, and an empty text is
// a successful edit that adds no object.
TEST(Drawing, TextLinesStartAtTheirBaselines) {
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<std::string, float>> lines; // text, baseline y
    };
    const std::vector<Case> cases = {
        {"empty line becomes a blank", "a\n\nb", {{"a", 700}, {" ", 688}, {"b", 676}}},
        {"CRLF and a final line feed", "a\r\nb\n", {{"a", 700}, {"b", 688}}},
        {"nothing at all", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::InsertText{c.text, 0, 100, 700, 10, kInk, false});
        ASSERT_TRUE(r) << r.error().full_text();
        const auto facts = page_facts(s);
        ASSERT_EQ(facts.size(), c.lines.size());
        for (std::size_t i = 0; i < facts.size(); ++i) {
            EXPECT_EQ(facts[i].type, 1);
            // PDFium's text extraction drops a lone blank; the object is there all the same.
            const std::string want = c.lines[i].first == " " ? "" : c.lines[i].first;
            EXPECT_EQ(facts[i].text == " " ? std::string() : facts[i].text, want);
            EXPECT_NEAR(facts[i].matrix.e, 100, 1e-3);
            EXPECT_NEAR(facts[i].matrix.f, c.lines[i].second, 1e-3);
            EXPECT_NEAR(facts[i].font_size, 10, 1e-3);
        }
    }
}

// Counterpart to the CRLF case above: a carriage return without a line feed does not split the
// text, so "a\rb" stays one object.
TEST(Drawing, LoneCarriageReturnStaysInTheLine) {
    EditSession s(a4_pdf());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::InsertText{"a\rb", 0, 100, 700, 10, kInk, false}));
    EXPECT_EQ(page_facts(s).size(), 1u);
}

TEST(Drawing, TextFacesAndUmlauts) {
    struct Case {
        bool bold;
        const char *face;
    };
    for (const auto &c : {Case{false, "LiberationSans"}, Case{true, "LiberationSans-Bold"}}) {
        SCOPED_TRACE(c.face);
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        const std::string text = "Grüße aus Köln: Maß";
        ASSERT_TRUE(s.edit(EditCommand::InsertText{text, 0, 72, 600, 24, kInk, c.bold}));
        const auto facts = page_facts(s);
        ASSERT_EQ(facts.size(), 1u);
        EXPECT_NE(facts[0].font.find(c.face), std::string::npos) << facts[0].font;
        // "LiberationSans" is also found inside "LiberationSans-Bold", so the check before this
        // one would accept the bold face for plain text. Looking for "Bold" on its own tells the
        // two apart.
        EXPECT_EQ(facts[0].font.find("Bold") != std::string::npos, c.bold) << facts[0].font;
        // Searching proves that the drawn glyphs map back to their letters, umlauts included. "ß"
        // is expected twice, once in "Grüße" and once in "Maß".
        for (const auto &[word, count] : {std::pair{"Grüße", 1u}, std::pair{"Köln", 1u},
                                          std::pair{"Maß", 1u}, std::pair{"ß", 2u}}) {
            auto hits = s.search(word);
            ASSERT_TRUE(hits) << hits.error().full_text();
            EXPECT_EQ(hits->size(), count) << word;
        }
        auto bmp = s.render(0, 1);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        // The band runs from just under the baseline at 600 up to 620. The scale passed here has
        // to be the one the page was rendered with, as the box is in page units and the bitmap in
        // pixels.
        EXPECT_GT(test::ink_in(*bmp, 1, Rect{72, 595, 300, 620}), 100u);
    }
}

TEST(Drawing, FacesAreLoadedOncePerDocument) {
    EditSession s(a4_pdf());
    ASSERT_TRUE(s) << s.error();
    auto count_fonts = [&] {
        auto b = s.bytes();
        const std::string text(b->begin(), b->end());
        std::size_t n = 0;
        // Counts the embedded TrueType font programs by looking for their key in the raw bytes.
        // Each search starts one character after the last hit, so every occurrence is counted
        // once.
        for (auto at = text.find("/FontFile2"); at != std::string::npos;
             at = text.find("/FontFile2", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(s.edit(EditCommand::InsertText{"eins", 0, 72, 700, 12, kInk, false}));
    const std::size_t after_one = count_fonts();
    ASSERT_TRUE(s.edit(EditCommand::InsertText{"zwei", 0, 72, 650, 12, kInk, true}));
    ASSERT_TRUE(s.edit(EditCommand::Stamp{"drei", 0, {72, 500}, 20, kInk}));
    EXPECT_GE(after_one, 1u);
    // The bold text and the stamp use another face than the first text, yet the count must not
    // grow. The first insertion therefore has to bring in everything the later ones need, and they
    // have to reuse it.
    EXPECT_EQ(count_fonts(), after_one);
}

// The faces loaded for new text belong to their document: they go when it is dropped (a state
// kept for redo, when a new edit drops it) or closed.
TEST(Drawing, FacesGoWithTheirDocument) {
    // Closing is queued: an answer to a document opened after earlier tests' closes proves they
    // ran.
    const auto settled_count = [] {
        EditSession later(a4_pdf());
        EXPECT_TRUE(later.summary());
        // Read while `later` is still open. That session has inserted no text, so it adds no faces
        // of its own to the number.
        return engine::testing::loaded_builtin_fonts();
    };
    // The counter is shared by all documents, so the test compares against the value found here
    // instead of assuming zero.
    const int before = settled_count();
    {
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(s.edit(EditCommand::InsertText{"eins", 0, 72, 700, 12, kInk, false}));
        // One plain text loads two faces, not one: the regular and the bold come together. The
        // same step of two shows again after the stamp further down.
        EXPECT_EQ(engine::testing::loaded_builtin_fonts(), before + 2);
        // Undo keeps the edited state, fonts and all, for redo; a new edit drops it.
        ASSERT_TRUE(s.undo());
        EXPECT_EQ(engine::testing::loaded_builtin_fonts(), before + 2);
        // Turning a page draws no text, so this edit drops the redo state without loading faces
        // itself. That is why the count can fall back to exactly `before`.
        ASSERT_TRUE(s.edit(EditCommand::RotatePages{{0}, 1}));
        // The dropped state is closed after the edit's answer, once the engine has nothing
        // else to do.
        ASSERT_TRUE(s.summary());
        // Waits at most 100 × 50 ms, about five seconds. If the faces are still there then, the
        // comparison after the loop fails instead of the test hanging.
        for (int i = 0; i < 100 && engine::testing::loaded_builtin_fonts() != before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(engine::testing::loaded_builtin_fonts(), before);
        // The document returned to by undo must be able to load the faces afresh. The search then
        // shows that the text drawn with them is readable, so nothing still points to the faces
        // that were dropped.
        ASSERT_TRUE(s.edit(EditCommand::Stamp{"zwei", 0, {72, 500}, 20, kInk}));
        EXPECT_EQ(engine::testing::loaded_builtin_fonts(), before + 2);
        auto hits = s.search("zwei");
        ASSERT_TRUE(hits) << hits.error().full_text();
        EXPECT_EQ(hits->size(), 1u);
    }
    EXPECT_EQ(settled_count(), before);
}

// Positions are given as the page is displayed, with y counted upwards. On a page turned by 90,
// the displayed point (100, 500) is (595 - 500, 100) = (95, 100) in the page's own coordinates.
// The matrix 0, 1, -1, 0 is a quarter turn anticlockwise, which cancels the page's clockwise one.
TEST(Drawing, TextOnATurnedPageReadsUpright) {
    EditSession s(a4_pdf(90));
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::InsertText{"Hallo", 0, 100, 500, 12, kInk, false}));
    const auto facts = page_facts(s);
    ASSERT_EQ(facts.size(), 1u);
    const auto &m = facts[0].matrix;
    EXPECT_NEAR(m.e, 95, 1e-3);
    EXPECT_NEAR(m.f, 100, 1e-3);
    EXPECT_NEAR(m.a, 0, 1e-5);
    EXPECT_NEAR(m.b, 1, 1e-5);
    EXPECT_NEAR(m.c, -1, 1e-5);
    EXPECT_NEAR(m.d, 0, 1e-5);
}

// Every kind placed on plain, turned and cropped pages: the object query finds objects of the
// expected kind around the asked place, and the render has ink there.
TEST(Drawing, EveryKindLandsWhereAsked) {
    struct Kind {
        const char *name;
        EditCommand edit;
        PageObjectKind kind;
        // Counts single page objects, not reported entries: an arrow is a shaft and two head
        // strokes, a stamp a frame and its text.
        std::size_t objects;
        Rect box;        // where the ink must be, displayed frame
        float tolerance; // of the reported box against `box`
        bool exact_box;  // the reported box must match `box`, not just lie around it
    };
    // The PNG and the rectangle are given with swapped corners on purpose: {160, 110, 60, 60} must
    // land in the same box as {60, 60, 160, 110}. The stamp's right edge is 200 + 2 × 0.62 × 20 +
    // 20 = 244.8.
    const std::vector<Kind> kinds = {
        {"text", EditCommand::InsertText{"Hallo", 0, 60, 500, 20, kInk, true}, PageObjectKind::Text,
         1, Rect{60, 496, 105, 514}, 6, false},
        {"png", EditCommand::InsertImage{png_bytes(), 0, Rect{160, 110, 60, 60}},
         PageObjectKind::Image, 1, Rect{60, 60, 160, 110}, 0.5f, true},
        {"jpeg", EditCommand::InsertImage{jpeg_bytes(), 0, Rect{60, 60, 160, 110}},
         PageObjectKind::Image, 1, Rect{60, 60, 160, 110}, 0.5f, true},
        {"freehand", EditCommand::Freehand{{{{200, 60}, {250, 110}, {300, 60}}}, 0, 3, kInk},
         PageObjectKind::Path, 1, Rect{200, 60, 300, 110}, 5, true},
        {"rectangle",
         EditCommand::Shape{
             {450, 110}, {350, 60}, 0, kInk, 2, engine::ShapeKind::Rectangle, std::nullopt},
         PageObjectKind::Path, 1, Rect{350, 60, 450, 110}, 2, true},
        {"ellipse",
         EditCommand::Shape{
             {350, 200}, {450, 250}, 0, kInk, 2, engine::ShapeKind::Ellipse, Color{0, 200, 0, 90}},
         PageObjectKind::Path, 1, Rect{350, 200, 450, 250}, 2, true},
        {"line", EditCommand::Line{0, {60, 200}, {160, 250}, kInk, 2, false}, PageObjectKind::Path,
         1, Rect{60, 200, 160, 250}, 3, true},
        {"arrow", EditCommand::Line{0, {60, 300}, {160, 300}, kInk, 2, true}, PageObjectKind::Path,
         3, Rect{60, 294, 160, 306}, 2, false},
        {"stamp", EditCommand::Stamp{"OK", 0, {200, 350}, 20, kInk}, PageObjectKind::Path, 2,
         Rect{200, 340, 244.8f, 380}, 3, true},
    };
    struct PageKind {
        const char *name;
        std::string pdf;
    };
    const std::vector<PageKind> pages = {
        {"plain", a4_pdf()},
        {"turned 90", a4_pdf(90)},
        {"turned 270", a4_pdf(270)},
        {"cropped", a4_pdf(0, "30 40 565 800")},
    };
    // Each pairing gets a session of its own, so the page is empty before the edit and both the
    // object count and the ink belong to that one edit.
    for (const auto &pg : pages) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(std::string(pg.name) + " / " + k.name);
            EditSession s(pg.pdf);
            ASSERT_TRUE(s) << s.error();
            auto r = s.edit(k.edit);
            ASSERT_TRUE(r) << r.error().full_text();
            auto objs = s.objects(0);
            ASSERT_TRUE(objs) << objs.error().full_text();
            ASSERT_FALSE(objs->empty());
            std::size_t paths = 0;
            // One reported entry can stand for several page objects, so the members are added up
            // instead of counting the entries.
            for (const auto &o : *objs)
                paths += o.member_paths.size();
            EXPECT_EQ(paths, k.objects);
            // A stamp mixes a path and a text, so no single kind can be expected of its entries.
            if (std::string(k.name) != "stamp") {
                for (const auto &o : *objs)
                    EXPECT_EQ(o.kind, k.kind);
            }
            const Rect got = union_of(*objs);
            // The tolerance leaves room for the stroke, which reaches half its width beyond the
            // path: a rectangle from 350 to 450 drawn 2 wide covers 349 to 451.
            if (k.exact_box) {
                EXPECT_NEAR(got.x0, k.box.x0, k.tolerance);
                EXPECT_NEAR(got.y0, k.box.y0, k.tolerance);
                EXPECT_NEAR(got.x1, k.box.x1, k.tolerance);
                EXPECT_NEAR(got.y1, k.box.y1, k.tolerance);
            } else {
                EXPECT_LE(got.x0, k.box.x0 + k.tolerance);
                EXPECT_LE(got.y0, k.box.y0 + k.tolerance);
                EXPECT_GE(got.x1, k.box.x1 - k.tolerance);
                EXPECT_GE(got.y1, k.box.y1 - k.tolerance);
                // Without an upper limit a box covering the whole page would pass the four checks
                // before. The text's box is 45 wide, so less than 45 × 1.5 + 10 = 77.5 is
                // accepted.
                EXPECT_LT(got.x1 - got.x0, (k.box.x1 - k.box.x0) * 1.5f + 10);
            }
            auto bmp = s.render(0, 2);
            ASSERT_TRUE(bmp) << bmp.error().full_text();
            EXPECT_GT(test::ink_in(*bmp, 2, k.box), 20u);
            // Nothing lands far away: the page outside a margin around the box stays white.
            const Rect around{k.box.x0 - 15, k.box.y0 - 15, k.box.x1 + 15, k.box.y1 + 15};
            // This box is larger than the page in either direction, so it counts all the ink there
            // is. Equal counts mean that none lies outside the margin.
            const std::size_t all = test::ink_in(*bmp, 2, Rect{0, 0, 2000, 2000});
            EXPECT_EQ(all, test::ink_in(*bmp, 2, around));
        }
    }
}

// A picture on a turned page stands upright as displayed: red above, blue below.
TEST(Drawing, ImageStaysUprightOnTurnedPages) {
    for (const int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        EditSession s(a4_pdf(rotate));
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(s.edit(EditCommand::InsertImage{png_bytes(), 0, Rect{100, 100, 300, 200}}));
        auto bmp = s.render(0, 1);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        // Turns a displayed point, y upwards, into a bitmap row counted from the top. It works
        // without a factor only because the page is rendered at scale 1: on the upright page, 842
        // high, y = 180 is row 662.
        const auto at = [&](float x, float y) {
            const auto px = std::uint32_t(x), py = std::uint32_t(float(bmp->height) - y);
            const std::uint8_t *p = &bmp->pixels[(std::size_t(py) * bmp->width + px) * 4];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // The colours meet at y = 150, so 180 and 120 lie well inside each half. Sampling near
        // both sides as well as the middle catches a picture turned by a quarter, which would be
        // red on one side and blue on the other. The limits are loose to allow for resampling.
        for (const float x : {110.0f, 200.0f, 290.0f}) {
            const auto upper = at(x, 180), lower = at(x, 120);
            EXPECT_GT(upper[0], 150);
            EXPECT_LT(upper[2], 60);
            EXPECT_LT(lower[0], 60);
            EXPECT_GT(lower[2], 150);
        }
    }
}

TEST(Drawing, ImageDataThatIsNoImage) {
    EditSession s(a4_pdf());
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::InsertImage{{'n', 'o', 'p', 'e'}, 0, Rect{0, 0, 10, 10}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Bild dekodieren");
    // The refused edit must leave nothing behind, not even an empty image object.
    EXPECT_TRUE(page_facts(s).empty());
}

// Three strokes go in and two objects come out: a single point becomes a dot, the stroke without
// points is skipped, and the rest becomes a polyline.
TEST(Drawing, FreehandDotsAndRoundPolylines) {
    EditSession s(a4_pdf());
    ASSERT_TRUE(s) << s.error();
    const EditCommand::Freehand f{
        {{{100, 100}}, {}, {{200, 200}, {250, 260}, {300, 200}}}, 0, 4, Color{255, 0, 0, 128}};
    ASSERT_TRUE(s.edit(f));
    const auto facts = page_facts(s);
    ASSERT_EQ(facts.size(), 2u);
    // The dot: filled, no outline, as wide as the pen.
    EXPECT_EQ(facts[0].fill_mode, 2);
    EXPECT_FALSE(facts[0].stroke);
    EXPECT_EQ(facts[0].fill[3], 128u);
    // The limits start far outside the page on the wrong sides, so the first point sets both.
    // Their distance is the dot's diameter, which must equal the pen width of 4.
    float lo = 1e9f, hi = -1e9f;
    for (const auto &p : facts[0].points)
        lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    EXPECT_NEAR(hi - lo, 4, 1e-3);
    // The polyline: stroked only, round caps and joins, through the three points.
    EXPECT_EQ(facts[1].fill_mode, 0);
    EXPECT_TRUE(facts[1].stroke);
    EXPECT_NEAR(facts[1].stroke_width, 4, 1e-4);
    EXPECT_EQ(facts[1].line_cap, 1);
    EXPECT_EQ(facts[1].line_join, 1);
    ASSERT_GE(facts[1].points.size(), 3u);
    EXPECT_EQ(facts[1].points.front(), (Point{200, 200}));
    EXPECT_EQ(facts[1].points.back(), (Point{300, 200}));
}

TEST(Drawing, ArrowHeadLengths) {
    struct Case {
        const char *name;
        EditCommand edit;
        // The expected lengths fit the larger of 9 and four times the line width: widths 1.5 and 2
        // would give 6 and 8 and are raised to 9, while 3 gives 12.
        float head;
    };
    const std::vector<Case> cases = {
        {"line 1.5", EditCommand::Line{0, {100, 100}, {200, 100}, kInk, 1.5f, true}, 9},
        {"line 2", EditCommand::Line{0, {100, 100}, {200, 100}, kInk, 2, true}, 9},
        {"line 3", EditCommand::Line{0, {100, 100}, {200, 100}, kInk, 3, true}, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(s.edit(c.edit));
        const auto facts = page_facts(s);
        ASSERT_EQ(facts.size(), 3u);
        // The shaft keeps its full length from start to tip; the head neither shortens nor extends
        // it.
        EXPECT_NEAR(length(facts[0].points.front(), facts[0].points.back()), 100, 1e-3);
        for (std::size_t i = 1; i < 3; ++i) {
            // Both head strokes begin exactly at the tip, so their last points are the free ends.
            EXPECT_EQ(facts[i].points.front(), (Point{200, 100}));
            EXPECT_NEAR(length(facts[i].points.front(), facts[i].points.back()), c.head, 1e-3);
            EXPECT_LT(facts[i].points.back().x, 200); // pointing back along the shaft
        }
    }
}

TEST(Drawing, ShapeFillAndCornerOrder) {
    struct Case {
        const char *name;
        std::optional<Color> fill;
        int fill_mode;
    };
    for (const auto &c :
         {Case{"translucent fill", Color{0, 0, 255, 90}, 2}, Case{"outline only", {}, 0}}) {
        SCOPED_TRACE(c.name);
        // Dragging from either corner must give the same path, so the expected corners below do
        // not depend on the order of `from` and `to`.
        for (const auto &[from, to] : {std::pair{Point{100, 100}, Point{200, 150}},
                                       std::pair{Point{200, 150}, Point{100, 100}}}) {
            EditSession s(a4_pdf());
            ASSERT_TRUE(s) << s.error();
            ASSERT_TRUE(s.edit(
                EditCommand::Shape{from, to, 0, kInk, 2, engine::ShapeKind::Rectangle, c.fill}));
            const auto facts = page_facts(s);
            ASSERT_EQ(facts.size(), 1u);
            EXPECT_EQ(facts[0].fill_mode, c.fill_mode);
            EXPECT_TRUE(facts[0].stroke);
            if (c.fill) {
                EXPECT_EQ(facts[0].fill[3], 90u);
            }
            // From the lower left up, across and down.
            ASSERT_GE(facts[0].points.size(), 5u);
            // Taken from the end, so extra points at the start of the path do not matter. The size
            // check before it keeps `end() - 4` within the list and the first point apart from
            // these four.
            const std::vector<Point> corners(facts[0].points.end() - 4, facts[0].points.end());
            EXPECT_EQ(corners[0], (Point{100, 150}));
            EXPECT_EQ(corners[1], (Point{200, 150}));
            EXPECT_EQ(corners[2], (Point{200, 100}));
            EXPECT_EQ(facts[0].points.front(), (Point{100, 100}));
        }
    }
}

// With size 20 at (100, 100), the frame reaches from half a size below the asked point to one and
// a half above it, 90 to 130. Its width is 0.62 × 20 per character plus one size for the margins:
// 3 × 12.4 + 20 = 57.2 for "ABC", so the right edge is 157.2.
TEST(Drawing, StampFrameAndText) {
    struct Case {
        const char *text;
        const char *read_back; // as the test's ASCII reading shows it
        float right;           // the frame's right edge: 0.62 × size per character
    };
    // Characters, not bytes, set the width: "ÄÖÜ" is six bytes but three characters.
    for (const auto &c :
         {Case{"ABC", "ABC", 157.2f}, Case{"ÄÖÜ", "???", 157.2f}, Case{"OK!!", "OK!!", 169.6f}}) {
        SCOPED_TRACE(c.text);
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(s.edit(EditCommand::Stamp{c.text, 0, {100, 100}, 20, Color{200, 0, 0, 255}}));
        const auto facts = page_facts(s);
        ASSERT_EQ(facts.size(), 2u);
        // The frame comes first and the text second, so the text is drawn over it.
        ASSERT_EQ(facts[0].type, 2);
        // The frame's line grows with the stamp: 0.12 × 20 = 2.4.
        EXPECT_NEAR(facts[0].stroke_width, 2.4f, 1e-4);
        EXPECT_EQ(facts[0].fill_mode, 0);
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto &p : facts[0].points) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        EXPECT_NEAR(x0, 100, 1e-3);
        EXPECT_NEAR(y0, 90, 1e-3);
        EXPECT_NEAR(x1, c.right, 1e-3);
        EXPECT_NEAR(y1, 130, 1e-3);
        ASSERT_EQ(facts[1].type, 1);
        EXPECT_EQ(facts[1].text, c.read_back);
        // The text starts half a size inside the frame, 100 + 10, while its baseline stays at the
        // asked height.
        EXPECT_NEAR(facts[1].matrix.e, 110, 1e-3);
        EXPECT_NEAR(facts[1].matrix.f, 100, 1e-3);
        EXPECT_NE(facts[1].font.find("Bold"), std::string::npos);
        EXPECT_EQ(facts[1].fill[0], 200u);
    }
}

// Page numbers count from 0 and the document has one page, so 3 lies outside it. Each kind must
// refuse it and leave the page that does exist untouched.
TEST(Drawing, PageOutsideTheDocument) {
    const std::vector<EditCommand> edits = {
        EditCommand::InsertText{"x", 3, 10, 10, 10, kInk, false},
        EditCommand::InsertImage{png_bytes(), 3, Rect{0, 0, 10, 10}},
        EditCommand::Freehand{{{{1, 1}}}, 3, 1, kInk},
        EditCommand::Shape{{0, 0}, {1, 1}, 3, kInk, 1, engine::ShapeKind::Rectangle, std::nullopt},
        EditCommand::Line{3, {0, 0}, {1, 1}, kInk, 1, false},
        EditCommand::Stamp{"x", 3, {10, 10}, 10, kInk},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(std::string(e.label()));
        EditSession s(a4_pdf());
        ASSERT_TRUE(s) << s.error();
        EXPECT_FALSE(s.edit(e));
        EXPECT_TRUE(page_facts(s).empty());
    }
}

// Several of these commands add more than one object: the text has two lines, the freehand a line
// and a dot, the arrow and the stamp their separate parts. Each is still a single edit, to be
// undone and redone as a whole.
TEST(Drawing, EachKindUndoesAndRedoes) {
    const std::vector<EditCommand> edits = {
        EditCommand::InsertText{"Grüße\nzweite Zeile", 0, 72, 700, 14, kInk, false},
        EditCommand::InsertImage{png_bytes(), 0, Rect{100, 100, 200, 150}},
        EditCommand::Freehand{{{{100, 100}, {120, 140}}, {{300, 300}}}, 0, 2, kInk},
        EditCommand::Shape{
            {100, 100}, {200, 200}, 0, kInk, 2, engine::ShapeKind::Ellipse, Color{0, 0, 255, 90}},
        EditCommand::Line{0, {100, 100}, {200, 200}, kInk, 2, true},
        EditCommand::Stamp{"GENEHMIGT", 0, {100, 400}, 24, kInk},
    };
    for (const auto &e : edits) {
        SCOPED_TRACE(std::string(e.label()));
        test::expect_undo_and_redo(a4_pdf(), e);
    }
}

} // namespace
