/*
 * Turns a built font atlas into one flat block of bytes on disk and back again. Writing collects
 * the texture's measures, its UVs, each font and finally the pixels in a body, then puts a header
 * with the key, a layout signature and a digest in front. Reading checks that header against the
 * bytes before it parses any of the body. The body has no field tags, so the two directions must
 * name the same fields in the same order and types. The glyph lookup tables are not stored but
 * rebuilt for each font as it is read.
 */
#include "host/font_cache.hpp"

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <imgui_internal.h>
#include <xxhash.h>

namespace host::font_cache {
namespace {

constexpr std::array<char, 8> kMagic{'l', 'u', 'm', 'f', 'o', 'n', 't', '1'};
// Larger than any atlas of ours (4096 x 4096 and the glyph tables).
constexpr std::uint64_t kMaxBody = 40u << 20;
// One UV entry for each line width from 0 to the maximum, hence the + 1. It sizes the copies in
// both directions and is part of the build signature.
constexpr int kLines = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1;

// Stored as raw memory. Five fields of 8 bytes leave no padding, so the body starts at byte 40.
struct Header {
    std::array<char, 8> magic;
    std::uint64_t key;
    std::uint64_t build; // the layout of ImGui's structures the glyphs are copied as
    std::uint64_t body_size;
    std::uint64_t body_digest;
};
static_assert(std::is_trivially_copyable_v<ImFontGlyph>);

// Glyphs are stored as memory images, so a change of ImGui's version or of one of these sizes must
// make older files unreadable. The parts are all 64-bit, so no padding bytes enter the hash.
std::uint64_t build_signature() {
    const std::array<std::uint64_t, 5> parts{IMGUI_VERSION_NUM, sizeof(ImFontGlyph),
                                             sizeof(ImWchar), kLines, sizeof(ImVec4)};
    return XXH3_64bits(parts.data(), sizeof parts);
}

class Writer {
  public:
    template <class T> void put(const T &value) {
        static_assert(std::is_trivially_copyable_v<T>);
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void *data, std::size_t size) {
        const auto *p = static_cast<const char *>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    const std::vector<char> &bytes() const { return bytes_; }

  private:
    std::vector<char> bytes_;
};

class Reader {
  public:
    explicit Reader(std::span<const char> bytes) : bytes_(bytes) {}
    template <class T> bool get(T &value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return get_bytes(&value, sizeof value);
    }
    bool get_bytes(void *out, std::size_t size) {
        // at_ never passes the end, so the subtraction cannot wrap, while at_ + size could. With
        // 100 bytes and at_ at 96, a request for 8 fails and leaves at_ where it was.
        if (size > bytes_.size() - at_)
            return false;
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::span<const char> bytes_;
    std::size_t at_ = 0;
};

// Any change of field, type or order here has to be made in get_font as well.
void put_font(Writer &w, const ImFont &font) {
    w.put(font.FontSize);
    w.put(font.Scale);
    w.put(font.Ascent);
    w.put(font.Descent);
    w.put(font.MetricsTotalSurface);
    w.put(font.FallbackChar);
    w.put(font.EllipsisChar);
    w.put(font.DotChar);
    w.put(std::uint32_t(font.Glyphs.Size));
    w.put_bytes(font.Glyphs.Data, sizeof(ImFontGlyph) * std::size_t(font.Glyphs.Size));
}

// A font of `atlas` from the reader, or nothing when the bytes run out or are not a font's.
ImFont *get_font(Reader &r, ImFontAtlas *atlas) {
    ImFont *font = IM_NEW(ImFont)();
    std::uint32_t glyphs = 0;
    // The chain stops at the first failure. The glyph count is compared with the bytes left before
    // the resize below, so a damaged count cannot cause a huge allocation.
    bool ok = r.get(font->FontSize) && r.get(font->Scale) && r.get(font->Ascent) &&
              r.get(font->Descent) && r.get(font->MetricsTotalSurface) &&
              r.get(font->FallbackChar) && r.get(font->EllipsisChar) && r.get(font->DotChar) &&
              r.get(glyphs) && glyphs > 0 && glyphs < 0xFFFF &&
              std::size_t(glyphs) * sizeof(ImFontGlyph) <= r.left() && font->FontSize > 0.0f &&
              font->Scale > 0.0f;
    if (ok) {
        font->Glyphs.resize(int(glyphs));
        ok = r.get_bytes(font->Glyphs.Data, sizeof(ImFontGlyph) * glyphs);
        // BuildLookupTable sizes its tables by the largest codepoint, so an absurd one has to be
        // refused before it runs.
        for (const auto &g : font->Glyphs)
            ok = ok && g.Codepoint <= IM_UNICODE_CODEPOINT_MAX;
    }
    if (!ok) {
        // The font is not in the atlas's list yet, so clearing the atlas would not free it.
        IM_DELETE(font);
        return nullptr;
    }
    font->ContainerAtlas = atlas;
    font->BuildLookupTable();
    return font;
}

bool read_file(const std::filesystem::path &file, std::vector<char> &out) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // The lower bound lets read copy a whole header without a further check; the upper one limits
    // what is allocated for a file that is not ours.
    if (ec || size < sizeof(Header) || size > sizeof(Header) + kMaxBody)
        return false;
    std::ifstream in(file, std::ios::binary);
    out.resize(size);
    return bool(in.read(out.data(), std::streamsize(size)));
}

} // namespace

bool write(const ImFontAtlas &atlas, const std::filesystem::path &file, std::uint64_t key) {
    if (!atlas.TexPixelsAlpha8 || atlas.TexWidth <= 0 || atlas.TexHeight <= 0 ||
        atlas.Fonts.empty())
        return false;
    Writer body;
    body.put(atlas.TexWidth);
    body.put(atlas.TexHeight);
    body.put(atlas.TexUvScale);
    body.put(atlas.TexUvWhitePixel);
    body.put_bytes(atlas.TexUvLines, sizeof(ImVec4) * kLines);
    body.put(std::uint32_t(atlas.Fonts.Size));
    // The order of the fonts is kept, and read_stored_set depends on it: it pairs them with kSizes
    // by index.
    for (const ImFont *font : atlas.Fonts)
        put_font(body, *font);
    // The pixels go last and without a length, since width times height gives it: 512 x 256 is
    // 131072 bytes.
    body.put_bytes(atlas.TexPixelsAlpha8, std::size_t(atlas.TexWidth) * atlas.TexHeight);

    const Header header{kMagic, key, build_signature(), body.bytes().size(),
                        XXH3_64bits(body.bytes().data(), body.bytes().size())};
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written beside the file and renamed over it: a reader sees the old file or the new one,
    // also when two runs write at once.
    const auto part = std::filesystem::path(file).concat(".part" + std::to_string(::getpid()));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(&header), sizeof header);
        out.write(body.bytes().data(), std::streamsize(body.bytes().size()));
        // Closing flushes what is still buffered, so a full disk shows in the stream's state here;
        // the destructor would hide it.
        out.close();
        if (!out) {
            std::filesystem::remove(part, ec);
            return false;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec)
        std::filesystem::remove(part, ec);
    return !ec;
}

bool read(ImFontAtlas *atlas, const std::filesystem::path &file, std::uint64_t key) {
    std::vector<char> bytes;
    if (!read_file(file, bytes))
        return false;
    Header header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    const char *body_data = bytes.data() + sizeof header;
    // The body size is compared before the digest is taken, so the hash never runs past the
    // buffer. A file of 1040 bytes must state a body of 1000.
    if (header.magic != kMagic || header.key != key || header.build != build_signature() ||
        header.body_size != bytes.size() - sizeof header ||
        header.body_digest != XXH3_64bits(body_data, header.body_size))
        return false;
    Reader r({body_data, header.body_size});

    int width = 0, height = 0;
    ImVec2 uv_scale, white;
    std::array<ImVec4, kLines> lines{};
    std::uint32_t fonts = 0;
    if (!r.get(width) || !r.get(height) || !r.get(uv_scale) || !r.get(white) ||
        !r.get_bytes(lines.data(), sizeof(ImVec4) * kLines) || !r.get(fonts) || width <= 0 ||
        height <= 0 || width > 16384 || height > 16384 || fonts == 0 || fonts > 256)
        return false;
    // Up to here the atlas is untouched. From here on each failure clears it again, which also
    // frees the fonts already added.
    atlas->Clear();
    for (std::uint32_t i = 0; i < fonts; ++i) {
        ImFont *font = get_font(r, atlas);
        if (!font) {
            atlas->Clear();
            return false;
        }
        atlas->Fonts.push_back(font);
    }
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Exactly one byte per pixel must remain; both a short texture and trailing bytes are refused.
    // The copy below therefore cannot fail.
    if (r.left() != pixels) {
        atlas->Clear();
        return false;
    }
    // The atlas frees its texture with ImGui's allocator, so the memory has to come from there
    // too.
    atlas->TexPixelsAlpha8 = static_cast<unsigned char *>(IM_ALLOC(pixels));
    r.get_bytes(atlas->TexPixelsAlpha8, pixels);
    atlas->TexWidth = width;
    atlas->TexHeight = height;
    atlas->TexUvScale = uv_scale;
    atlas->TexUvWhitePixel = white;
    std::memcpy(atlas->TexUvLines, lines.data(), sizeof(ImVec4) * kLines);
    // Marks the atlas as built, so ImGui does not try to build it from font data it does not have.
    atlas->TexReady = true;
    return true;
}

} // namespace host::font_cache
