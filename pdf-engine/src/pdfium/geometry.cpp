/*
 * Reads a page's size, rotation and origin from PDFium and maps points and rectangles between page
 * space and the displayed frame. page_geometry supplies the values that the mappings share;
 * to_displayed subtracts the origin before turning, and from_displayed turns back before adding
 * it.
 */
#include "pdfium/geometry.hpp"

#include <cmath>

namespace engine {

PageGeometry page_geometry(pdf::FPDF_PAGE page) {
    const auto &p = pdf::api();
    PageGeometry g;
    int q = p.FPDFPage_GetRotation(page);
    g.rotation = std::uint8_t((q >= 0 && q <= 3) ? q : 0);
    const float a = p.FPDF_GetPageWidthF(page);
    const float b = p.FPDF_GetPageHeightF(page);
    // PDFium reports the size of the turned page, so a quarter turn swaps it back: 800 x 600 at
    // rotation 1 is stored as width 600, height 800.
    if (g.rotation == 1 || g.rotation == 3) {
        g.width = b;
        g.height = a;
    } else {
        g.width = a;
        g.height = b;
    }
    pdf::FS_RECTF box{};
    // If the call fails, the origin stays at 0,0.
    if (p.FPDF_GetPageBoundingBox(page, &box)) {
        g.origin_x = std::fmin(box.left, box.right);
        g.origin_y = std::fmin(box.bottom, box.top);
    }
    return g;
}

Rect normalized(const Rect &r) {
    return {std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1),
            std::fmax(r.y0, r.y1)};
}

// With W = 600, rotation 1 and origin 0,0, the point (100, 50) goes to (50, 500); from_displayed
// returns (600 - 500, 50), the same point.
Point to_displayed(const PageGeometry &g, Point pt) {
    const float x = pt.x - g.origin_x;
    const float y = pt.y - g.origin_y;
    const float W = g.width, H = g.height;
    switch (g.rotation) {
    case 1:
        return {y, W - x};
    case 2:
        return {W - x, H - y};
    case 3:
        return {H - y, x};
    default:
        return {x, y};
    }
}

Rect to_displayed(const PageGeometry &g, const Rect &r) {
    const Rect n = normalized(r);
    const Point a = to_displayed(g, Point{n.x0, n.y0});
    const Point b = to_displayed(g, Point{n.x1, n.y1});
    // Turning changes which corner is the lower left, so the mapped corners need ordering again.
    return normalized(Rect{a.x, a.y, b.x, b.y});
}

Point from_displayed(const PageGeometry &g, Point pt) {
    const float x = pt.x, y = pt.y;
    const float W = g.width, H = g.height;
    Point out;
    switch (g.rotation) {
    case 1:
        out = {W - y, x};
        break;
    case 2:
        out = {W - x, H - y};
        break;
    case 3:
        out = {y, H - x};
        break;
    default:
        out = {x, y};
        break;
    }
    return {out.x + g.origin_x, out.y + g.origin_y};
}

Rect rotate_rect(const PageGeometry &g, const Rect &r) {
    const Point a = from_displayed(g, Point{r.x0, r.y0});
    const Point b = from_displayed(g, Point{r.x1, r.y1});
    return normalized(Rect{a.x, a.y, b.x, b.y});
}

} // namespace engine
