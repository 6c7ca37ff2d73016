// The PNG writer: what it writes reads back through libpng (which checks every chunk's CRC and
// the stream's Adler sum) as the very pixels it was given, in RGB where it may and should.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "images/image_codec.hpp"

namespace {

using engine::PngColour;
using engine::RgbaImage;

struct Decoded {
    std::uint32_t width = 0, height = 0;
    int colour_type = -1;
    std::vector<std::uint8_t> rgba;
    std::string error;
};

Decoded decode_with_libpng(const std::vector<std::uint8_t> &file) {
    Decoded out;
    if (file.size() > 25)
        out.colour_type = file[25]; // IHDR's colour type
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        out.error = image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        out.error = image.message;
    png_image_free(&image);
    return out;
}

// Like a rendered page: white ground, rows of the same dark "glyphs" over and over (rows that
// stay unfiltered), and a noisy block like a photograph (rows that get filtered).
RgbaImage page_like(std::uint32_t w, std::uint32_t h) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0xFF)};
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t *p = &img.pixels[(std::size_t(y) * w + x) * 4];
            if (y % 40 < 12 && x % 9 < 4) { // text lines
                p[0] = p[1] = p[2] = std::uint8_t(40 + (x * 7 + y * 3) % 60);
            } else if (y > h / 2 && y < h / 2 + h / 5 && x > w / 4 && x < w / 2) { // photo
                seed = seed * 1103515245u + 12345u;
                p[0] = std::uint8_t(x + (seed >> 24) % 16);
                p[1] = std::uint8_t(y + (seed >> 16) % 16);
                p[2] = std::uint8_t((x + y) / 2);
            }
        }
    return img;
}

TEST(PngWrite, ReadsBackAsTheSamePixels) {
    struct Case {
        const char *name;
        RgbaImage image;
        PngColour colour;
        int colour_type; // 2 RGB, 6 RGBA
    };
    RgbaImage see_through = page_like(640, 900);
    see_through.pixels[(std::size_t(700) * 640 + 100) * 4 + 3] = 0x80;
    const Case cases[] = {
        // Big enough to be deflated in several bands.
        {"opaque page, RGB asked for when opaque", page_like(1275, 1650), PngColour::RgbWhenOpaque,
         2},
        {"opaque page, RGBA asked for", page_like(1275, 1650), PngColour::Rgba, 6},
        {"one pixel not opaque keeps RGBA", see_through, PngColour::RgbWhenOpaque, 6},
        {"a single pixel", RgbaImage{1, 1, {10, 20, 30, 255}}, PngColour::RgbWhenOpaque, 2},
        {"one column, many rows", page_like(1, 3000), PngColour::RgbWhenOpaque, 2},
        {"one row, many columns", page_like(5000, 1), PngColour::Rgba, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto png = engine::encode_png(c.image, c.colour);
        ASSERT_TRUE(png) << png.error().full_text();
        const Decoded d = decode_with_libpng(*png);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.colour_type, c.colour_type);
        EXPECT_EQ(d.width, c.image.width);
        EXPECT_EQ(d.height, c.image.height);
        EXPECT_TRUE(d.rgba == c.image.pixels) << "pixels differ";
    }
}

TEST(PngWrite, RefusesAShortPixelBuffer) {
    auto png = engine::encode_png(RgbaImage{4, 4, std::vector<std::uint8_t>(60, 0xFF)});
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().message(), "Bildpuffer");
}

} // namespace
