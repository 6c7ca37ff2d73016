/*
 * Holds the arithmetic behind the render cache: bucket numbers, the set of pages to keep, the
 * render scale and the placeholder texts.
 */
#include "canvas/render_cache.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace canvas {

std::uint32_t render_bucket(float zoom, float pixels_per_point) {
    const double v = std::round(double(zoom) * pixels_per_point * 100.0);
    // Written as a negation so that NaN also gives 0; converting it to an integer would be
    // undefined.
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return std::uint32_t(v);
}

std::vector<std::size_t> pages_near_visible(std::span<const std::size_t> visible) {
    std::vector<std::size_t> keep;
    keep.reserve(visible.size() + 4);
    for (std::size_t p : visible) {
        // Stops at page 0, as the unsigned subtraction would wrap. The upper end is not limited,
        // so the set can name pages past the last one.
        std::size_t lo = p < 2 ? 0 : p - 2;
        for (std::size_t q = lo; q <= p + 2; ++q)
            keep.push_back(q);
    }
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    return keep;
}

bool in_keep_set(std::span<const std::size_t> keep, std::size_t page) {
    return std::binary_search(keep.begin(), keep.end(), page);
}

std::string rendering_placeholder_text(std::size_t page) {
    return fmt::format("Seite {} wird gerendert \u2026", page + 1);
}

std::string failed_placeholder_text(std::size_t page) {
    return fmt::format("Seite {} konnte nicht gerendert werden", page + 1);
}

float render_scale(float zoom, float pixels_per_point, float longer_side) {
    float scale = pixels_per_point * zoom;
    // A side of 1000 at scale 8 would need 8000 pixels, so the scale drops to 8 × 6000 / 8000 = 6.
    if (longer_side * scale > 6000.0f)
        scale = scale * 6000.0f / (longer_side * scale);
    return scale;
}

} // namespace canvas
