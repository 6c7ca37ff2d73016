// The pixel size of image data, for callers outside the engine that only place an image and
// leave its pixels to the edit that embeds it (the image pickers).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/error.hpp"

namespace engine {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes the data by its content with the codecs the image edits use, so that what this
// accepts an image edit accepts too; fails with the decoder's message.
Result<ImageSize> decoded_image_size(const std::vector<std::uint8_t> &data);

} // namespace engine
