/*
 * Decodes and encodes UTF-8, and builds checking, repair, trimming and counting on a single
 * decoder. Each loop over text calls decode_utf8 at an offset and steps on by the length it
 * returns, so that length must be at least 1 even for a refused sequence, or the loop would never
 * end. Both trims and the blank test share one definition of white space.
 */
#include "engine/utf8.hpp"

namespace engine {

namespace {

// Where the white space at the end begins: forward, so that multi-byte characters are read
// whole.
std::size_t end_before_trailing_space(std::string_view s) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8(s, i);
        i += c.length;
        // Moves past each character that is not a space, so a gap inside the text is kept: "a b  "
        // gives 3, and text of spaces alone gives 0.
        if (!is_unicode_space(c.value))
            keep = i;
    }
    return keep;
}

} // namespace

// `at` must lie below s.size(), as the first byte is read unchecked.
Utf8Char decode_utf8(std::string_view s, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {};
    }
    // Compared with the bytes left, so a sequence cut off by the end is refused before it is read.
    if (len > s.size() - at)
        return {};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[at + k]);
        if ((b & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // `min` refuses overlong forms: C0 80 would decode to 0, below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {c, len, true};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = decode_utf8(s, i);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const Utf8Char c = decode_utf8(in, i);
        if (c.valid)
            out.append(in.substr(i, c.length));
        else
            out += "\xEF\xBF\xBD";
        i += c.length;
    }
    return out;
}

std::string file_name_text(const std::filesystem::path &path) {
    auto name = path.filename();
    // A path ending in a slash has an empty filename.
    if (name.empty() || name == "." || name == "..")
        return {};
    return lossy_utf8(name.native());
}

std::string visible_text(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const Utf8Char c = decode_utf8(in, i);
        // Tab and line breaks count as controls too, so the result is a single line.
        const bool control = c.value < 0x20 || (c.value >= 0x7F && c.value <= 0x9F);
        if (c.valid && !control)
            out.append(in.substr(i, c.length));
        else
            out += "\xEF\xBF\xBD";
        i += c.length;
    }
    return out;
}

void append_utf8(std::string &out, char32_t c) {
    // Surrogates and values past 0x10FFFF have no UTF-8 form; U+FFFD goes in instead, keeping the
    // output valid.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const Utf8Char c = decode_utf8(s, start);
        if (!is_unicode_space(c.value))
            break;
        start += c.length;
    }
    s.remove_prefix(start);
    // The result is a view into the caller's text and must not outlive it.
    return s.substr(0, end_before_trailing_space(s));
}

bool only_white_space(std::string_view utf8) {
    return trim_unicode_space(utf8).empty();
}

void trim_trailing_white_space(std::string &utf8) {
    utf8.resize(end_before_trailing_space(utf8));
}

// Counts code points, not what a reader sees as one character: a letter with a separate combining
// accent gives 2.
std::size_t count_chars(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        i += decode_utf8(utf8, i).length;
    return n;
}

} // namespace engine
