// Redaction: the page becomes a JPEG picture of itself with black boxes, and the document
// forgets everything that belonged to the old page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands.hpp"
#include "engine/error.hpp"
#include "image_codec.hpp"

namespace engine {

// Pixels per point of the page picture (200 per inch) and its JPEG quality.
inline constexpr float REDACT_SCALE = 200.0f / 72.0f;
inline constexpr int REDACT_JPEG_QUALITY = 75;

// Paints the rectangles (points, displayed frame, origin lower left) black into the picture of
// a page `page_height` points high, cut at the picture's border.
void paint_redactions(RgbaImage &img, float page_height, const std::vector<Rect> &rects);

// What the rest of a document may still hold of one page: the page object, its annotations and
// among them the form-field widgets, by object number and generation.
struct RedactedPageParts {
    std::pair<int, int> page;
    std::vector<std::pair<int, int>> annotations;
    std::vector<std::pair<int, int>> widgets;
};

// Reads them from the document's bytes before the page is replaced (redact_cleanup.cpp).
Result<RedactedPageParts> redacted_page_parts(const Bytes &bytes,
                                              const std::optional<std::string> &password,
                                              std::uint64_t page);
// After the page was replaced by the one now at `page`: drops the widgets from the form's
// field tree (and fields left without widgets, and XFA), drops every other reference to the old
// page's annotations (the structure tree's, for one), turns every reference to the old page to
// the new one, and writes the document anew, so that nothing unreferenced stays in it.
Result<Bytes> drop_redacted_page_parts(const Bytes &bytes,
                                       const std::optional<std::string> &password,
                                       std::uint64_t page, const RedactedPageParts &parts);

} // namespace engine
