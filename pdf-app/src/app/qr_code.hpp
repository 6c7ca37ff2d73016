// QR codes for the canvas's image tool: a standard code (error correction M) drawn as a grey
// image at least 600 px wide, encoded as PNG.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/error.hpp"

namespace app {

struct GreyImage {
    std::uint32_t side = 0;           // square
    std::vector<std::uint8_t> pixels; // 0 dark, 255 light, row by row
};

// The code with a quiet zone of 4 modules; each module s × s pixels, s = (w + 599) / w for w
// modules a side. A text that does not fit is refused with "Text zu lang für einen QR-Code
// (höchstens N Zeichen)", N what the largest code holds in the text's mode; in byte mode the
// limit is said in bytes.
engine::Result<GreyImage> qr_code_image(std::string_view text);

engine::Result<std::vector<std::uint8_t>> encode_grey_png(const GreyImage &image);

} // namespace app
