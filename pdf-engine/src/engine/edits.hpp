// The edit kinds, one function each, called by the edit dispatcher on the engine thread.
#pragma once

#include "handlers.hpp"

namespace engine {

// Hands one edit to the function of its kind (dispatch.cpp).
Status edit_dispatch(OpenDocument& doc, const Library& lib, const EditCommand& edit);

// page_ops.cpp
Status rotate_pages(OpenDocument& doc, const EditCommand::RotatePages& e);
Status delete_pages(OpenDocument& doc, const EditCommand::DeletePages& e);
Status move_pages(OpenDocument& doc, const Library& lib, const EditCommand::MovePages& e);
Status insert_blank_page(OpenDocument& doc, const EditCommand::InsertBlankPage& e);
Status insert_pages_from_file(OpenDocument& doc, const Library& lib,
                              const EditCommand::InsertPagesFromFile& e);

// drawing.cpp
Status insert_text(OpenDocument& doc, const EditCommand::InsertText& e);
Status insert_image(OpenDocument& doc, const EditCommand::InsertImage& e);
Status draw_freehand(OpenDocument& doc, const EditCommand::Freehand& e);
Status draw_shape(OpenDocument& doc, const EditCommand::Shape& e);
Status draw_line(OpenDocument& doc, const EditCommand::Line& e);
Status place_stamp(OpenDocument& doc, const EditCommand::Stamp& e);

// markup.cpp
Status add_highlight(OpenDocument& doc, const EditCommand::Highlight& e);
Status add_note(OpenDocument& doc, const EditCommand::Note& e);

} // namespace engine
