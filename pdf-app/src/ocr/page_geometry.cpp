#include "ocr/page_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace ocr {

namespace {
constexpr float kDpiScale = 300.0f / 72.0f;
constexpr float kLongestSide = 4000.0f;

std::uint32_t extent(float points, float scale) {
    return std::uint32_t(std::max(1.0f, std::round(points * scale)));
}
} // namespace

float render_scale(float width, float height) {
    const float longer = std::max(width, height) * kDpiScale;
    if (longer > kLongestSide)
        return kLongestSide / longer * kDpiScale;
    return kDpiScale;
}

std::pair<std::uint32_t, std::uint32_t> render_size(float width, float height, float scale) {
    return {extent(width, scale), extent(height, scale)};
}

engine::Rect word_box(float x, float y, float width, float height, float scale, float page_height) {
    const float top = page_height - y / scale;
    const float bottom = page_height - (y + height) / scale;
    return {std::min(x, x + width) / scale, std::min(bottom, top), std::max(x, x + width) / scale,
            std::max(bottom, top)};
}

} // namespace ocr
