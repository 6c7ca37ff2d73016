// What lies under a point of a page: objects, annotations, repeated clicks.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "canvas/input.hpp"
#include "canvas/state.hpp"
#include "engine/types.hpp"

namespace canvas {

// The smallest object (by area) holding the point, edges included; form groups never count; on
// equal areas the earlier one.
const engine::PageObjectInfo *smallest_object_at(Vec2 point,
                                                 std::span<const engine::PageObjectInfo> objects);

const engine::PageObjectInfo *find_object_by_path(const engine::ObjectPath &path,
                                                  std::span<const engine::PageObjectInfo> objects);

std::vector<engine::ObjectPath> single_path_list(engine::ObjectPath path);

// A click on the same object of the same page less than 450 ms after the last one.
bool is_repeat_click(std::size_t page, const engine::ObjectPath &path, Instant now,
                     const std::optional<ObjectClick> &last);

// The first annotation holding the point that is not a form-field widget.
const engine::AnnotationInfo *annotation_at_point(std::span<const engine::AnnotationInfo> annots,
                                                  Vec2 point);

} // namespace canvas
