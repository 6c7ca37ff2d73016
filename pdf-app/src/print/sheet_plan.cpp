/*
 * Cuts the chosen pages into sheets, repeats them for the copies, and gives the cells that pages
 * take on a sheet. plan_sheets reduces the pages per sheet through effective_per_sheet;
 * sheet_cells does not, but its default case also gives one cell.
 */
#include "print/sheet_plan.hpp"

#include <algorithm>

namespace print {

std::uint8_t effective_per_sheet(std::uint8_t per_sheet) {
    return per_sheet == 2 || per_sheet == 4 ? per_sheet : 1;
}

std::vector<Sheet> plan_sheets(const std::vector<std::uint64_t> &pages, std::uint8_t per_sheet,
                               std::uint32_t copies, bool collate, bool reverse) {
    // Only 1, 2 and 4 have cells; cutting sheets of any other size would print pages nowhere.
    const std::size_t n = effective_per_sheet(per_sheet);
    std::vector<Sheet> sheets;
    // Pages 0 to 4 at two per sheet become {0,1}, {2,3}, {4}. Reversed they are {4}, {2,3}, {0,1}:
    // the order within a sheet stays.
    for (std::size_t i = 0; i < pages.size(); i += n)
        sheets.emplace_back(pages.begin() + std::ptrdiff_t(i),
                            pages.begin() + std::ptrdiff_t(std::min(pages.size(), i + n)));
    if (reverse)
        std::reverse(sheets.begin(), sheets.end());
    const std::uint32_t count = std::max<std::uint32_t>(copies, 1);
    if (count == 1)
        return sheets;
    std::vector<Sheet> plan;
    plan.reserve(sheets.size() * count);
    if (collate) {
        for (std::uint32_t c = 0; c < count; ++c)
            plan.insert(plan.end(), sheets.begin(), sheets.end());
    } else {
        // With two copies, sheets A and B come out as A A B B here and as A B A B when collated.
        for (const auto &s : sheets)
            for (std::uint32_t c = 0; c < count; ++c)
                plan.push_back(s);
    }
    return plan;
}

std::vector<SheetCell> sheet_cells(std::uint8_t per_sheet, bool landscape) {
    switch (per_sheet) {
    case 2:
        // The cells lie side by side on a landscape sheet and stacked on a portrait one, with 2 %
        // left free between them.
        if (landscape)
            return {{0, 0, 0.49f, 1}, {0.51f, 0, 0.49f, 1}};
        return {{0, 0, 1, 0.49f}, {0, 0.51f, 1, 0.49f}};
    case 4:
        return {{0, 0, 0.49f, 0.49f},
                {0.51f, 0, 0.49f, 0.49f},
                {0, 0.51f, 0.49f, 0.49f},
                {0.51f, 0.51f, 0.49f, 0.49f}};
    default:
        return {{0, 0, 1, 1}};
    }
}

} // namespace print
