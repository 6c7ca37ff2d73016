// Page rendering and page-image export.
#include "handlers.hpp"

namespace engine {

Result<PageBitmap> render_page(const OpenDocument&, std::uint64_t, float) {
    return std::unexpected(not_supported("Seite darstellen"));
}
Result<PageBitmap> render_thumbnail(const OpenDocument&, std::uint64_t, std::uint32_t) {
    return std::unexpected(not_supported("Miniatur darstellen"));
}
Status export_page_image(const OpenDocument&, std::uint64_t, float, bool, const fs::path&) {
    return std::unexpected(not_supported("Seite als Bild exportieren"));
}

} // namespace engine
