// Redaction: the page becomes a JPEG picture of itself with black boxes, and the document
// forgets everything that belonged to the old page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"
#include "images/image_codec.hpp"

class QPDF;

namespace engine {

class ObjectModel;

// Pixels per point of the page picture (200 per inch) and its JPEG quality.
inline constexpr float REDACT_SCALE = 200.0f / 72.0f;
inline constexpr int REDACT_JPEG_QUALITY = 75;

// Paints the rectangles (points, displayed frame, origin lower left) black into the picture of
// a page `page_height` points high, cut at the picture's border.
void paint_redactions(RgbaImage &img, float page_height, const std::vector<Rect> &rects);

// What the rest of a document may still hold of one page: the page object, its annotations and
// among them the form-field widgets, by object number and generation, the keys of the page
// and of its annotations in the structure tree's parent tree, and the XObjects it draws that
// have a key there too.
struct RedactedPageParts {
    std::pair<int, int> page;
    std::vector<std::pair<int, int>> annotations;
    std::vector<std::pair<int, int>> widgets;
    std::optional<long long> structure_key;
    std::map<std::pair<int, int>, long long> annotation_structure_keys;
    std::set<std::pair<int, int>> structure_objects;
};

// Reads them from the document's bytes before the page is replaced (redact_cleanup.cpp).
Result<RedactedPageParts> redacted_page_parts(const Bytes &bytes,
                                              const std::optional<std::string> &password,
                                              std::uint64_t page);
// After the page was replaced by the one now at `page`: drops the widgets from the form's
// field tree (and fields left without widgets, and XFA), drops the old page's structure elements
// and every other reference to the old page's annotations, turns every reference to the old page
// to the new one, cuts every Resources dictionary down to the names its content uses
// (`drop_unused_resources`) and writes the document anew, so that nothing unreferenced stays in
// it. Annotations another page still lists stay; so does all of the old page while the page tree
// still lists it elsewhere.
Result<Bytes> drop_redacted_page_parts(const Bytes &bytes,
                                       const std::optional<std::string> &password,
                                       std::uint64_t page, const RedactedPageParts &parts);

// Forgets annotations no page lists any more (`annotations`, with their keys in the structure
// tree's parent tree, `structure_keys`): the structure tree loses its references to them, the
// parent tree their keys, and elements left without kids go (redact_cleanup.cpp); every other
// reference to them or to those elements, in any object, goes too, so that nothing of theirs is
// written with the document. qpdf's exceptions pass through.
void forget_annotations(QPDF &pdf, const std::set<std::pair<int, int>> &annotations,
                        const std::map<std::pair<int, int>, long long> &structure_keys);

// Gives every page, and every form, tiling pattern, Type3 font, soft mask and annotation
// appearance drawn on it, a Resources dictionary of its own holding only the names its content
// uses (redact_resources.cpp); inherited resources become the pages' own. Content that cannot be
// read keeps every name, and so does whatever paints it. qpdf's exceptions pass through.
void drop_unused_resources(ObjectModel &model);

} // namespace engine
