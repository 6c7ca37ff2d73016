/*
 * Erases one document's typed form texts and sent notes together, leaving other documents' entries
 * in place.
 */
#include "panels/edit_buffers.hpp"

namespace panels {

void drop_form_buffers(FormFieldBuffers &buffers, engine::DocId doc) {
    const auto of_doc = [doc](const auto &entry) { return entry.first.doc == doc; };
    std::erase_if(buffers.texts, of_doc);
    std::erase_if(buffers.section.sent, of_doc);
}

} // namespace panels
