/*
 * Copies pixels between PDFium bitmaps and tightly packed buffers, exchanging blue and red on the
 * way. For reading, layout_of checks what PDFium reports and plain_pixels converts it into memory
 * of its own, so the result outlives the bitmap. Writing goes straight into the bitmap's buffer.
 * Neither direction releases the bitmap.
 */
#include "pdfium/bitmap.hpp"

#include <cstring>

namespace engine {

namespace {

// `buffer` is borrowed from the bitmap and valid only as long as that lives.
struct Layout {
    int format = pdf::FPDFBitmap_Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    const std::uint8_t *buffer = nullptr;
};

std::optional<Layout> layout_of(pdf::FPDF_BITMAP bitmap) {
    if (!bitmap)
        return std::nullopt;
    const auto &p = pdf::api();
    const int w = p.FPDFBitmap_GetWidth(bitmap);
    const int h = p.FPDFBitmap_GetHeight(bitmap);
    const int stride = p.FPDFBitmap_GetStride(bitmap);
    const auto *buffer = static_cast<const std::uint8_t *>(p.FPDFBitmap_GetBuffer(bitmap));
    // Tested while still signed: a negative value cast to unsigned would pass as a huge size.
    if (w <= 0 || h <= 0 || stride <= 0 || !buffer)
        return std::nullopt;
    return Layout{p.FPDFBitmap_GetFormat(bitmap), std::uint32_t(w), std::uint32_t(h),
                  std::size_t(stride), buffer};
}

// Zero marks a format that plain_pixels refuses.
int bytes_per_pixel(int format) {
    switch (format) {
    case pdf::FPDFBitmap_Gray:
        return 1;
    case pdf::FPDFBitmap_BGR:
        return 3;
    case pdf::FPDFBitmap_BGRx:
    case pdf::FPDFBitmap_BGRA:
        return 4;
    default:
        return 0;
    }
}

// Grey stays one channel; the colour layouts (B, G, R(, x/A)) become RGBA, opaque without alpha.
std::optional<PlainPixels> plain_pixels(const Layout &l) {
    const int bpp = bytes_per_pixel(l.format);
    // A stride shorter than the pixels of a row would make the loop read into the next row. A BGR
    // row 5 pixels wide needs 15 bytes, so a stride of 16 passes with one byte of padding.
    if (bpp == 0 || l.stride < std::size_t(l.width) * std::size_t(bpp))
        return std::nullopt;
    PlainPixels out;
    out.width = l.width;
    out.height = l.height;
    out.channels = l.format == pdf::FPDFBitmap_Gray ? 1 : 4;
    const std::size_t row_out = std::size_t(l.width) * std::size_t(out.channels);
    out.pixels.resize(row_out * l.height);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        // The source advances by stride and the target by row_out, which is how the padding drops
        // out.
        const std::uint8_t *src = l.buffer + std::size_t(y) * l.stride;
        std::uint8_t *dst = out.pixels.data() + std::size_t(y) * row_out;
        if (out.channels == 1) {
            std::memcpy(dst, src, row_out);
            continue;
        }
        for (std::uint32_t x = 0; x < l.width; ++x, dst += 4) {
            const std::uint8_t *s = src + std::size_t(x) * std::size_t(bpp);
            dst[0] = s[2];
            dst[1] = s[1];
            dst[2] = s[0];
            // Only BGRA has alpha in its fourth byte. In BGR, s[3] would already belong to the
            // next pixel, so 10, 20, 30 becomes 30, 20, 10, 255.
            dst[3] = (l.format == pdf::FPDFBitmap_BGRA) ? s[3] : 255;
        }
    }
    return out;
}

} // namespace

std::optional<PlainPixels> bitmap_to_plain(pdf::FPDF_BITMAP bitmap) {
    auto l = layout_of(bitmap);
    if (!l)
        return std::nullopt;
    return plain_pixels(*l);
}

// The caller supplies a bitmap with four bytes per pixel and at least image.height rows; only the
// buffer and the row length are tested here.
bool copy_rgba_into_bgra(const RgbaImage &image, pdf::FPDF_BITMAP bitmap) {
    const auto &p = pdf::api();
    auto *buffer = static_cast<std::uint8_t *>(p.FPDFBitmap_GetBuffer(bitmap));
    const int stride = p.FPDFBitmap_GetStride(bitmap);
    const std::size_t row = std::size_t(image.width) * 4;
    if (!buffer || stride < 0 || std::size_t(stride) < row)
        return false;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t *src = image.pixels.data() + std::size_t(y) * row;
        std::uint8_t *dst = buffer + std::size_t(y) * std::size_t(stride);
        // x counts bytes, not pixels. Bytes between the end of the row and the stride stay
        // untouched.
        for (std::size_t x = 0; x < row; x += 4) {
            dst[x + 0] = src[x + 2];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x + 0];
            dst[x + 3] = src[x + 3];
        }
    }
    return true;
}

} // namespace engine
