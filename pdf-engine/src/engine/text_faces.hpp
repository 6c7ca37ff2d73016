// The face a changed text is set in: the object's own font when it can show every new
// character, otherwise the built-in face, in the old object's place and look.
#pragma once

#include <optional>
#include <string_view>

#include "edits.hpp"

namespace engine {

// What a text object set anew takes over from the one it stands for.
struct TextLook {
    pdf::FS_MATRIX matrix{1, 0, 0, 1, 0, 0};
    float size = 1;
    std::optional<Color> fill, stroke;
    int render_mode = 0;
    // Whether the built-in face to use is the bold one.
    bool bold = false;
};

TextLook text_look(pdf::FPDF_PAGEOBJECT obj);

// Whether the text object's own font shows `text`: every character encoded so that it reads
// back as itself, each that is not white space drawn by an outline of the font's own, and, in
// a font embedded as a subset, already drawn in that font on the page. A subset holds only the
// glyphs its file needed; PDFium draws the others from a face of the system, other readers as
// boxes or not at all. The page is left as it was.
bool own_font_shows(pdf::FPDF_DOCUMENT doc, pdf::FPDF_PAGE page, pdf::FPDF_PAGEOBJECT obj,
                    std::string_view text);

// A new text object of `text` in `font`, looking as `look` says; not on any page yet.
Result<LooseObject> text_object_like(pdf::FPDF_DOCUMENT doc, pdf::FPDF_FONT font,
                                     const TextLook &look, std::string_view text);

// The same in the built-in face that `look` asks for; refused, naming them, when that face
// lacks characters of `text`.
Result<LooseObject> builtin_text_like(OpenDocument &doc, const TextLook &look,
                                      std::string_view text);

} // namespace engine
