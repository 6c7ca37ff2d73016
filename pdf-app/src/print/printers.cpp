/*
 * Turns what the platform reports about printers into sorted entries and device facts in
 * millimetres. Both ways of listing, list_printers and search_printers, pass through entries_of,
 * which drops unusable names, marks the default and sorts. For the facts, query_printer_metrics
 * first gets the settings record, then the capabilities for that record, and printer_metrics
 * combines the two. No state is kept between calls.
 */
#include "print/printers.hpp"

#include <algorithm>

#include <glib.h>

namespace print {

namespace {

// g_utf8_strdown returns a string the caller must free, so it is copied and released; g_free
// accepts null.
std::string lower(const std::string &s) {
    gchar *l = g_utf8_strdown(s.data(), gssize(s.size()));
    std::string out = l ? l : s;
    g_free(l);
    return out;
}

} // namespace

void printer_order(std::vector<PrinterEntry> &printers) {
    // The lower-case key is made once for each printer instead of in every comparison. The entries
    // are moved out and back, so the vector is refilled in order.
    std::vector<std::pair<std::string, PrinterEntry>> keyed;
    keyed.reserve(printers.size());
    for (auto &p : printers)
        keyed.emplace_back(lower(p.name), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.is_default != b.second.is_default)
            return a.second.is_default;
        // std::string compares its chars as unsigned bytes (char_traits<char>::lt).
        return a.first < b.first;
    });
    printers.clear();
    for (auto &k : keyed)
        printers.push_back(std::move(k.second));
}

namespace {

std::vector<PrinterEntry> entries_of(const std::vector<platform::SystemPrinter> &raw) {
    std::vector<PrinterEntry> out;
    // The first flagged printer gives the default's name, and entries are marked by that name. A
    // second flagged printer with another name loses its mark.
    std::optional<std::string> default_name;
    for (const auto &p : raw)
        if (p.is_default && !default_name)
            default_name = p.name;
    for (const auto &p : raw) {
        // Must come before the sort, since lower needs valid UTF-8.
        if (p.name.empty() || !g_utf8_validate(p.name.data(), gssize(p.name.size()), nullptr))
            continue;
        out.push_back({p.name, default_name && *default_name == p.name});
    }
    printer_order(out);
    return out;
}

} // namespace

std::vector<PrinterEntry> list_printers(platform::Printers &system) {
    return entries_of(system.list());
}

engine::Result<std::vector<PrinterEntry>> search_printers(platform::Printers &system) {
    auto raw = system.search();
    if (!raw)
        return std::unexpected(std::move(raw.error()));
    return entries_of(*raw);
}

bool record_landscape(const platform::PrinterRecord &record) {
    const auto o = record.get("orientation-requested");
    // The IPP values for landscape and reverse landscape. A record without the entry counts as not
    // landscape.
    return o && (*o == "4" || *o == "5");
}

PrinterMetrics printer_metrics(const platform::DeviceCaps &caps, const platform::Bytes &bytes) {
    const auto record = platform::PrinterRecord::parse(bytes);
    PrinterMetrics m;
    // A resolution of 0 would divide by zero below, and a negative one would wrap to a huge
    // unsigned number; both become 1.
    m.dpi_x = std::uint32_t(caps.dpi_x < 2 ? 1 : caps.dpi_x);
    m.dpi_y = std::uint32_t(caps.dpi_y < 2 ? 1 : caps.dpi_y);
    const float dx = float(m.dpi_x), dy = float(m.dpi_y);
    // The paper is at least as large as its printable area: a physical width of 0 with 4800
    // printable pixels at 600 dpi gives 203.2 mm.
    m.paper_width_mm = float(std::max(caps.physical_width, caps.printable_width)) / dx * 25.4f;
    m.paper_height_mm = float(std::max(caps.physical_height, caps.printable_height)) / dy * 25.4f;
    m.offset_x_mm = float(caps.offset_x) / dx * 25.4f;
    m.offset_y_mm = float(caps.offset_y) / dy * 25.4f;
    m.printable_width_mm = float(caps.printable_width) / dx * 25.4f;
    m.printable_height_mm = float(caps.printable_height) / dy * 25.4f;
    if (auto media = record.get("media"))
        m.form_name = platform::form_name_of(*media);
    m.landscape = record_landscape(record);
    // The record's mode goes before the device's own figure. Without one, a device reporting 2
    // colours is black and white.
    if (auto mode = record.get("print-color-mode"))
        m.color = *mode != "monochrome";
    else
        m.color = caps.num_colors != 2;
    // The presence of the entry counts, whatever its value, so "one-sided" gives true as well.
    m.duplex = record.get("sides").has_value();
    return m;
}

engine::Result<PrinterMetrics> query_printer_metrics(platform::Printers &system,
                                                     const std::string &name,
                                                     const std::optional<platform::Bytes> &record) {
    auto settings = system.driver_record(name, record);
    if (!settings)
        return std::unexpected(std::move(settings.error()));
    // Asked with the completed record, not the caller's, so that capabilities and record describe
    // the same settings.
    auto caps = system.device_caps(name, *settings);
    if (!caps)
        return std::unexpected(std::move(caps.error()));
    return printer_metrics(*caps, *settings);
}

} // namespace print
