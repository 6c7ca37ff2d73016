/*
 * Converts between page points, whose y runs up from the bottom, and recognition bitmaps, whose y
 * runs down from the top. render_scale and render_size lead to the bitmap, and word_box leads back
 * with the same scale. For a turned scan, turned_upright makes the bitmap to read; a box found on
 * it must pass through box_as_shown before word_box can place it on the page.
 */
#include "ocr/page_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ocr {

namespace {
constexpr float kDpiScale = 300.0f / 72.0f;
constexpr float kLongestSide = 4000.0f;

std::uint32_t extent(float points, float scale) {
    return std::uint32_t(std::max(1.0f, std::round(points * scale)));
}
} // namespace

float render_scale(float width, float height) {
    // The cap sets in above 960 points. A side of 842 gives about 3508 px and keeps 300 dpi; one
    // of 3370 would give about 14042 px, so the scale drops to about 1.187 and the side to 4000
    // px.
    const float longer = std::max(width, height) * kDpiScale;
    if (longer > kLongestSide)
        return kLongestSide / longer * kDpiScale;
    return kDpiScale;
}

std::pair<std::uint32_t, std::uint32_t> render_size(float width, float height, float scale) {
    return {extent(width, scale), extent(height, scale)};
}

engine::Rect word_box(float x, float y, float width, float height, float scale, float page_height) {
    // With scale 2 and page height 100, y 20 and height 10 give top 90 and bottom 85. The min and
    // max below keep the corners ordered even for a negative width or height.
    const float top = page_height - y / scale;
    const float bottom = page_height - (y + height) / scale;
    return {std::min(x, x + width) / scale, std::min(bottom, top), std::max(x, x + width) / scale,
            std::max(bottom, top)};
}

namespace {

// A point of the upright bitmap (w × h) in the bitmap shown turned clockwise by `turn`.
std::pair<float, float> shown_point(int turn, float w, float h, float x, float y) {
    // These are continuous coordinates, so no 1 is subtracted as for pixel indices: with h = 50
    // and turn 1, the corner (0, 0) goes to (50, 0).
    switch (turn) {
    case 1:
        return {h - y, x};
    case 2:
        return {w - x, h - y};
    case 3:
        return {y, w - x};
    default:
        return {x, y};
    }
}

int quarter(int turn) {
    // The remainder of a negative number is not positive in C++, hence the second step: -1 becomes
    // 3, and 5 becomes 1.
    return (turn % 4 + 4) % 4;
}

} // namespace

engine::PageBitmap turned_upright(const engine::PageBitmap &shown, int turn) {
    turn = quarter(turn);
    if (turn == 0)
        return shown;
    const bool across = turn % 2 != 0;
    engine::PageBitmap up;
    up.width = across ? shown.height : shown.width;
    up.height = across ? shown.width : shown.height;
    up.pixels.resize(std::size_t(up.width) * up.height * 4);
    const std::uint8_t *from = shown.pixels.data();
    std::uint8_t *to = up.pixels.data();
    const std::size_t sw = shown.width, sh = shown.height, uw = up.width, uh = up.height;
    // A pixel buffer shorter than its size claims is not read; the result is then filled with
    // 0xFF.
    const bool complete = shown.pixels.size() >= sw * sh * 4;
    for (std::size_t y = 0; y < uh; ++y) {
        std::uint8_t *row = to + y * uw * 4;
        for (std::size_t x = 0; x < uw; ++x) {
            // The shown pixel whose centre the upright pixel's centre goes to.
            std::size_t sx = x, sy = y;
            // For a 3 × 2 upright bitmap and turn 1, pixel (0, 0) comes from (1, 0), the top right
            // of the 2 × 3 shown one.
            if (turn == 1)
                sx = uh - 1 - y, sy = x;
            else if (turn == 2)
                sx = uw - 1 - x, sy = uh - 1 - y;
            else
                sx = y, sy = uw - 1 - x;
            if (complete)
                std::memcpy(row + x * 4, from + (sy * sw + sx) * 4, 4);
            else
                std::memset(row + x * 4, 0xFF, 4);
        }
    }
    return up;
}

PixelBox box_as_shown(const PixelBox &upright, int turn, float upright_width,
                      float upright_height) {
    turn = quarter(turn);
    // Two opposite corners are enough, but a turn can swap their order. In a 100 × 50 bitmap with
    // turn 1, the box 10, 5, 20, 10 has corners (45, 10) and (35, 30), giving 35, 10, 10, 20.
    const auto [ax, ay] = shown_point(turn, upright_width, upright_height, upright.x, upright.y);
    const auto [bx, by] = shown_point(turn, upright_width, upright_height,
                                      upright.x + upright.width, upright.y + upright.height);
    return {std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)};
}

} // namespace ocr
