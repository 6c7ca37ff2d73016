// The page-object list.
#include "handlers.hpp"

namespace engine {

Result<std::vector<PageObjectInfo>> page_objects(const OpenDocument&, std::uint64_t) {
    return std::unexpected(not_supported("Seitenobjekte lesen"));
}

} // namespace engine
