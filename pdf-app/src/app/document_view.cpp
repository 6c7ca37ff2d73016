/*
 * Hands a tab to the canvas and to the side panels as two bundles of state and callbacks, so that
 * neither has to know DocumentTab itself. Data goes out through the caches and view fields; wishes
 * come back through lambdas, which forward to the tab's request and selection methods or work on
 * its thumbnails directly. Replies to those requests land in the same caches, where a later
 * conversion shows them. The lambdas hold `this`, so a bundle must not be used after its tab is
 * moved or destroyed.
 */
#include "app/document_tab.hpp"

namespace app {

DocumentTab::operator canvas::DocumentView() {
    // `*this` fills `.view` through the canvas::TabView base, so zoom, scroll and page need no
    // fields of their own here. For renders the pending and failed sets go along with the cache;
    // for characters, annotations and objects only the cache does.
    return canvas::DocumentView{
        .summary = summary,
        .view = *this,
        .renders = {.cache = renders.cache, .pending = renders.pending, .failed = renders.failed},
        .chars = chars.cache,
        .annotations = annotations.cache,
        .objects = objects.cache,
        .selected_object = selected_object,
        .selection = selection,
        .selected_pages = selected_pages,
        .search = {.hits = search.hits, .current = search.current},
        .request_render =
            [this](const engine::EngineHandle &engine, std::uint64_t page, std::uint32_t bucket,
                   float pixels_per_point) {
                request_render(engine, page, bucket, pixels_per_point);
            },
        .request_chars = [this](const engine::EngineHandle &engine,
                                std::uint64_t page) { request_chars(engine, page); },
        .request_annotations = [this](const engine::EngineHandle &engine,
                                      std::uint64_t page) { request_annotations(engine, page); },
        .request_page_objects = [this](const engine::EngineHandle &engine,
                                       std::uint64_t page) { request_page_objects(engine, page); },
        .forget_pages_outside =
            [this](std::span<const std::size_t> keep) { forget_pages_outside(keep); },
        .selected_text = [this] { return selected_text(); },
        .selection_boxes = [this] { return selection_boxes(); },
    };
}

DocumentTab::operator panels::SideView() {
    return panels::SideView{
        .id = id,
        .summary = summary,
        .current_page = current_page,
        .goto_page = goto_page,
        .selected_pages = selected_pages,
        .search = search,
        .outline = outline,
        .pending_outline = pending_outline,
        .outline_error = outline_error,
        .thumbnails = thumbnails.cache,
        .annotations = annotations.cache,
        .objects = objects.cache,
        .selected_object = selected_object,
        .form_fields = form_fields,
        .pending_form_fields = pending_form_fields,
        .request_thumbnail =
            [this](const engine::EngineHandle &engine, std::uint64_t page, std::uint32_t pixels) {
                // The engine answers in turn: a document's first page goes before its
                // thumbnails, which wait while the canvas is still to lay the tab out or its
                // first render is under way.
                if (renders.cache.empty() && (opening || !renders.pending.empty()))
                    return;
                // Thumbnails get here once one render is cached, even if others are pending, or
                // when the tab is laid out and no render is under way, so a failed first render
                // does not hold them back for good. The engine call sits in a lambda, leaving it
                // to thumbnails.request whether to send it.
                thumbnails.request(page, [&] { return engine.thumbnail(id, page, pixels); });
            },
        .request_annotations = [this](const engine::EngineHandle &engine,
                                      std::uint64_t page) { request_annotations(engine, page); },
        .keep_thumbnails =
            [this](std::uint64_t first, std::uint64_t last) {
                // Both ends are kept: 4 and 9 leave pages 4 to 9. Only finished textures are
                // dropped; requests in flight and known failures are not touched.
                std::erase_if(thumbnails.cache, [&](const auto &entry) {
                    return entry.first < first || entry.first > last;
                });
            },
    };
}

} // namespace app
