/*
 * Turns encoded image bytes into RGBA pixels, scales such pixels, and writes them as JPEG.
 * Decoding runs in a fixed order: the first bytes choose the format, a small parser or the
 * library's header call gives the size, the size is checked, and only then does stb, libwebp or
 * libtiff touch the pixels. The WebP and TIFF decoders size their buffers from that header, so
 * they depend on the check having run. Failures travel back as Result values with German messages,
 * and libjpeg's longjmp errors are turned into the same form.
 */
#include "images/image_codec.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <stb/stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "base/file_read.hpp"

namespace engine {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can be.
std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Judges the size by its RGBA form, four bytes a pixel, whatever the file itself stores. For
// square images the limit falls between 11585 × 11585 (536,848,900 bytes, accepted) and 11586 ×
// 11586 (536,941,584 bytes, refused), since kMaxImageBytes is 536,870,912.
Status check_size(std::uint64_t w, std::uint64_t h) {
    if (w == 0 || h == 0)
        return fail("Bild hat keine Pixel");
    if (w * h * 4 > kMaxImageBytes)
        return fail("Bild zu groß ({} × {} Pixel)", w, h);
    return {};
}

// The name of a format in the German messages ("PNG-Bild nicht lesbar: …").
const char *format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::WebP:
        return "WebP";
    case ImageFormat::Gif:
        return "GIF";
    case ImageFormat::Tiff:
        return "TIFF";
    case ImageFormat::Bmp:
        return "BMP";
    case ImageFormat::Unknown:
        break;
    }
    return "Bild";
}

// Returns the bare error rather than a Result, so functions with different Result types can return
// it directly.
std::unexpected<Error> unreadable(ImageFormat format, std::string_view why) {
    return fail("{}-Bild nicht lesbar: {}", format_name(format), why);
}

constexpr std::string_view kNoHeader = "der Bildkopf fehlt oder ist unvollständig";
constexpr std::string_view kDamaged = "die Bilddaten sind beschädigt, unvollständig oder in einer "
                                      "nicht unterstützten Variante gespeichert";

// The decoders' own reasons are English; only the one a user can act on is told, in German.
std::unexpected<Error> decoder_failed(ImageFormat format, const char *reason) {
    // The null test comes first because building a string_view from a null pointer is undefined.
    if (reason && std::string_view(reason) == "outofmem")
        return unreadable(format, "nicht genug Arbeitsspeicher");
    return unreadable(format, kDamaged);
}

// Handles the formats without a decoder of their own here: PNG, JPEG, GIF and BMP. The size comes
// from stb's own output, not from the header parsers.
Result<RgbaImage> decode_stb(const std::vector<std::uint8_t> &data, ImageFormat format) {
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (data.size() > std::size_t(INT32_MAX))
        return fail("Bilddatei zu groß");
    int w = 0, h = 0, comp = 0;
    // The final 4 asks stb for RGBA whatever the file holds; comp only receives the file's own
    // channel count and is not used. The pointer owns stb's buffer, so it is freed on return,
    // after the pixels have been copied out.
    std::unique_ptr<stbi_uc, void (*)(void *)> px(
        stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &comp, 4), stbi_image_free);
    if (!px)
        return decoder_failed(format, stbi_failure_reason());
    RgbaImage img{std::uint32_t(w), std::uint32_t(h), {}};
    img.pixels.assign(px.get(), px.get() + std::size_t(w) * std::size_t(h) * 4);
    return img;
}

// Decodes straight into the result's own buffer, without a copy. `size` has to be the one
// webp_header read from the same data, because it fixes both the buffer's length and the row
// stride of width * 4 bytes.
Result<RgbaImage> decode_webp(const std::vector<std::uint8_t> &data, ImageSize size) {
    RgbaImage img{size.width, size.height, {}};
    img.pixels.resize(std::size_t(size.width) * std::size_t(size.height) * 4);
    if (!WebPDecodeRGBAInto(data.data(), data.size(), img.pixels.data(), img.pixels.size(),
                            int(size.width * 4)))
        return unreadable(ImageFormat::WebP, kDamaged);
    return img;
}

