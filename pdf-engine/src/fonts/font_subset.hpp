// Cutting a TrueType font down to the glyphs a document draws with it.
//
// Glyph numbers stay as they are: content strings, widths and the code-to-glyph mapping of the
// fonts that use the face stay valid unchanged. The outlines of every other glyph are emptied
// (loca keeps one entry per glyph), their metrics zeroed, and the tables a PDF reader never
// consults for an embedded face (layout, kerning, glyph names, signatures) are left out.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace engine {

// `font` drawing only `glyphs`, glyph 0 and the parts of the composite glyphs among them.
// Glyphs beyond the font's count are ignored. Fails on a font whose tables do not read.
Result<std::string> subset_truetype(std::string_view font, const std::set<std::uint16_t> &glyphs);

} // namespace engine
