/*
 * Writes an RGBA pixel buffer to a PNG file through libpng's simplified interface, returning an
 * error text, or nothing on success. Size and buffer length are checked first, since libpng is
 * given only a bare pointer to the pixels.
 */
#include <cstring>
#include <fmt/format.h>
#include <png.h>

#include "autotest/runner.hpp"

namespace autotest {

std::optional<std::string> write_png_rgba(const std::filesystem::path &file, int width, int height,
                                          const std::vector<std::uint8_t> &rgba) {
    if (width <= 0 || height <= 0)
        return fmt::format("leeres Bild ({}x{})", width, height);
    // Widened before multiplying, so the product is not computed in int; 2x3 pixels need 24 bytes.
    const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (rgba.size() != expected)
        return fmt::format("Bilddaten passen nicht zur Größe {}x{}", width, height);

    png_image image;
    // libpng expects a zeroed structure with its version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means tightly packed rows.
    const int ok = png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr);
    if (!ok) {
        std::string message = image.message;
        png_image_free(&image);
        return message.empty() ? std::string("PNG konnte nicht geschrieben werden") : message;
    }
    png_image_free(&image);
    return std::nullopt;
}

} // namespace autotest
