/*
 * Keeps the print dialog's state: the installed printers, settings that fit them, and the chosen
 * printer's capabilities. It starts either with init_print_dialog, which lists the printers on the
 * calling thread, or with begin_print_dialog followed by poll_printer_search until the search is
 * over; both paths end in settle_printers. After that refresh_capabilities is meant to be called
 * repeatedly: it collects an answer that has come and starts a query when printer or record
 * changed. Queries run on other threads and use the printers object, which must outlive them.
 */
#include "print_ui/dialog_state.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <glib.h>

#include "print/page_ranges.hpp"

namespace print_ui {

namespace {

bool valid_utf8(std::string_view s) {
    return g_utf8_validate(s.data(), gssize(s.size()), nullptr);
}

// Trims Unicode white space at both ends; `s` is valid UTF-8.
std::string_view trim(std::string_view s) {
    auto begin = s.data(), end = s.data() + s.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin)))
        begin = g_utf8_next_char(begin);
    while (begin < end) {
        // Steps back by whole characters, since a space such as U+3000 takes three bytes and its
        // last byte alone means nothing.
        const char *prev = g_utf8_find_prev_char(begin, end);
        if (!prev || !g_unichar_isspace(g_utf8_get_char(prev)))
            break;
        end = prev;
    }
    return {begin, std::size_t(end - begin)};
}

