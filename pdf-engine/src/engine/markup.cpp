// Highlights and notes.
#include "edits.hpp"

namespace engine {

// Both refusals here return before reading the command, whose parameter is unnamed, and change
// nothing.
Status add_highlight(OpenDocument&, const EditCommand::Highlight&) {
    return std::unexpected(not_supported("Markierung"));
}
Status add_note(OpenDocument&, const EditCommand::Note&) {
    return std::unexpected(not_supported("Notiz"));
}

} // namespace engine
