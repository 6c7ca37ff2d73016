// Small pieces shared by the read-only queries: owned text pages and annotations, and the text
// conversions between PDFium's UTF-16 and the UTF-8 the rest of the program uses.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/utf8.hpp"
#include "pdfium/pdfium_api.hpp"
#include "pdfium/pdfium_handles.hpp"

namespace engine {

// UTF-16 code units to UTF-8; nullopt when they do not form valid UTF-16. One terminating zero
// unit at the end, as PDFium writes it, is dropped.
std::optional<std::string> utf16_to_utf8(const pdf::FPDF_WCHAR *units, std::size_t count);
// The same over little-endian bytes (an odd byte count is invalid).
std::optional<std::string> utf16le_bytes_to_utf8(const unsigned char *bytes, std::size_t size);
// UTF-8 to UTF-16 with a terminating zero unit; bytes that do not decode become U+FFFD.
std::vector<pdf::FPDF_WCHAR> utf8_to_utf16z(std::string_view text);

// A PDFium text call that first reports the needed byte count (buffer absent) and then fills a
// buffer of UTF-16 units; nullopt when the count is 0 or the text does not decode.
template <class Fetch> std::optional<std::string> fetch_wide_text(Fetch &&fetch) {
    const unsigned long bytes = fetch(nullptr, 0ul);
    if (bytes == 0)
        return std::nullopt;
    std::vector<pdf::FPDF_WCHAR> buf((bytes + 1) / 2 + 1, 0);
    const unsigned long got = fetch(buf.data(), bytes);
    const std::size_t units = std::min<std::size_t>(got, bytes) / 2;
    return utf16_to_utf8(buf.data(), units);
}

} // namespace engine
