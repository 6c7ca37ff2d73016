// Page rendering and page-image export.
#include <cmath>
#include <limits>

#include "bitmap.hpp"
#include "file_write.hpp"
#include "handlers.hpp"
#include "image_codec.hpp"

namespace engine {
namespace {

// Annotations are drawn with the page, and the bytes are written in RGBA order although the bitmap
// is created as BGRA.
constexpr int kRenderFlags = pdf::FPDF_ANNOT | pdf::FPDF_REVERSE_BYTE_ORDER;
constexpr int kJpegQuality = 75;

// round(points * scale), halves away from zero; at least 1, at most the largest int.
int pixel_extent(float points, float scale) {
    // A width of 595.276 points at scale 2 gives 1190.552 and so 1191 pixels.
    const float v = std::round(points * scale);
    if (std::isnan(v) || v < 1.0f)
        return 1;
    // As a float this limit is 2147483648, so every value that would overflow the conversion to
    // int is caught here.
    if (v >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    return int(v);
}

} // namespace

Result<PageBitmap> render_page(const OpenDocument &doc, std::uint64_t index, float scale) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const auto &p = pdf::api();
    const int w = pixel_extent(p.FPDF_GetPageWidthF((*page)->page()), scale);
    const int h = pixel_extent(p.FPDF_GetPageHeightF((*page)->page()), scale);
    // With a null buffer and a stride of 0 PDFium allocates the pixels itself.
    BitmapHandle bitmap(p.FPDFBitmap_CreateEx(w, h, pdf::FPDFBitmap_BGRA, nullptr, 0));
    if (!bitmap)
        return std::unexpected(pdfium_failure("PDFium: Bitmap konnte nicht angelegt werden"));
    // Opaque white goes in first, because a page paints only its own content and the rest of the
    // bitmap would not look like paper.
    p.FPDFBitmap_FillRect(bitmap.get(), 0, 0, w, h, 0xFFFFFFFFul);
    p.FPDF_RenderPageBitmap(bitmap.get(), (*page)->page(), 0, 0, w, h, 0, kRenderFlags);
    // Form fields are a separate pass in PDFium; it comes after the page with the same size and
    // flags, so that they line up with it and lie on top.
    if (doc.document.has_form())
        p.FPDF_FFLDraw(doc.document.form(), bitmap.get(), (*page)->page(), 0, 0, w, h, 0,
                       kRenderFlags);
    auto pixels = bitmap_to_rgba(bitmap.get(), true);
    if (!pixels)
        return std::unexpected(pdfium_failure("PDFium: Bitmap ohne lesbare Pixel"));
    return PageBitmap{std::move(pixels->pixels), pixels->width, pixels->height};
}

Result<PageBitmap> render_thumbnail(const OpenDocument &doc, std::uint64_t index,
                                    std::uint32_t longest_side) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const auto &p = pdf::api();
    const float longer =
        std::fmax(p.FPDF_GetPageWidthF((*page)->page()), p.FPDF_GetPageHeightF((*page)->page()));
    // A page of 600 by 800 points with longest_side 200 gets scale 0.25 and becomes 150 by 200
    // pixels. For a page without extent the product in pixel_extent is NaN, which gives 1 by 1
    // pixel.
    const float scale = float(longest_side) / longer;
    return render_page(doc, index, scale);
}

Status export_page_image(const OpenDocument &doc, std::uint64_t index, float dpi, bool as_jpeg,
                         const fs::path &path) {
    // A point is 1/72 inch, so 144 dpi means scale 2.
    auto bitmap = render_page(doc, index, dpi / 72.0f);
    if (!bitmap)
        return std::unexpected(std::move(bitmap.error()));
    // Four bytes per pixel are required before encoding; the cast makes the product a size_t, so
    // that it is not computed in a narrower type.
    if (bitmap->pixels.size() < std::size_t(bitmap->width) * bitmap->height * 4)
        return fail("Bildpuffer");
    RgbaImage image{bitmap->width, bitmap->height, std::move(bitmap->pixels)};
    auto encoded = as_jpeg ? encode_jpeg(image, kJpegQuality) : encode_png(image);
    if (!encoded)
        return std::unexpected(std::move(encoded.error()));
    return write_file_safely(path, *encoded);
}

} // namespace engine
