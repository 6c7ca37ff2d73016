// Reading the Unicode character map of a TrueType face.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace engine {

// Every character the face maps to a glyph (glyph 0, the missing glyph, does not count), with
// that glyph, sorted by character; empty when the face has no Unicode map that reads. The
// map of 32-bit characters (format 12) wins over the 16-bit one (format 4).
std::vector<std::pair<char32_t, std::uint16_t>> unicode_glyphs(std::span<const std::uint8_t> face);

} // namespace engine
