/*
 * Holds the state of one open document and the page data fetched for it. The request methods give
 * a cache a key and a function that asks the engine, while the selection methods read only
 * characters already in the cache and request none. A new summary empties these caches and
 * everything derived from the old pages, then brings page numbers back into range. Pages out of
 * view can be dropped separately, which spares the rendered images.
 */
#include "app/document_tab.hpp"

#include "canvas/render_cache.hpp"
#include "engine/utf8.hpp"
#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Upper limit, in pixels, for the longer side of a rendered page.
constexpr float kMaxBitmapSide = 6000.0f;

} // namespace

std::uint32_t zoom_bucket(float zoom, float pixels_per_point) {
    return canvas::render_bucket(zoom, pixels_per_point);
}

DocumentTab::DocumentTab(engine::DocId id_, engine::DocSummary summary_, Clock::time_point)
    : id(id_), summary(std::move(summary_)) {
    opening = true;
}

// Both parts of the key must match: a page can have several textures, one per bucket, so finding
// the page alone is not enough.
bool BucketHolds::operator()(const PageTextures &textures, const canvas::RenderKey &key) const {
    auto it = textures.find(key.first);
    return it != textures.end() &&
           std::ranges::any_of(
               it->second, [&](const canvas::PageTexture &t) { return t.bucket == key.second; });
}

void DocumentTab::request_render(const engine::EngineHandle &engine, std::uint64_t page,
                                 std::uint32_t bucket, float pixels_per_point) {
    renders.request({page, bucket}, [&] {
        const auto [w, h] = engine::page_size_or_a4(summary.page_sizes, page);
        const float long_side = std::max(w, h);
        float scale = pixels_per_point * zoom;
        // Shrinks the scale so that the longer side comes out at the limit: 1000 points at scale 8
        // would be 8000 pixels, so the scale becomes 8 * 6000 / 8000 = 6. Both sides share one
        // scale, which keeps the proportions.
        if (long_side * scale > kMaxBitmapSide)
            scale = scale * kMaxBitmapSide / (long_side * scale);
        return engine.render_page(id, page, scale);
    });
}

void DocumentTab::request_chars(const engine::EngineHandle &engine, std::uint64_t page) {
    chars.request(page, [&] { return engine.page_chars(id, page); });
}

void DocumentTab::request_annotations(const engine::EngineHandle &engine, std::uint64_t page) {
    annotations.request(page, [&] { return engine.annotations(id, page); });
}

void DocumentTab::request_page_objects(const engine::EngineHandle &engine, std::uint64_t page) {
    objects.request(page, [&] { return engine.page_objects(id, page); });
}

void DocumentTab::forget_pages_outside(std::span<const std::size_t> keep) {
    // The selection's page stays even when it is out of view, because copying and highlighting
    // read its characters from the cache. The current page and the page of a selected object stay
    // as well.
    const auto needed = [&](std::uint64_t page) {
        return page == current_page || canvas::in_keep_set(keep, page) ||
               (selection && selection->page == page) ||
               (selected_object && selected_object->page == page);
    };
    const auto forget = [&](auto &cache) {
        std::erase_if(cache, [&](const auto &entry) { return !needed(entry.first); });
    };
    forget(chars.cache);
    forget(annotations.cache);
    forget(objects.cache);
}

// The new summary is stored first, since the page count below has to be the new one. Cached data
// is keyed by page number, and after an edit the same number may mean a different page.
void DocumentTab::apply_summary(engine::DocSummary s) {
    summary = std::move(s);
    renders.clear();
    thumbnails.clear();
    chars.clear();
    annotations.clear();
    objects.clear();
    selected_object.reset();
    form_fields.reset();
    pending_form_fields.reset();
    outline.reset();
    pending_outline.reset();
    outline_error.reset();
    selection.reset();
    search.hits.clear();
    search.current.reset();
    search.searched.clear();
    const std::uint64_t count = summary.page_count;
    // With a new count of 3, a selected page 3 is dropped and page 2 stays.
    std::erase_if(selected_pages, [&](std::uint64_t p) { return p >= count; });
    // The case of no pages is handled apart because the count is unsigned and 0 - 1 would wrap to
    // a huge index.
    if (current_page >= count)
        current_page = count == 0 ? 0 : count - 1;
}

