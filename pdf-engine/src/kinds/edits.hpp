// The edit kinds, one function each, called by the edit dispatcher on the engine thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document/edit_page.hpp"

namespace engine {

// page_ops.cpp
Status rotate_pages(OpenDocument &doc, const Library &lib, const EditCommand::RotatePages &e);
Status delete_pages(OpenDocument &doc, const Library &lib, const EditCommand::DeletePages &e);
Status move_pages(OpenDocument &doc, const Library &lib, const EditCommand::MovePages &e);
Status insert_blank_page(OpenDocument &doc, const EditCommand::InsertBlankPage &e);
Status insert_pages_from_file(OpenDocument &doc, const Library &lib,
                              const EditCommand::InsertPagesFromFile &e);

// drawing.cpp
Status insert_text(OpenDocument &doc, const EditCommand::InsertText &e);
Status insert_image(OpenDocument &doc, const EditCommand::InsertImage &e);
Status draw_freehand(OpenDocument &doc, const EditCommand::Freehand &e);
Status draw_shape(OpenDocument &doc, const EditCommand::Shape &e);
Status draw_line(OpenDocument &doc, const EditCommand::Line &e);
Status place_stamp(OpenDocument &doc, const EditCommand::Stamp &e);

// The built-in faces (regular, bold), loaded into the document on first use and cached in
// `fonts` (drawing.cpp).
Result<std::pair<pdf::FPDF_FONT, pdf::FPDF_FONT>> document_fonts(OpenDocument &doc);
// Page objects in page space, inserted into the page (drawing.cpp).
Result<pdf::FPDF_PAGEOBJECT> add_text_object(EditPage &page, float x, float y,
                                             std::string_view text, pdf::FPDF_FONT font,
                                             float size);
Result<pdf::FPDF_PAGEOBJECT> add_line_object(EditPage &page, float x1, float y1, float x2, float y2,
                                             Color color, float width);
// `r` is left, bottom, right, top; without a stroke colour the outline is not drawn.
Result<pdf::FPDF_PAGEOBJECT> add_rect_object(EditPage &page, const Rect &r,
                                             std::optional<Color> stroke, float width,
                                             std::optional<Color> fill);
Result<pdf::FPDF_PAGEOBJECT> add_ellipse_object(EditPage &page, const Rect &r,
                                                std::optional<Color> stroke, float width,
                                                std::optional<Color> fill);
// Turns a text object placed at (x, y) on a page turned by q quarter turns so that it reads
// upright as displayed.
void turn_with_page(pdf::FPDF_PAGEOBJECT object, std::uint8_t q, float x, float y);

// object_edits.cpp: what the object edits read from PDFium's objects. They reach top-level
// objects only; a path into a Form XObject is refused with NESTED_OBJECT_REFUSAL.
inline constexpr const char *NESTED_OBJECT_REFUSAL =
    "Objekt liegt in einer Gruppe – zuerst „Gruppen auflösen“ (Menü Seite)";
// The object's box in page space (the turned corners for text and images); nothing when PDFium
// cannot report it. A NaN box lies inside no area.
std::optional<Rect> object_box(pdf::FPDF_PAGEOBJECT obj);
bool object_inside(const Rect &box, const Rect &area);

// forms.cpp
Status delete_annotation(OpenDocument &doc, const EditCommand::DeleteAnnotation &e);
Status set_field_text(OpenDocument &doc, const Library &lib, const EditCommand::SetFieldText &e);
Status set_checkbox(OpenDocument &doc, const EditCommand::SetCheckbox &e);
Status set_field_choice(OpenDocument &doc, const EditCommand::SetFieldChoice &e);

// flatten.cpp
Status flatten_forms(OpenDocument &doc, const Library &lib, const EditCommand::FlattenForms &e);

// redact.cpp
Status redact_page(OpenDocument &doc, const Library &lib, const EditCommand::Redact &e);

// page_marks.cpp
Status add_text_layer(OpenDocument &doc, const EditCommand::AddTextLayer &e);
Status add_watermark(OpenDocument &doc, const Library &lib, const EditCommand::Watermark &e);
Status add_page_numbers(OpenDocument &doc, const Library &lib, const EditCommand::PageNumbers &e);

// content_edit.cpp: the four object edits made on the page's content stream.
Status edit_content_stream(OpenDocument &doc, const Library &lib, const EditCommand &edit);

// markup.cpp
// A PDF date string of the given moment in UTC: "D:YYYYMMDDHHmmSSZ00'00'".
std::string pdf_date(std::chrono::system_clock::time_point t);
// A text string entry of the annotation; every key but "M" writes "M" (now) first and is not
// written when that fails.
Status set_annotation_string(pdf::FPDF_ANNOTATION annot, const char *key, std::string_view text);
Status add_highlight(OpenDocument &doc, const EditCommand::Highlight &e);
Status add_note(OpenDocument &doc, const EditCommand::Note &e);

} // namespace engine
