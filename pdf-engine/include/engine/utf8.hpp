// UTF-8 writing and character classes shared by the engine and the application.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string &out, char32_t c);

// Unicode white space (the White_Space property): tabs, line ends, the spaces of U+2000..U+200A
// and the other space characters.
bool is_unicode_space(char32_t c);

// Length in bytes of the Unicode white-space character (blank, tab, line break, no-break
// space, …) that starts at `at` in UTF-8 text; 0 when there is none.
std::size_t space_length_at(std::string_view text, std::size_t at);

// Without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// Nothing but Unicode white space.
inline bool is_blank(std::string_view text) {
    return trim_space(text).empty();
}

} // namespace engine
