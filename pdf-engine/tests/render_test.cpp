/*
 * Checks page rendering, thumbnails and image export of the engine against results worked out
 * independently of it. Blank pages of known size pin down the bitmap dimensions, and a black
 * rectangle stamped into a copy of a document shows where page coordinates land. The engine's
 * pixels are also compared with those of a direct PDFium render made on the test thread. Exported
 * files are read back, decoded and compared with in-memory renders. Documents made on the fly live
 * in a temporary folder owned by each test, while the others come from fixtures.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "doc_helpers.hpp"
#include "document/document.hpp"
#include "engine/engine.hpp"
#include "images/image_codec.hpp"
#include "pdfium/geometry.hpp"

namespace {

using namespace test;

// The box a page is shown in (crop box within media box), its rotation, and the page-space
// rectangle where a black square was painted onto it.
struct Stamped {
    // Width and height are those of the unrotated box; a caller that needs the displayed size must
    // swap them for a quarter turn.
    engine::PageGeometry geometry;
    engine::Rect rect; // page space
};

// Copies `src` to `dst` with a solid black rectangle painted at (box origin + offset) on
// `page_index`, leaving the rest of the page alone. The page's own content is wrapped in q/Q so
// that whatever it does to the graphics state cannot move the rectangle.
Stamped stamp_black_rect(const fs::path &src, const fs::path &dst, int page_index, float dx,
                         float dy, float w, float h) {
    // `dst` must differ from `src`: qpdf reads objects from its input on demand, so the source is
    // still in use while the copy is being written.
    QPDF pdf;
    pdf.processFile(src.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto &page = pages.at(std::size_t(page_index));
    auto media = page.getMediaBox().getArrayAsRectangle();
    auto crop = page.getCropBox().getArrayAsRectangle();
    // A PDF rectangle may name any two opposite corners, so each box is put in order with min and
    // max first. The larger of the two lower corners and the smaller of the two upper ones then
    // give the intersection: a crop box of 100 150 450 700 inside a larger media box leaves 350 by
    // 550 points.
    const float llx = float(std::max(std::min(crop.llx, crop.urx), std::min(media.llx, media.urx)));
    const float lly = float(std::max(std::min(crop.lly, crop.ury), std::min(media.lly, media.ury)));
    const float urx = float(std::min(std::max(crop.llx, crop.urx), std::max(media.llx, media.urx)));
    const float ury = float(std::min(std::max(crop.lly, crop.ury), std::max(media.lly, media.ury)));
    int rotate = 0;
    // The lookup includes a value inherited from the page tree. Without an integer there the page
    // counts as upright. Adding 360 before the second remainder makes negative angles positive:
    // -90 becomes 270, stored below as 3 quarter turns.
    auto rot = page.getAttribute("/Rotate", false);
    if (rot.isInteger())
        rotate = int(((rot.getIntValue() % 360) + 360) % 360);

    Stamped s;
    s.geometry.width = urx - llx;
    s.geometry.height = ury - lly;
    s.geometry.rotation = std::uint8_t(rotate / 90);
    s.geometry.origin_x = llx;
    s.geometry.origin_y = lly;
    // The offsets are measured from the lower left corner of the unrotated box, so on a turned
    // page the rectangle shows up near another corner.
    s.rect = {llx + dx, lly + dy, llx + dx + w, lly + dy + h};

    // `true` puts this stream before the existing content and `false` below puts the other one
    // after it. The leading Q there closes this q, which restores the initial coordinate system
    // before the rectangle is drawn in plain page space. The newlines keep the operators from
    // running into neighbouring tokens.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    page.addPageContents(
        QPDFObjectHandle::newStream(
            &pdf, fmt::format("\nQ q 0 0 0 rg {} {} {} {} re f Q\n", s.rect.x0, s.rect.y0, w, h)),
        false);
    QPDFWriter writer(pdf, dst.c_str());
    writer.write();
    return s;
}

// The bitmap rectangle, in pixels, of a displayed-frame rectangle on a page shown `shown_h`
// points high at `scale`.
struct PixelBox {
    double x0, y0, x1, y1;
};
// Page space has y pointing up and bitmap rows run down, so the upper edge `d.y1` gives the first
// row. For example, x 40 to 100 and y 90 to 120 on a page shown 550 points high become columns 40
// to 100 and rows 430 to 460 at scale 1.
PixelBox to_pixels(const engine::Rect &d, float shown_h, float scale) {
    return {d.x0 * scale, (shown_h - d.y1) * scale, d.x1 * scale, (shown_h - d.y0) * scale};
}

TEST(RenderPage, SizesFollowTheScaleAndNeverDropBelowOnePixel) {
    TempDir dir;
    write_file(dir / "a4.pdf", make_pdf({PdfPage{}}));
    write_file(dir / "turned.pdf", make_pdf({PdfPage{.rotate = 90}}));
    OpenDoc a4(dir / "a4.pdf");
    OpenDoc turned(dir / "turned.pdf");
    ASSERT_TRUE(a4) << a4.error();
    ASSERT_TRUE(turned) << turned.error();

    struct Case {
        const char *name;
        engine::DocId doc;
        float scale;
        std::uint32_t w, h;
    };
    // An upright page is 595 by 842 points, so scale 1.5 gives 892.5 by 1263, rounded to 893 by
    // 1263, and scale 0.1 gives 59.5 by 84.2, rounded to 60 by 84. Zero, negative and NaN scales
    // are not errors: they still yield a bitmap of one pixel.
    const Case cases[] = {
        {"scale 1", a4.id(), 1.0f, 595, 842},
        {"scale 1.5 rounds halves up", a4.id(), 1.5f, 893, 1263},
        {"scale 2", a4.id(), 2.0f, 1190, 1684},
        {"scale 0.1", a4.id(), 0.1f, 60, 84},
        {"scale 0", a4.id(), 0.0f, 1, 1},
        {"negative scale", a4.id(), -2.0f, 1, 1},
        {"NaN scale", a4.id(), std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {"turned page is shown landscape", turned.id(), 1.0f, 842, 595},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bmp = render_wait(c.doc, 0, c.scale);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        EXPECT_EQ(bmp->width, c.w);
        EXPECT_EQ(bmp->height, c.h);
        // Four bytes a pixel with no padding between rows. A wrong size ends the test here, before
        // a pixel is looked up.
        ASSERT_EQ(bmp->pixels.size(), std::size_t(c.w) * c.h * 4);
        // White, opaque background.
        EXPECT_EQ(pixel(*bmp, 0, 0), (Rgba{255, 255, 255, 255}));
    }
}

TEST(RenderPage, PageIndexAtOrBeyondThePageCountFails) {
    OpenDoc doc(fixture("rotation.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    // The fixture has two pages, so 2 is the first index past the end. 1 << 32 would turn into 0,
    // a valid page, if the index were cut to 32 bits anywhere on the way.
    for (std::uint64_t page : {std::uint64_t(2), std::uint64_t(3), std::uint64_t(1) << 32}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(render_wait(doc.id(), page, 1.0f));
        EXPECT_FALSE(thumbnail_wait(doc.id(), page, 100));
    }
    // The last valid index still renders, which shows that the failures above come from the index
    // and not from the document.
    EXPECT_TRUE(render_wait(doc.id(), 1, 1.0f));
}

TEST(RenderPage, BlackRectangleLandsWhereTheMappingSays) {
    TempDir dir;
    write_file(
        dir / "cropped.pdf",
        make_pdf({PdfPage{.crop_box = "100 150 450 700"},
                  PdfPage{.crop_box = "100 150 450 700", .rotate = 90},
                  PdfPage{.media_box = "-50 -80 545 762", .rotate = 270}, PdfPage{.rotate = 180}}));
    struct Case {
        const char *name;
        fs::path file;
        int page;
        float scale;
    };
    // Between them the cases cover all four rotations, box origins away from zero and scales other
    // than 1. An error in the mapping that cancels out on an upright page at the origin shows up
    // in one of the others.
    const Case cases[] = {
        {"upright fixture page", fixture("rotation.pdf"), 0, 1.0f},
        {"turned fixture page", fixture("rotation.pdf"), 1, 1.0f},
        {"turned page, second scale", fixture("hello_world_rotated.pdf"), 2, 1.5f},
        {"crop box starting below zero", fixture("issue15789.pdf"), 0, 1.0f},
        {"crop box inside the media box", dir / "cropped.pdf", 0, 1.0f},
        {"cropped and turned a quarter", dir / "cropped.pdf", 1, 2.0f},
        {"media box below zero, turned three quarters", dir / "cropped.pdf", 2, 1.0f},
        {"turned half", dir / "cropped.pdf", 3, 1.0f},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path stamped = dir / fmt::format("stamped-{}.pdf", n++);
        // The rectangle reaches 100 points right and 120 points up from the box origin, so a page
        // added to the cases needs a box at least that large.
        const Stamped s = stamp_black_rect(c.file, stamped, c.page, 40, 90, 60, 30);
        OpenDoc before(c.file);
        OpenDoc after(stamped);
        ASSERT_TRUE(before) << before.error();
        ASSERT_TRUE(after) << after.error();

        // The reported page size is the displayed box.
        const bool quarter = s.geometry.rotation % 2 == 1;
        // A quarter or three-quarter turn swaps the sides: the cropped 350 by 550 page turned by
        // 90 degrees is shown 550 wide and 350 high.
        const float shown_w = quarter ? s.geometry.height : s.geometry.width;
        const float shown_h = quarter ? s.geometry.width : s.geometry.height;
        const auto [sw, sh] = after.summary().page_sizes.at(std::size_t(c.page));
        EXPECT_NEAR(sw, shown_w, 0.01);
        EXPECT_NEAR(sh, shown_h, 0.01);

        // The unstamped page serves as the reference for everything outside the rectangle, so
        // fixtures with content of their own can be used.
        auto plain = render_wait(before.id(), std::uint64_t(c.page), c.scale);
        auto bmp = render_wait(after.id(), std::uint64_t(c.page), c.scale);
        ASSERT_TRUE(plain && bmp);
        // The loop below reads both bitmaps at the same coordinates, so differing sizes must stop
        // the test first.
        ASSERT_EQ(plain->width, bmp->width);
        ASSERT_EQ(plain->height, bmp->height);

        const PixelBox box = to_pixels(engine::to_displayed(s.geometry, s.rect), shown_h, c.scale);
        // Inside (away from the anti-aliased edges) the rectangle is black...
        for (double fy : {0.2, 0.5, 0.8})
            for (double fx : {0.2, 0.5, 0.8}) {
                // Nine sample points, from a fifth to four fifths of the way across. With columns
                // 40 to 100 the first one is 40 + 60 * 0.2 = 52, well clear of the edge.
                const auto x = std::uint32_t(box.x0 + (box.x1 - box.x0) * fx);
                const auto y = std::uint32_t(box.y0 + (box.y1 - box.y0) * fy);
                ASSERT_LT(x, bmp->width);
                ASSERT_LT(y, bmp->height);
                EXPECT_EQ(pixel(*bmp, x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
            }
        // ...and nothing outside it changed.
        std::size_t stray = 0;
        for (std::uint32_t y = 0; y < bmp->height; ++y)
            for (std::uint32_t x = 0; x < bmp->width; ++x) {
                // Two pixels on every side are exempt because the edges may be blended or rounded:
                // a left edge at 40 excuses columns from 38 on. Adding 2 to `x`, rather than
                // subtracting it, keeps the unsigned value from wrapping at column 0.
                const bool inside =
                    x + 2 >= box.x0 && x <= box.x1 + 2 && y + 2 >= box.y0 && y <= box.y1 + 2;
                if (!inside && !(pixel(*bmp, x, y) == pixel(*plain, x, y)))
                    ++stray;
            }
        EXPECT_EQ(stray, 0u);
    }
}

// A page rendered the plain PDFium way, on this thread while the engine is held off PDFium: a
// bitmap of PDFium's own, filled white, the page and then the form fields drawn with the engine's
// flags, the rows copied out one by one. What the engine hands out must be these very pixels.
std::vector<std::uint8_t> plain_pdfium_render(const fs::path &file, int index, float scale) {
    namespace pdf = engine::pdf;
    // Declared first and so destroyed last: the page and then the document are closed while the
    // engine is still kept away from PDFium.
    const auto turn = engine::testing::hold_pdfium();
    const auto &p = pdf::api();
    const std::string data = read_file(file);
    auto doc = engine::load_pdfium_from_bytes(engine::Library{},
                                              engine::Bytes(data.begin(), data.end()), {});
    // The fatal gtest assertions cannot be used in a function that returns a value. A failure is
    // recorded and an empty vector returned, which then fails the caller's size check.
    EXPECT_TRUE(doc) << doc.error().full_text();
    if (!doc)
        return {};
    auto page = engine::open_page(doc->handle(), std::uint64_t(index));
    EXPECT_TRUE(page);
    if (!page)
        return {};
    // PDFium reports the size with the page's own rotation applied, so no sides are swapped here
    // and the rotation argument of the draw calls stays 0.
    const int w = int(std::max(1.0f, std::round(p.FPDF_GetPageWidthF(page->get()) * scale)));
    const int h = int(std::max(1.0f, std::round(p.FPDF_GetPageHeightF(page->get()) * scale)));
    // The reversed byte order makes PDFium store red first in a BGRA bitmap, which is the order
    // the comparison needs.
    const int flags = pdf::FPDF_ANNOT | pdf::FPDF_REVERSE_BYTE_ORDER;
    // With a null buffer PDFium allocates the pixels itself and chooses the row stride, which may
    // be larger than w * 4.
    pdf::FPDF_BITMAP bmp = p.FPDFBitmap_CreateEx(w, h, pdf::FPDFBitmap_BGRA, nullptr, 0);
    p.FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFFul);
    p.FPDF_RenderPageBitmap(bmp, page->get(), 0, 0, w, h, 0, flags);
    if (doc->has_form())
        p.FPDF_FFLDraw(doc->form(), bmp, page->get(), 0, 0, w, h, 0, flags);
    // The buffer belongs to the bitmap, so the rows must be copied before it is destroyed.
    // Stepping the source by the stride and the target by w * 4 drops any padding.
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4);
    const auto *src = static_cast<const std::uint8_t *>(p.FPDFBitmap_GetBuffer(bmp));
    const int stride = p.FPDFBitmap_GetStride(bmp);
    for (int y = 0; y < h; ++y)
        std::copy_n(src + std::size_t(y) * std::size_t(stride), std::size_t(w) * 4,
                    out.data() + std::size_t(y) * std::size_t(w) * 4);
    p.FPDFBitmap_Destroy(bmp);
    return out;
}

TEST(RenderPage, PixelsAreThoseOfAPlainPdfiumRender) {
    struct Case {
        const char *name;
        const char *file;
        int page;
        float scale;
        bool form; // the form fields get their own drawing pass
    };
    const Case cases[] = {
        {"text and figures at 150 dpi", "tracemonkey.pdf", 0, 150.0f / 72.0f, false},
        {"text at an odd width", "tracemonkey.pdf", 1, 0.37f, false},
        {"transparency groups", "alphatrans.pdf", 0, 1.0f, false},
        {"form fields drawn over the page", "annotation-text-widget.pdf", 0, 2.0f, true},
        {"check boxes and buttons", "annotation-button-widget.pdf", 0, 1.0f, true},
        {"stamp annotation", "annotation-stamp.pdf", 0, 1.5f, true},
        {"turned page", "rotation.pdf", 1, 1.0f, false},
        {"turned page, other scale", "hello_world_rotated.pdf", 2, 1.5f, false},
        {"image in a form object", "xobject-image.pdf", 0, 1.0f, false},
        {"Type3 font", "simpletype3font.pdf", 0, 3.0f, false},
        {"crop box starting below zero", "issue15789.pdf", 0, 1.0f, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenDoc doc(fixture(c.file));
        ASSERT_TRUE(doc) << doc.error();
        // Guards the case table: if a fixture were not recognised as having a form, the pass that
        // draws the fields would go untested.
        EXPECT_EQ(doc.summary().has_form, c.form);
        // Twice: a page the engine still holds from the first render draws the same.
        for (int round = 0; round < 2; ++round) {
            // The engine's render is finished before the direct one takes its hold on PDFium, so
            // the two take turns within each round.
            auto bmp = render_wait(doc.id(), std::uint64_t(c.page), c.scale);
            ASSERT_TRUE(bmp) << bmp.error().full_text();
            const auto plain = plain_pdfium_render(fixture(c.file), c.page, c.scale);
            ASSERT_EQ(bmp->pixels.size(), plain.size());
            EXPECT_TRUE(bmp->pixels == plain) << "round " << round;
        }
    }
}

TEST(RenderThumbnail, LongerSideHasTheRequestedLength) {
    TempDir dir;
    write_file(dir / "pages.pdf",
               make_pdf({PdfPage{}, PdfPage{.media_box = "0 0 842 595"}, PdfPage{.rotate = 90}}));
    OpenDoc doc(dir / "pages.pdf");
    ASSERT_TRUE(doc) << doc.error();
    struct Case {
        const char *name;
        std::uint64_t page;
        std::uint32_t side, w, h;
    };
    // The other side keeps the proportions and is rounded: 595 * 200 / 842 = 141.3 gives 141. A
    // length of 1684 enlarges the page to twice its size, and 0 ends at one pixel by one.
    const Case cases[] = {
        {"A4 portrait", 0, 200, 141, 200},
        {"A4 landscape", 1, 200, 200, 141},
        {"A4 turned", 2, 200, 200, 141},
        {"larger than the page", 0, 1684, 1190, 1684},
        {"zero", 0, 0, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bmp = thumbnail_wait(doc.id(), c.page, c.side);
        ASSERT_TRUE(bmp) << bmp.error().full_text();
        EXPECT_EQ(bmp->width, c.w);
        EXPECT_EQ(bmp->height, c.h);
    }
}

TEST(ExportPageImage, WritesThePickedFormatAtTheResolution) {
    TempDir dir;
    OpenDoc doc(fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto page = render_wait(doc.id(), 0, 1.0f);
    ASSERT_TRUE(page);
    auto page150 = render_wait(doc.id(), 0, 150.0f / 72.0f);
    ASSERT_TRUE(page150);
    struct Case {
        const char *name;
        const char *file;
        float dpi;
        bool jpeg;
        std::uint32_t w, h;
    };
    // The flag decides the format, whatever the file name says. Expected sizes derive from the
    // renders: 144 dpi doubles the one at 72, and 36 dpi halves it with a half rounded up.
    // Doubling an already rounded size is exact only for a page measuring whole points.
    const Case cases[] = {
        {"PNG at 72 dpi", "p.png", 72, false, page->width, page->height},
        {"PNG at 150 dpi", "r.png", 150, false, page150->width, page150->height},
        {"JPEG at 144 dpi", "p.jpg", 144, true, page->width * 2, page->height * 2},
        {"JPEG although the name says PNG", "q.png", 36, true, (page->width + 1) / 2,
         (page->height + 1) / 2},
        {"PNG without extension", "noext", 72, false, page->width, page->height},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto ok = engine_handle().export_page_image(doc.id(), 0, c.dpi, dir / c.file, c.jpeg);
        ASSERT_TRUE(ok) << ok.error().full_text();
        const std::string bytes = read_file(dir / c.file);
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        EXPECT_EQ(engine::image_format_from_bytes(data),
                  c.jpeg ? engine::ImageFormat::Jpeg : engine::ImageFormat::Png);
        auto img = engine::decode_image_bytes(data);
        ASSERT_TRUE(img) << img.error().full_text();
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        if (!c.jpeg) { // lossless: the very pixels of the render, written as RGB (a page is opaque)
            // Byte 25 follows the 8-byte signature, the chunk length and type, the width and
            // height and the bit depth; colour type 2 is RGB without alpha.
            EXPECT_EQ(std::uint8_t(data.at(25)), 2) << "IHDR colour type";
            // References exist for 72 and 150 dpi only, so a PNG case at another resolution needs
            // a render of its own.
            EXPECT_TRUE(img->pixels == (c.dpi == 72 ? page->pixels : page150->pixels));
        }
    }
    // Only the images themselves are left in the folder: no temporary files.
    std::size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    // One file for each case, which holds as long as the names in the table are distinct.
    EXPECT_EQ(files, 5u);
}

TEST(ExportPageImage, FailuresReportAndLeaveNothingBehind) {
    TempDir dir;
    OpenDoc doc(fixture("rotation.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    write_file(dir / "plain", "not a folder");
    // The first call fails on the page index with a usable path. The second has a valid page, but
    // its target lies below a regular file, so it can't be created there.
    EXPECT_FALSE(engine_handle().export_page_image(doc.id(), 5, 72, dir / "x.png", false));
    EXPECT_FALSE(fs::exists(dir / "x.png"));
    EXPECT_FALSE(
        engine_handle().export_page_image(doc.id(), 0, 72, dir / "plain" / "x.png", false));
    // The file standing in the way must keep its content, so a failed export may not replace it
    // with a folder or an image.
    EXPECT_EQ(read_file(dir / "plain"), "not a folder");
}

} // namespace
