// The canvas's record in the application object, for whichever tab is active.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/input.hpp"
#include "engine/types.hpp"

namespace canvas {

struct RectF {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    friend bool operator==(const RectF &, const RectF &) = default;
};

// A signature drawn on the pad (points normalised to the pad, y up) or chosen as an image.
struct SignatureRecord {
    std::vector<std::vector<Vec2>> strokes;
    std::optional<std::vector<std::uint8_t>> image;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    float aspect = 0.0f;
};

struct ChosenImage {
    std::vector<std::uint8_t> bytes;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ObjectClick {
    engine::ObjectPath path;
    std::size_t page = 0;
    Instant at;
};

// Lives from a drag start on a page to the next drag end, drag start or tool change.
struct DragRecord {
    std::optional<engine::ObjectPath> object; // only when the objects tool pressed on an object
    std::size_t page = 0;
    Vec2 start; // PDF points on `page`
    Vec2 current;
};

struct CanvasState {
    std::optional<std::size_t> hover_page;
    Vec2 hover_point;
    bool hover_valid = false;
    std::vector<Vec2> stroke;
    SignatureRecord signature;
    std::vector<RectF> page_rects; // screen rectangles of all pages, last frame
    // The last frame drew a page's "wird gerendert" placeholder: its picture is still to come.
    bool rendering_shown = false;
    std::optional<ChosenImage> chosen_image;
    std::optional<ObjectClick> last_object_click;
    std::optional<DragRecord> drag;
    Vec2 canvas_size;
    float zoom = 1.0f;
};

} // namespace canvas
