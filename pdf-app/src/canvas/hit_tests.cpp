/*
 * Answers what lies under a page point by linear scans over the lists the caller passes in. The
 * object and annotation lookups return pointers into those lists, or null when nothing matches, so
 * a result is valid only as long as its list.
 */
#include "canvas/hit_tests.hpp"

#include <chrono>

namespace canvas {

namespace {

// Expects ordered corners; a rectangle with x0 above x1 holds no point.
bool holds(const engine::Rect &r, Vec2 p) {
    return r.x0 <= p.x && p.x <= r.x1 && r.y0 <= p.y && p.y <= r.y1;
}

} // namespace

const engine::PageObjectInfo *smallest_object_at(Vec2 point,
                                                 std::span<const engine::PageObjectInfo> objects) {
    const engine::PageObjectInfo *best = nullptr;
    float best_area = 0.0f;
    for (const auto &o : objects) {
        if (o.kind == engine::PageObjectKind::Form || !holds(o.rect, point))
            continue;
        float area = (o.rect.x1 - o.rect.x0) * (o.rect.y1 - o.rect.y0);
        // Strictly smaller, so of two objects with area 200 the earlier one stays.
        if (!best || area < best_area) {
            best = &o;
            best_area = area;
        }
    }
    return best;
}

const engine::PageObjectInfo *find_object_by_path(const engine::ObjectPath &path,
                                                  std::span<const engine::PageObjectInfo> objects) {
    for (const auto &o : objects)
        if (o.first_path == path)
            return &o;
    return nullptr;
}

std::vector<engine::ObjectPath> single_path_list(engine::ObjectPath path) {
    std::vector<engine::ObjectPath> out;
    out.push_back(std::move(path));
    return out;
}

bool is_repeat_click(std::size_t page, const engine::ObjectPath &path, Instant now,
                     const std::optional<ObjectClick> &last) {
    if (!last || last->page != page || last->path != path)
        return false;
    // A `now` before the last click counts as 0 ms. Otherwise the time is cut to whole
    // milliseconds, so 449.9 ms still passes.
    auto ms = now < last->at
                  ? 0
                  : std::chrono::duration_cast<std::chrono::milliseconds>(now - last->at).count();
    return ms < 450;
}

const engine::AnnotationInfo *annotation_at_point(std::span<const engine::AnnotationInfo> annots,
                                                  Vec2 point) {
    // List order decides here, not size.
    for (const auto &a : annots)
        if (!a.is_widget && holds(a.rect, point))
            return &a;
    return nullptr;
}

} // namespace canvas
