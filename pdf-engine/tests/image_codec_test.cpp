// The size of an image is read from its header, whatever its format, before any decoder starts:
// a huge image gets the German size refusal, and no decoder's own (English) text reaches the
// user for a file it cannot read.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"

namespace {

using namespace test;
using engine::Bytes;

// Big-endian, as PNG stores its numbers: 100000 is 0x000186A0 and is appended as 00 01 86 A0.
void put_be32(Bytes &b, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        b.push_back(std::uint8_t(v >> shift));
}
// Used for the JPEG fields. Only the low 16 bits survive, so a size above 65535 would be stored as
// a different one.
void put_be16(Bytes &b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void put_le16(Bytes &b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// The low half goes first, so the four bytes end up in ascending significance, as RIFF,
// little-endian TIFF and BMP expect.
void put_le32(Bytes &b, std::uint32_t v) {
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}
void put(Bytes &b, std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
}

// The CRC-32 that PNG puts after each chunk, computed bit by bit without a table. A wrong checksum
// could get a header rejected for a reason these tests are not about.
std::uint32_t crc32_of(const std::uint8_t *p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The subtraction turns the lowest bit into a mask: 1 gives all ones and applies the
        // polynomial, 0 gives zero and leaves a plain shift.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The headers of valid files of each format, without their pixel data: all that the size check
// before decoding reads. Their pixels would not fit in memory anyway.
Bytes png_header(std::uint32_t w, std::uint32_t h) {
    Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The chunk length counts the data alone: 4 bytes of width, 4 of height and 5 single-byte
    // fields make 13.
    put_be32(b, 13);
    // Taken after the length and before the type, because the checksum covers type and data but
    // not the length. Here it is 12, after 8 signature bytes and 4 length bytes.
    const std::size_t chunk = b.size();
    put(b, "IHDR");
    put_be32(b, w);
    put_be32(b, h);
    b.insert(b.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    put_be32(b, crc32_of(&b[chunk], b.size() - chunk));
    put_be32(b, 0);
    put(b, "IEND");
    // The end chunk has no data, so its checksum covers only the type and is a constant.
    put_be32(b, 0xAE426082);
    return b;
}

Bytes jpeg_header(std::uint32_t w, std::uint32_t h) {
    Bytes b{0xFF, 0xD8, 0xFF, 0xE0};
    put_be16(b, 16);
    // The explicit length is needed because the text contains zero bytes; without it the view
    // would end after "JFIF". With the 2 length bytes, these 14 make the 16 written before.
    put(b, std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    b.insert(b.end(), {0xFF, 0xC0}); // baseline frame, one grey component
    // The segment length includes itself: 2 for the length, 1 for the precision, 4 for the size, 1
    // for the component count and 3 for the one component.
    put_be16(b, 11);
    b.push_back(8);
    // JPEG stores the height before the width, unlike the other headers here.
    put_be16(b, h);
    put_be16(b, w);
    b.insert(b.end(), {1, 1, 0x11, 0, 0xFF, 0xD9});
    return b;
}

// Lossy WebP: the key frame's header holds the size (14 bits each).
Bytes webp_header(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    put(b, "RIFF");
    // Everything after this field: 4 bytes of "WEBP", 8 of chunk header and 10 of frame header, 22
    // in all.
    put_le32(b, 4 + 8 + 10);
    put(b, "WEBPVP8 ");
    put_le32(b, 10);
    b.insert(b.end(), {0x10, 0x00, 0x00, 0x9D, 0x01, 0x2A}); // key frame, shown
    // The top two bits of each field hold a scaling hint, so 16383 is the largest size that fits;
    // 16384 would set a scaling bit and leave a width of 0.
    put_le16(b, w);
    put_le16(b, h);
    return b;
}

Bytes gif_header(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    put(b, "GIF89a");
    put_le16(b, w);
    put_le16(b, h);
    // No global colour table, background index 0, no aspect ratio, then the trailer at once, so
    // the file holds no frame.
    b.insert(b.end(), {0, 0, 0, ';'});
    return b;
}

// One 8-bit grey strip, its entries in tag order.
Bytes tiff_header(std::uint32_t w, std::uint32_t h) {
    Bytes b{'I', 'I', 42, 0};
    put_le32(b, 8);
    const std::vector<std::array<std::uint32_t, 3>> entries = {
        {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, 0}, {277, 3, 1}, {278, 4, h}, {279, 4, 1},
    };
    put_le16(b, std::uint32_t(entries.size()));
    // Offset of the strip: 8 bytes of file header, 2 for the entry count, 9 entries of 12 bytes
    // and 4 for the next directory offset give 122. The single byte pushed at the end lands
    // exactly there.
    const std::uint32_t data = 8 + 2 + 12 * std::uint32_t(entries.size()) + 4;
    for (const auto &[tag, type, value] : entries) {
        put_le16(b, tag);
        put_le16(b, type);
        put_le32(b, 1);
        // A 16-bit value sits in the first two bytes of the 4-byte value field, and the rest is
        // padding. Both branches must write 4 bytes, or the later entries would shift.
        if (type == 3) {
            put_le16(b, value);
            put_le16(b, 0);
        } else {
            put_le32(b, tag == 273 ? data : value);
        }
    }
    put_le32(b, 0);
    b.push_back(0);
    return b;
}

// The Windows info header; a negative height stores the rows top down.
Bytes bmp_header(std::uint32_t w, std::int32_t h) {
    Bytes b;
    put(b, "BM");
    // File size and pixel offset are both 54, the 14-byte file header plus the 40-byte info
    // header, as no pixels follow.
    put_le32(b, 54);
    put_le32(b, 0);
    put_le32(b, 54);
    put_le32(b, 40);
    put_le32(b, w);
    // The cast keeps the two's complement bits: -8193 is written as 0xFFFFDFFF, and the reader has
    // to report 8193 rows.
    put_le32(b, std::uint32_t(h));
    put_le16(b, 1);
    put_le16(b, 24);
    for (int i = 0; i < 6; ++i)
        put_le32(b, 0);
    return b;
}

std::string too_large(std::uint64_t w, std::uint64_t h) {
    return "Bild zu groß (" + std::to_string(w) + " × " + std::to_string(h) + " Pixel)";
}

// 16384 × 8192 RGBA pixels are exactly the 512 MiB a decode may take.
TEST(ImageSize, EveryFormatGetsTheSizeRefusalBeforeDecoding) {
    struct Case {
        const char *name;
        Bytes data;
        std::uint32_t w, h;
        bool fits;
    };
    // The limit counts 4 bytes per decoded pixel whatever the file stores, so grey JPEG and 24-bit
    // BMP stop at the same row as PNG. WebP cannot reach a width of 16384; at 16383 wide, 8192
    // rows stay just below the limit and 8193 exceed it.
    const Case cases[] = {
        {"PNG at the limit", png_header(16384, 8192), 16384, 8192, true},
        {"PNG one row above", png_header(16384, 8193), 16384, 8193, false},
        {"PNG 20000 × 20000", png_header(20000, 20000), 20000, 20000, false},
        {"PNG 100000 × 100000", png_header(100000, 100000), 100000, 100000, false},
        {"JPEG at the limit", jpeg_header(16384, 8192), 16384, 8192, true},
        {"JPEG one row above", jpeg_header(16384, 8193), 16384, 8193, false},
        {"JPEG 65000 × 65000", jpeg_header(65000, 65000), 65000, 65000, false},
        {"WebP near the limit", webp_header(16383, 8192), 16383, 8192, true},
        {"WebP one row above", webp_header(16383, 8193), 16383, 8193, false},
        {"WebP at its largest", webp_header(16383, 16383), 16383, 16383, false},
        {"GIF at the limit", gif_header(16384, 8192), 16384, 8192, true},
        {"GIF one row above", gif_header(16384, 8193), 16384, 8193, false},
        {"GIF at its largest", gif_header(65535, 65535), 65535, 65535, false},
        {"TIFF at the limit", tiff_header(16384, 8192), 16384, 8192, true},
        {"TIFF one row above", tiff_header(16384, 8193), 16384, 8193, false},
        {"TIFF 100000 × 100000", tiff_header(100000, 100000), 100000, 100000, false},
        {"BMP at the limit", bmp_header(16384, 8192), 16384, 8192, true},
        {"BMP one row above, top down", bmp_header(16384, -8193), 16384, 8193, false},
        {"BMP 100000 × 100000", bmp_header(100000, 100000), 100000, 100000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto size = engine::checked_image_size(c.data);
        // Accepted sizes are checked from the header only: these files have no pixels, so decoding
        // them would fail for another reason.
        if (c.fits) {
            ASSERT_TRUE(size) << size.error().full_text();
            EXPECT_EQ(size->width, c.w);
            EXPECT_EQ(size->height, c.h);
            continue;
        }
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error().full_text(), too_large(c.w, c.h));
        // Decoding asks first, whatever the name said the format was.
        for (auto as : {engine::image_format_from_bytes(c.data), engine::ImageFormat::Png}) {
            auto decoded = engine::decode_image_bytes(c.data, as);
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().full_text(), too_large(c.w, c.h));
        }
    }
}

// "Aus Bildern" and an image placed on a page: the size refusal under their own contexts.
TEST(ImageSize, HugeImagesAreRefusedWhereImagesComeIn) {
    TempDir dir;
    const Bytes png = png_header(20000, 20000);
    write_file(dir / "riesig.png", std::string(png.begin(), png.end()));
    // This route reads the file itself, so its message carries the path between the context and
    // the refusal.
    auto rx = engine_handle().from_images({dir / "riesig.png"});
    auto built = engine::wait_reply(rx);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().full_text(),
              "Bild laden: " + (dir / "riesig.png").string() + ": " + too_large(20000, 20000));

    EditSession s(make_pdf({{}}));
    ASSERT_TRUE(s);
    // The bytes are handed over directly, so this message has a context but no path.
    auto placed = s.edit(engine::EditCommand::InsertImage{png, 0, {10, 10, 200, 200}});
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().full_text(), "Bild dekodieren: " + too_large(20000, 20000));
}

// A file a decoder cannot read gets a German reason naming its format, never the decoder's
// own words.
TEST(ImageSize, UnreadableFilesSayWhyInGerman) {
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    // Expected once the header gave a usable size but the decoder failed on the rest; the next
    // text is for files where no size could be read.
    const std::string damaged = "die Bilddaten sind beschädigt, unvollständig oder in einer nicht "
                                "unterstützten Variante gespeichert";
    const std::string no_header = "der Bildkopf fehlt oder ist unvollständig";
    struct Case {
        const char *name;
        Bytes data;
        std::string message;
    };
    // The cuts fall inside the fields that matter: 20 bytes of PNG end between width and height,
    // 12 of JPEG inside the first segment, 20 of BMP in the middle of the width, 8 of GIF after
    // the width. The BMP width 0xFFFFFFF0 reads as -16 when signed. A zero width gets a message
    // without a format name.
    const Case cases[] = {
        {"PNG without pixel data", png_header(40, 30), "PNG-Bild nicht lesbar: " + damaged},
        {"PNG cut inside its header", cut(png_header(40, 30), 20),
         "PNG-Bild nicht lesbar: " + no_header},
        {"JPEG cut before its frame", cut(jpeg_header(40, 30), 12),
         "JPEG-Bild nicht lesbar: " + no_header},
        {"JPEG with foreign bytes for its segments", Bytes{0xFF, 0xD8, 0xFF, 'x', 'y', 'z'},
         "JPEG-Bild nicht lesbar: " + no_header},
        {"JPEG with its height after the scan", jpeg_header(40, 0),
         "JPEG-Bild nicht lesbar: die Höhe steht erst hinter den Bilddaten (DNL), das wird nicht "
         "unterstützt"},
        {"WebP without the frame", webp_header(40, 30), "WebP-Bild nicht lesbar: " + damaged},
        {"GIF without a frame", gif_header(40, 30), "GIF-Bild nicht lesbar: " + damaged},
        {"TIFF without its strip", tiff_header(40, 30), "TIFF-Bild nicht lesbar: " + damaged},
        {"BMP cut inside its info header", cut(bmp_header(40, 30), 20),
         "BMP-Bild nicht lesbar: " + no_header},
        {"GIF cut inside its screen", cut(gif_header(40, 30), 8),
         "GIF-Bild nicht lesbar: " + no_header},
        {"BMP of negative width", bmp_header(0xFFFFFFF0u, 30),
         "BMP-Bild nicht lesbar: ungültige Bildgröße im Kopf"},
        {"no pixels at all", png_header(0, 30), "Bild hat keine Pixel"},
        {"no image", Bytes{'%', 'P', 'D', 'F'},
         "Bild nicht lesbar: kein PNG, JPEG, WebP, GIF, TIFF oder BMP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = engine::decode_image_bytes(c.data);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().full_text(), c.message);
    }
}

} // namespace
