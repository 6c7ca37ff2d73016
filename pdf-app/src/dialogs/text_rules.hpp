// Small text rules the dialogs share.
#pragma once

#include <string_view>

namespace dialogs {

// Length in bytes of the Unicode white-space character (blank, tab, line break, no-break
// space, …) that starts at `at` in UTF-8 text; 0 when there is none.
std::size_t space_length_at(std::string_view text, std::size_t at);

// Without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// Nothing but Unicode white space.
inline bool is_blank(std::string_view text) {
    return trim_space(text).empty();
}

} // namespace dialogs
