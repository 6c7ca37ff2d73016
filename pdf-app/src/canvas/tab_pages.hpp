// The render-cache rules applied to a document tab for one frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "canvas/document_view.hpp"
#include "canvas/render_cache.hpp"

namespace engine {
class EngineHandle;
}

namespace canvas {

struct VisiblePage {
    std::size_t page = 0;
    PagePlan plan;
};

// Before any page is drawn: prunes the tab's textures to the keep set, abandons pending renders
// of far pages and other buckets; then plans every visible page in ascending order and asks the
// engine for the renders the plans want (none without an engine).
std::vector<VisiblePage> prepare_pages(DocumentView tab, const engine::EngineHandle *engine,
                                       std::span<const std::size_t> visible, std::uint32_t bucket,
                                       bool settling, float pixels_per_point, Instant now);

} // namespace canvas
