#pragma once

// Finding a self-test target on screen from what the application knows about the active
// document and the last frame's page layout.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "autotest/runner.hpp"
#include "engine/types.hpp"

namespace app {

// A page's rectangle on screen, in screen points; (x0, y0) is its top-left corner.
struct ScreenRect {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// What the resolver reads, copied or borrowed from the application object before the frame.
struct AutotestView {
    bool has_tab = false;
    // The canvas's layout of the last frame, indexed by page number, and its zoom
    // (screen points per PDF point).
    std::vector<ScreenRect> page_rects;
    float zoom = 1.0f;
    // Of the active tab: page sizes (width, height in PDF points), current page, object cache.
    std::vector<std::pair<float, float>> page_sizes;
    std::uint64_t current_page = 0;
    const std::map<std::uint64_t, std::vector<engine::PageObjectInfo>> *objects = nullptr;
};

std::optional<autotest::Point> resolve_autotest_target(const AutotestView &view,
                                                       const autotest::AutotestTarget &target);

} // namespace app
