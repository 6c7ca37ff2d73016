/*
 * Removes a document's entries from the form field buffers, matched by the document id in the key.
 */
#include "app/edit_buffers.hpp"

namespace app {

void drop_form_buffers(FormFieldBuffers &buffers, engine::DocId doc) {
    std::erase_if(buffers, [doc](const auto &entry) { return entry.first.doc == doc; });
}

} // namespace app
