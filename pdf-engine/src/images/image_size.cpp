/*
 * Decodes the whole picture to learn its width and height, and passes the decoder's error on
 * unchanged.
 */
#include "engine/image_size.hpp"

#include "images/image_codec.hpp"

namespace engine {

Result<ImageSize> decoded_image_size(const std::vector<std::uint8_t> &data) {
    auto decoded = decode_image_bytes(data);
    if (!decoded)
        return std::unexpected(decoded.error());
    return ImageSize{decoded->width, decoded->height};
}

} // namespace engine
