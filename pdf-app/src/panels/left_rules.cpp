/*
 * Holds the left panel's logic apart from its drawing: search steps, labels, page selection, page
 * moves and the sizes and range of thumbnails. Requests that take time leave a pending value in
 * the tab, which the panel reads to show progress and to avoid asking twice for the outline. Page
 * numbers are counted from 0 inside and from 1 in the labels.
 */
#include "panels/left_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/utf8.hpp"

namespace panels {

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trims ASCII white space and the Unicode blanks PDF text brings along (no-break space,
// the U+2000 block, ideographic space).
std::string_view trim_text(std::string_view s) {
    // Returns how many bytes the blank at the front takes, or 0 when there is none, which ends the
    // trimming loop.
    auto lead_blank = [](std::string_view t) -> std::size_t {
        if (t.empty())
            return 0;
        if (is_space(static_cast<unsigned char>(t[0])))
            return 1;
        if (t.starts_with("\u00A0") || t.starts_with("\u3000") || t.starts_with("\u202F") ||
            t.starts_with("\u205F"))
            return t.starts_with("\u00A0") ? 2 : 3;
        // In UTF-8, U+2000 to U+200A are E2 80 80 to E2 80 8A, so the third byte decides. U+202F
        // lies beyond that range and is tested by itself above.
        if (t.size() >= 3 && t.starts_with("\xE2\x80") && static_cast<unsigned char>(t[2]) <= 0x8A)
            return 3;
        return 0;
    };
    auto trail_blank = [](std::string_view t) -> std::size_t {
        if (t.empty())
            return 0;
        if (is_space(static_cast<unsigned char>(t.back())))
            return 1;
        if (t.ends_with("\u00A0"))
            return 2;
        if (t.ends_with("\u3000") || t.ends_with("\u202F") || t.ends_with("\u205F"))
            return 3;
        if (t.size() >= 3 && t.substr(t.size() - 3, 2) == "\xE2\x80" &&
            static_cast<unsigned char>(t.back()) <= 0x8A)
            return 3;
        return 0;
    };
    while (std::size_t n = lead_blank(s))
        s.remove_prefix(n);
    while (std::size_t n = trail_blank(s))
        s.remove_suffix(n);
    // The result is a view into the caller's text and lives no longer than that text.
    return s;
}

// Expects a valid index; both callers make sure of it.
void make_current(SideView &tab, std::size_t i) {
    tab.search.current = i;
    tab.goto_page = tab.search.hits[i].page;
}

} // namespace

// A query of blanks alone is refused and leaves the earlier search untouched. The query itself
// goes out as typed, not trimmed.
bool start_search(SideView tab, const engine::EngineHandle &engine) {
    if (trim_text(tab.search.query).empty())
        return false;
    tab.search.searched = tab.search.query;
    tab.search.pending = engine.search(tab.id, tab.search.query, tab.search.match_case);
    return true;
}

void step_search_hit(SideView tab, int delta) {
    const auto n = static_cast<std::int32_t>(tab.search.hits.size());
    if (n == 0)
        return;
    const auto k = static_cast<std::int32_t>(tab.search.current.value_or(0));
    // The second remainder wraps negative steps: from hit 0 of 5, a step of -1 gives (-1 + 5) % 5
    // = 4, and from 4 a step of 1 gives 0.
    const std::int32_t i = ((k + delta) % n + n) % n;
    make_current(tab, static_cast<std::size_t>(i));
}

void choose_search_hit(SideView tab, std::size_t i) {
    if (i < tab.search.hits.size())
        make_current(tab, i);
}

// The third of seven hits reads 3/7; with no current hit it is 0/7.
std::string hit_counter(const SearchState &search) {
    return fmt::format("{}/{}", search.current ? *search.current + 1 : 0, search.hits.size());
}

// Needs a finished search: before the first one, or while one is pending, an empty list says
// nothing about the document.
bool shows_no_hits(const SearchState &search) {
    return search.hits.empty() && !search.searched.empty() && !search.pending;
}

std::string hit_label(const engine::SearchHit &hit) {
    return fmt::format("S. {}  {}", hit.page + 1, trim_text(hit.text));
}

std::string bookmark_label(const engine::BookmarkEntry &entry) {
    if (entry.page)
        return fmt::format("{}  \u00B7  S. {}", entry.title, *entry.page + 1);
    return entry.title;
}

std::string fitted_bookmark_label(const engine::BookmarkEntry &entry, float width,
                                  const std::function<float(std::string_view)> &text_width) {
    std::string full = bookmark_label(entry);
    if (text_width(full) <= width)
        return full;
    const std::string page_part =
        entry.page ? fmt::format("  \u00B7  S. {}", *entry.page + 1) : std::string();
    // The character boundaries of the title, so the cut never splits a character.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < entry.title.size();) {
        i += engine::decode_utf8(entry.title, i).length;
        // Holds the byte offset after each character: for "Äb" these are 2 and 3.
        ends.push_back(i);
    }
    // The longest start of the title that fits; the label grows with the start, so the search
    // can halve.
    auto label_for = [&](std::size_t chars) {
        std::string start = entry.title.substr(0, chars == 0 ? 0 : ends[chars - 1]);
        // A cut just after a word would otherwise leave a blank before the ellipsis.
        engine::trim_trailing_white_space(start);
        return start + "\u2026" + page_part;
    };
    std::size_t lo = 0, hi = ends.size();
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo 3 and hi 4, mid is 4, while rounding down
        // would give 3 and never move lo.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (text_width(label_for(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // If not even one character fits, lo is 0 and the label is the ellipsis with the page part,
    // even if that is still too wide.
    return label_for(lo);
}

