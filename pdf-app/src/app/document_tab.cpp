#include "app/document_tab.hpp"

#include <algorithm>
#include <cmath>
#include "canvas/render_cache.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

constexpr float kDefaultLongSide = 841.89f;
constexpr float kMaxBitmapSide = 6000.0f;

} // namespace

std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        bool ok = len != 0 && i + len <= in.size();
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c >> 6) != 2)
                ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string file_name_text(const std::filesystem::path &path) {
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return {};
    return lossy_utf8(name.native());
}

std::uint32_t zoom_bucket(float zoom, float pixels_per_point) {
    return canvas::render_bucket(zoom, pixels_per_point);
}

DocumentTab::DocumentTab(engine::DocId id_, engine::DocSummary summary_, Clock::time_point now)
    : id(id_), summary(std::move(summary_)), zoom_changed_at(now) {}

void DocumentTab::request_render(const engine::EngineHandle &engine, std::uint64_t page,
                                 std::uint32_t bucket, float pixels_per_point) {
    if (pending_renders.contains({page, bucket}) || failed_renders.contains({page, bucket}))
        return;
    if (auto it = page_textures.find(page); it != page_textures.end())
        for (const auto &t : it->second)
            if (t.bucket == bucket)
                return;
    float long_side = kDefaultLongSide;
    if (page < summary.page_sizes.size())
        long_side = std::max(summary.page_sizes[page].first, summary.page_sizes[page].second);
    float scale = pixels_per_point * zoom;
    if (long_side * scale > kMaxBitmapSide)
        scale = scale * kMaxBitmapSide / (long_side * scale);
    pending_renders.emplace(RenderKey{page, bucket}, engine.render_page(id, page, scale));
}

void DocumentTab::request_chars(const engine::EngineHandle &engine, std::uint64_t page) {
    if (chars.contains(page) || pending_chars.contains(page) || failed_chars.contains(page))
        return;
    pending_chars.emplace(page, engine.page_chars(id, page));
}

void DocumentTab::request_annotations(const engine::EngineHandle &engine, std::uint64_t page) {
    if (annotations.contains(page) || pending_annotations.contains(page) ||
        failed_annotations.contains(page))
        return;
    pending_annotations.emplace(page, engine.annotations(id, page));
}

void DocumentTab::request_page_objects(const engine::EngineHandle &engine, std::uint64_t page) {
    if (objects.contains(page) || pending_objects.contains(page) || failed_objects.contains(page))
        return;
    pending_objects.emplace(page, engine.page_objects(id, page));
}

void DocumentTab::apply_summary(engine::DocSummary s) {
    summary = std::move(s);
    page_textures.clear();
    pending_renders.clear();
    failed_renders.clear();
    thumbnails.clear();
    pending_thumbnails.clear();
    failed_thumbnails.clear();
    chars.clear();
    pending_chars.clear();
    annotations.clear();
    pending_annotations.clear();
    objects.clear();
    pending_objects.clear();
    failed_chars.clear();
    failed_annotations.clear();
    failed_objects.clear();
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
    std::erase_if(selected_pages, [&](std::uint64_t p) { return p >= count; });
    if (current_page >= count)
        current_page = count == 0 ? 0 : count - 1;
}

void DocumentTab::remove_page_textures(std::uint64_t page, std::uint32_t bucket) {
    auto it = page_textures.find(page);
    if (it == page_textures.end())
        return;
    std::erase_if(it->second, [&](const PageTexture &t) { return t.bucket == bucket; });
}

std::optional<std::string> DocumentTab::selected_text() const {
    if (!selection)
        return std::nullopt;
    auto it = chars.find(selection->page);
    if (it == chars.end())
        return std::nullopt;
    const auto &list = it->second;
    const std::uint64_t from = std::min(selection->anchor, selection->focus);
    const std::uint64_t to = std::max(selection->anchor, selection->focus);
    std::u32string text;
    bool have_ref = false;
    float ref_centre = 0, ref_height = 0;
    for (std::uint64_t i = from; i <= to && i < list.size(); ++i) {
        const auto &c = list[i];
        const float centre = (c.y0 + c.y1) * 0.5f;
        const float height = c.y1 - c.y0;
        if (have_ref && std::fabs(centre - ref_centre) > 0.55f * std::max(ref_height, height) &&
            (text.empty() || text.back() != U'\n'))
            text += U'\n';
        if (c.ch != U'\n' && c.ch != U'\r')
            text += c.ch;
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
        if (auto name = file_name_text(*summary.path); !name.empty())
            return name;
    return "Unbenannt.pdf";
}

} // namespace app
