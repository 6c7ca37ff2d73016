// Saving, exporting pages, splitting and extracting images.
#include "handlers.hpp"

namespace engine {

// The four operations here return a not_supported error with a German name for the action, and no
// path is touched. Where a count or a list of files is the result, the error takes its place, so
// callers must test before they read the value.
Status save_document_as(OpenDocument&, const fs::path&) {
    return std::unexpected(not_supported("Speichern"));
}
Status export_pages(const OpenDocument&, const Library&, const PageList&, const fs::path&) {
    return std::unexpected(not_supported("Seiten exportieren"));
}
Result<std::uint64_t> extract_images(const OpenDocument&, const PageList&, const fs::path&,
                                     const std::string&) {
    return std::unexpected(not_supported("Bilder extrahieren"));
}
Result<std::vector<fs::path>> split_document(const OpenDocument&, const Library&,
                                             const std::vector<PageList>&, const fs::path&,
                                             const std::string&) {
    return std::unexpected(not_supported("Teilen"));
}

} // namespace engine