// libtiff reads through client callbacks over our buffer.
struct TiffMem {
    const std::vector<std::uint8_t> *data;
    toff_t pos = 0;
};
tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto *m = static_cast<TiffMem *>(h);
    const auto size = m->data->size();
    // A seek may have left the position at or beyond the end. Returning 0 here also keeps the
    // subtraction below from wrapping, as both values are unsigned.
    if (m->pos >= size)
        return 0;
    // A request reaching past the end is cut short: with 100 bytes of data, position 90 and n =
    // 64, 10 bytes are copied and 10 is returned. libtiff sees the short count and can report the
    // truncation.
    tsize_t k = tsize_t(std::min<toff_t>(toff_t(n), size - m->pos));
    std::memcpy(buf, m->data->data() + m->pos, std::size_t(k));
    m->pos += toff_t(k);
    return k;
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) {
    return 0;
}
// The new position is not limited to the data; tiff_read deals with one beyond the end. A backward
// seek arrives as a wrapped unsigned offset, and the addition wraps it back to the intended place.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto *m = static_cast<TiffMem *>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data->size();
    m->pos = base + off;
    return m->pos;
}
// Nothing to release: the bytes belong to whoever made the TiffMem.
int tiff_close(thandle_t) {
    return 0;
}
toff_t tiff_size(thandle_t h) {
    return static_cast<TiffMem *>(h)->data->size();
}
// 0 tells libtiff that the data cannot be mapped, so it fetches everything through tiff_read and
// tiff_seek.
int tiff_map(thandle_t, tdata_t *, toff_t *) {
    return 0;
}
void tiff_unmap(thandle_t, tdata_t, toff_t) {}
void tiff_silent(const char *, const char *, va_list) {}

using TiffPtr = std::unique_ptr<TIFF, void (*)(TIFF *)>;

// Reads the first directory only: the tags, not the pixels.
TiffPtr open_tiff(TiffMem &mem) {
    // Both handlers are global to libtiff, so this silences its messages for other users in the
    // process too. Without it libtiff would print them to stderr.
    TIFFSetErrorHandler(tiff_silent);
    TIFFSetWarningHandler(tiff_silent);
    return TiffPtr(TIFFClientOpen("image", "r", &mem, tiff_read, tiff_write, tiff_seek, tiff_close,
                                  tiff_size, tiff_map, tiff_unmap),
                   TIFFClose);
}

// Needs the size that tiff_header read from the same data, because the raster handed to libtiff is
// allocated from it.
Result<RgbaImage> decode_tiff(const std::vector<std::uint8_t> &data, ImageSize size) {
    // Declared before the TIFF handle so that it is destroyed after it: TIFFClose still calls back
    // with this pointer.
    TiffMem mem{&data};
    auto tif = open_tiff(mem);
    if (!tif)
        return unreadable(ImageFormat::Tiff, kNoHeader);
    const std::uint32_t w = size.width, h = size.height;
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    // The top-left orientation yields rows from top to bottom, the order RgbaImage promises;
    // libtiff's plain RGBA call starts at the bottom row. The final 0 lets libtiff carry on after
    // a read error inside the image, so a partly damaged file may still give a picture.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
        return unreadable(ImageFormat::Tiff, kDamaged);
    RgbaImage img{w, h, {}};
    img.pixels.resize(raster.size() * 4);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        // libtiff packs a pixel into one 32-bit number. Taking it apart with its macros instead of
        // copying the memory gives R, G, B, A order on machines of either byte order.
        const std::uint32_t p = raster[i];
        img.pixels[i * 4 + 0] = std::uint8_t(TIFFGetR(p));
        img.pixels[i * 4 + 1] = std::uint8_t(TIFFGetG(p));
        img.pixels[i * 4 + 2] = std::uint8_t(TIFFGetB(p));
        img.pixels[i * 4 + 3] = std::uint8_t(TIFFGetA(p));
    }
    return img;
}

// The sizes in the headers, each read from the bytes the format fixes.

