// How far a text show moves the text position, read from its font's widths. An edit that takes a
// show out of the content puts this displacement in its place, so that the text drawn after it
// on the same line stays where it was while the removed text leaves the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cstream/content_ops.hpp"

namespace cstream {

// What a font tells of its glyphs' advances.
struct FontWidths {
    // Why the advances cannot be known; a show in this font is then not replaced.
    std::optional<std::string> unknown;
    // Written top to bottom: the position moves down, which a TJ adjustment cannot say.
    bool vertical = false;
    // Type0: codes of one or more bytes, as `codespace` splits them, mapped to CIDs.
    bool composite = false;
    struct CodeRange {
        std::string low, high; // of equal length: the code's bytes
    };
    std::vector<CodeRange> codespace;
    struct CidRange {
        std::string low, high;
        std::uint32_t cid = 0; // the CID of `low`
    };
    std::vector<CidRange> cids; // none for Identity: the code is the CID
    bool identity = false;
    // Width by character code (simple fonts) or by CID (Type0), in glyph units.
    std::map<std::uint32_t, double> widths;
    double default_width = 0; // /MissingWidth, or /DW of a Type0 font
    // Only the codes in `widths` are known (a standard font's metrics, for its encoding).
    bool exact_codes = false;
    // Glyph units to text space units: 1/1000, or a Type3 font's /FontMatrix.
    double scale = 0.001;
};

// The widths of a font dictionary.
FontWidths font_widths(QPDF &pdf, QPDFObjectHandle font);

// The fonts of a resources dictionary by resource name (without the slash).
std::map<std::string, FontWidths> resource_fonts(QPDF &pdf, QPDFObjectHandle resources);

// The text spacing in effect at a show.
struct ShowSpacing {
    float font_size = 0;
    float char_spacing = 0;
    float word_spacing = 0;
};

// The horizontal displacement of `show` (Tj, TJ, ' or ") in text space before the horizontal
// scaling: each glyph's width times the font size plus the character spacing, the word spacing
// after a single-byte code 32, less the TJ adjustments. None when a code's width is not known.
std::optional<double> show_advance(const FontWidths &font, const Operation &show,
                                   const ShowSpacing &spacing);

} // namespace cstream