void DocumentTab::remove_page_textures(std::uint64_t page, std::uint32_t bucket) {
    auto it = renders.cache.find(page);
    if (it == renders.cache.end())
        return;
    std::erase_if(it->second, [&](const canvas::PageTexture &t) { return t.bucket == bucket; });
}

// Joins the selected characters in page order, adds line breaks from their positions, trims white
// space at both ends and encodes the rest as UTF-8. Nothing is returned without a selection or
// loaded characters, whereas a selection of white space alone gives an empty string.
std::optional<std::string> DocumentTab::selected_text() const {
    if (!selection)
        return std::nullopt;
    auto it = chars.find(selection->page);
    if (it == chars.end())
        return std::nullopt;
    const auto &list = it->second;
    // The focus lies before the anchor when the user selects backwards, so the ends are sorted.
    // Both ends belong to the selection.
    const std::uint64_t from = std::min(selection->anchor, selection->focus);
    const std::uint64_t to = std::max(selection->anchor, selection->focus);
    std::u32string text;
    bool have_ref = false;
    float ref_centre = 0, ref_height = 0;
    for (std::uint64_t i = from; i <= to && i < list.size(); ++i) {
        const auto &c = list[i];
        const float centre = (c.y0 + c.y1) * 0.5f;
        const float height = c.y1 - c.y0;
        // A new line starts when the vertical centres differ by more than 0.55 of the greater
        // height: at height 10 a shift of 12 breaks the line, a shift of 4 does not. The check of
        // the last character prevents two breaks in a row.
        if (have_ref && std::fabs(centre - ref_centre) > 0.55f * std::max(ref_height, height) &&
            (text.empty() || text.back() != U'\n'))
            text += U'\n';
        // Line breaks among the page's own characters are skipped, as the positions alone decide
        // where a line ends.
        if (c.ch != U'\n' && c.ch != U'\r')
            text += c.ch;
        // A character without height still adds its text but does not become the reference for the
        // next comparison.
        if (height > 0) {
            have_ref = true;
            ref_centre = centre;
            ref_height = height;
        }
    }
    std::size_t b = 0, e = text.size();
    while (b < e && engine::is_unicode_space(text[b]))
        ++b;
    while (e > b && engine::is_unicode_space(text[e - 1]))
        --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i)
        engine::append_utf8(out, text[i]);
    return out;
}

// Builds the highlight from one box per run of characters on a line, so neighbouring characters do
// not each get a box of their own.
std::vector<engine::Rect> DocumentTab::selection_boxes() const {
    std::vector<engine::Rect> boxes;
    if (!selection)
        return boxes;
    auto it = chars.find(selection->page);
    if (it == chars.end())
        return boxes;
    const auto &list = it->second;
    const std::uint64_t from = std::min(selection->anchor, selection->focus);
    const std::uint64_t to = std::max(selection->anchor, selection->focus);
    for (std::uint64_t i = from; i <= to && i < list.size(); ++i) {
        const auto &c = list[i];
        const float w = c.x1 - c.x0, h = c.y1 - c.y0;
        if (w <= 0 || h <= 0)
            continue;
        if (!boxes.empty()) {
            auto &last = boxes.back();
            const float last_h = last.y1 - last.y0;
            const float centre = (c.y0 + c.y1) * 0.5f;
            const float last_centre = (last.y0 + last.y1) * 0.5f;
            // The character joins the last box if it is on the same line and its left edge is less
            // than three of its heights from the box's right edge. At height 10 with the box
            // ending at 100, a start at 125 is joined and one at 131 opens a new box.
            if (0.55f * std::max(h, last_h) > std::fabs(centre - last_centre) &&
                3 * h > std::fabs(c.x0 - last.x1)) {
                last = {std::min(last.x0, c.x0), std::min(last.y0, c.y0), std::max(last.x1, c.x1),
                        std::max(last.y1, c.y1)};
                continue;
            }
        }
        boxes.push_back({c.x0, c.y0, c.x1, c.y1});
    }
    return boxes;
}

std::string DocumentTab::display_name() const {
    if (summary.path)
        if (auto name = engine::file_name_text(*summary.path); !name.empty())
            return name;
    return "Unbenannt.pdf";
}

} // namespace app
