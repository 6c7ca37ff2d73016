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

// A box in bitmap pixels: top-left corner, width and height.
struct PixelBox {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelBox &) const = default;
};

// A scan whose text is shown turned clockwise by `turn` quarter turns (0 to 3), turned back:
// the shown bitmap turned counter-clockwise by as much. Turns 1 and 3 exchange width and height.
engine::PageBitmap turned_upright(const engine::PageBitmap &shown, int turn);

// Where a box of the upright bitmap (`upright_width` × `upright_height` px) lies in the bitmap
// as shown, whose text stands turned clockwise by `turn` quarter turns.
PixelBox box_as_shown(const PixelBox &upright, int turn, float upright_width, float upright_height);

} // namespace ocr
