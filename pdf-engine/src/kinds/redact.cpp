// Redaction: the page is replaced by a picture of itself with the redacted areas painted black.
//
// The picture leaves nothing of the page's text, graphics or annotations behind in the page.
// The rest of the document still points at the old page (form fields, bookmarks, links, the
// structure tree) and may share its resources, so a pass over the saved document drops what
// belonged to it, turns those references to the new page and cuts every Resources dictionary
// down to the names still used; written anew, the file no longer holds the old page's content
// at all.
#include <cmath>
#include <cstring>
#include <limits>

#include "images/image_codec.hpp"
#include "kinds/edits.hpp"
#include "kinds/redact.hpp"
#include "queries/queries.hpp"

namespace engine {
namespace {

// A float turned into a pixel index: below 0 is 0, above the largest u32 is that value.
std::uint32_t to_pixel(float v) {
    if (std::isnan(v) || v <= 0.0f)
        return 0;
    if (v >= 4294967295.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

// Reads the JPEG for PDFium from memory.
struct MemoryFile {
    const std::vector<std::uint8_t> *bytes;
    static int read(void *param, unsigned long position, unsigned char *buf, unsigned long size) {
        const auto *self = static_cast<const MemoryFile *>(param);
        const auto &b = *self->bytes;
        if (position > b.size() || size > b.size() - position)
            return 0;
        std::memcpy(buf, b.data() + position, size);
        return 1;
    }
};

} // namespace

void paint_redactions(RgbaImage &img, float page_height, const std::vector<Rect> &rects) {
    const float s = REDACT_SCALE;
    for (const Rect &r : rects) {
        const std::uint32_t px0 = to_pixel(std::floor(r.x0 * s));
        const std::uint32_t px1 = std::min(to_pixel(std::ceil(r.x1 * s)), img.width);
        const std::uint32_t py0 = to_pixel(std::floor((page_height - r.y1) * s));
        const std::uint32_t py1 =
            std::min(to_pixel(std::ceil((page_height - r.y0) * s)), img.height);
        if (py0 >= py1 || px0 >= px1)
            continue;
        for (std::uint32_t y = py0; y < py1; ++y) {
            std::uint8_t *row = &img.pixels[(std::size_t(y) * img.width + px0) * 4];
            for (std::uint32_t x = px0; x < px1; ++x, row += 4) {
                row[0] = 0;
                row[1] = 0;
                row[2] = 0;
                row[3] = 255;
            }
        }
    }
}

Status redact_page(OpenDocument &doc, const Library &lib, const EditCommand::Redact &e) {
    const auto &p = pdf::api();
    const pdf::FPDF_DOCUMENT d = doc.document.handle();
    float w_pt = 0, h_pt = 0;
    {
        auto page = load_page(doc, e.page);
        if (!page)
            return std::unexpected(std::move(page.error()));
        w_pt = p.FPDF_GetPageWidthF(page->get());
        h_pt = p.FPDF_GetPageHeightF(page->get());
    }

    // What belongs to the old page, taken before it is replaced: PDFium keeps the object
    // numbers from one save to the next.
    auto before = save_to_bytes(d);
    if (!before)
        return std::unexpected(std::move(before.error()));
    auto owned = redacted_page_parts(*before, doc.password, e.page);
    if (!owned)
        return std::unexpected(std::move(owned.error()));

    auto shown = render_page(doc, e.page, REDACT_SCALE);
    if (!shown)
        return std::unexpected(std::move(shown.error()));
    if (shown->pixels.size() < std::size_t(shown->width) * shown->height * 4)
        return fail("Bildpuffer");
    RgbaImage img{shown->width, shown->height, std::move(shown->pixels)};
    paint_redactions(img, h_pt, e.rects);
    auto jpeg = encode_jpeg(img, REDACT_JPEG_QUALITY);
    if (!jpeg)
        return std::unexpected(std::move(jpeg.error()).context("JPEG kodieren"));
    img = RgbaImage{};

    {
        PageHandle fresh(p.FPDFPage_New(d, int(e.page + 1), w_pt, h_pt));
        if (!fresh)
            return pdfium_false("FPDFPage_New");
        LooseObject obj(p.FPDFPageObj_NewImageObj(d));
        if (!obj)
            return pdfium_false("FPDFPageObj_NewImageObj");
        MemoryFile file{&*jpeg};
        pdf::FPDF_FILEACCESS access{(unsigned long)(jpeg->size()), &MemoryFile::read, &file};
        if (!p.FPDFImageObj_LoadJpegFileInline(nullptr, 0, obj.get(), &access))
            return pdfium_false("FPDFImageObj_LoadJpegFileInline");
        p.FPDFPageObj_Transform(obj.get(), w_pt, 0, 0, h_pt, 0, 0);
        p.FPDFPage_InsertObject(fresh.get(), obj.release());
        if (!p.FPDFPage_GenerateContent(fresh.get()))
            return pdfium_false("FPDFPage_GenerateContent");
    }
    {
        auto old = load_page(doc, e.page);
        if (!old)
            return std::unexpected(std::move(old.error()));
        p.FPDFPage_Delete(d, int(e.page));
    }

    auto after = save_to_bytes(d);
    if (!after)
        return std::unexpected(std::move(after.error()));
    auto cleaned = drop_redacted_page_parts(*after, doc.password, e.page, *owned);
    if (!cleaned)
        return std::unexpected(std::move(cleaned.error()));
    return reload_from_bytes(doc, lib, std::move(*cleaned));
}

} // namespace engine
