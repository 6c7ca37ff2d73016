/*
 * Decodes a picture held in memory into four bytes per pixel and copies them into an Image, so
 * stb's own buffer is freed on every return.
 */
#include "host/image.hpp"

#include <memory>

#include <stb/stb_image.h>

namespace host {

std::optional<Image> decode_image(std::span<const std::uint8_t> data) {
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4),
        stbi_image_free);
    if (!pixels || w <= 0 || h <= 0)
        return std::nullopt;
    Image img;
    img.width = w;
    img.height = h;
    // Width is widened first, so the byte count is not computed in int.
    img.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(w) * h * 4);
    return img;
}

} // namespace host
