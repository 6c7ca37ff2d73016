// UTF-8 writing shared by the engine and the application.
#pragma once

#include <string>

namespace engine {

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string &out, char32_t c);

} // namespace engine