std::uint32_t be16(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}
std::uint32_t be32(const std::uint8_t *p) {
    return be16(p) << 16 | be16(p + 2);
}
std::uint32_t le16(const std::uint8_t *p) {
    return std::uint32_t(p[1]) << 8 | p[0];
}
std::uint32_t le32(const std::uint8_t *p) {
    return le16(p + 2) << 16 | le16(p);
}

// Signature, then the IHDR chunk first: its width and height.
Result<ImageSize> png_header(const std::vector<std::uint8_t> &d) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes cover what is read: 8 of signature, 4 of chunk length, 4 of chunk type at offset
    // 12, then width at 16 and height at 20.
    if (d.size() < 24 || std::memcmp(d.data(), kSignature, 8) != 0 ||
        std::memcmp(d.data() + 12, "IHDR", 4) != 0)
        return unreadable(ImageFormat::Png, kNoHeader);
    return ImageSize{be32(&d[16]), be32(&d[20])};
}

// The segments up to the first frame header (SOF0 to SOF15 without DHT, JPG and DAC).
Result<ImageSize> jpeg_header(const std::vector<std::uint8_t> &d) {
    // Starts behind the two-byte start marker, which image_format_from_bytes has already matched.
    std::size_t i = 2;
    while (i < d.size()) {
        if (d[i] != 0xFF)
            return unreadable(ImageFormat::Jpeg, kNoHeader);
        while (i < d.size() && d[i] == 0xFF) // fill bytes
            ++i;
        if (i >= d.size())
            break;
        const std::uint8_t marker = d[i++];
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        // Scan data or the end of the image before a frame header means there is no size to find,
        // and the bytes after a scan marker are no longer a plain chain of segments.
        if (marker == 0xDA || marker == 0xD9)
            return unreadable(ImageFormat::Jpeg, "kein Bildkopf vor den Bilddaten");
        if (i + 2 > d.size())
            break;
        const std::size_t length = be16(&d[i]);
        // The length counts its own two bytes, so a smaller value is invalid, and a 0 would not
        // move past the length field at all.
        if (length < 2)
            return unreadable(ImageFormat::Jpeg, kNoHeader);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // From the length field on, a frame header holds 2 bytes of length, 1 of sample
            // precision, 2 of height and 2 of width, so 7 bytes have to be there.
            if (i + 7 > d.size())
                break;
            const std::uint32_t height = be16(&d[i + 3]), width = be16(&d[i + 5]);
            if (height == 0)
                return unreadable(ImageFormat::Jpeg, "die Höhe steht erst hinter den Bilddaten "
                                                     "(DNL), das wird nicht unterstützt");
            return ImageSize{width, height};
        }
        // `i` stands on the length field, which is part of the length, so this lands on the next
        // marker. With the field at offset 4 and a length of 16, the next marker is at 20.
        i += length;
    }
    return unreadable(ImageFormat::Jpeg, kNoHeader);
}

// The logical screen: the size of the picture every frame is drawn into.
Result<ImageSize> gif_header(const std::vector<std::uint8_t> &d) {
    if (d.size() < 10 ||
        (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0))
        return unreadable(ImageFormat::Gif, kNoHeader);
    return ImageSize{le16(&d[6]), le16(&d[8])};
}

// The info header after the 14-byte file header: 16-bit sizes in the old OS/2 form, else 32-bit
// ones with a negative height for rows stored top down.
Result<ImageSize> bmp_header(const std::vector<std::uint8_t> &d) {
    if (d.size() < 18)
        return unreadable(ImageFormat::Bmp, kNoHeader);
    // The info header's first field is its own size, and that tells the two layouts apart.
    const std::uint32_t info = le32(&d[14]);
    if (info == 12) {
        if (d.size() < 22)
            return unreadable(ImageFormat::Bmp, kNoHeader);
        return ImageSize{le16(&d[18]), le16(&d[20])};
    }
    if (info < 16 || d.size() < 26)
        return unreadable(ImageFormat::Bmp, kNoHeader);
    const auto width = std::int32_t(le32(&d[18]));
    const auto height = std::int32_t(le32(&d[22]));
    // INT32_MIN is refused because its negation below does not fit in 32 bits. An ordinary
    // top-down height such as -600 becomes 600.
    if (width < 0 || height == INT32_MIN)
        return unreadable(ImageFormat::Bmp, "ungültige Bildgröße im Kopf");
    return ImageSize{std::uint32_t(width), std::uint32_t(height < 0 ? -height : height)};
}

