// The print document's PDF, written front to back while the sheets are drawn: each sheet a page,
// each page image an image object encoded straight from the engine's pixels. Nothing of a sheet
// is kept once it is written, so a job of any length holds one page's pixels at most.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One row of the engine's RGBA pixels as the sheet holds them: R, G, B, or with `grey` the grey
// value (299 × R + 587 × G + 114 × B) / 1000, truncated; alpha is dropped (pages are opaque).
// `out` takes 3 (colour) or 1 (grey) bytes per pixel.
void pack_row(const std::uint8_t *rgba, std::uint32_t pixels, bool grey, std::uint8_t *out);

// A rectangle in points from the sheet's top-left corner.
struct SheetRect {
    double x = 0, y = 0, w = 0, h = 0;
};

class SheetPdf {
  public:
    // Takes the document's bytes piece by piece, in order; false stops the document.
    using Sink = std::function<bool(std::string_view)>;
    SheetPdf(Sink sink, const std::string &title);

    // Every call after a failed one fails too.
    bool start_page(double width_pt, double height_pt, SheetRect clip);
    // `width` × `height` RGBA pixels, rows from the top, stretched over `where`.
    bool image(const std::uint8_t *rgba, std::uint32_t width, std::uint32_t height, bool grey,
               SheetRect where);
    bool end_page();
    // The page tree, the cross-reference table and the trailer.
    bool finish();

  private:
    // A new object number; its offset is noted when the object is written.
    std::uint32_t reserve();
    void put(std::string_view s);
    bool flush();

    Sink sink_;
    std::string title_;
    std::string out_; // bytes not yet handed to the sink
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_; // by object number; 0: not yet written
    std::vector<std::uint32_t> pages_;
    std::vector<std::uint8_t> row_;
    // The sheet being drawn.
    double height_pt_ = 0;
    double width_pt_ = 0;
    std::string content_;
    std::vector<std::uint32_t> images_;
    bool ok_ = true;
};

} // namespace platform
