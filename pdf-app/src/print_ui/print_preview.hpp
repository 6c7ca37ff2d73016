// The sheet preview: one printed sheet as the printer will produce it (paper, printable area,
// the pages in their cells), a row to step through the sheets, and the page and sheet count.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/theme.hpp"
#include "print/sheet_plan.hpp"
#include "print_ui/dialog_state.hpp"

namespace print_ui {

struct PreviewRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Where things go in a preview area of `area` (screen pixels).
struct PreviewLayout {
    bool landscape = false;
    PreviewRect paper, printable;
    std::vector<PreviewRect> cells, pages; // as far as both the cells and the sheet's pages go
    std::vector<std::uint64_t> page_indices;
};

PreviewLayout preview_layout(PreviewRect area, const print::PrinterMetrics &metrics,
                             const print::Sheet &sheet, const print::PrintSettings &settings,
                             const std::vector<std::pair<float, float>> &page_sizes);

// Asks the engine for one missing thumbnail of the sheet, when none is outstanding.
void request_thumbnails(PrintDialogState &state, const PrintDocView &view,
                        const std::vector<std::uint64_t> &pages);

// The sheet shown, from sheet_index clamped into the plan.
std::uint64_t shown_sheet(std::uint64_t sheet_index, std::size_t sheets);

void print_preview(const host::Palette &palette, const std::vector<print::Sheet> &plan,
                   PrintDialogState &state, const PrintDocView &view,
                   const std::vector<std::uint64_t> &pages);

void preview_sheet_nav(std::size_t sheets, std::uint64_t &sheet_index);

} // namespace print_ui
