// Comparing two renders of a page outside the places an edit may change, for the edit tests.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "engine/engine.hpp"

namespace test {

// When a pixel of the second render counts as the one of the first.
struct PixelMatch {
    // The largest difference of a colour channel that still reads the same.
    int tolerance = 8;
    // How many pixels away the matching pixel of the first render may lie: a page written anew
    // may shift a glyph by a fraction of a pixel.
    int slack = 0;
};

// Pixels of `b` that no pixel of `a` matches, outside `boxes` (page points, origin lower left,
// one pixel a point); renders of different sizes, or empty ones, differ everywhere.
inline std::size_t changed_outside(const engine::PageBitmap &a, const engine::PageBitmap &b,
                                   const std::vector<engine::Rect> &boxes, PixelMatch match = {}) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return std::size_t(-1);
    auto same = [&](std::size_t i, std::size_t j) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a.pixels[i + k]) - int(b.pixels[j + k])) > match.tolerance)
                return false;
        return true;
    };
    const int w = int(a.width), h = int(a.height);
    std::size_t n = 0;
    for (int y = 0; y < h; ++y) {
        const float py = float(h) - (float(y) + 0.5f);
        for (int x = 0; x < w; ++x) {
            const float px = float(x) + 0.5f;
            bool inside = false;
            for (const auto &r : boxes)
                inside = inside || (px >= r.x0 && px <= r.x1 && py >= r.y0 && py <= r.y1);
            if (inside)
                continue;
            const std::size_t j = (std::size_t(y) * a.width + std::size_t(x)) * 4;
            bool matched = false;
            for (int dy = -match.slack; dy <= match.slack && !matched; ++dy)
                for (int dx = -match.slack; dx <= match.slack && !matched; ++dx) {
                    const int ax = x + dx, ay = y + dy;
                    if (ax >= 0 && ay >= 0 && ax < w && ay < h)
                        matched = same((std::size_t(ay) * a.width + std::size_t(ax)) * 4, j);
                }
            n += !matched;
        }
    }
    return n;
}

} // namespace test
