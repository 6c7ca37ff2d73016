// Pixels handed to PDFium: straight RGBA rows written into a BGRA bitmap whose rows may be
// longer than the image's.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "pdfium/bitmap.hpp"
#include "test_support.hpp"

namespace {

namespace pdf = engine::pdf;

TEST(BitmapCopy, RgbaRowsGoIntoTheBitmapStrideAsBgra) {
    (void)test::engine_handle(); // loads PDFium
    const auto turn = engine::testing::hold_pdfium();
    const auto &p = pdf::api();
    const engine::RgbaImage image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    struct Case {
        const char *name;
        int stride;
        std::vector<std::uint8_t> bytes; // the bitmap's buffer afterwards; 0xEE is untouched
    };
    const Case cases[] = {
        {"packed rows", 8, {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
        {"padded rows", 12, {3,  2,  1, 4,  7,  6,  5,  8,  0xEE, 0xEE, 0xEE, 0xEE,
                             11, 10, 9, 12, 15, 14, 13, 16, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(std::size_t(c.stride) * 2, 0xEE);
        engine::BitmapHandle bitmap(
            p.FPDFBitmap_CreateEx(2, 2, pdf::FPDFBitmap_BGRA, buffer.data(), c.stride));
        ASSERT_TRUE(bitmap);
        ASSERT_TRUE(engine::copy_rgba_into_bgra(image, bitmap.get()));
        EXPECT_EQ(buffer, c.bytes);
    }

    // An image wider than the bitmap's rows is refused, and nothing is written.
    std::vector<std::uint8_t> narrow(8, 0xEE);
    engine::BitmapHandle small(p.FPDFBitmap_CreateEx(1, 2, pdf::FPDFBitmap_BGRA, narrow.data(), 4));
    ASSERT_TRUE(small);
    EXPECT_FALSE(engine::copy_rgba_into_bgra(image, small.get()));
    EXPECT_EQ(narrow, std::vector<std::uint8_t>(8, 0xEE));
}

} // namespace
