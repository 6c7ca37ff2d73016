// Cropping and resizing pages on a document's saved bytes through the object model: the page
// boxes as these rewrites read them, and the two rewrites themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rewrites/rewrite.hpp"

namespace engine {

// A page box in points of the unrotated page, normalised: x0 <= x1, y0 <= y1.
struct PageBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PageBox &) const = default;
};

// Used when a page has no readable MediaBox anywhere in its chain (A4).
inline constexpr PageBox kDefaultPageBox{0, 0, 595.276f, 841.89f};
// Crop never leaves a page narrower or lower than this.
inline constexpr float kMinCroppedSize = 20;

// "Seite {}" with the 1-based page number.
Error page_missing_error(std::uint64_t index);
// Each page index, in order (repeats kept), mapped to its page object; the first index without
// a page fails with `page_missing_error`.
Result<std::vector<QPDFObjGen>> selected_page_ids(QPDF &pdf,
                                                  const std::vector<std::uint64_t> &pages);
// The numeric entries of `objects` as floats; everything else is skipped.
std::vector<float> numbers_from_objects(const std::vector<QPDFObjectHandle> &objects);
// The entry `key` of `dict` as a page box: an array (direct or referenced) of exactly four
// numbers; nothing otherwise.
std::optional<PageBox> read_box(QPDFObjectHandle dict, std::string_view key);
// The page's MediaBox, from the page or up its Parent chain (32 dictionaries at most); the
// default box when none is found.
PageBox inherited_media_box(QPDFObjectHandle page);
// What a page shows: its own CropBox, else its inherited MediaBox. A CropBox of an ancestor in
// the page tree is not consulted.
PageBox current_box(QPDFObjectHandle page);

// Sets each listed page's CropBox to its current box narrowed by the margins (points; negative
// margins widen). Refuses when a page would end up below 20 points in width or height.
// `password` opens encrypted bytes; they are written back with the same security.
Result<Bytes> crop_pages(Bytes bytes, const std::vector<std::uint64_t> &pages, float left,
                         float bottom, float right, float top,
                         const std::optional<std::string> &password = std::nullopt);
// Gives each listed page the MediaBox [0 0 width height] and scales its content uniformly into
// it, centred; annotation rectangles follow. The page's other boxes are removed. `password` as
// for crop.
Result<Bytes> resize_pages(Bytes bytes, const std::vector<std::uint64_t> &pages, float width,
                           float height, const std::optional<std::string> &password = std::nullopt);

// The edit kinds: saved, rewritten, loaded back.
Status crop_pages(OpenDocument &doc, const Library &lib, const EditCommand::CropPages &e);
Status resize_pages(OpenDocument &doc, const Library &lib, const EditCommand::ResizePages &e);

} // namespace engine
