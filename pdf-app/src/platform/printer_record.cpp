// The printer settings record and the names of paper forms; no system call here.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/system_printers.hpp"

namespace platform {

namespace {

// A name's position here is its sort key: set() inserts by it, so bytes() writes the known
// settings in this order, whatever order they were set in.
constexpr std::array<std::string_view, 5> kOrder{"media", "orientation-requested", "sides",
                                                 "print-color-mode", "copies"};

// A name outside kOrder yields end() - begin(), that is 5, and so sorts behind every known one.
std::size_t rank(const std::string &name) {
    auto it = std::find(kOrder.begin(), kOrder.end(), name);
    return std::size_t(it - kOrder.begin());
}

} // namespace

// An option stored with an empty value comes back as an empty string; nullopt means the name is
// absent.
std::optional<std::string> PrinterRecord::get(const std::string &name) const {
    for (const auto &[k, v] : options)
        if (k == name)
            return v;
    return std::nullopt;
}

// Overwriting in place keeps each name unique, so get() can stop at its first match.
void PrinterRecord::set(const std::string &name, std::string value) {
    for (auto &[k, v] : options)
        if (k == name) {
            v = std::move(value);
            return;
        }
    // With media (0) and copies (4) present, sides (2) lands before copies. The strict comparison
    // puts equal ranks behind each other, so unknown names keep their insertion order at the end.
    auto at = std::find_if(options.begin(), options.end(),
                           [&](const auto &o) { return rank(o.first) > rank(name); });
    options.insert(at, {name, std::move(value)});
}

void PrinterRecord::erase(const std::string &name) {
    std::erase_if(options, [&](const auto &o) { return o.first == name; });
}

Bytes PrinterRecord::bytes() const {
    Bytes out;
    for (const auto &[k, v] : options) {
        out.insert(out.end(), k.begin(), k.end());
        out.push_back('=');
        out.insert(out.end(), v.begin(), v.end());
        out.push_back('\n');
    }
    return out;
}

PrinterRecord PrinterRecord::parse(const Bytes &bytes) {
    PrinterRecord r;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // Without a final newline the rest is the last line; npos + 1 would wrap to 0 and repeat
        // it forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        // Only the first '=' splits, so "a=b=c" gives "a" the value "b=c". Going through set()
        // restores the order and lets the last duplicate win.
        r.set(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return r;
}

std::string form_name_of(const std::string &pwg) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kForms{{
        {"iso_a3_297x420mm", "A3"},
        {"iso_a4_210x297mm", "A4"},
        {"iso_a5_148x210mm", "A5"},
        {"iso_a6_105x148mm", "A6"},
        {"iso_b5_176x250mm", "B5"},
        {"jis_b5_182x257mm", "B5 (JIS)"},
        {"na_letter_8.5x11in", "Letter"},
        {"na_legal_8.5x14in", "Legal"},
        {"na_ledger_11x17in", "Tabloid"},
        {"iso_dl_110x220mm", "DL"},
    }};
    for (const auto &[name, form] : kForms)
        if (pwg == name)
            return std::string(form);
    // Names not in the table, such as custom sizes, are shown unchanged.
    return pwg;
}

} // namespace platform
