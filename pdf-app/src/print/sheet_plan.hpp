// Sheets, not pages: the chosen pages cut into the sheets the printer receives, and where the
// pages sit on one sheet. The dialog's summary, its preview, the progress count and the job all
// use these two functions, so their sheet counts agree.
#pragma once

#include <cstdint>
#include <vector>

namespace print {

// One sheet: the 0-based pages in the order they fill its cells.
using Sheet = std::vector<std::uint64_t>;

// One page slot on a sheet, as fractions of the printable area (origin top left).
struct SheetCell {
    float x = 0, y = 0, w = 1, h = 1;
    bool operator==(const SheetCell &) const = default;
};

// Pages per sheet as the plan and the cells use it: 2 and 4 as they are, anything else 1.
std::uint8_t effective_per_sheet(std::uint8_t per_sheet);

// Sheets in printing order, copies included: reverse turns the sheets around first, then the
// copies repeat the whole run (collated) or each sheet in a row.
std::vector<Sheet> plan_sheets(const std::vector<std::uint64_t> &pages, std::uint8_t per_sheet,
                               std::uint32_t copies, bool collate, bool reverse);

// The cells of one sheet in filling order.
std::vector<SheetCell> sheet_cells(std::uint8_t per_sheet, bool landscape);

} // namespace print
