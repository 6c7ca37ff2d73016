/*
 * Writes a smaller TrueType file that holds the outlines of chosen glyphs only. Face::read checks
 * the table directory and slices the font into views, closure adds the parts that composite glyphs
 * refer to, and subset_truetype rebuilds the outlines, blanks what belongs to dropped glyphs and
 * lays out the new file. Glyph numbers never change, which is why cmap, maxp and hhea can be
 * copied as they are and composite references stay valid. The views borrow from the caller's font,
 * which must stay alive throughout the call.
 */
#include "fonts/font_subset.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace engine {
namespace {

// Does no bounds check: the caller must know that both bytes exist. The casts keep bytes from 0x80
// up from being sign-extended where char is signed.
std::uint16_t u16(std::string_view s, std::size_t at) {
    return std::uint16_t((std::uint8_t(s[at]) << 8) | std::uint8_t(s[at + 1]));
}
std::uint32_t u32(std::string_view s, std::size_t at) {
    return (std::uint32_t(u16(s, at)) << 16) | u16(s, at + 2);
}
void put16(std::string &s, std::size_t at, std::uint16_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v & 0xFF);
}
void put32(std::string &s, std::size_t at, std::uint32_t v) {
    put16(s, at, std::uint16_t(v >> 16));
    put16(s, at + 2, std::uint16_t(v & 0xFFFF));
}
void append32(std::string &s, std::uint32_t v) {
    s.append(4, '\0');
    put32(s, s.size() - 4, v);
}

// Big-endian like the tags in the directory, so numeric order is also alphabetical order.
constexpr std::uint32_t tag_of(std::string_view name) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) |
           (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint8_t(name[3]);
}

// What a PDF reader takes from an embedded TrueType face (outlines, metrics, hinting, the
// character map a simple font may need, and the names FreeType reports); the rest stays out.
constexpr std::array<std::string_view, 14> kKeptTables = {"head", "hhea", "maxp", "OS/2", "cmap",
                                                          "cvt ", "fpgm", "prep", "gasp", "hmtx",
                                                          "loca", "glyf", "post", "name"};

bool kept(std::uint32_t tag) {
    for (const std::string_view name : kKeptTables)
        if (tag_of(name) == tag)
            return true;
    return false;
}

// Adds the data as big-endian 32-bit words and lets the sum wrap. A short tail counts as if padded
// with zeros: the bytes 00 00 00 01 80 give 0x80000001.
std::uint32_t checksum(std::string_view data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4)
        sum += u32(data, i);
    if (i < data.size()) {
        std::array<char, 4> tail{};
        std::copy(data.begin() + std::ptrdiff_t(i), data.end(), tail.begin());
        sum += u32(std::string_view(tail.data(), 4), 0);
    }
    return sum;
}

class Face {
  public:
    static Result<Face> read(std::string_view font) {
        Face f;
        f.font_ = font;
        if (font.size() < 12)
            return fail("Schrift zu kurz");
        const std::uint16_t count = u16(font, 4);
        if (font.size() < 12 + std::size_t(count) * 16)
            return fail("Tabellenverzeichnis der Schrift unvollständig");
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t at = 12 + std::size_t(i) * 16;
            const std::uint32_t offset = u32(font, at + 8), length = u32(font, at + 12);
            // Comparing with the remaining size avoids adding two 32-bit numbers that could wrap.
            if (offset > font.size() || length > font.size() - offset)
                return fail("Schrifttabelle außerhalb der Datei");
            // If a tag is listed twice, the last record wins.
            f.tables_[u32(font, at)] = font.substr(offset, length);
        }
        return f;
    }

    std::optional<std::string_view> table(std::string_view name) const {
        const auto found = tables_.find(tag_of(name));
        if (found == tables_.end())
            return std::nullopt;
        return found->second;
    }
    const std::map<std::uint32_t, std::string_view> &tables() const { return tables_; }
    std::uint32_t version() const { return u32(font_, 0); }

  private:
    std::string_view font_;
    std::map<std::uint32_t, std::string_view> tables_;
};

