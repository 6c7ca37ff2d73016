/*
 * Builds the list of byte strings to try for one typed password, in order and without duplicates.
 * The typed bytes come first, then shortened forms, then single-byte encodings of the whole text.
 */
#include "pdfium/password_forms.hpp"

#include <algorithm>

#include <qpdf/QUtil.hh>

#include "engine/utf8.hpp"

namespace engine {
namespace {

constexpr std::size_t kLongestUtf8Password = 127;

// The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
bool ascii(const std::string &s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character above U+00FF voids the whole form: "é" gives the byte E9, "€" gives nothing.
std::optional<std::string> latin1(const std::string &utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Char c = decode_utf8(utf8, at);
        if (!c.valid || c.value > 0xFF)
            return std::nullopt;
        out += static_cast<char>(c.value);
        at += c.length;
    }
    return out;
}

} // namespace

std::vector<std::string> password_forms(const std::string &typed) {
    std::vector<std::string> forms;
    auto add = [&](std::string form) {
        if (std::ranges::find(forms, form) == forms.end())
            forms.push_back(std::move(form));
    };
    add(typed);
    if (typed.size() > kLongestUtf8Password) {
        std::string cut = typed.substr(0, kLongestUtf8Password);
        add(cut);
        // Back to the first byte of the character the cut went through, unless it ended one.
        std::size_t start = cut.size();
        while (start > 0 && (static_cast<unsigned char>(cut[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && static_cast<unsigned char>(cut[start - 1]) >= 0xC0) {
            const std::size_t lead = start - 1;
            // With 126 ASCII bytes before "é", the cut keeps only its first byte: length 2 exceeds
            // the 1 left, so the 126-byte form is added.
            if (decode_utf8(typed, lead).length > cut.size() - lead)
                add(cut.substr(0, lead));
        }
    }
    if (!ascii(typed) && is_valid_utf8(typed)) {
        if (auto l1 = latin1(typed))
            add(std::move(*l1));
        std::string encoded;
        if (QUtil::utf8_to_pdf_doc(typed, encoded))
            add(encoded);
        if (QUtil::utf8_to_win_ansi(typed, encoded))
            add(encoded);
    }
    return forms;
}

std::vector<std::string> password_forms(const std::optional<std::string> &typed) {
    // The list holds at least one form, which process_with_password_forms needs to end its loop.
    return typed ? password_forms(*typed) : std::vector<std::string>{std::string()};
}

} // namespace engine
