/*
 * Checks how a page list is cut into sheets and where the pages of a sheet go. plan_sheets cuts
 * the list, then reverses the sheets, then repeats them for the copies; sheet_cells gives the
 * matching areas as fractions of the sheet. Both treat a per-sheet count without a layout of its
 * own as one, so that each page of a planned sheet finds a cell.
 */
#include <gtest/gtest.h>

#include "print/sheet_plan.hpp"

using print::Sheet;
using print::SheetCell;

TEST(SheetPlan, CutsReversesAndRepeats) {
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        std::uint8_t per_sheet;
        std::uint32_t copies;
        bool collate, reverse;
        std::vector<Sheet> want;
    };
    const std::vector<std::uint64_t> five{0, 1, 2, 3, 4};
    // Reversing turns the sheets round, not the pages on them, so the half-filled {4} comes first.
    // Collated copies repeat the whole list, uncollated ones each sheet in place.
    const Case cases[] = {
        {"two per sheet", five, 2, 1, true, false, {{0, 1}, {2, 3}, {4}}},
        {"reversed sheets keep their page order", five, 2, 1, true, true, {{4}, {2, 3}, {0, 1}}},
        {"collated copies", five, 2, 2, true, false, {{0, 1}, {2, 3}, {4}, {0, 1}, {2, 3}, {4}}},
        {"uncollated copies", five, 2, 2, false, false, {{0, 1}, {0, 1}, {2, 3}, {2, 3}, {4}, {4}}},
        {"reverse first, then repeat", {0, 1, 2}, 1, 2, true, true, {{2}, {1}, {0}, {2}, {1}, {0}}},
        {"zero per sheet is one", {0, 1}, 0, 1, true, false, {{0}, {1}}},
        {"zero copies is one", {0, 1}, 1, 0, false, false, {{0}, {1}}},
        {"no pages, no sheets", {}, 2, 5, true, false, {}},
        {"four per sheet", five, 4, 1, true, false, {{0, 1, 2, 3}, {4}}},
        // Only 1, 2 and 4 have cells: any other value prints one page per sheet.
        {"three per sheet counts as one", {0, 1, 2}, 3, 1, true, false, {{0}, {1}, {2}}},
        {"255 per sheet counts as one", {0, 1}, 255, 1, true, false, {{0}, {1}}},
        {"chosen order is kept", {4, 0, 2}, 2, 1, true, false, {{4, 0}, {2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print::plan_sheets(c.pages, c.per_sheet, c.copies, c.collate, c.reverse), c.want);
    }
}

TEST(SheetPlan, Cells) {
    struct Case {
        const char *name;
        std::uint8_t per_sheet;
        bool landscape;
        std::vector<SheetCell> want;
    };
    // Row by row from the top left. Two cells of 0.49 leave a gap of 0.02 between them, from 0.49
    // to 0.51.
    const std::vector<SheetCell> four{{0, 0, 0.49f, 0.49f},
                                      {0.51f, 0, 0.49f, 0.49f},
                                      {0, 0.51f, 0.49f, 0.49f},
                                      {0.51f, 0.51f, 0.49f, 0.49f}};
    // Orientation matters for two pages only: the longer side of the sheet is the one divided.
    const Case cases[] = {
        {"one", 1, false, {{0, 0, 1, 1}}},
        {"two landscape side by side", 2, true, {{0, 0, 0.49f, 1}, {0.51f, 0, 0.49f, 1}}},
        {"two portrait top then bottom", 2, false, {{0, 0, 1, 0.49f}, {0, 0.51f, 1, 0.49f}}},
        {"four portrait", 4, false, four},
        {"four landscape is the same", 4, true, four},
        {"zero", 0, false, {{0, 0, 1, 1}}},
        {"three", 3, true, {{0, 0, 1, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print::sheet_cells(c.per_sheet, c.landscape), c.want);
    }
}
