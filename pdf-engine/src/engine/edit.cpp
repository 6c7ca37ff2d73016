// Edit entry with undo and redo.
#include "handlers.hpp"

namespace engine {

// Takes only the label from the edit, so a kind at variant index 0 is refused as "Seiten drehen".
Status apply_edit(OpenDocument&, const Library&, const EditCommand& edit) {
    return std::unexpected(not_supported(edit.label()));
}
// No EditCommand comes in here to supply a label, so the name is fixed.
Status undo_edit(OpenDocument&, const Library&) {
    return std::unexpected(not_supported("Rückgängig"));
}
Status redo_edit(OpenDocument&, const Library&) {
    return std::unexpected(not_supported("Wiederholen"));
}

} // namespace engine
