// A page's content as one stream: the streams of a /Contents array joined, the graphics-state
// stack of a content balanced.
#pragma once

#include <cstdint>
#include <string>

#include "model/object_model.hpp"

namespace engine {

// The page's content, each stream decoded, joined with a line feed so that the last token of
// one stream and the first of the next stay apart. Entries that are not streams are skipped; a
// stream that does not decode fails under "Seiteninhalt dekodieren" (`index` is the 0-based
// page number for the message).
Result<std::string> joined_page_content(QPDFObjectHandle page, std::uint64_t index);

// `content` with every `Q` that has no `q` before it dropped and every `q` left open closed at
// the end, so that it can be wrapped in a `q … Q` of its own. A content that does not parse is
// returned as it is.
std::string balanced_content(QPDF &pdf, std::string content);

// A new stream holding `data`, Flate-compressed (uncompressed when compression fails).
QPDFObjectHandle new_content_stream(QPDF &pdf, const std::string &data);

} // namespace engine
