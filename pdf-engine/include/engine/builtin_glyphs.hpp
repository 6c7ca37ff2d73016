// Which characters the program's built-in faces can draw. Text set in them is checked before it
// goes onto a page: a character without a glyph would show as a box and be lost from the saved
// text.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The characters of `text` that the built-in face (bold or regular) has no glyph for, each
// once, in the order they first come. White space is not counted: it draws nothing anyway.
std::u32string builtin_face_lacks(std::string_view text, bool bold);

// The refusal that names them, each with its code point (the window's own font may lack them
// too).
std::string lacking_glyphs_message(std::u32string_view missing);

} // namespace engine
