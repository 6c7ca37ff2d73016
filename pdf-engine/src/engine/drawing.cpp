// Drawing and text insertion.
#include "edits.hpp"

namespace engine {

// Refuses the edit with a not_supported error and leaves the document untouched. The name passed
// in repeats the entry EditCommand::label() holds for this kind, so a new wording has to go into
// both places.
Status insert_text(OpenDocument&, const EditCommand::InsertText&) {
    return std::unexpected(not_supported("Text einfügen"));
}
Status insert_image(OpenDocument&, const EditCommand::InsertImage&) {
    return std::unexpected(not_supported("Bild einfügen"));
}
Status draw_freehand(OpenDocument&, const EditCommand::Freehand&) {
    return std::unexpected(not_supported("Freihand"));
}
Status draw_shape(OpenDocument&, const EditCommand::Shape&) {
    return std::unexpected(not_supported("Form"));
}
Status draw_line(OpenDocument&, const EditCommand::Line&) {
    return std::unexpected(not_supported("Linie"));
}
Status place_stamp(OpenDocument&, const EditCommand::Stamp&) {
    return std::unexpected(not_supported("Stempel"));
}

} // namespace engine
