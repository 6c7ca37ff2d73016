// One open document as the window sees it: the engine's replies in per-page caches, the
// receivers of the requests still in flight, and the view state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/page_replies.hpp"
#include "canvas/document_view.hpp"
#include "canvas/fit_mode.hpp"
#include "canvas/view.hpp"
#include "engine/engine_command.hpp"
#include "engine/types.hpp"
#include "engine/utf8.hpp"
#include "host/texture.hpp"
#include "panels/side_view.hpp"

namespace app {

using Clock = std::chrono::steady_clock;

using FitMode = canvas::FitMode;

// The render key's second half: zoom × pixels per point × 100, rounded; 0 when negative.
std::uint32_t zoom_bucket(float zoom, float pixels_per_point);

// A page's textures, one per zoom bucket it was rendered for.
using PageTextures = std::map<std::uint64_t, std::vector<canvas::PageTexture>>;
struct BucketHolds {
    bool operator()(const PageTextures &textures, const canvas::RenderKey &key) const;
};

// The view state (zoom, fit, scroll, current page, the page to go to) is the canvas's own
// record, which the canvas changes in place.
struct DocumentTab : canvas::TabView {
    DocumentTab(engine::DocId id, engine::DocSummary summary, Clock::time_point now = Clock::now());

    engine::DocId id = 0;
    engine::DocSummary summary;

    // Each kept until the next summary or until the tab closes, failures included: the canvas
    // and the side panel ask on every frame, and asking again would only repeat the same error
    // toast. A failed render leaves the page's other buckets to be tried; a failed thumbnail
    // stays white.
    PageReplies<canvas::RenderKey, engine::PageBitmap, PageTextures, BucketHolds> renders;
    PageReplies<std::uint64_t, engine::PageBitmap, std::map<std::uint64_t, host::Texture>>
        thumbnails;
    PageReplies<std::uint64_t, std::vector<engine::CharBox>> chars;
    PageReplies<std::uint64_t, std::vector<engine::AnnotationInfo>> annotations;
    PageReplies<std::uint64_t, std::vector<engine::PageObjectInfo>> objects;
    std::optional<canvas::ObjectSelection> selected_object;
    std::optional<std::vector<engine::FormFieldInfo>> form_fields;
    std::optional<engine::ReplyReceiver<std::vector<engine::FormFieldInfo>>> pending_form_fields;
    std::optional<std::vector<engine::BookmarkEntry>> outline;
    std::optional<engine::ReplyReceiver<std::vector<engine::BookmarkEntry>>> pending_outline;
    // Why the outline could not be read; the outline is then empty.
    std::optional<std::string> outline_error;
    panels::SearchState search;
    std::optional<canvas::TextSelection> selection;
    std::set<std::uint64_t> selected_pages;
    std::optional<std::string> last_action;

    void request_render(const engine::EngineHandle &engine, std::uint64_t page,
                        std::uint32_t bucket, float pixels_per_point);
    // Each of these asks only when the page's list is neither cached, pending nor failed.
    void request_chars(const engine::EngineHandle &engine, std::uint64_t page);
    void request_annotations(const engine::EngineHandle &engine, std::uint64_t page);
    void request_page_objects(const engine::EngineHandle &engine, std::uint64_t page);
    // After an edit, undo or redo: the new summary, and nothing cached about the old content.
    void apply_summary(engine::DocSummary summary);
    // Forgets the characters, annotations and page objects of the pages outside `keep` (sorted),
    // but those of the current page and of the pages a selection is on: a long file paged
    // through would otherwise keep the lists of every page it showed. Failures stay known.
    void forget_pages_outside(std::span<const std::size_t> keep);
    // Frees every texture of `page` rendered for `bucket`.
    void remove_page_textures(std::uint64_t page, std::uint32_t bucket);

    std::optional<std::string> selected_text() const;
    std::vector<engine::Rect> selection_boxes() const;
    std::string display_name() const;
    // What the canvas reads and asks of this tab, for the call it is handed to.
    operator canvas::DocumentView();
    // What the side panels and the thumbnail menu read and ask of this tab.
    operator panels::SideView();

    // Takes every reply that has arrived, without waiting; true when any was taken. Failed
    // renders and searches append their German texts to `errors`.
    bool poll_replies(host::TextureStore &textures, std::vector<std::string> &errors,
                      Clock::time_point now = Clock::now());
};

} // namespace app
