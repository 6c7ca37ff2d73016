// How a tab's zoom follows the canvas size; kept by the document tab, applied by the canvas.
#pragma once

#include <cstdint>

namespace canvas {

enum class FitMode : std::uint8_t { None = 0, Width = 1, Page = 2 };

} // namespace canvas
