/*
 * Encodes code points as UTF-8 and recognises Unicode white space, once by code point and once
 * directly on bytes. trim_space relies on the byte form at both ends of a string, so it never
 * decodes. is_unicode_space and space_length_at hold the same set of characters in two notations;
 * a change to one needs the same change in the other.
 */
#include "engine/utf8.hpp"

namespace engine {

void append_utf8(std::string &out, char32_t c) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form, so U+FFFD is written instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t space_length_at(std::string_view s, std::size_t at) {
    if (at >= s.size())
        return 0;
    const auto byte = [&](std::size_t i) {
        // Reading past the end gives 0, which no sequence below contains, so a space cut short
        // counts as none.
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
    };
    const unsigned c = byte(at);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    const unsigned d = byte(at + 1), e = byte(at + 2);
    if (c == 0xC2)
        return (d == 0x85 || d == 0xA0) ? 2 : 0; // U+0085, U+00A0
    if (c == 0xE1 && d == 0x9A && e == 0x80)
        return 3; // U+1680
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF))
        return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && d == 0x81 && e == 0x9F)
        return 3; // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80)
        return 3; // U+3000
    return 0;
}

std::string_view trim_space(std::string_view s) {
    while (!s.empty())
        if (const std::size_t n = space_length_at(s, 0))
            s.remove_prefix(n);
        else
            break;
    for (bool removed = true; removed && !s.empty();) {
        removed = false;
        // The last character's length is unknown from behind, so each is tried; the match must
        // reach exactly the end. For E2 80 89, only n = 3 fits.
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
            if (space_length_at(s, s.size() - n) == n) {
                s.remove_suffix(n);
                removed = true;
                break;
            }
    }
    return s;
}

} // namespace engine
