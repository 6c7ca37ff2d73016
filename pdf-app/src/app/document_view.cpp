#include "app/document_tab.hpp"

namespace app {

DocumentTab::operator canvas::DocumentView() {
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
        .selected_text = [this] { return selected_text(); },
        .selection_boxes = [this] { return selection_boxes(); },
    };
}

} // namespace app
