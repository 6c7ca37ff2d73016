// The drawing tools' settings: colours, stroke, text size, the stamp and the note.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace canvas {

// Straight (not premultiplied) RGBA.
using Color = std::array<std::uint8_t, 4>;

struct ToolSettings {
    Color color{230, 57, 70, 255};
    Color highlight{255, 235, 59, 255};
    float stroke_width = 2.0f;
    float font_size = 12.0f;
    bool bold = false;
    bool fill = false;
    Color fill_color{255, 235, 59, 90};
    std::string stamp_text = "GEPRÜFT";
    float stamp_size = 20.0f;
    Color stamp_color{230, 57, 70, 255};
    std::string note_text;

    bool operator==(const ToolSettings &) const = default;
};

} // namespace canvas
