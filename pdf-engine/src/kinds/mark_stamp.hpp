// Text marks written on many pages at once (watermarks, page numbers) without PDFium writing the
// content of any of those pages.
//
// PDFium, each time it writes a page's content anew, walks the whole document for objects that
// are referred to more than once: a mark on every page then costs the square of the pages. Here
// PDFium lays each mark out as it would on the page (a text object in a scratch document, moved
// and measured there) and writes the text once, on a scratch page; each marked page then gets a
// copy of that content with its own matrix and codes, as one more stream at the end of its
// /Contents, and the font and graphics states under names its resources do not hold. The new
// and changed objects go into an update appended to the document's saved bytes, so that nothing
// else of the file is read or written again (an encrypted file, whose new objects would need its
// keys, is written whole by the object model instead).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.hpp"
#include "model/object_model.hpp"
#include "pdfium/geometry.hpp"

namespace engine {

enum class MarkFace { Regular, Bold };

// Where a page lies as PDFium sees it: its geometry and the displayed width and height.
struct MarkFrame {
    PageGeometry geometry;
    float width = 0;  // FPDF_GetPageWidthF
    float height = 0; // FPDF_GetPageHeightF
};

// A scratch document holding a built-in face, and the face's font handle there: text objects
// made in it are drawn by PDFium on a scratch page and copied into a document from there, so that
// no page of that document is written by PDFium.
struct FaceScratch {
    PdfiumDocument doc;
    PageHandle face_page; // holds the face's text, and so the face
    pdf::FPDF_FONT font = nullptr;
};
Result<FaceScratch> open_face_scratch(MarkFace face);

// One text object as PDFium writes it on a new page of the scratch document `scratch`: the
// page's content, and the resources it names by category ("/Font") and name, copied into
// `target` (or, without one, as the scratch document holds them). `model` is the scratch
// document read back, which the copies read their streams from until `target` is written.
struct ScratchDrawing {
    std::optional<ObjectModel> model;
    std::string content;
    std::map<std::string, std::map<std::string, QPDFObjectHandle>> resources;
};
Result<ScratchDrawing> draw_in_scratch(pdf::FPDF_DOCUMENT scratch, LooseObject object,
                                       QPDF *target);

class MarkStamper {
  public:
    // Starts on the document as it stands (the undo snapshot just taken, when it is that): the
    // marks are in `face` at `size` points, filled with `color`.
    static Result<MarkStamper> start(OpenDocument &doc, MarkFace face, float size, Color color);
    MarkStamper(MarkStamper &&) noexcept;
    MarkStamper &operator=(MarkStamper &&) noexcept;
    ~MarkStamper();

    // The page's frame, read from the page tree without loading the page; the page-access error
    // for an index outside the document.
    Result<MarkFrame> frame(std::uint64_t index);
    // A text object of `text` in the scratch document, for the caller to move and measure as it
    // would on the page. It is not part of any page.
    Result<LooseObject> text_object(std::string_view text);
    // Takes the object as the next mark of page `index` (one the caller got from `frame`): its
    // text and where it stands now.
    void place(std::uint64_t index, std::string_view text, pdf::FPDF_PAGEOBJECT object);
    // Writes every mark into the document and loads the result into the record.
    Status finish(OpenDocument &doc, const Library &lib);

  private:
    struct State;
    explicit MarkStamper(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

} // namespace engine
