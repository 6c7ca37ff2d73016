/*
 * Finds an edit's traits as a static member of the kind its variant holds.
 */
#include "engine/edit_command.hpp"

#include <type_traits>

namespace engine {

const EditKindTraits &EditCommand::traits() const {
    return std::visit(
        [](const auto &e) -> const EditKindTraits & { return std::decay_t<decltype(e)>::traits; },
        kind);
}

} // namespace engine
