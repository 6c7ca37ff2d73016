#pragma once

// Reading self-test scripts: one command per line, expanded into steps.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "autotest/step.hpp"

namespace autotest {

// Receives one finished "autotest: ..." line, without its line feed.
using LineSink = std::function<void(const std::string &)>;

// Writes the line and a line feed straight to standard error, bypassing the logger.
void write_stderr_line(const std::string &line);

// The numbers of the first `count` blank-separated pieces that parse as 32-bit floats; the
// caller accepts the line only when all `count` parsed.
std::vector<float> parse_numbers(std::string_view args, std::size_t count);

// Parses the script text into steps; every rejected line is reported through `sink`.
std::vector<AutotestStep> parse_script(std::string_view text, const LineSink &sink);

// Valid UTF-8, no surrogates, no overlong forms.
bool is_valid_utf8(std::string_view text);

} // namespace autotest