Result<ImageSize> webp_header(const std::vector<std::uint8_t> &d) {
    int w = 0, h = 0;
    if (!WebPGetInfo(d.data(), d.size(), &w, &h))
        return unreadable(ImageFormat::WebP, kNoHeader);
    return ImageSize{std::uint32_t(w), std::uint32_t(h)};
}

// Opens the TIFF just for its two size tags and closes it on return; decode_tiff opens the data
// afresh.
Result<ImageSize> tiff_header(const std::vector<std::uint8_t> &d) {
    TiffMem mem{&d};
    auto tif = open_tiff(mem);
    std::uint32_t w = 0, h = 0;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
        return unreadable(ImageFormat::Tiff, kNoHeader);
    return ImageSize{w, h};
}

// The format has to come from the bytes, not from a name: jpeg_header, for one, assumes the start
// marker was matched. Unrecognised data ends in the message that lists the readable formats.
Result<ImageSize> header_size(const std::vector<std::uint8_t> &data, ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return png_header(data);
    case ImageFormat::Jpeg:
        return jpeg_header(data);
    case ImageFormat::WebP:
        return webp_header(data);
    case ImageFormat::Gif:
        return gif_header(data);
    case ImageFormat::Tiff:
        return tiff_header(data);
    case ImageFormat::Bmp:
        return bmp_header(data);
    case ImageFormat::Unknown:
        break;
    }
    return fail("Bild nicht lesbar: kein PNG, JPEG, WebP, GIF, TIFF oder BMP");
}

// Guards code that indexes the pixels by width and height, as these public fields can be set
// independently. A longer buffer passes and its surplus is ignored.
Status check_pixels(const RgbaImage &image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return fail("Bildpuffer");
    return {};
}

} // namespace

