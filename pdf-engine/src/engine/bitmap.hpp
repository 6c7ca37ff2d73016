// Ownership of PDFium bitmaps and the copy of their pixels into plain, unpadded buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdfium_api.hpp"

namespace engine {

struct BitmapDestroyer {
    void operator()(pdf::Bitmap_ *b) const;
};
using BitmapHandle = std::unique_ptr<pdf::Bitmap_, BitmapDestroyer>;

// Pixels copied out of a PDFium bitmap: `channels` is 1 (grey) or 4 (R, G, B, A), rows top to
// bottom without padding.
struct PlainPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 4;
    std::vector<std::uint8_t> pixels;
};

// RGBA from any layout PDFium hands out. `reversed` says the bitmap was rendered with
// FPDF_REVERSE_BYTE_ORDER, so its four-byte pixels are already R, G, B, A. Colour pixels without
// alpha (BGR, BGRx) become opaque. Nullopt for an unknown layout or a missing buffer.
std::optional<PlainPixels> bitmap_to_rgba(pdf::FPDF_BITMAP bitmap, bool reversed);

// As stored: grey stays one channel, the colour layouts become RGBA; nullopt otherwise.
std::optional<PlainPixels> bitmap_to_plain(pdf::FPDF_BITMAP bitmap);

} // namespace engine
