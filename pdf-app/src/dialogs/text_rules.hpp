// Small text rules the dialogs share.
#pragma once

#include <string_view>

namespace dialogs {

// Without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// Nothing but Unicode white space.
inline bool is_blank(std::string_view text) {
    return trim_space(text).empty();
}

} // namespace dialogs
