// The standard Latin encodings of simple fonts (StandardEncoding, MacRomanEncoding,
// WinAnsiEncoding) and the characters their glyph names stand for: what a reader goes by when a
// font's /Encoding names one of them, or names glyphs in /Differences.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

enum class BaseEncoding { Standard, MacRoman, WinAnsi };

// The glyph name the encoding gives `code`; empty for a code it leaves unused.
std::string_view encoding_glyph_name(BaseEncoding encoding, std::uint8_t code);

// The character a glyph name stands for: the names of the three encodings, and the forms
// "uniXXXX" and "uXXXX" to "uXXXXXX"; nothing for any other name.
std::optional<char32_t> glyph_name_unicode(std::string_view name);

// The MacRomanEncoding code of a glyph name, for a TrueType face mapped by Macintosh codes.
std::optional<std::uint8_t> mac_roman_code(std::string_view name);

} // namespace engine
