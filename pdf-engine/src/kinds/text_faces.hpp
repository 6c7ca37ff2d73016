// The face a changed text is set in, and its operations: the object's own font where its
// embedded program draws every new character, otherwise the built-in face, in the old object's
// place and look. Either way the text is written into the page's content by the content editor,
// never by PDFium's page writer.
#pragma once

#include <optional>
#include <string_view>

#include "cstream/cstream.hpp"
#include "kinds/edits.hpp"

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

// The operations of `text` in page space, standing for the show `show` of `page` (what a
// `cstream::Replacement` makes): in the show's own font when `embedded_glyph_codes` finds every
// character in its program, in the show's text state and (unless `colour_kept`) in `look`'s
// fill; otherwise in the built-in face `look` asks for, drawn by PDFium on a scratch page, whose
// font and graphics state go into the page's resources under names the page does not use. That
// face is refused, naming them, when it lacks characters of `text`. `keep` holds the scratch
// document's model, which the copied face reads from until the document is written.
Result<cstream::Operations> replacement_operations(const TextLook &look, std::string_view text,
                                                   QPDF &pdf, QPDFObjectHandle page,
                                                   const cstream::Operations &ops,
                                                   const cstream::ContentObject &show,
                                                   bool colour_kept,
                                                   std::optional<ObjectModel> &keep);

} // namespace engine
