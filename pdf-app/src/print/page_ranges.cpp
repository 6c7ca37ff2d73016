/*
 * Turns typed page ranges into 0-based page lists. Text is cut into tokens, add_token appends the
 * pages of each, and parse_page_ranges then sorts them and drops repeats. collect_split_groups
 * runs this once per comma-separated part.
 */
#include "print/page_ranges.hpp"

#include <algorithm>

#include "engine/utf8.hpp"

namespace print {

namespace {

void add_token(std::string_view token, std::uint64_t page_count, std::vector<std::uint64_t> &out) {
    token = engine::trim_unicode_space(token);
    if (token.empty())
        return;
    // Cut at the first dash, so "1-2-3" leaves "2-3" as its second number and is dropped whole.
    if (const auto dash = token.find('-'); dash != std::string_view::npos) {
        const auto a = parse_page_number(engine::trim_unicode_space(token.substr(0, dash)));
        const auto b = parse_page_number(engine::trim_unicode_space(token.substr(dash + 1)));
        if (!a || !b)
            return;
        // Only the part inside 1..=page_count costs anything, however wide the range.
        const std::uint64_t low = std::max<std::uint64_t>(std::min(*a, *b), 1);
        // With 10 pages, "8-20" gives the indices 7, 8 and 9, while "12-20" leaves low above high
        // and adds nothing.
        const std::uint64_t high = std::min(std::max(*a, *b), page_count);
        for (std::uint64_t v = low; v <= high; ++v)
            out.push_back(v - 1);
        return;
    }
    if (const auto v = parse_page_number(token); v && *v >= 1 && *v <= page_count)
        out.push_back(*v - 1);
}

} // namespace

std::optional<std::uint64_t> parse_page_number(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Tested before multiplying, which could wrap around. The limit is the largest 64-bit
        // value, ending in 5: the same leading digits pass with a final 5 and fail with a 6.
        if (value > (kSplitGroupEnd - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint64_t> parse_page_ranges(std::string_view text, std::uint64_t page_count) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    // Runs one step past the text to close the last token; empty tokens between separators are
    // ignored by add_token.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == ';') {
            add_token(text.substr(start, i - start), page_count, out);
            start = i + 1;
        }
    }
    std::ranges::sort(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::uint64_t> collect_split_groups(std::string_view text, std::uint64_t page_count) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            // Repeats vanish only within a group: "1-2,2" gives 0, 1, end, 1, end. An empty part
            // still adds its end mark, so groups keep their positions.
            const auto group = parse_page_ranges(text.substr(start, i - start), page_count);
            out.insert(out.end(), group.begin(), group.end());
            out.push_back(kSplitGroupEnd);
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::uint64_t> all_page_indices(std::uint64_t page_count) {
    std::vector<std::uint64_t> out;
    // Capped, so a huge count does not claim all its memory up front; the list grows past this as
    // needed.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(page_count, 1u << 20)));
    for (std::uint64_t i = 0; i < page_count; ++i)
        out.push_back(i);
    return out;
}

} // namespace print
