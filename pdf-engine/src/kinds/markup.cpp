// Highlights and notes: annotations without appearance streams.
#include <algorithm>
#include <ctime>
#include <memory>

#include "kinds/edits.hpp"
#include "pdfium/geometry.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

// Each of the two edits loads its page, maps displayed coordinates into page space, creates the
// annotation and then fills it in through the helpers here. The first failing step ends the edit
// with its error. Creation, string writes and rectangle writes each set the modification date, so
// the last of them decides it.
constexpr int kAnnotText = 1;
constexpr int kAnnotHighlight = 9;
constexpr int kColorTypeColor = 0;
constexpr float kNoteSize = 20;

Status set_value(pdf::FPDF_ANNOTATION annot, const char *key, std::string_view text) {
    const auto wide = utf8_to_utf16z(text);
    if (!pdf::api().FPDFAnnot_SetStringValue(annot, key, wide.data()))
        return pdfium_false("FPDFAnnot_SetStringValue");
    return {};
}

Status set_rect(pdf::FPDF_ANNOTATION annot, const Rect &r) {
    // FS_RECTF runs left, top, right, bottom, and top is the larger y: a Rect of 10, 20, 110, 32
    // goes in as 10, 32, 110, 20.
    const pdf::FS_RECTF rect{r.x0, r.y1, r.x1, r.y0};
    if (!pdf::api().FPDFAnnot_SetRect(annot, &rect))
        return pdfium_false("FPDFAnnot_SetRect");
    // The rectangle is not a string write, so the date is stamped here.
    return set_value(annot, "M", pdf_date(std::chrono::system_clock::now()));
}

Result<AnnotationHandle> create_annot(EditPage &page, int subtype) {
    AnnotationHandle annot(pdf::api().FPDFPage_CreateAnnot(page.get(), subtype));
    if (!annot)
        return pdfium_false("FPDFPage_CreateAnnot");
    if (auto ok = set_annotation_string(annot.get(), "CreationDate",
                                        pdf_date(std::chrono::system_clock::now()));
        !ok)
        return std::unexpected(std::move(ok.error()));
    if (auto ok = page.changed(); !ok)
        return std::unexpected(std::move(ok.error()));
    return annot;
}

} // namespace

// Every string written stamps the annotation's modification date first.
Status set_annotation_string(pdf::FPDF_ANNOTATION annot, const char *key, std::string_view text) {
    // A caller's own "M" is written as given, without a stamp before it.
    if (std::string_view(key) != "M") {
        if (auto ok = set_value(annot, "M", pdf_date(std::chrono::system_clock::now())); !ok)
            return ok;
    }
    return set_value(annot, key, text);
}

// The time is broken down in UTC, hence the zero offset at the end. tm_year counts from 1900 and
// tm_mon from 0: 5 March 2024, 07:08:09 UTC gives D:20240305070809Z00'00'.
std::string pdf_date(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}Z00'00'", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Status add_highlight(OpenDocument &doc, const EditCommand::Highlight &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    auto annot = create_annot(*page, kAnnotHighlight);
    if (!annot)
        return std::unexpected(std::move(annot.error()));
    const Color c = e.color;
    if (!pdf::api().FPDFAnnot_SetColor(annot->get(), kColorTypeColor, c.r, c.g, c.b, c.a))
        return pdfium_false("FPDFAnnot_SetColor");
    // Stays empty until the first rectangle seeds it, so no made-up origin widens the union.
    std::optional<Rect> all;
    for (const Rect &shown : e.rects) {
        const Rect r = rotate_rect(g, shown);
        // Corner order is top left, top right, bottom left, bottom right, not a walk around the
        // edge.
        const pdf::FS_QUADPOINTSF quad{r.x0, r.y1, r.x1, r.y1, r.x0, r.y0, r.x1, r.y0};
        if (!pdf::api().FPDFAnnot_AppendAttachmentPoints(annot->get(), &quad))
            return pdfium_false("FPDFAnnot_AppendAttachmentPoints");
        all = all ? Rect{std::min(all->x0, r.x0), std::min(all->y0, r.y0), std::max(all->x1, r.x1),
                         std::max(all->y1, r.y1)}
                  : r;
    }
    // Without rectangles the highlight keeps its colour and dates but gets no /Rect here.
    if (all)
        return set_rect(annot->get(), *all);
    return {};
}

Status add_note(OpenDocument &doc, const EditCommand::Note &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    const Point at = from_displayed(g, e.position);
    auto annot = create_annot(*page, kAnnotText);
    if (!annot)
        return std::unexpected(std::move(annot.error()));
    if (auto ok = set_annotation_string(annot->get(), "Contents", e.text); !ok)
        return ok;
    // The position is the top left corner in page space: 100, 700 gives the box 100, 680, 120,
    // 700.
    if (auto ok = set_rect(annot->get(), Rect{at.x, at.y - kNoteSize, at.x + kNoteSize, at.y}); !ok)
        return ok;
    return set_annotation_string(annot->get(), "T", "lumora");
}

} // namespace engine
