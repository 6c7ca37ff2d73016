/*
 * Prepares a tab's visible pages for one frame: stale textures and pending renders go first, then
 * each page gets a plan and, if the plan wants one, a render request.
 */
#include "canvas/tab_pages.hpp"

#include "canvas/document_view.hpp"

namespace canvas {

std::vector<VisiblePage> prepare_pages(DocumentView tab, const engine::EngineHandle *engine,
                                       std::span<const std::size_t> visible, std::uint32_t bucket,
                                       bool settling, float pixels_per_point, Instant now) {
    // One keep set drives all three clean-ups, so they agree on which pages stay.
    const auto keep = pages_near_visible(visible);
    prune_page_textures(tab.renders.cache, keep, bucket, now);
    drop_pending_renders(tab.renders.pending, keep, bucket);
    if (tab.forget_pages_outside)
        tab.forget_pages_outside(keep);
    std::vector<VisiblePage> out;
    out.reserve(visible.size());
    for (std::size_t page : visible) {
        // Looked up after pruning; a page without an entry is planned from null.
        auto it = tab.renders.cache.find(page);
        const bool failed = tab.renders.failed.contains({page, bucket});
        PagePlan plan = plan_page(it != tab.renders.cache.end() ? &it->second : nullptr, bucket,
                                  now, settling, failed);
        if (plan.request_render && engine)
            tab.request_render(*engine, page, bucket, pixels_per_point);
        out.push_back({page, plan});
    }
    return out;
}

} // namespace canvas
