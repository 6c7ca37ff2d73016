// Reading the Unicode character map and the advances of a TrueType face.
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

// The advance width of each glyph with a metric of its own, in thousandths of the em (the
// glyphs after them share the last one's); empty when the metrics do not read.
std::vector<double> glyph_advances(std::span<const std::uint8_t> face);

} // namespace engine
