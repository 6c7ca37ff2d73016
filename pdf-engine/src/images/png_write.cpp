// The PNG writer. A page picture at 150 dpi is some 6 MB of pixels, and deflating them was most
// of an export's time, so the image is cut into bands of rows that are filtered and deflated on
// threads of their own and joined into one zlib stream: each band but the last ends on a sync
// flush (byte-aligned, not final), and each band after the first starts from the 32 KiB of
// filtered rows before it as its dictionary, so the join compresses almost as one stream would.
// The threads only read the image and each writes its own band; nothing else is shared.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include "images/image_codec.hpp"

namespace engine {
namespace {

// Level 3 deflates rendered pages (white ground, anti-aliased text and lines) as small as the
// default level 6 does, in half the time.
constexpr int kLevel = 3;
constexpr std::size_t kWindow = 32768;
// Below this many filtered bytes per band a thread costs more than it saves.
constexpr std::size_t kMinBandBytes = 512 * 1024;
constexpr unsigned kMaxBands = 4;

constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterPaeth = 4;

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

struct Layout {
    const RgbaImage &image;
    int channels; // 3 or 4
    std::size_t row_bytes() const { return std::size_t(image.width) * std::size_t(channels); }
    std::size_t line_bytes() const { return row_bytes() + 1; } // with the filter byte
};

// One row in the PNG's channels, without filter.
void plain_row(const Layout &l, std::uint32_t y, std::uint8_t *out) {
    const std::uint8_t *src = l.image.pixels.data() + std::size_t(y) * l.image.width * 4;
    if (l.channels == 4) {
        std::memcpy(out, src, std::size_t(l.image.width) * 4);
        return;
    }
    for (std::uint32_t x = 0; x < l.image.width; ++x, src += 4, out += 3) {
        out[0] = src[0];
        out[1] = src[1];
        out[2] = src[2];
    }
}

// The filter of one row. Rows where most pixels repeat their left neighbour (the white ground,
// text, rules: what pages mostly are) stay unfiltered: there deflate finds the same glyph rows
// again, which a filter would break up. Other rows (photographs, gradients) take Paeth, which
// leaves deflate small differences to code.
std::uint8_t filter_row(const Layout &l, const std::uint8_t *row, const std::uint8_t *above,
                        std::uint8_t *out) {
    const int bpp = l.channels;
    const std::size_t n = l.row_bytes();
    std::size_t repeats = 0;
    for (std::size_t x = std::size_t(bpp); x < n; x += std::size_t(bpp))
        repeats += std::memcmp(row + x, row + x - std::size_t(bpp), std::size_t(bpp)) == 0;
    if (repeats * 2 >= l.image.width || !above) {
        std::memcpy(out, row, n);
        return kFilterNone;
    }
    for (std::size_t x = 0; x < n; ++x) {
        const int a = x >= std::size_t(bpp) ? row[x - std::size_t(bpp)] : 0;
        const int c = x >= std::size_t(bpp) ? above[x - std::size_t(bpp)] : 0;
        out[x] = std::uint8_t(row[x] - paeth(a, above[x], c));
    }
    return kFilterPaeth;
}

// Filtered lines (filter byte and row) of rows [first, last).
std::vector<std::uint8_t> filtered_lines(const Layout &l, std::uint32_t first, std::uint32_t last) {
    const std::size_t line = l.line_bytes();
    std::vector<std::uint8_t> out(std::size_t(last - first) * line);
    std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(l.row_bytes()),
                                         std::vector<std::uint8_t>(l.row_bytes())};
    if (first > 0)
        plain_row(l, first - 1, rows[1].data());
    for (std::uint32_t y = first; y < last; ++y) {
        auto &row = rows[y % 2];
        const auto &above = rows[(y + 1) % 2];
        plain_row(l, y, row.data());
        std::uint8_t *dst = out.data() + std::size_t(y - first) * line;
        dst[0] = filter_row(l, row.data(), y > 0 ? above.data() : nullptr, dst + 1);
    }
    return out;
}

struct Band {
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    std::size_t raw_size = 0;
};

struct ZStream {
    z_stream s{};
    bool live = false;
    ~ZStream() {
        if (live)
            deflateEnd(&s);
    }
};

// Rows [first, last) as raw deflate data; the band before it gives the dictionary.
Band deflate_band(const Layout &l, std::uint32_t first, std::uint32_t last, bool final) {
    const std::vector<std::uint8_t> data = filtered_lines(l, first, last);
    Band band;
    band.raw_size = data.size();
    band.adler = adler32(1, data.data(), uInt(data.size()));
    ZStream z;
    if (deflateInit2(&z.s, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
    z.live = true;
    if (first > 0) {
        const std::uint32_t rows = std::uint32_t(
            std::min<std::size_t>(first, (kWindow + l.line_bytes() - 1) / l.line_bytes()));
        const std::vector<std::uint8_t> before = filtered_lines(l, first - rows, first);
        const std::size_t take = std::min(before.size(), kWindow);
        deflateSetDictionary(&z.s, before.data() + before.size() - take, uInt(take));
    }
    band.deflated.resize(deflateBound(&z.s, uLong(data.size())) + 16);
    z.s.next_in = const_cast<Bytef *>(data.data());
    z.s.avail_in = uInt(data.size());
    z.s.next_out = band.deflated.data();
    z.s.avail_out = uInt(band.deflated.size());
    const int rc = deflate(&z.s, final ? Z_FINISH : Z_SYNC_FLUSH);
    if ((final && rc != Z_STREAM_END) || (!final && rc != Z_OK) || z.s.avail_in != 0)
        throw std::runtime_error("zlib");
    band.deflated.resize(band.deflated.size() - z.s.avail_out);
    return band;
}

void put_u32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    const std::array<std::uint8_t, 4> b{std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                                        std::uint8_t(v >> 8), std::uint8_t(v)};
    out.insert(out.end(), b.begin(), b.end());
}

void put_chunk(std::vector<std::uint8_t> &out, const char *type, const std::uint8_t *data,
               std::size_t size) {
    put_u32(out, std::uint32_t(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    put_u32(out, std::uint32_t(crc32(0, out.data() + at, uInt(size + 4))));
}

unsigned band_count(const Layout &l) {
    const std::size_t total = l.line_bytes() * l.image.height;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto by_size = unsigned(std::max<std::size_t>(1, total / kMinBandBytes));
    return std::min({by_size, cores, kMaxBands, l.image.height});
}

} // namespace

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage &image, PngColour colour) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return fail("Bildpuffer");
    // One IDAT chunk holds the whole stream, and a chunk's length has 31 bits.
    if (std::uint64_t(image.width) * 4 + 1 > (1u << 30) / std::max<std::uint32_t>(image.height, 1))
        return fail("Bild zu groß für PNG ({} × {} Pixel)", image.width, image.height);
    bool opaque = colour == PngColour::RgbWhenOpaque;
    for (std::size_t i = 3; opaque && i < std::size_t(image.width) * image.height * 4; i += 4)
        opaque = image.pixels[i] == 0xFF;
    const Layout layout{image, opaque ? 3 : 4};
    try {
        const unsigned bands = band_count(layout);
        std::vector<std::future<Band>> running;
        std::vector<Band> done;
        for (unsigned b = 0; b < bands; ++b) {
            const auto first = std::uint32_t(std::uint64_t(image.height) * b / bands);
            const auto last = std::uint32_t(std::uint64_t(image.height) * (b + 1) / bands);
            const bool final = b + 1 == bands;
            if (b + 1 == bands) // the calling thread does the last band itself
                done.push_back(deflate_band(layout, first, last, final));
            else
                running.push_back(std::async(std::launch::async, deflate_band, std::cref(layout),
                                             first, last, final));
        }
        std::vector<Band> ordered;
        for (auto &f : running)
            ordered.push_back(f.get());
        ordered.push_back(std::move(done.back()));

        std::vector<std::uint8_t> stream{0x78, 0x5E}; // deflate, 32 KiB window, a fast level
        uLong adler = 1;
        for (const auto &band : ordered) {
            stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
            adler = adler32_combine(adler, band.adler, z_off_t(band.raw_size));
        }
        put_u32(stream, std::uint32_t(adler));

        std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.reserve(stream.size() + 64);
        std::vector<std::uint8_t> header;
        put_u32(header, image.width);
        put_u32(header, image.height);
        header.insert(header.end(), {8, std::uint8_t(opaque ? 2 : 6), 0, 0, 0});
        put_chunk(out, "IHDR", header.data(), header.size());
        put_chunk(out, "IDAT", stream.data(), stream.size());
        put_chunk(out, "IEND", nullptr, 0);
        return out;
    } catch (const std::bad_alloc &) {
        return fail("PNG kodieren fehlgeschlagen: zu wenig Speicher");
    } catch (const std::exception &e) { // no thread to be had, or zlib refused
        return fail("PNG kodieren fehlgeschlagen: {}", e.what());
    }
}

} // namespace engine
