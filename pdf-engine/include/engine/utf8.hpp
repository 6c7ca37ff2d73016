// UTF-8 reading, writing and character classes shared by the engine and the application.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// One character read from UTF-8 text. A sequence that is not well-formed (a stray continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence cut off) reads as one
// byte standing for U+FFFD, so that a reader always moves on.
struct Utf8Char {
    char32_t value = 0xFFFD;
    std::size_t length = 1;
    bool valid = false;
};

// The character starting at byte `at` (which must be inside `text`).
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Well-formed UTF-8 from start to end (the empty text too).
bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path's final file-name part as UTF-8, invalid bytes replaced by U+FFFD; empty when the
// path has none ("", "/", "..").
std::string file_name_text(const std::filesystem::path &path);

// The text as it is shown in a label: every control character (U+0000..U+001F, U+007F and
// U+0080..U+009F: a line feed, a tab, an escape) becomes U+FFFD, which every face of the UI
// draws, so that a file name or path from outside stays on one line and shows where such a
// character is. Bytes that start no well-formed sequence become U+FFFD as well.
std::string visible_text(std::string_view utf8);

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string &out, char32_t c);

// Unicode white space (the White_Space property): tabs, line ends, the spaces of U+2000..U+200A
// and the other space characters.
bool is_unicode_space(char32_t c);

// Without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view utf8);
// True when the text holds nothing but Unicode white space (also when it is empty).
bool only_white_space(std::string_view utf8);
// Drops Unicode white space at the end.
void trim_trailing_white_space(std::string &utf8);

// The number of characters; each byte that starts no well-formed sequence counts as one.
std::size_t count_chars(std::string_view utf8);

} // namespace engine
