// The built-in faces in the files the user gets: only the glyphs the file draws.
//
// Text placed by the program embeds a whole built-in face (PDFium embeds what it is given), and
// the document in memory keeps it whole, so that any later edit can draw any character with it;
// undo snapshots keep it whole as well. Only a file written for the user carries the faces cut
// down (font_subset.hpp) to the glyphs that its pages, forms, patterns, Type3 glyphs, soft masks
// and annotation appearances show with them, under a subset name ("ABCDEF+LiberationSans").
// A file opened again gets whole faces anew for new text (`engine::document_fonts` loads them
// into every document), and text changed in a cut-down face is set in a whole one (its program
// lacks the outlines of the new letters: `embedded_glyph_codes`), so cut-down faces only ever
// draw what they were cut for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine_command.hpp"

class QPDFObjectHandle;

namespace engine {

// Watches PDF bytes as they are written for a built-in face embedded whole: a FontFile2 stream
// whose /Length1 is the size of one of the faces. Blocks may split the entry anywhere.
class WholeFaceWatch {
  public:
    void feed(const void *data, std::size_t size);
    bool seen() const { return seen_; }

  private:
    std::string tail_; // the end of the previous block
    bool seen_ = false;
};

// Whether `bytes` hold such a stream.
bool holds_whole_builtin_face(std::string_view bytes);

// Cuts down every built-in face that `saved` (a whole PDF, opened by `password` when encrypted)
// embeds whole and that is used only where the content is read here; the file is then written
// anew through the object model, keeping its encryption. When the file cannot be read so, or a
// use of a face is in doubt (content that does not parse, forms nested too deep, a face that
// something else shares), that face stays whole; on any failure `saved` stays as it was (with a
// warning in the log). True when `saved` was rewritten.
bool subset_builtin_faces(Bytes &saved, const std::optional<std::string> &password);

// Cuts down the built-in face that the glyph-numbered Type0 font `font` embeds whole to `glyphs`
// (glyph 0 is kept as well), as a save does for a face used by that font alone: the face
// stream, the widths and the ToUnicode map, and the names get the subset tag. True when it
// did; false, leaving the font as it is, for any other font.
Result<bool> cut_builtin_font(QPDFObjectHandle font, const std::set<std::uint16_t> &glyphs);

} // namespace engine