// An optional "+" and ASCII digits, within `max`.
std::optional<std::uint64_t> parse_number(std::string_view v, std::uint64_t max) {
    // One sign is taken off. A lone "+" is then empty and refused, and "++5" fails at the second
    // sign.
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests before multiplying, so n cannot overflow. With max 255 and n 25, the digit 5
        // passes because (255 - 5) / 10 is 25, and the digit 6 fails because (255 - 6) / 10 is 24.
        // max must be at least 9, or the subtraction would wrap.
        if (n > (max - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// The comparison is exact: "TRUE" and "yes" count as false.
bool flag(std::string_view v) {
    return v == "1" || v == "true";
}

std::optional<std::string> env_text(const char *name) {
    const char *v = std::getenv(name);
    // A value that is not UTF-8 is treated as unset, because trim relies on valid text. A variable
    // set to nothing gives an empty string.
    if (!v || !valid_utf8(v))
        return std::nullopt;
    return std::string(v);
}

bool installed(const std::vector<print::PrinterEntry> &printers, const std::string &name) {
    for (const auto &p : printers)
        if (p.name == name)
            return true;
    return false;
}

} // namespace

// Reads "key=value" pieces separated by commas. Pieces without "=" and unknown keys are skipped,
// settings not named keep their values, and a repeated key takes the last value. A comma cannot be
// part of a value: "pages=1-3,5" sets the range to "1-3" and drops the "5".
void apply_print_opts(print::PrintSettings &s, std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
            const std::string_view key = trim(piece.substr(0, eq));
            const std::string_view value = trim(piece.substr(eq + 1));
            const auto u32 = std::numeric_limits<std::uint32_t>::max();
            if (key == "pages") {
                s.pages = print::PageChoice::Range;
                s.range = std::string(value);
            } else if (key == "scale") {
                // A number that cannot be read or is too large gives the default, not the value
                // set before. The same holds for copies and per_sheet.
                s.custom_scale = std::uint32_t(parse_number(value, u32).value_or(100));
            } else if (key == "copies") {
                s.copies = std::uint32_t(parse_number(value, u32).value_or(1));
            } else if (key == "per_sheet") {
                // The limit of 255 keeps the cast from cutting off bits. A value such as 3 is
                // stored as it is; the sheet plan treats it as 1.
                s.per_sheet = std::uint8_t(parse_number(value, 255).value_or(1));
            } else if (key == "duplex") {
                // An unknown word selects the default, here and for scaling and orientation,
                // instead of keeping the earlier choice.
                s.duplex = value == "long"      ? print::Duplex::LongEdge
                           : value == "short"   ? print::Duplex::ShortEdge
                           : value == "simplex" ? print::Duplex::Simplex
                                                : print::Duplex::Default;
            } else if (key == "scaling") {
                s.scaling = value == "actual"   ? print::Scaling::Actual
                            : value == "shrink" ? print::Scaling::ShrinkOnly
                            : value == "custom" ? print::Scaling::Custom
                                                : print::Scaling::Fit;
            } else if (key == "orientation") {
                s.orientation = value == "portrait"    ? print::Orientation::Portrait
                                : value == "landscape" ? print::Orientation::Landscape
                                                       : print::Orientation::Auto;
            } else if (key == "collate") {
                s.collate = flag(value);
            } else if (key == "reverse") {
                s.reverse = flag(value);
            } else if (key == "grayscale") {
                s.grayscale = flag(value);
            }
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

namespace {

const char *const kUnreachable = "Druckdienst nicht erreichbar";

// Applies its sources in order: the settings passed in, the printer from the environment, the
// options from the environment, and last a replacement if the printer is not installed. An
// environment printer that is not installed is ignored.
void settle_printers(PrintDialogState &st, std::vector<print::PrinterEntry> printers,
                     print::PrintSettings settings) {
    st.printers = std::move(printers);
    if (auto name = env_text("LUMORA_PRINTER"); name && installed(st.printers, *name)) {
        settings.printer = *name;
        // The settings block was made for the printer chosen before, so it must not go to another
        // one.
        settings.devmode.reset();
    }
    if (auto opts = env_text("LUMORA_PRINT_OPTS"))
        apply_print_opts(settings, *opts);
    // Takes the default printer, or else the first in the list; with no printers the name stays
    // empty. The block is dropped here too, as it belonged to the missing printer.
    if (!installed(st.printers, settings.printer)) {
        settings.printer.clear();
        for (const auto &p : st.printers)
            if (p.is_default) {
                settings.printer = p.name;
                break;
            }
        if (settings.printer.empty() && !st.printers.empty())
            settings.printer = st.printers.front().name;
        settings.devmode.reset();
    }
    st.settings = std::move(settings);
}

// Leaves exactly one of metrics and caps_error set.
void take_metrics(PrintDialogState &st, engine::Result<print::PrinterMetrics> m) {
    if (m) {
        st.metrics = std::move(*m);
        st.caps_error.reset();
    } else {
        st.metrics.reset();
        st.caps_error = m.error().full_text();
    }
}

// Collects the capability answer when it has come; true while it is still out.
bool collect_metrics(PrintDialogState &st, std::chrono::milliseconds wait) {
    if (!st.caps_pending)
        return false;
    auto r = print::wait_briefly(*st.caps_pending, wait);
    if (r.status == engine::RecvStatus::Empty)
        return true;
    // Value or closed channel, the query is over, so the receiver goes. A closed channel brings no
    // value and is reported as an unreachable print service.
    st.caps_pending.reset();
    take_metrics(st, r.value ? std::move(*r.value) : engine::fail(kUnreachable));
    return false;
}

} // namespace

PrintDialogState init_print_dialog(print::PrintSettings settings, platform::Printers &system) {
    PrintDialogState st;
    st.system = &system;
    settle_printers(st, print::list_printers(system), std::move(settings));
    return st;
}

PrintDialogState begin_print_dialog(print::PrintSettings settings, platform::Printers &system) {
    PrintDialogState st;
    st.system = &system;
    // Kept as they came until the search succeeds; until then the printer named here may not be
    // installed.
    st.settings = std::move(settings);
    st.search = print::ask_off_thread<engine::Result<std::vector<print::PrinterEntry>>>(
        [&system] { return print::search_printers(system); });
    return st;
}

PrinterSearch poll_printer_search(PrintDialogState &st, std::chrono::milliseconds wait) {
    using S = PrinterSearch::Status;
    // No search is out: the dialog was set up directly, or the result was already reported. Failed
    // and NoPrinter are therefore returned once, and the caller has to remember them, as the next
    // poll says Ready.
    if (!st.search)
        return {S::Ready, {}};
    auto r = print::wait_briefly(*st.search, wait);
    if (r.status == engine::RecvStatus::Empty)
        return {S::Searching, {}};
    st.search.reset();
    auto found = r.value ? std::move(*r.value) : engine::fail(kUnreachable);
    if (!found)
        return {S::Failed, found.error().message()};
    if (found->empty())
        return {S::NoPrinter, {}};
    // The settings are moved out into the parameter, and settle_printers puts the adjusted ones
    // back.
    settle_printers(st, std::move(*found), std::move(st.settings));
    return {S::Ready, {}};
}

// Identifies printer and settings block, so that a change of either starts a new query. The bytes
// 1, 2, 3 sum to 6, and 6 xor the length 3 gives "Name#5"; a missing or empty block gives
// "Name#0".
std::string capability_key(const print::PrintSettings &s) {
    std::uint64_t sum = 0;
    if (s.devmode && !s.devmode->empty()) {
        for (auto b : *s.devmode)
            sum += b;
        sum ^= std::uint64_t(s.devmode->size());
    }
    return fmt::format("{}#{}", s.printer, sum);
}

bool refresh_capabilities(PrintDialogState &st) {
    // Comes before the key comparison, so that an answer that arrived since the last call is taken
    // even when nothing changed.
    collect_metrics(st, std::chrono::milliseconds(0));
    auto key = capability_key(st.settings);
    if (key == st.caps_key)
        return false;
    // Stored before the query and before the check for a printer, so a failure is not asked again
    // on each call; a new attempt needs another key.
    st.caps_key = std::move(key);
    // An answer still out is for the old key; it is dropped with its receiver.
    st.caps_pending.reset();
    st.metrics.reset();
    st.caps_error.reset();
    if (st.settings.printer.empty() || !st.system) {
        st.metrics.reset();
        st.caps_error = "Kein Drucker installiert";
        return false;
    }
    platform::Printers *system = st.system;
    // Name and record are copied into the query, since the dialog may change its settings while
    // the thread runs.
    st.caps_pending = print::ask_off_thread<engine::Result<print::PrinterMetrics>>(
        [system, name = st.settings.printer, record = st.settings.devmode] {
            return print::query_printer_metrics(*system, name, record);
        });
    // Waits up to 300 ms so that a quick answer is there at once; a later one is collected by the
    // next call. True means that a query was started, not that it was answered.
    collect_metrics(st, print::kQuickAnswer);
    return true;
}

std::vector<std::uint64_t> selected_pages(const print::PrintSettings &s, std::uint64_t count,
                                          std::uint64_t current) {
    switch (s.pages) {
    case print::PageChoice::All:
        return print::all_page_indices(count);
    case print::PageChoice::Current:
        // A current page past the end becomes the last page. The test for 0 keeps count - 1 from
        // wrapping round.
        return {std::min(current, count > 0 ? count - 1 : 0)};
    case print::PageChoice::Range:
    default:
        return print::parse_page_ranges(s.range, count);
    }
}

std::string capability_line(const print::PrinterMetrics &m) {
    std::string out;
    if (!m.form_name.empty())
        out = m.form_name + " · ";
    // Rounds to whole millimetres, so 209.97 shows as 210. A full line reads "A4 · 210 × 297 mm ·
    // 600 dpi · Farbe · Duplex".
    out += fmt::format("{} × {} mm · {} dpi · {}", std::int64_t(std::nearbyint(m.paper_width_mm)),
                       std::int64_t(std::nearbyint(m.paper_height_mm)), m.dpi_x,
                       m.color ? "Farbe" : "Schwarzweiß");
    if (m.duplex)
        out += " · Duplex";
    return out;
}

// sheets must be the count for one copy, as it is multiplied here. Five pages on 3 sheets in 2
// copies give "5 Seiten · 6 Blatt (2 Kopien)".
std::string sheet_summary(std::size_t pages, std::size_t sheets, std::uint32_t copies) {
    const std::uint32_t c = std::max<std::uint32_t>(copies, 1);
    return fmt::format("{} Seiten · {} Blatt{}", pages, sheets * c,
                       c >= 2 ? fmt::format(" ({} Kopien)", c) : std::string());
}

} // namespace print_ui
