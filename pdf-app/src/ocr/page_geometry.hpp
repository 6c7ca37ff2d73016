// From page points to the recognition bitmap and back: the render scale of a page and a word's
// box in page points.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/types.hpp"

namespace ocr {

// Pixels per point for recognition: 300 dpi, or less so that the longer side stays at 4000 px.
float render_scale(float width, float height);

// The bitmap size the engine renders a page of this size to at `scale` (round, at least 1).
std::pair<std::uint32_t, std::uint32_t> render_size(float width, float height, float scale);

// A box in bitmap pixels (top-left x, y, width, height) as page points, origin bottom left.
engine::Rect word_box(float x, float y, float width, float height, float scale, float page_height);

} // namespace ocr
