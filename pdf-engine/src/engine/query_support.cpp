/*
 * Converts text between the UTF-16 that PDFium uses and UTF-8, and closes PDFium's text pages and
 * annotations. The two directions treat broken input differently: reading UTF-16 gives up with
 * nullopt at the first unpaired surrogate, while UTF-8 goes through one decoder that puts U+FFFD
 * for a bad byte and carries on. The UTF-16 writer, the character count and the white-space
 * helpers share that decoder, so they agree on where a character ends.
 */
#include "query_support.hpp"

namespace engine {

void TextPageCloser::operator()(pdf::TextPage_ *t) const {
    if (t)
        pdf::api().FPDFText_ClosePage(t);
}

void AnnotationCloser::operator()(pdf::Annotation_ *a) const {
    if (a)
        pdf::api().FPDFPage_CloseAnnot(a);
}

std::optional<std::string> utf16_to_utf8(const pdf::FPDF_WCHAR *units, std::size_t n) {
    // At most one closing NUL is dropped; further ones stay in the text as characters.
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
            // A pair becomes one scalar value: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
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

namespace {

// Decodes the scalar value at `i` and moves past it; U+FFFD for a byte that starts no valid one.
char32_t next_scalar(std::string_view s, std::size_t &i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Each failure skips a single byte, so the bytes after it are tried afresh: a cut-off E2 82 at
    // the end of the text yields two U+FFFD.
    if (i + std::size_t(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Smallest value allowed for each length, indexed by len: C0 80 decodes to 0, which is below
    // 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += std::size_t(len);
    return c;
}

} // namespace

std::vector<pdf::FPDF_WCHAR> utf8_to_utf16z(std::string_view text) {
    std::vector<pdf::FPDF_WCHAR> out;
    // No character takes more UTF-16 units than UTF-8 bytes, so this leaves room for the text and
    // the closing zero.
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_scalar(text, i);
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

std::size_t count_chars(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        next_scalar(utf8, i);
    return n;
}

bool only_white_space(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();)
        if (!is_unicode_space(next_scalar(utf8, i)))
            return false;
    return true;
}

void trim_trailing_white_space(std::string &utf8) {
    // Walk forward so that multi-byte characters are read whole; remember where the last
    // character that is not white space ends.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next_scalar(utf8, i);
        if (!is_unicode_space(c))
            keep = i;
    }
    utf8.resize(keep);
}

} // namespace engine
