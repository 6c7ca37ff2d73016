// The pointer cursors the host can show: a kind for each shape, ImGui's cursor id for it, and
// the images of the shapes the window system lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace host {

enum class CursorKind : std::uint8_t {
    Arrow,
    Text,
    PointingHand,
    Crosshair,
    Move,
    OpenHand,
    Grabbing,
};

// GLFW 3.3 has no move, open-hand or grabbing-hand cursor (and ImGui no crosshair), so these are
// drawn here. They are set as ImGui cursor ids from kFirstCustomCursor on, and the host turns
// such an id into a cursor with custom_cursor_image.
inline constexpr int kFirstCustomCursor = 100;
int imgui_cursor_id(CursorKind kind); // ImGui's own id where it has the shape

struct CursorImage {
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<std::uint8_t> rgba; // width × height × 4, rows from the top
};

// The image for a custom cursor id, none for any other id.
std::optional<CursorImage> custom_cursor_image(int imgui_cursor);

} // namespace host
