// Page text, characters and search.
#include <cmath>

#include "pdfium/geometry.hpp"
#include "queries/queries.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

constexpr unsigned long kMatchCase = 0x00000001; // FPDF_MATCHCASE

// The text PDFium finds inside a page-space rectangle; empty when it does not decode.
std::string bounded_text(pdf::FPDF_TEXTPAGE text, double left, double top, double right,
                         double bottom) {
    const auto &p = pdf::api();
    const int units = p.FPDFText_GetBoundedText(text, left, top, right, bottom, nullptr, 0);
    if (units <= 0)
        return {};
    std::vector<unsigned short> buf(std::size_t(units), 0);
    const int got = p.FPDFText_GetBoundedText(text, left, top, right, bottom, buf.data(), units);
    if (got <= 0)
        return {};
    return utf16_to_utf8(buf.data(), std::size_t(std::min(got, units))).value_or(std::string{});
}

bool is_scalar_value(unsigned int c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

bool is_high_surrogate(unsigned int c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(unsigned int c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// PDFium's boxes have top above bottom.
pdf::FS_RECTF union_of(const pdf::FS_RECTF &a, const pdf::FS_RECTF &b) {
    return {std::fmin(a.left, b.left), std::fmax(a.top, b.top), std::fmax(a.right, b.right),
            std::fmin(a.bottom, b.bottom)};
}

} // namespace

Result<std::vector<CharBox>> page_text_chars(const OpenDocument &doc, std::uint64_t index) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry((*page)->page());
    auto text = (*page)->text();
    if (!text)
        return std::unexpected(std::move(text.error()));

    const auto &p = pdf::api();
    const int n = std::max(0, p.FPDFText_CountChars(*text));
    std::vector<CharBox> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        unsigned int c = p.FPDFText_GetUnicode(*text, i);
        pdf::FS_RECTF box{};
        bool has_box = p.FPDFText_GetLooseCharBox(*text, i, &box);
        // A character beyond the basic plane comes as two halves, each with its own index: one
        // entry for both, over the boxes of both.
        if (is_high_surrogate(c) && i + 1 < n &&
            is_low_surrogate(p.FPDFText_GetUnicode(*text, i + 1))) {
            const unsigned int low = p.FPDFText_GetUnicode(*text, i + 1);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            pdf::FS_RECTF second{};
            if (p.FPDFText_GetLooseCharBox(*text, i + 1, &second)) {
                box = has_box ? union_of(box, second) : second;
                has_box = true;
            }
            ++i;
        }
        if (!is_scalar_value(c) || !has_box)
            continue;
        const Rect r = to_displayed(g, Rect{box.left, box.bottom, box.right, box.top});
        out.push_back(CharBox{char32_t(c), r.x0, r.y0, r.x1, r.y1});
    }
    return out;
}

Result<std::string> page_text(const OpenDocument &doc, std::uint64_t index) {
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    auto text = (*page)->text();
    if (!text)
        return std::unexpected(std::move(text.error()));
    // The rectangle lies in page space: the unturned page from the corner of its box. The shown
    // size alone would cut off the text of a turned page beyond its shown height, and of a page
    // whose box does not start at 0,0.
    const PageGeometry g = page_geometry((*page)->page());
    const double x0 = g.origin_x, y0 = g.origin_y;
    const double x1 = x0 + g.width, y1 = y0 + g.height;
    return bounded_text(*text, std::fmin(x0, x1), std::fmax(y0, y1), std::fmax(x0, x1),
                        std::fmin(y0, y1));
}

Result<std::vector<SearchHit>> search_text(const OpenDocument &doc, const std::string &query,
                                           bool match_case) {
    std::vector<SearchHit> hits;
    if (only_white_space(query))
        return hits;
    // The query goes to PDFium untrimmed: a leading blank asks for a word start.
    const std::vector<pdf::FPDF_WCHAR> wide = utf8_to_utf16z(query);
    const auto &p = pdf::api();
    const int count = std::max(0, p.FPDF_GetPageCount(doc.document.handle()));
    PageWalk walk(doc);
    for (std::uint64_t index = 0; index < std::uint64_t(count); ++index) {
        // A damaged page has nothing to find; the pages after it are searched all the same.
        auto page = walk.page(index);
        if (!page)
            continue;
        const PageGeometry g = page_geometry((*page)->page());
        auto text = (*page)->text();
        if (!text)
            continue;

        SearchHandle search(
            p.FPDFText_FindStart(*text, wide.data(), match_case ? kMatchCase : 0, 0));
        if (!search)
            continue;
        while (p.FPDFText_FindNext(search.get())) {
            const int start = p.FPDFText_GetSchResultIndex(search.get());
            const int count = p.FPDFText_GetSchCount(search.get());
            SearchHit hit;
            hit.page = index;
            for (int r = 0; r < p.FPDFText_CountRects(*text, start, count); ++r) {
                double left = 0, top = 0, right = 0, bottom = 0;
                if (!p.FPDFText_GetRect(*text, r, &left, &top, &right, &bottom))
                    break;
                const Rect box =
                    normalized(Rect{float(left), float(bottom), float(right), float(top)});
                hit.text += bounded_text(*text, box.x0, box.y1, box.x1, box.y0);
                hit.rects.push_back(to_displayed(g, box));
            }
            if (!hit.rects.empty())
                hits.push_back(std::move(hit));
        }
    }
    return hits;
}

} // namespace engine
