// Annotation and form-field queries.
#include "handlers.hpp"

namespace engine {

// Fails for every document and page, so the caller gets an error, not an empty list.
Result<std::vector<AnnotationInfo>> page_annotations(const OpenDocument&, std::uint64_t) {
    return std::unexpected(not_supported("Anmerkungen lesen"));
}
Result<std::vector<FormFieldInfo>> form_fields(const OpenDocument&) {
    return std::unexpected(not_supported("Formularfelder lesen"));
}

} // namespace engine
