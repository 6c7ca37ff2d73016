/*
 * Converts UTF-8 to UTF-16 units and counts characters, both by stepping through next_scalar, so
 * the two agree on where each character or broken sequence ends. The count is not the length of
 * the converted text, which holds two units for a character past U+FFFF and a closing 0.
 */
#include "wide_text.hpp"

#include <cstdint>

namespace engine {
namespace {

// Decodes the scalar value at `i` and advances past it; U+FFFD for anything malformed
// (overlong forms, surrogates, values past U+10FFFF, truncated sequences).
char32_t next_scalar(std::string_view s, std::size_t &i) {
    // Needs i < s.size(). Each path moves i on by at least one byte, which ends the callers'
    // loops.
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0, min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    std::size_t k = 1;
    for (; k < len; ++k) {
        if (i + k >= s.size())
            break;
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            break;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The byte that broke the sequence is not consumed: E2 82 41 gives U+FFFD, then 'A'.
    if (k < len) {
        i += k;
        return 0xFFFD;
    }
    i += len;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

} // namespace

std::vector<pdf::FPDF_WCHAR> to_wide(std::string_view utf8) {
    std::vector<pdf::FPDF_WCHAR> out;
    out.reserve(utf8.size() + 1);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_scalar(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, giving D83D DE00.
            const char32_t v = cp - 0x10000;
            out.push_back(pdf::FPDF_WCHAR(0xD800 + (v >> 10)));
            out.push_back(pdf::FPDF_WCHAR(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(pdf::FPDF_WCHAR(cp));
        }
    }
    out.push_back(0);
    return out;
}

std::size_t count_chars(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        next_scalar(utf8, i);
    return n;
}

} // namespace engine
