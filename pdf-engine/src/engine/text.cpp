// Page text, characters and search.
#include "handlers.hpp"

namespace engine {

// The three text queries answer with a not_supported error, not with an empty result, so a caller
// can tell the refusal from a page without text.
Result<std::vector<CharBox>> page_text_chars(const OpenDocument&, std::uint64_t) {
    return std::unexpected(not_supported("Zeichen lesen"));
}
Result<std::string> page_text(const OpenDocument&, std::uint64_t) {
    return std::unexpected(not_supported("Seitentext lesen"));
}
Result<std::vector<SearchHit>> search_text(const OpenDocument&, const std::string&, bool) {
    return std::unexpected(not_supported("Suchen"));
}

} // namespace engine
