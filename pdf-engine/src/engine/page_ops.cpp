// Page operations: turn, delete, move and insert pages.
#include "edits.hpp"

namespace engine {

// The five page operations here answer with a not_supported error that carries a German name for
// the operation. Their parameters stay unnamed because none is read, so the document is unchanged
// when the caller gets the error.
Status rotate_pages(OpenDocument&, const EditCommand::RotatePages&) {
    return std::unexpected(not_supported("Seiten drehen"));
}
Status delete_pages(OpenDocument&, const EditCommand::DeletePages&) {
    return std::unexpected(not_supported("Seiten löschen"));
}
Status move_pages(OpenDocument&, const Library&, const EditCommand::MovePages&) {
    return std::unexpected(not_supported("Seiten verschieben"));
}
Status insert_blank_page(OpenDocument&, const EditCommand::InsertBlankPage&) {
    return std::unexpected(not_supported("Leere Seite einfügen"));
}
Status insert_pages_from_file(OpenDocument&, const Library&, const EditCommand::InsertPagesFromFile&) {
    return std::unexpected(not_supported("Seiten einfügen"));
}

} // namespace engine
