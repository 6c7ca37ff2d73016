#include "dialogs/text_rules.hpp"

#include "engine/utf8.hpp"

namespace dialogs {

std::string_view trim_space(std::string_view s) {
    return engine::trim_unicode_space(s);
}

} // namespace dialogs