// The glyphs to keep: the asked ones below the count, glyph 0, and every component of a kept
// composite glyph (components may be composite themselves).
std::vector<bool> closure(const std::set<std::uint16_t> &glyphs, std::uint16_t count,
                          const std::vector<std::uint32_t> &loca, std::string_view glyf) {
    std::vector<bool> keep(count, false);
    std::vector<std::uint16_t> todo;
    // Marking a glyph before queueing it means each is queued at most once, so composites that
    // refer to each other cannot loop forever.
    auto add = [&](std::uint16_t g) {
        if (g < count && !keep[g]) {
            keep[g] = true;
            todo.push_back(g);
        }
    };
    add(0);
    for (std::uint16_t g : glyphs)
        add(g);
    constexpr std::uint16_t kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXyScale = 0x0040,
                            kTwoByTwo = 0x0080;
    while (!todo.empty()) {
        const std::uint16_t g = todo.back();
        todo.pop_back();
        const std::uint32_t start = loca[g], end = loca[g + 1];
        // Empty glyphs, ranges outside glyf and anything shorter than the ten-byte glyph header
        // have no components to read.
        if (end <= start || end > glyf.size() || end - start < 10)
            continue;
        const std::string_view glyph = glyf.substr(start, end - start);
        // A negative contour count marks a composite glyph.
        if (std::int16_t(u16(glyph, 0)) >= 0)
            continue; // a simple glyph
        std::size_t at = 10;
        // Preset so that the loop reads the first component; from then on each component says
        // whether another follows.
        std::uint16_t flags = kMore;
        while ((flags & kMore) && at + 4 <= glyph.size()) {
            flags = u16(glyph, at);
            add(u16(glyph, at + 2));
            // Steps over flags, glyph number, placement and optional scale: with word arguments
            // and a single scale a component takes 4 + 4 + 2 = 10 bytes.
            at += 4 + ((flags & kWords) ? 4 : 2);
            if (flags & kScale)
                at += 2;
            else if (flags & kXyScale)
                at += 4;
            else if (flags & kTwoByTwo)
                at += 8;
        }
    }
    return keep;
}

} // namespace

