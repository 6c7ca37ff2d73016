// Page selections as lists.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace app {

// The pages of an ordered set, ascending.
inline std::vector<std::uint64_t> collect_page_set(const std::set<std::uint64_t> &pages) {
    return {pages.begin(), pages.end()};
}

} // namespace app
