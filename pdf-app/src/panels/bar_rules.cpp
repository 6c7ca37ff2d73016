/*
 * Computes what the bars show and accept from plain values, with no state beyond one constant item
 * table. The toolbar's width takes two steps: measure_toolbar splits a list of items into a button
 * count and a fixed remainder, and toolbar_button_width divides what is left of the row among
 * those buttons. The page field works in both directions, 1-based as text and 0-based as a value.
 * Path lengths are counted in characters, not bytes, so that a cut never splits a UTF-8 sequence.
 */
#include "panels/bar_rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/utf8.hpp"

namespace panels {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx. Counting the other bytes
// therefore counts characters: "ü" is C3 BC, and only C3 counts.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string glyph(char32_t code_point) {
    std::string out;
    engine::append_utf8(out, code_point);
    return out;
}

// With 20 pages, " +12 " gives 11, while "0", "21", "1 2" and "++3" give none. In a document
// without pages no number passes the range check.
std::optional<std::uint64_t> parse_page_field(std::string_view text, std::uint64_t page_count) {
    text = trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The digits are checked already, so what can still fail here is a number too large for 64
    // bits.
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    if (n < 1 || n > page_count)
        return std::nullopt;
    return n - 1;
}

// An emptied field is filled again even while it has the focus; other text being typed is left
// alone.
void refill_page_field(std::string &text, bool field_has_focus, std::uint64_t current_page,
                       std::uint64_t page_count) {
    if (page_count == 0)
        text = "0";
    else if (text.empty() || !field_has_focus)
        text = fmt::format("{}", current_page + 1);
}

bool page_turns_enabled(std::uint64_t page_count) {
    return page_count > 0;
}

// 500 points give 476 / 6.5 = 73.2, so 73 characters; 60 points give 5.5, raised to 12.
std::size_t path_char_limit(float available) {
    const float q = (available - 24.0f) / 6.5f;
    // NaN is caught first because it would pass through the comparisons below and reach the cast,
    // which is undefined for it. The upper limit is tested for the same reason: a float outside
    // the range of size_t must not be converted.
    if (std::isnan(q))
        return 12;
    const float raised = std::max(q, 12.0f);
    if (raised >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(raised);
}

std::string shorten_left(std::string_view text, std::size_t limit) {
    std::size_t chars = 0;
    for (char c : text)
        chars += !is_continuation(c);
    if (chars <= limit || limit == 0)
        return std::string(text);
    // Start of the last limit − 1 characters.
    std::size_t keep = limit - 1, pos = text.size();
    // Walks back byte by byte and counts a character only at its first byte, so pos ends on a
    // character boundary. "/home/a.pdf" has 11 characters; with limit 6 the last 5 are kept,
    // giving "…a.pdf". Limit 1 leaves the ellipsis alone, and limit 0 has already returned the
    // whole text.
    while (keep > 0 && pos > 0) {
        --pos;
        if (!is_continuation(text[pos]))
            --keep;
    }
    return "\u2026" + std::string(text.substr(pos));
}

std::string percent_text(float zoom) {
    return fmt::format("{} %", static_cast<long long>(std::lround(zoom * 100.0f)));
}

std::span<const ToolbarItem> toolbar_items() {
    using K = ToolbarItem::Kind;
    using C = Command;
    // Static, because the returned span only points at the items and has to stay valid after the
    // call.
    static const ToolbarItem kItems[] = {
        {.command = C::Open},
        {.command = C::Save},
        {.kind = K::Separator},
        {.command = C::Undo},
        {.command = C::Redo},
        {.kind = K::Separator},
        {.kind = K::Tools},
        {.kind = K::RightEnd},
        // The zoom and fit buttons are grey without a document, as the tools beside them are.
        {.command = C::ZoomOut, .needs_document = true},
        {.kind = K::Zoom},
        {.command = C::ZoomIn, .needs_document = true},
        {.command = C::FitWidth, .needs_document = true},
        {.command = C::FitPage, .needs_document = true},
        {.kind = K::Separator},
        {.command = C::ToggleLeft},
        {.command = C::ToggleRight},
        {.command = C::ToggleDark},
    };
    return kItems;
}

bool tool_group_ends(canvas::Tool tool) {
    return tool == canvas::Tool::Hand || tool == canvas::Tool::Arrow ||
           tool == canvas::Tool::Signature;
}

// Button widths are left out of fixed because they are chosen later from it. A button, a separator
// and a button give 2 buttons and 5 widgets: fixed is 13 for the separator plus 4 spacings of 2,
// so 21, and at 34 points a button the run is 89 wide.
ToolbarRun measure_toolbar(std::span<const ToolbarItem> items, float percent_width) {
    ToolbarRun run;
    int drawn = 0; // the widgets the row lays out one after the other
    for (const ToolbarItem &item : items) {
        switch (item.kind) {
        case ToolbarItem::Kind::Command:
            ++run.buttons;
            ++drawn;
            break;
        case ToolbarItem::Kind::Separator:
            run.fixed += kToolbarSeparatorWidth;
            // A separator is laid out as three widgets, gap, line and gap, and each takes part in
            // the spacing.
            drawn += 3;
            break;
        case ToolbarItem::Kind::Tools:
            for (canvas::Tool t : canvas::all_tools()) {
                ++run.buttons;
                ++drawn;
                if (tool_group_ends(t)) {
                    run.fixed += kToolbarGroupGap;
                    ++drawn;
                }
            }
            break;
        case ToolbarItem::Kind::Zoom:
            run.fixed += percent_width;
            ++drawn;
            break;
        case ToolbarItem::Kind::RightEnd:
            break;
        }
    }
    // Spacing lies between widgets, one fewer than there are; an empty run must not get a negative
    // width.
    if (drawn > 1)
        run.fixed += float(drawn - 1) * kToolbarSpacing;
    return run;
}

std::span<const ToolbarItem> toolbar_right_end(std::span<const ToolbarItem> items) {
    const auto mark = std::ranges::find(items, ToolbarItem::Kind::RightEnd, &ToolbarItem::kind);
    if (mark == items.end())
        return {};
    // Skips the mark itself; a mark in last place gives an empty span.
    return items.subspan(std::size_t(mark - items.begin()) + 1);
}

// With 725 points, 100 of them fixed, and 20 buttons, each gets 31.25, rounded down to 31. When
// the fixed part alone exceeds the row, the quotient is negative and the narrowest width is
// returned, so the row can then be wider than available.
float toolbar_button_width(float available, float fixed, int buttons) {
    constexpr float kFull = 34.0f, kNarrowest = 26.0f;
    if (buttons <= 0)
        return kFull;
    const float each = (available - fixed) / static_cast<float>(buttons);
    if (!(each >= kNarrowest)) // NaN too
        return kNarrowest;
    // Whole points, so that the row's positions add up without fractions.
    return std::min(std::floor(each), kFull);
}

} // namespace panels