Result<std::string> subset_truetype(std::string_view font, const std::set<std::uint16_t> &glyphs) {
    auto face = Face::read(font);
    if (!face)
        return std::unexpected(std::move(face.error()));
    const auto head = face->table("head"), maxp = face->table("maxp"),
               loca_table = face->table("loca"), glyf = face->table("glyf"),
               hhea = face->table("hhea"), hmtx = face->table("hmtx"), post = face->table("post");
    // Guarantees the fixed offsets read below: 50 in head and 4 in maxp.
    if (!head || head->size() < 54 || !maxp || maxp->size() < 6 || !loca_table || !glyf)
        return fail("Schrift ohne TrueType-Umrisse");
    const std::uint16_t count = u16(*maxp, 4);
    const bool long_loca = u16(*head, 50) != 0;
    const std::size_t entry = long_loca ? 4 : 2;
    // loca has one entry more than there are glyphs, because a glyph ends where the next begins.
    if (count == 0 || loca_table->size() < (std::size_t(count) + 1) * entry)
        return fail("loca-Tabelle der Schrift zu kurz");
    std::vector<std::uint32_t> loca(std::size_t(count) + 1);
    // The short form stores half the offset, so it is doubled here.
    for (std::size_t g = 0; g <= count; ++g)
        loca[g] = long_loca ? u32(*loca_table, g * 4) : std::uint32_t(u16(*loca_table, g * 2)) * 2;
    const std::vector<bool> keep = closure(glyphs, count, loca, *glyf);

    // Outlines of the kept glyphs at their old numbers; every other glyph is empty.
    std::string new_glyf, new_loca;
    for (std::uint16_t g = 0; g < count; ++g) {
        append32(new_loca, std::uint32_t(new_glyf.size()));
        const std::uint32_t start = loca[g], end = loca[g + 1];
        // A kept glyph whose range is empty or leaves glyf is written as empty too.
        if (keep[g] && start < end && end <= glyf->size()) {
            new_glyf.append(glyf->substr(start, end - start));
            // Keeps each outline on a four-byte boundary: 10 bytes get 2 more, and 12 get none.
            new_glyf.append((4 - new_glyf.size() % 4) % 4, '\0');
        }
    }
    append32(new_loca, std::uint32_t(new_glyf.size()));

    // Ordered by tag, as the table directory has to be.
    std::map<std::uint32_t, std::string> out;
    for (const auto &[tag, data] : face->tables())
        if (kept(tag))
            out[tag] = std::string(data);
    out[tag_of("glyf")] = std::move(new_glyf);
    out[tag_of("loca")] = std::move(new_loca);
    // References into a std::map survive later insertions, so this one stays valid.
    std::string &new_head = out[tag_of("head")];
    put16(new_head, 50, 1); // long loca offsets
    // Must be zero before any checksum is taken, both that of head and that of the whole file.
    put32(new_head, 8, 0);  // checkSumAdjustment, computed below
    if (hhea && hmtx && hhea->size() >= 36) {
        // The metrics of glyphs nobody draws are zeroed (they compress to nothing); the last
        // full entry keeps its advance, which every glyph after it shares.
        const std::uint16_t metrics = u16(*hhea, 34);
        std::string &new_hmtx = out[tag_of("hmtx")];
        for (std::uint16_t g = 0; g < count; ++g) {
            if (keep[g])
                continue;
            if (g < metrics) {
                const std::size_t at = std::size_t(g) * 4;
                if (at + 4 > new_hmtx.size())
                    break;
                if (g + 1 < metrics)
                    put16(new_hmtx, at, 0);
                put16(new_hmtx, at + 2, 0);
            } else {
                // Past the full entries only a two-byte side bearing is stored per glyph: with 3
                // metrics, glyph 5 is at 3 * 4 + 2 * 2 = 16.
                const std::size_t at = std::size_t(metrics) * 4 + std::size_t(g - metrics) * 2;
                if (at + 2 > new_hmtx.size())
                    break;
                put16(new_hmtx, at, 0);
            }
        }
    }
    if (post && post->size() >= 32) {
        // Version 3: the same line metrics without glyph names.
        std::string &new_post = out[tag_of("post")];
        // Cuts off the glyph names, which follow the 32-byte header.
        new_post.resize(32);
        put32(new_post, 0, 0x00030000);
        for (std::size_t at = 16; at < 32; ++at)
            new_post[at] = '\0';
    }

    const auto tables = std::uint16_t(out.size());
    // Search hints of the file header, based on the largest power of two not above the table
    // count: 14 tables give power 8 and log2 3, hence 128, 3 and 96 below.
    std::uint16_t power = 1, log2 = 0;
    while (power * 2 <= tables) {
        power *= 2;
        ++log2;
    }
    std::string file;
    append32(file, face->version());
    file.append(8, '\0');
    put16(file, 4, tables);
    put16(file, 6, std::uint16_t(power * 16));
    put16(file, 8, log2);
    put16(file, 10, std::uint16_t(tables * 16 - power * 16));
    // Table data starts right after the directory, whose size is already known from the count.
    std::size_t offset = 12 + std::size_t(tables) * 16;
    std::string body;
    for (const auto &[tag, data] : out) {
        append32(file, tag);
        append32(file, checksum(data));
        append32(file, std::uint32_t(offset + body.size()));
        // The length is the one without padding, while the next offset counts the padding in.
        append32(file, std::uint32_t(data.size()));
        body.append(data);
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    // Repeats the padded sizes of the tables before head to find where it landed.
    const std::size_t head_at = offset + [&] {
        std::size_t at = 0;
        for (const auto &[tag, data] : out) {
            if (tag == tag_of("head"))
                break;
            at += (data.size() + 3) / 4 * 4;
        }
        return at;
    }();
    file.append(body);
    // The sum is taken while the field is still zero; with the difference stored, the words of the
    // whole file add up to 0xB1B0AFBA.
    put32(file, head_at + 8, 0xB1B0AFBAu - checksum(file));
    return file;
}

} // namespace engine
