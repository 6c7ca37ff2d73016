/*
 * Parses the bytes of a TrueType face in place to list its character-to-glyph pairs and its
 * advance widths. Both public functions wrap the bytes in a Reader, find their tables with
 * table_at and return an empty vector when these are absent. unicode_glyphs then picks one
 * subtable of the cmap, lets the parser for its format append pairs, and finally sorts them and
 * drops duplicates.
 */
#include "fonts/font_cmap.hpp"

#include <algorithm>

namespace engine {
namespace {

using Glyphs = std::vector<std::pair<char32_t, std::uint16_t>>;

// Reads big-endian numbers; whatever lies outside the face reads as 0.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    // The subtraction comes after the size test, so neither comparison can wrap, however large an
    // offset the face gives.
    bool has(std::size_t at, std::size_t n) const {
        return at <= data_.size() && n <= data_.size() - at;
    }
    std::uint16_t u16(std::size_t at) const {
        return has(at, 2) ? std::uint16_t((data_[at] << 8) | data_[at + 1]) : 0;
    }
    std::uint32_t u32(std::size_t at) const { return (std::uint32_t(u16(at)) << 16) | u16(at + 2); }

  private:
    std::span<const std::uint8_t> data_;
};

// Segments of 16-bit codes, mapped through a delta or through an array of glyph numbers.
void read_format4(const Reader &r, std::size_t at, Glyphs &out) {
    const std::size_t segments = r.u16(at + 6) / 2;
    // Two padding bytes lie between the end codes and the start codes, hence the extra 2.
    const std::size_t ends = at + 14, starts = ends + segments * 2 + 2;
    const std::size_t deltas = starts + segments * 2, offsets = deltas + segments * 2;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::uint32_t end = r.u16(ends + i * 2), start = r.u16(starts + i * 2);
        const std::uint16_t delta = r.u16(deltas + i * 2);
        const std::size_t offset_at = offsets + i * 2;
        const std::uint16_t offset = r.u16(offset_at);
        // 0xFFFF only closes the segment list and is not a character.
        for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
            std::uint16_t glyph = 0;
            if (offset == 0) {
                // The sum wraps at 16 bits, which is how a delta points downwards: code 0x41 with
                // delta 0xFFC2 gives glyph 3.
                glyph = std::uint16_t(c + delta);
            } else {
                // The offset counts from the position of its own entry, not from the start of the
                // subtable.
                glyph = r.u16(offset_at + offset + (c - start) * 2);
                if (glyph != 0)
                    glyph = std::uint16_t(glyph + delta);
            }
            if (glyph != 0)
                out.emplace_back(char32_t(c), glyph);
        }
    }
}

// Groups of consecutive characters on consecutive glyphs.
void read_format12(const Reader &r, std::size_t at, Glyphs &out) {
    const std::uint32_t groups = r.u32(at + 12);
    // A group count larger than the data ends at the first group that does not fit.
    for (std::uint32_t i = 0; i < groups && r.has(at + 16 + std::size_t(i) * 12, 12); ++i) {
        const std::size_t g = at + 16 + std::size_t(i) * 12;
        const std::uint32_t first = r.u32(g),
                            last = std::min<std::uint32_t>(r.u32(g + 4), 0x10FFFF);
        const std::uint32_t glyph = r.u32(g + 8);
        for (std::uint32_t c = first; c <= last; ++c)
            if (const std::uint32_t id = glyph + (c - first); id != 0 && id <= 0xFFFF)
                out.emplace_back(char32_t(c), std::uint16_t(id));
    }
}

// Where the table `tag` starts; 0 when the face has none.
std::size_t table_at(const Reader &r, std::uint32_t tag) {
    for (std::size_t i = 0, n = r.u16(4); i < n; ++i)
        if (r.u32(12 + i * 16) == tag)
            return r.u32(12 + i * 16 + 8);
    // Offset 0 is the file header, so no table can start there.
    return 0;
}

} // namespace

std::vector<double> glyph_advances(std::span<const std::uint8_t> face) {
    const Reader r(face);
    const std::size_t head = table_at(r, 0x68656164), hhea = table_at(r, 0x68686561),
                      hmtx = table_at(r, 0x686D7478); // "head", "hhea", "hmtx"
    const double units = head ? r.u16(head + 18) : 0;
    const std::size_t metrics = hhea ? r.u16(hhea + 34) : 0;
    if (!hmtx || units <= 0 || metrics == 0 || !r.has(hmtx, metrics * 4))
        return {};
    std::vector<double> out(metrics);
    // At 2048 units per em, an advance of 1024 becomes 500.
    for (std::size_t g = 0; g < metrics; ++g)
        out[g] = r.u16(hmtx + g * 4) * 1000 / units;
    return out;
}

Glyphs unicode_glyphs(std::span<const std::uint8_t> face) {
    const Reader r(face);
    const std::size_t cmap = table_at(r, 0x636D6170); // "cmap"
    Glyphs out;
    if (cmap == 0)
        return out;
    std::size_t best = 0;
    int best_rank = 0;
    for (std::size_t i = 0, n = r.u16(cmap + 2); i < n; ++i) {
        const std::size_t record = cmap + 4 + i * 8;
        const std::uint16_t platform = r.u16(record), encoding = r.u16(record + 2);
        const std::size_t table = cmap + r.u32(record + 4);
        const std::uint16_t format = r.u16(table);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        // Rank 0 cannot beat the initial best_rank, so such subtables are passed over; among equal
        // ranks the first record wins.
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > best_rank) {
            best_rank = rank;
            best = table;
        }
    }
    if (best_rank == 2)
        read_format12(r, best, out);
    else if (best_rank == 1)
        read_format4(r, best, out);
    // Pairs sort by character and then by glyph, so where segments overlap the lowest glyph is
    // kept.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              out.end());
    return out;
}

} // namespace engine
