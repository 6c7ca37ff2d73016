// Whether a page's font can show a new text with the glyphs of its own embedded program.
//
// A changed text keeps the font of the text it replaces only where every reader draws it alike:
// a font the file does not embed is drawn from whatever face each reader finds (with other
// letters and widths, or as boxes), and a subset holds only the glyphs its producer needed. So the
// font program itself is read (with FreeType), under the encoding the font's shows use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/object_model.hpp"

namespace engine {

// The string that shows `text` in `font` (a font dictionary of a page): for every character a
// code that the font's encoding maps to it, that reads back as it (through /ToUnicode where the
// font has one) and that has a width, and, unless the character is white space, a glyph with an
// outline in the font program the file embeds. Nothing when a character lacks any of these, when
// the font embeds no program, or when its encoding is not one read here (simple fonts with the
// standard Latin encodings and /Differences or the program's own encoding; Type0 fonts with
// Identity-H or Identity-V and a /ToUnicode map).
std::optional<std::string> embedded_glyph_codes(QPDFObjectHandle font, std::u32string_view text);

} // namespace engine
