/*
 * Finds the characters of a text that a built-in face has no glyph for, and words a German message
 * from such a list. Each face's character list is taken from its own cmap and kept for the life of
 * the program.
 */
#include "engine/builtin_glyphs.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "engine/utf8.hpp"
#include "fonts/builtin_fonts.hpp"
#include "fonts/font_cmap.hpp"

namespace engine {
namespace {

std::vector<char32_t> characters_of(std::span<const std::uint8_t> face) {
    std::vector<char32_t> out;
    for (const auto &[c, glyph] : unicode_glyphs(face))
        out.push_back(c);
    return out;
}

// Sorted.
const std::vector<char32_t> &face_characters(bool bold) {
    // Both lists are built on the first call, whichever face is asked for; later calls only pick
    // one.
    static const std::vector<char32_t> regular = characters_of(builtin_regular_face());
    static const std::vector<char32_t> heavy = characters_of(builtin_bold_face());
    return bold ? heavy : regular;
}

} // namespace

std::u32string builtin_face_lacks(std::string_view text, bool bold) {
    const auto &has = face_characters(bold);
    std::u32string missing;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        at += c.length;
        // White space passes even without a glyph. The binary search depends on the list being
        // sorted, and the last test keeps each missing character once, in order of first
        // appearance.
        if (is_unicode_space(c.value) || std::binary_search(has.begin(), has.end(), c.value) ||
            missing.find(c.value) != std::u32string::npos)
            continue;
        missing.push_back(c.value);
    }
    return missing;
}

std::string lacking_glyphs_message(std::u32string_view missing) {
    std::string names;
    for (const char32_t c : missing) {
        if (!names.empty())
            names += ", ";
        names += "„";
        append_utf8(names, c);
        // Pads to at least four digits: U+0041, but U+1F600.
        names += fmt::format("“ (U+{:04X})", std::uint32_t(c));
    }
    return "Diese Zeichen fehlen der eingebauten Schrift: " + names;
}

} // namespace engine
