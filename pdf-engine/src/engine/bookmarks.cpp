// The outline (bookmarks).
#include "handlers.hpp"

namespace engine {

Result<std::vector<BookmarkEntry>> bookmarks(const OpenDocument&) {
    return std::unexpected(not_supported("Lesezeichen lesen"));
}

} // namespace engine