ImageFormat image_format_from_extension(const std::filesystem::path &path) {
    const std::string ext = lower(path.extension().string());
    if (ext == ".png")
        return ImageFormat::Png;
    if (ext == ".jpg" || ext == ".jpeg")
        return ImageFormat::Jpeg;
    if (ext == ".webp")
        return ImageFormat::WebP;
    if (ext == ".gif")
        return ImageFormat::Gif;
    if (ext == ".tif" || ext == ".tiff")
        return ImageFormat::Tiff;
    if (ext == ".bmp")
        return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

ImageFormat image_format_from_bytes(const std::vector<std::uint8_t> &d) {
    // True if the data holds the bytes of `sig` from offset `at` on. Data too short for the
    // comparison is no match, so empty data ends as Unknown.
    auto starts = [&](std::initializer_list<int> sig, std::size_t at = 0) {
        if (d.size() < at + sig.size())
            return false;
        std::size_t i = at;
        for (int b : sig)
            if (d[i++] != std::uint8_t(b))
                return false;
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G'}))
        return ImageFormat::Png;
    if (starts({0xFF, 0xD8, 0xFF}))
        return ImageFormat::Jpeg;
    // RIFF is a general container that other kinds of file use too, so the form type at offset 8
    // is needed as well. The four bytes between them are the container's length.
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8))
        return ImageFormat::WebP;
    if (starts({'G', 'I', 'F', '8'}))
        return ImageFormat::Gif;
    // The two byte orders of TIFF: the number 42 is stored low byte first after II and high byte
    // first after MM.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}))
        return ImageFormat::Tiff;
    if (starts({'B', 'M'}))
        return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

Result<ImageSize> checked_image_size(const std::vector<std::uint8_t> &data) {
    auto size = header_size(data, image_format_from_bytes(data));
    if (!size)
        return size;
    // The error is moved into a new std::unexpected because Status and Result<ImageSize> are
    // different types.
    if (auto ok = check_size(size->width, size->height); !ok)
        return std::unexpected(std::move(ok.error()));
    return size;
}

Result<RgbaImage> decode_image_bytes(const std::vector<std::uint8_t> &data) {
    // The header and the decoder are the content's, whatever a name said: a JPEG named .png is
    // still read as the JPEG it is.
    auto size = checked_image_size(data);
    if (!size)
        return std::unexpected(std::move(size.error()));
    const ImageFormat content = image_format_from_bytes(data);
    switch (content) {
    case ImageFormat::WebP:
        return decode_webp(data, *size);
    case ImageFormat::Tiff:
        return decode_tiff(data, *size);
    // Unknown does not get here, because header_size has already refused it.
    default:
        return decode_stb(data, content);
    }
}

// `format` serves only for the refusal; any known value leads to decoding by content.
Result<RgbaImage> decode_image_bytes(const std::vector<std::uint8_t> &data, ImageFormat format) {
    if (format == ImageFormat::Unknown)
        return fail("Bildformat nicht unterstützt");
    return decode_image_bytes(data);
}

Result<RgbaImage> decode_image_file(const std::filesystem::path &path) {
    const ImageFormat format = image_format_from_extension(path);
    if (format == ImageFormat::Unknown)
        return fail("Bildformat nicht unterstützt");
    // Only a regular file is read: a pipe named like an image would stop the engine thread.
    auto data = read_regular_file(path);
    if (!data)
        return std::unexpected(std::move(data.error()));
    return decode_image_bytes(*data, format);
}

namespace {

// The weights of one output sample along one axis: source indices and their shares.
struct Tap {
    std::uint32_t first = 0;
    std::vector<float> weights;
};
// Works out, for each of `to` output samples, which of the `from` source samples it blends and how
// strongly. The shares of one output sample add up to 1 apart from rounding, so a flat colour
// stays flat.
std::vector<Tap> triangle_taps(std::uint32_t from, std::uint32_t to) {
    const double scale = double(from) / double(to);
    // When shrinking, the triangle widens to the reduction factor so that no source sample is
    // skipped. When enlarging it stays at 1, which is plain linear interpolation between two
    // neighbours.
    const double reach = std::max(1.0, scale);
    std::vector<Tap> taps(to);
    for (std::uint32_t o = 0; o < to; ++o) {
        // Maps pixel centres rather than edges, hence the two halves. From 4 to 2 samples, output
        // 0 sits at 0.5 * 2 - 0.5 = 0.5, midway between sources 0 and 1.
        const double centre = (o + 0.5) * scale - 0.5;
        const auto lo = std::int64_t(std::ceil(centre - reach));
        const auto hi = std::int64_t(std::floor(centre + reach));
        const auto first = std::clamp<std::int64_t>(lo, 0, std::int64_t(from) - 1);
        const auto last = std::clamp<std::int64_t>(hi, 0, std::int64_t(from) - 1);
        Tap t;
        t.first = std::uint32_t(first);
        t.weights.assign(std::size_t(last - first + 1), 0.0f);
        double total = 0;
        // Runs over the unclamped range, so positions outside the image add their weight to the
        // edge sample. For 4 to 2 and output 0, positions -1 to 2 weigh 0.25, 0.75, 0.75 and 0.25;
        // the first joins source 0, the total is 2, and the shares become 0.5, 0.375 and 0.125.
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(double(i) - centre) / reach);
            const auto at = std::clamp<std::int64_t>(i, first, last) - first;
            t.weights[std::size_t(at)] += float(w);
            total += w;
        }
        if (total <= 0) {
            t.weights.assign(1, 1.0f);
            t.first = std::uint32_t(std::clamp<std::int64_t>(std::llround(centre), 0, from - 1));
        } else {
            for (auto &w : t.weights)
                w = float(w / total);
        }
        taps[o] = std::move(t);
    }
    return taps;
}

