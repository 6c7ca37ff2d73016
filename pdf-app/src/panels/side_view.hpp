// What the side panels and the thumbnail menu read of the active document tab, and what they may
// ask of it: the tab's state by reference, its requests as functions. The application builds
// one from its tab for each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "canvas/document_view.hpp"
#include "engine/engine_command.hpp"
#include "engine/types.hpp"
#include "host/texture.hpp"

namespace panels {

// The text search of a tab: typed in the left panel, its hits marked on the canvas.
struct SearchState {
    std::optional<std::uint64_t> current;
    std::string query;
    std::vector<engine::SearchHit> hits;
    std::optional<engine::ReplyReceiver<std::vector<engine::SearchHit>>> pending;
    std::string searched;
    bool match_case = false;
};

struct SideView {
    engine::DocId id = 0;
    const engine::DocSummary &summary;
    // The page the canvas shows, and the one it goes to next.
    const std::size_t &current_page;
    std::optional<std::size_t> &goto_page;
    std::set<std::uint64_t> &selected_pages;
    SearchState &search;

    // Asked for once per tab; `outline_error` says why it could not be read (it is then empty).
    const std::optional<std::vector<engine::BookmarkEntry>> &outline;
    std::optional<engine::ReplyReceiver<std::vector<engine::BookmarkEntry>>> &pending_outline;
    const std::optional<std::string> &outline_error;

    const std::map<std::uint64_t, host::Texture> &thumbnails;
    const std::map<std::uint64_t, std::vector<engine::AnnotationInfo>> &annotations;
    const std::map<std::uint64_t, std::vector<engine::PageObjectInfo>> &objects;
    const std::optional<canvas::ObjectSelection> &selected_object;
    const std::optional<std::vector<engine::FormFieldInfo>> &form_fields;
    std::optional<engine::ReplyReceiver<std::vector<engine::FormFieldInfo>>> &pending_form_fields;

    // Each asks only when the page's answer is neither cached, pending nor failed since the last
    // summary.
    std::function<void(const engine::EngineHandle &, std::uint64_t page, std::uint32_t pixels)>
        request_thumbnail;
    std::function<void(const engine::EngineHandle &, std::uint64_t page)> request_annotations;
    // Frees the thumbnails of the pages outside first ..= last.
    std::function<void(std::uint64_t first, std::uint64_t last)> keep_thumbnails;
};

} // namespace panels
