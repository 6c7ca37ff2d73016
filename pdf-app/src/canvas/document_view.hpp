// What the canvas reads of the document tab it draws, and what it may ask of it: the tab's
// caches and view state by reference, and its requests as functions. The application builds
// one from its tab for each call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "canvas/fit_mode.hpp"
#include "canvas/input.hpp"
#include "canvas/view.hpp"
#include "engine/engine_command.hpp"
#include "engine/types.hpp"
#include "host/texture.hpp"

namespace canvas {

struct PageTexture {
    host::Texture texture;
    Instant last_used;
    std::uint32_t bucket = 0;
};

struct ObjectSelection {
    std::uint64_t page = 0;
    engine::ObjectPath path;
};

struct TextSelection {
    std::uint64_t page = 0;
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;
};

// (page, bucket)
using RenderKey = std::pair<std::uint64_t, std::uint32_t>;

struct DocumentView {
    const engine::DocSummary &summary;
    // The tab's own view state, which the canvas changes in place.
    TabView &view;

    struct Renders {
        std::map<std::uint64_t, std::vector<PageTexture>> &cache;
        std::map<RenderKey, engine::ReplyReceiver<engine::PageBitmap>> &pending;
        const std::set<RenderKey> &failed;
    } renders;
    const std::map<std::uint64_t, std::vector<engine::CharBox>> &chars;
    const std::map<std::uint64_t, std::vector<engine::AnnotationInfo>> &annotations;
    const std::map<std::uint64_t, std::vector<engine::PageObjectInfo>> &objects;
    std::optional<ObjectSelection> &selected_object;
    std::optional<TextSelection> &selection;
    const std::set<std::uint64_t> &selected_pages;
    struct Search {
        const std::vector<engine::SearchHit> &hits;
        const std::optional<std::uint64_t> &current;
    } search;

    std::function<void(const engine::EngineHandle &, std::uint64_t page, std::uint32_t bucket,
                       float pixels_per_point)>
        request_render;
    // Each of these asks only when the page's list is neither cached, pending nor failed.
    std::function<void(const engine::EngineHandle &, std::uint64_t page)> request_chars;
    std::function<void(const engine::EngineHandle &, std::uint64_t page)> request_annotations;
    std::function<void(const engine::EngineHandle &, std::uint64_t page)> request_page_objects;
    // Drops what the tab keeps of the pages outside `keep` (the sorted pages near the visible
    // ones) beyond their renders: characters, annotations, page objects. What a selection or
    // the current page still needs stays.
    std::function<void(std::span<const std::size_t> keep)> forget_pages_outside;
    std::function<std::optional<std::string>()> selected_text;
    std::function<std::vector<engine::Rect>()> selection_boxes;
};

} // namespace canvas