void request_outline(SideView tab, const engine::EngineHandle &engine) {
    if (!tab.outline && !tab.pending_outline)
        tab.pending_outline = engine.bookmarks(tab.id);
}

void thumbnail_click(SideView tab, std::uint64_t page, Modifiers mods) {
    if (mods.ctrl) {
        if (!tab.selected_pages.erase(page))
            tab.selected_pages.insert(page);
    } else if (mods.shift) {
        // Shift adds the range between the current page and the clicked one, in either direction:
        // current 7 and click 4 select 4 to 7. Earlier selections stay.
        const auto lo = std::min(tab.current_page, page), hi = std::max(tab.current_page, page);
        for (auto p = lo; p <= hi; ++p)
            tab.selected_pages.insert(p);
    } else {
        tab.selected_pages = {page};
        tab.goto_page = page;
    }
}

std::optional<engine::EditCommand> drop_move(std::uint64_t from, std::uint64_t onto) {
    if (from == onto)
        return std::nullopt;
    // Page 2 dropped on 5 gets destination 6, and page 5 dropped on 2 gets destination 2.
    return engine::EditCommand::MovePages{{from}, from < onto ? onto + 1 : onto};
}

float thumbnail_aspect(const engine::DocSummary &summary, std::uint64_t page) {
    // Until a page's size is known, a fixed ratio gives its row a height.
    if (page >= summary.page_sizes.size())
        return 1.4142852f;
    const auto [w, h] = summary.page_sizes[page];
    return h / std::max(w, 1.0f);
}

std::uint32_t thumbnail_pixels(float width_points, float pixels_per_point) {
    const float px = std::max(width_points, 80.0f) * pixels_per_point;
    // Converting NaN or an out-of-range float to an integer is undefined, so these cases are
    // settled first. Normally 150 points at scale 1.5 give 225.
    if (std::isnan(px) || px <= 0)
        return 0;
    if (px >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(px);
}

// The list must not be empty. Its length is the margin on both sides: pages 5 to 8 keep 1 to 12.
// The start stops at 0; the end may pass the last page.
std::pair<std::uint64_t, std::uint64_t> thumbnails_kept(std::span<const std::uint64_t> shown) {
    const std::uint64_t margin = shown.size();
    const std::uint64_t first = shown.front(), last = shown.back();
    return {first > margin ? first - margin : 0, last + margin};
}

void request_thumbnail(SideView tab, const engine::EngineHandle &engine, std::uint64_t page,
                       std::uint32_t pixels) {
    tab.request_thumbnail(engine, page, pixels);
}

} // namespace panels
