// UTF-8 writing and character classes shared by the engine and the application.
#pragma once

#include <string>

namespace engine {

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string &out, char32_t c);

// Unicode white space (the White_Space property): tabs, line ends, the spaces of U+2000..U+200A
// and the other space characters.
bool is_unicode_space(char32_t c);

} // namespace engine
