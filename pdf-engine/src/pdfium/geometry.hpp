// Page space (the unturned page as PDFium reports it) and the displayed frame (the page turned
// clockwise by its rotation, origin at the lower-left of what is shown). Every rectangle the
// engine reports or receives is in the displayed frame.
#pragma once

#include <cstdint>

#include "engine/types.hpp"
#include "pdfium/pdfium_api.hpp"

namespace engine {

struct PageGeometry {
    float width = 0;           // W: unturned width in points
    float height = 0;          // H: unturned height in points
    std::uint8_t rotation = 0; // q: clockwise quarter turns, 0..3
    // Lower-left corner of the box PDFium renders (crop box within media box). Pages whose box
    // does not start at 0,0 would otherwise report rectangles shifted against the bitmap.
    float origin_x = 0;
    float origin_y = 0;
};

PageGeometry page_geometry(pdf::FPDF_PAGE page);

// Page space -> displayed frame.
Point to_displayed(const PageGeometry &g, Point p);
// Normalises in page space, maps both corners, normalises again.
Rect to_displayed(const PageGeometry &g, const Rect &r);
// Displayed frame -> page space.
Point from_displayed(const PageGeometry &g, Point p);
// Displayed frame -> page space, normalised (the inverse of to_displayed).
Rect rotate_rect(const PageGeometry &g, const Rect &r);
// Smaller x/y first; a NaN gives way to the other value.
Rect normalized(const Rect &r);

} // namespace engine
