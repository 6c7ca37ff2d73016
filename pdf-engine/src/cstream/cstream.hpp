// The content-stream object editor: moves and deletes a page's top-level objects by editing its
// content stream operation by operation, on the document's saved bytes. Every operation that no
// edit touches stays as it was. Every object edit goes through it: PDFium's regeneration of a
// page writes all of it anew and loses what its page objects cannot hold.
//
// The objects are found by walking the content and counting them the way PDFium does; when that
// count differs from PDFium's, the edit is refused rather than risk changing the wrong operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cstream/content_ops.hpp"
#include "cstream/text_advance.hpp"

namespace cstream {

// One clipping path in effect: its construction operations and W or W*, the CTM it was built
// under, and the clip that was in effect before it.
struct Clip {
    Operations path;
    Matrix ctm = kIdentity;
    std::shared_ptr<const Clip> outer;
};

// One object found by the walk, with the text state, CTM and clip in effect at its last
// operation.
struct ContentObject {
    std::optional<std::string> font; // resource name without the slash; absent before any Tf
    float font_size = 0;
    std::int64_t render_mode = 0;
    float char_spacing = 0;
    float word_spacing = 0;
    float horizontal_scaling = 100;
    float leading = 0;
    float rise = 0;
    std::uint64_t first_op = 0;
    std::uint64_t last_op = 0;
    std::array<float, 6> ctm{1, 0, 0, 1, 0, 0};
    std::uint8_t kind = 0;            // kTextShow, kPath or kPlaced
    std::shared_ptr<const Clip> clip; // innermost first; none when nothing clips
};
inline constexpr std::uint8_t kTextShow = 0;
inline constexpr std::uint8_t kPath = 1;
inline constexpr std::uint8_t kPlaced = 2; // XObject, shading or inline image

// One object to edit, as PDFium reports it.
struct EditTarget {
    std::uint64_t index = 0; // among the page's top-level objects
    std::uint32_t has_text_matrix = 0;
    std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
    bool colour_known = false;
    std::uint8_t fill_r = 0, fill_g = 0, fill_b = 0;
};

// The one operation applied to every target of an edit.
struct ContentEditOp {
    struct Move {
        float dx, dy; // page space
    };
    struct Delete {};
    std::variant<Move, Delete> op = Delete{}; // tag 0 Move, 1 Delete
};

// True for Tj, ' and " whose last operand is a non-empty string, and for TJ whose array holds
// at least one non-empty string.
bool shows_text(const Operation &op);

// Every integer or real operand in order; other operands are skipped.
std::vector<float> numbers_from_objects(const std::vector<QPDFObjectHandle> &objects);

// "Objekt {} nicht im Inhalt" (0-based index).
engine::Error object_not_in_content_error(std::uint64_t index);

// The objects of a content in the order PDFium counts them, and the CTM after its last
// operation.
struct Walk {
    std::vector<ContentObject> objects;
    std::array<double, 6> final_ctm{1, 0, 0, 1, 0, 0};
};
Walk walk_content(const Operations &ops);

// The page's fonts by resource name, for the advances of removed shows.
using PageFonts = std::map<std::string, FontWidths>;

// The edited operation list: targets from the highest index down, a moved text show drawn again
// at its new place at the end of the content. A moved or deleted text show leaves the content;
// when a show after it draws from where it ends, a TJ of its advance (from `fonts`) stands in
// for it, and without the font's widths the edit is refused. A moved object takes the clips it
// was drawn under along, displaced with it, so that it shows what it showed before.
engine::Result<Operations> edit_operations(Operations ops, const Walk &walk,
                                           std::vector<EditTarget> targets, const ContentEditOp &op,
                                           const PageFonts &fonts = {});

// A text object showing `show` in the font, size and spacings of `o`, at `matrix` (a text
// object's matrix in page space, as PDFium reports it), filled with `fill` when given: the
// operations draw where the CTM is the identity.
Operations text_object_operations(const ContentObject &o, const std::array<double, 6> &matrix,
                                  std::optional<std::array<std::uint8_t, 3>> fill, Operation show);

// A text that takes the place of a replaced text show, made once the page is read. `make` gets
// the document, the page, its operations and the show as the walk found it, and whether no colour
// or graphics state is set between the show and the place of the text; it returns the text's
// operations, drawn in page space, and may add what they name to the page's resources. They go
// right after the text object (BT … ET) that holds the show: among the page's objects where the
// show was, under its clip and the rest of its graphics state.
struct Replacement {
    std::uint64_t index = 0; // the show's object
    std::function<engine::Result<Operations>(QPDF &pdf, QPDFObjectHandle page,
                                             const Operations &ops, const ContentObject &show,
                                             bool colour_kept)>
        make;
};

// The document with the targets of page `page` (0-based) edited, and `replacement` (when given)
// put in. `pdfium_count` is PDFium's object count of that page. `password` opens an encrypted
// document; it stays encrypted.
engine::Result<engine::Bytes> edit_content_object(engine::Bytes bytes, std::uint64_t page,
                                                  std::uint64_t pdfium_count,
                                                  std::vector<EditTarget> targets,
                                                  const ContentEditOp &op,
                                                  const std::optional<std::string> &password = {},
                                                  const Replacement *replacement = nullptr);

// How hard the new content is compressed: the object editor's few changed operations at the
// best level; a dissolved page, which can carry a figure of a megabyte, at the fastest.
enum class Packing { Best, Fast };

// The page's content replaced by `ops` in one new Flate stream (uncompressed when compression
// fails); the former streams stay in the file without a reference. Shared with the group
// dissolver.
engine::Status replace_page_content(QPDF &pdf, QPDFObjectHandle page, const Operations &ops,
                                    Packing packing = Packing::Best);

} // namespace cstream
