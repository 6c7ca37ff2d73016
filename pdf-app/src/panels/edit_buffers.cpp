#include "panels/edit_buffers.hpp"

namespace panels {

void drop_form_buffers(FormFieldBuffers &buffers, engine::DocId doc) {
    std::erase_if(buffers, [doc](const auto &entry) { return entry.first.doc == doc; });
}

} // namespace panels
