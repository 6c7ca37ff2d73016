// UTF-8 text as PDFium takes it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pdfium_api.hpp"

namespace engine {

// NUL-terminated UTF-16LE; a broken UTF-8 sequence becomes U+FFFD.
std::vector<pdf::FPDF_WCHAR> to_wide(std::string_view utf8);
// The number of Unicode scalar values, counting each broken sequence as one.
std::size_t count_chars(std::string_view utf8);

} // namespace engine
