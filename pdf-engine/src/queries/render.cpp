// Page rendering and page-image export.
#include <cmath>
#include <limits>
#include <new>

#include "images/image_codec.hpp"
#include "pdfium/bitmap.hpp"
#include "queries/queries.hpp"
#include "save/file_write.hpp"

namespace engine {
namespace {

constexpr int kRenderFlags = pdf::FPDF_ANNOT | pdf::FPDF_REVERSE_BYTE_ORDER;
constexpr int kJpegQuality = 75;

// round(points * scale), halves away from zero; at least 1, at most the largest int.
int pixel_extent(float points, float scale) {
    const float v = std::round(points * scale);
    if (std::isnan(v) || v < 1.0f)
        return 1;
    if (v >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    return int(v);
}

} // namespace

Result<PageBitmap> render_page(const OpenDocument &doc, std::uint64_t index, float scale,
                               Bytes reuse) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const auto &p = pdf::api();
    const int w = pixel_extent(p.FPDF_GetPageWidthF((*page)->page()), scale);
    const int h = pixel_extent(p.FPDF_GetPageHeightF((*page)->page()), scale);
    auto no_bitmap = [] { return pdfium_failure("PDFium: Bitmap konnte nicht angelegt werden"); };
    // PDFium renders straight into the reply's pixels: rows of exactly w * 4 bytes are the
    // layout the receiver wants, so there is nothing to copy afterwards. The buffer starts as
    // all 0xFF bytes, the opaque white that a fill of the bitmap would give it. PDFium itself
    // refuses a bitmap of 4 GiB or more; so does this.
    const std::uint64_t row_bytes = std::uint64_t(w) * 4;
    if (row_bytes > std::uint64_t(std::numeric_limits<int>::max()) ||
        row_bytes * std::uint64_t(h) > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(no_bitmap());
    // Filling storage that is already there costs no page faults; a fresh block of that size
    // comes from the system and is cleared page by page on first touch.
    PageBitmap out{std::move(reuse), std::uint32_t(w), std::uint32_t(h)};
    try {
        out.pixels.assign(row_bytes * std::uint64_t(h), 0xFF);
    } catch (const std::bad_alloc &) {
        return std::unexpected(no_bitmap());
    }
    BitmapHandle bitmap(
        p.FPDFBitmap_CreateEx(w, h, pdf::FPDFBitmap_BGRA, out.pixels.data(), int(row_bytes)));
    if (!bitmap)
        return std::unexpected(no_bitmap());
    p.FPDF_RenderPageBitmap(bitmap.get(), (*page)->page(), 0, 0, w, h, 0, kRenderFlags);
    if (doc.document.has_form())
        p.FPDF_FFLDraw(doc.document.form(), bitmap.get(), (*page)->page(), 0, 0, w, h, 0,
                       kRenderFlags);
    bitmap.reset(); // it only borrowed the pixels, which now leave with the reply
    return out;
}

Result<PageBitmap> render_thumbnail(const OpenDocument &doc, std::uint64_t index,
                                    std::uint32_t longest_side) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const auto &p = pdf::api();
    const float longer =
        std::fmax(p.FPDF_GetPageWidthF((*page)->page()), p.FPDF_GetPageHeightF((*page)->page()));
    const float scale = float(longest_side) / longer;
    return render_page(doc, index, scale);
}

Status export_page_image(const OpenDocument &doc, std::uint64_t index, float dpi, bool as_jpeg,
                         const fs::path &path) {
    auto bitmap = render_page(doc, index, dpi / 72.0f);
    if (!bitmap)
        return std::unexpected(std::move(bitmap.error()));
    if (bitmap->pixels.size() < std::size_t(bitmap->width) * bitmap->height * 4)
        return fail("Bildpuffer");
    RgbaImage image{bitmap->width, bitmap->height, std::move(bitmap->pixels)};
    auto encoded =
        as_jpeg ? encode_jpeg(image, kJpegQuality) : encode_png(image, PngColour::RgbWhenOpaque);
    if (!encoded)
        return std::unexpected(std::move(encoded.error()));
    return write_file_safely(path, *encoded);
}

} // namespace engine
