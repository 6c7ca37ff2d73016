// Which page renders are wanted, kept and drawn. The texture and pending maps belong to the
// document tab; these templates work on any map from page to a list of textures that carry
// `bucket` and `last_used`, and any map keyed by (page, bucket).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "canvas/input.hpp"

namespace canvas {

// A texture of another bucket that has not been drawn for this long is freed.
inline constexpr auto kTextureRetention = std::chrono::seconds(2);
// Repaint while a page still waits for its first texture.
inline constexpr auto kPlaceholderRepaint = std::chrono::milliseconds(50);

// round(zoom × pixels per point × 100) in single precision, saturated to 0 ..= u32 max.
std::uint32_t render_bucket(float zoom, float pixels_per_point);

// The keep set: every visible page and two pages either side, sorted, without repeats.
std::vector<std::size_t> pages_near_visible(std::span<const std::size_t> visible);

bool in_keep_set(std::span<const std::size_t> keep, std::size_t page);

std::string rendering_placeholder_text(std::size_t page); // page 0-based, shown 1-based
std::string failed_placeholder_text(std::size_t page);

// Drops (and so frees) every texture of another bucket last used 2 s or more ago; the others keep
// their order.
template <class T>
void retain_page_renders(std::vector<T> &list, std::uint32_t bucket, Instant now) {
    std::erase_if(list, [&](const T &t) {
        return t.bucket != bucket && now - t.last_used >= kTextureRetention;
    });
}

// The texture to draw: the first of the current bucket, else the one of the nearest bucket (the
// earlier on a tie).
template <class T>
std::optional<std::size_t> choose_texture(const std::vector<T> &list, std::uint32_t bucket) {
    std::optional<std::size_t> best;
    std::uint64_t best_distance = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint64_t a = list[i].bucket;
        std::uint64_t d = a > bucket ? a - bucket : bucket - a;
        if (d == 0)
            return i;
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Before any page is drawn: pages outside the keep set lose all their textures, the others the
// stale textures of other buckets; an emptied list leaves the map.
template <class TextureMap>
void prune_page_textures(TextureMap &textures, std::span<const std::size_t> keep,
                         std::uint32_t bucket, Instant now) {
    for (auto it = textures.begin(); it != textures.end();) {
        if (!in_keep_set(keep, static_cast<std::size_t>(it->first))) {
            it = textures.erase(it);
            continue;
        }
        retain_page_renders(it->second, bucket, now);
        if (it->second.empty())
            it = textures.erase(it);
        else
            ++it;
    }
}

// Outstanding renders of pages outside the keep set or of another bucket are abandoned.
template <class PendingMap>
void drop_pending_renders(PendingMap &pending, std::span<const std::size_t> keep,
                          std::uint32_t bucket) {
    for (auto it = pending.begin(); it != pending.end();) {
        const auto &key = it->first;
        auto page = static_cast<std::size_t>(std::get<0>(key));
        if (in_keep_set(keep, page) && static_cast<std::uint32_t>(std::get<1>(key)) == bucket)
            ++it;
        else
            it = pending.erase(it);
    }
}

enum class Placeholder : std::uint8_t { None, Rendering, Failed };

// What to do for one visible page this frame.
struct PagePlan {
    std::optional<std::size_t> texture; // index into the page's list
    bool exact = false;                 // the texture is of the current bucket
    bool request_render = false;
    Placeholder placeholder = Placeholder::None;
    bool repaint_soon = false; // ask for a repaint after 50 ms: a render still to ask for
};

// `list` may be null when the page has no textures. A (page, bucket) whose render failed is not
// asked for again: a substitute of another bucket is still drawn, else the failure placeholder.
// The chosen texture counts as used now, so a substitute that is drawn every frame stays.
template <class T>
PagePlan plan_page(std::vector<T> *list, std::uint32_t bucket, Instant now, bool settling,
                   bool failed) {
    PagePlan plan;
    if (list)
        plan.texture = choose_texture(*list, bucket);
    if (plan.texture) {
        auto &tex = (*list)[*plan.texture];
        tex.last_used = now;
        plan.exact = tex.bucket == bucket;
        plan.request_render = !plan.exact && !settling && !failed;
        return plan;
    }
    if (failed) {
        plan.placeholder = Placeholder::Failed;
        return plan;
    }
    plan.placeholder = Placeholder::Rendering;
    plan.request_render = !settling;
    // A requested render wakes the window when it arrives; only one not yet asked for needs
    // the frame to come back.
    plan.repaint_soon = settling;
    return plan;
}

// The scale a render is requested at: zoom × pixels per point, lowered so that the longer side of
// the bitmap stays within 6000 pixels.
float render_scale(float zoom, float pixels_per_point, float longer_side);

} // namespace canvas
