// The page-range notation the user types ("1-3, 7", counted from 1) and the page lists read
// from it (0-based, ascending, without repeats): the print settings' range, and the page and
// export dialogs' page choice.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace print {

// Ends one group of a split-group list; never a page index.
inline constexpr std::uint64_t kSplitGroupEnd = std::numeric_limits<std::uint64_t>::max();

// One optional leading "+", then ASCII digits only, fitting in 64 bits.
std::optional<std::uint64_t> parse_page_number(std::string_view text);

// Tokens cut at blanks, commas and semicolons; numbers and ranges ("5-2" as "2-5") inside
// 1..=page_count. Never fails: what it cannot read is left out.
std::vector<std::uint64_t> parse_page_ranges(std::string_view text, std::uint64_t page_count);

// Each comma-separated part read as page ranges and followed by kSplitGroupEnd.
std::vector<std::uint64_t> collect_split_groups(std::string_view text, std::uint64_t page_count);

// 0, 1, …, page_count − 1.
std::vector<std::uint64_t> all_page_indices(std::uint64_t page_count);

} // namespace print