// Adding a half before the cast cuts off the fraction rounds to nearest: 127.6 becomes 128. The
// clamp keeps 255 from turning into 255.5 and catches small rounding overshoots.
std::uint8_t to_byte(float v) {
    return std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// `mgr` has to stay the first member: libjpeg knows only the address of the manager, and
// jpeg_on_error casts it back to the whole struct.
struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect this handler to return, and its default one ends the process. The text
// is formatted first, while the compressor's state is still intact, and then control jumps back
// into jpeg_compress_rows.
void jpeg_on_error(j_common_ptr c) {
    auto *f = reinterpret_cast<JpegFailure *>(c->err);
    (*c->err->format_message)(c, f->message);
    std::longjmp(f->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

// libjpeg reports errors by longjmp: nothing with a destructor lives in this frame.
bool jpeg_compress_rows(const std::uint8_t *rows, std::uint32_t width, std::uint32_t height,
                        int components, int quality, unsigned char **out, unsigned long *size,
                        char *message) {
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = jpeg_on_error;
    failure.mgr.output_message = jpeg_quiet;
    failure.message[0] = 0;
    // Set before the first libjpeg call that can fail, as the handler jumps here. The message is
    // copied out because `failure` ends with this frame.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output itself and stores its address and length through these
    // pointers; both are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before. The quality follows, because
    // the defaults would overwrite its tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * std::size_t(components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop. The const_cast is
    // needed only because libjpeg's row type is not const; compressing reads the row without
    // changing it.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + std::size_t(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

// Filters in two passes, which costs far less than weighing a whole rectangle for each output
// pixel. The four channels are filtered independently, alpha like the colours. A target side of 0
// is raised to 1.
RgbaImage resize_image(const RgbaImage &image, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    const std::uint32_t w = image.width, h = image.height;
    // Across first (w -> width on every source row), then down.
    const auto across = triangle_taps(w, width);
    // Already has the new width but still the old height: going from 4000 × 3000 to 400 × 300 it
    // is 400 × 3000. Values are rounded to bytes here and once more after the second pass.
    std::vector<std::uint8_t> mid(std::size_t(width) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Tap &t = across[x];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // The cast to size_t comes before the multiplication so that the pixel index is
                // not computed in 32 bits.
                const std::uint8_t *p = &image.pixels[(std::size_t(y) * w + t.first + k) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                mid[(std::size_t(y) * width + x) * 4 + c] = to_byte(acc[c]);
        }
    const auto down = triangle_taps(h, height);
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const Tap &t = down[y];
        for (std::uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // Steps down one column: successive taps are a whole row of `width` pixels apart.
                const std::uint8_t *p = &mid[((t.first + k) * std::size_t(width) + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c)
                out.pixels[(std::size_t(y) * width + x) * 4 + c] = to_byte(acc[c]);
        }
    }
    return out;
}

// Repacks the pixels without padding in the layout libjpeg is told about, one or three bytes each,
// then compresses them. A side beyond libjpeg's own limit comes back as an error with its English
// reason.
Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage &image, int quality,
                                              JpegColour colour) {
    if (auto ok = check_pixels(image); !ok)
        return std::unexpected(ok.error());
    const int components = colour == JpegColour::Grey ? 1 : 3;
    const std::size_t n = std::size_t(image.width) * image.height;
    std::vector<std::uint8_t> samples(n * std::size_t(components));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *p = &image.pixels[i * 4];
        // Luminance weights in 256ths. They add up to 256, so equal channels come out unchanged:
        // white gives (255 * 256 + 128) >> 8 = 255. The 128 rounds to nearest; pure red gives 77.
        if (components == 1)
            samples[i] = std::uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
        else
            std::memcpy(&samples[i * 3], p, 3);
    }
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = jpeg_compress_rows(samples.data(), image.width, image.height, components,
                                       std::clamp(quality, 1, 100), &buffer, &size, message);
    // The buffer comes from malloc inside libjpeg, so it is released with free, not delete. The
    // vector returned below is a copy.
    std::unique_ptr<unsigned char, void (*)(void *)> owned(buffer, std::free);
    if (!ok)
        return fail("JPEG kodieren fehlgeschlagen: {}", message);
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

} // namespace engine
