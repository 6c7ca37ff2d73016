// Ownership of PDFium bitmaps and the copy of their pixels into plain, unpadded buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "images/image_codec.hpp"
#include "pdfium/pdfium_api.hpp"
#include "pdfium/pdfium_handles.hpp"

namespace engine {

// Pixels copied out of a PDFium bitmap: `channels` is 1 (grey) or 4 (R, G, B, A), rows top to
// bottom without padding.
struct PlainPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;
};

// As stored: grey stays one channel, the colour layouts become RGBA (opaque without alpha);
// nullopt for an unknown layout or a missing buffer.
std::optional<PlainPixels> bitmap_to_plain(pdf::FPDF_BITMAP bitmap);

// The image's pixels written into a BGRA bitmap of its size, row by row into the bitmap's
// stride; false when the bitmap has no buffer or its rows are too short for the image.
bool copy_rgba_into_bgra(const RgbaImage &image, pdf::FPDF_BITMAP bitmap);

} // namespace engine
