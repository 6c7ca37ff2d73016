/*
 * Converts text between PDFium's UTF-16 and UTF-8. Raw bytes are first paired into units and then
 * take the same path as unit text, where one broken surrogate rejects the whole text instead of
 * being replaced. The way back splits characters beyond the basic plane and appends a terminating
 * zero.
 */
#include "queries/query_support.hpp"

namespace engine {

std::optional<std::string> utf16_to_utf8(const pdf::FPDF_WCHAR *units, std::size_t n) {
    // Only one terminator is dropped; zeros before it stay as characters.
    if (n > 0 && units[n - 1] == 0)
        --n;
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n)
                return std::nullopt;
            const char32_t lo = units[i + 1];
            if (lo < 0xDC00 || lo > 0xDFFF)
                return std::nullopt;
            // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, c);
    }
    return out;
}

std::optional<std::string> utf16le_bytes_to_utf8(const unsigned char *bytes, std::size_t size) {
    if (size % 2 != 0)
        return std::nullopt;
    std::vector<pdf::FPDF_WCHAR> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = pdf::FPDF_WCHAR(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return utf16_to_utf8(units.data(), units.size());
}

std::vector<pdf::FPDF_WCHAR> utf8_to_utf16z(std::string_view text) {
    std::vector<pdf::FPDF_WCHAR> out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = decode_utf8(text, i);
        // The length must be at least 1, or the loop would not end.
        i += ch.length;
        const char32_t c = ch.value;
        if (c >= 0x10000) {
            out.push_back(pdf::FPDF_WCHAR(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(pdf::FPDF_WCHAR(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(pdf::FPDF_WCHAR(c));
        }
    }
    out.push_back(0);
    return out;
}

} // namespace engine
