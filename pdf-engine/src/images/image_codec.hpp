// Reading and writing raster images: PNG, JPEG, WebP, GIF (first frame), TIFF and BMP in,
// PNG and JPEG out. Everything is converted to 8-bit RGBA.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/error.hpp"
#include "engine/image_size.hpp"

namespace engine {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4, rows top to bottom
};

enum class ImageFormat { Png, Jpeg, WebP, Gif, Tiff, Bmp, Unknown };

// Decoding refuses images whose RGBA form would need more than this.
inline constexpr std::uint64_t kMaxImageBytes = 512ull * 1024 * 1024;

// By the file name's extension, in any case; Unknown for anything else.
ImageFormat image_format_from_extension(const std::filesystem::path &path);
// By the first bytes of the data.
ImageFormat image_format_from_bytes(const std::vector<std::uint8_t> &data);

// The pixel size that the data's header gives (the format recognised by the first bytes), read
// without decoding a pixel, and refused when the image has no pixels or its RGBA form would
// exceed kMaxImageBytes: every decode asks this first, so that a huge image gets the size refusal
// whatever its format, and no decoder starts on an image it could not hold.
Result<ImageSize> checked_image_size(const std::vector<std::uint8_t> &data);

// Decodes a file by its extension; an unknown extension is refused without reading the file.
Result<RgbaImage> decode_image_file(const std::filesystem::path &path);
// Decodes image data by its content.
Result<RgbaImage> decode_image_bytes(const std::vector<std::uint8_t> &data);
// The same for data whose name gave `format`; an unknown format is refused without a look.
Result<RgbaImage> decode_image_bytes(const std::vector<std::uint8_t> &data, ImageFormat format);

// The colour of a written PNG: always 8-bit RGBA, or 8-bit RGB when every pixel is opaque (a
// rendered page: a quarter less to deflate and to store, the same pixels).
enum class PngColour { Rgba, RgbWhenOpaque };

// PNG, unfiltered where rows repeat and Paeth-filtered elsewhere, deflated on several threads
// for a large image (png_write.cpp).
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage &image,
                                             PngColour colour = PngColour::Rgba);
// Scales to width × height (each at least 1) with a triangle filter whose reach grows with the
// reduction, so that every source pixel contributes; edges are clamped.
RgbaImage resize_image(const RgbaImage &image, std::uint32_t width, std::uint32_t height);

// The colour of a written JPEG: three channels, or one (the luminance of the RGB values; exact
// where red, green and blue are equal).
enum class JpegColour { Rgb, Grey };

// JPEG (baseline, libjpeg) from RGBA, the alpha byte dropped; quality 1..100 (clamped).
Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage &image, int quality,
                                              JpegColour colour = JpegColour::Rgb);

} // namespace engine
