#include "host/fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <imgui_internal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xxhash.h>

#include "engine/log.hpp"
#include "host/embedded.hpp"
#include "host/font_cache.hpp"
#include "host/icons.hpp"

namespace host {
namespace {

struct LoadedFont {
    BakedFont want;
    ImFont *font;
};

struct LoadedSet {
    ImFontAtlas *atlas = nullptr; // the atlas the fonts live in
    std::vector<LoadedFont> fonts;
    bool baked_apart = false; // by FontBake, and not built again since
};

LoadedSet &loaded() {
    static LoadedSet set;
    return set;
}

// Characters merged from system fonts on demand. The fonts' data and the glyph ranges stay
// for the atlas's life: ImGui reads both again whenever it rebuilds.
struct OnDemand {
    std::vector<std::filesystem::path> paths{
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",    // fonts-noto-cjk
        "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",    // older layouts of it
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", // fonts-droid-fallback
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",            // fonts-wqy-microhei
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", // scripts beyond the baked ranges
    };
    std::vector<std::vector<std::uint8_t>> data; // the readable fonts of `paths`, read once
    bool data_read = false;
    std::set<ImWchar> merged;
    std::set<ImWchar> wanted;
    std::set<ImWchar> absent;
    ImVector<ImWchar> ranges;
};

OnDemand &on_demand() {
    static OnDemand state;
    return state;
}

// Every size the program draws text or icons at, one row each; the body size first, since
// ImGui's default font is the atlas's first. Each row is baked with the text ranges and the
// icons of host/icons.hpp. A size not listed here is drawn with the nearest listed one (and
// logged once), blurred or cut: add a row when you draw at a new size (a test scans the
// sources for sizes that are not here).
constexpr std::array kSizes{
    BakedFont{kBodyText, FontFamily::Proportional, false},    // body text, default font
    BakedFont{kSmallText, FontFamily::Proportional, false},   // the theme's small text
    BakedFont{12.0f, FontFamily::Proportional, false},        // signature placeholder
    BakedFont{12.5f, FontFamily::Proportional, false},        // canvas hover texts
    BakedFont{13.0f, FontFamily::Proportional, false},        // page placeholders
    BakedFont{16.0f, FontFamily::Proportional, false, false}, // toast glyphs
    BakedFont{18.0f, FontFamily::Proportional, false, false}, // toolbar icons
    BakedFont{kHeadingText, FontFamily::Proportional, false}, // the theme's heading text
    BakedFont{20.0f, FontFamily::Proportional, false, false}, // dialog title glyphs
    BakedFont{30.0f, FontFamily::Proportional, false, false}, // "lumora", start screen
    BakedFont{28.0f, FontFamily::Proportional, false, false}, // empty-outline glyph
    BakedFont{kBodyText, FontFamily::Proportional, true},     // strong text, buttons
    BakedFont{26.0f, FontFamily::Proportional, true, false},  // "lumora" in About
    BakedFont{kMonoText, FontFamily::Monospace, false},       // the theme's monospace
};

// The scripts of the UI font: Latin with its extensions and the spacing modifiers, Greek,
// Cyrillic, the punctuation, currency signs (€), letter-like symbols, arrows, mathematical
// operators (−) and the geometric shapes (● and the box drawn for a character the fonts lack),
// and the replacement character.
constexpr std::array<ImWchar, 23> kTextRanges{
    0x0020, 0x007E, 0x00A0, 0x02FF, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x22FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0,
};
// The sizes that draw only icons and fixed words: basic Latin and Latin-1, the dashes,
// quotes, bullet and ellipsis, the minus, the circle, the box and the replacement character.
constexpr std::array<ImWchar, 15> kLatinRanges{
    0x0020, 0x007E, 0x00A0, 0x00FF, 0x2010, 0x2027, 0x2212, 0x2212,
    0x25A1, 0x25A1, 0x25CF, 0x25CF, 0xFFFD, 0xFFFD, 0,
};
// What a character that no font of the set has is drawn as: DejaVu's white square, a box
// like a missing glyph's, rather than any letter.
constexpr ImWchar kMissingGlyph = 0x25A1;

// The icons of the table, as ImGui glyph ranges (pairs, then 0). Kept for the atlas's life:
// ImGui reads the ranges again whenever it rebuilds.
const std::vector<ImWchar> &icon_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<char32_t> codes;
        for (const auto &icon : icons::kIcons)
            codes.push_back(icon.code);
        std::ranges::sort(codes);
        std::vector<ImWchar> out;
        for (char32_t c : codes) {
            if (!out.empty() && out.back() + 1 >= static_cast<ImWchar>(c))
                out.back() = std::max(out.back(), static_cast<ImWchar>(c));
            else
                out.insert(out.end(), {static_cast<ImWchar>(c), static_cast<ImWchar>(c)});
        }
        out.push_back(0);
        return out;
    }();
    return ranges;
}

ImFont *add(ImFontAtlas *atlas, std::span<const std::uint8_t> data, float size,
            const ImWchar *ranges, bool merge, bool icons = true) {
    ImFontConfig cfg;
    // ImGui copies font data it does not own, once for every size: 19 MiB of copies of the
    // three faces. Marked as the atlas's own it is read in place; build_atlas takes it back
    // before the atlas could free it (the data lives in the executable or in OnDemand).
    cfg.FontDataOwnedByAtlas = true;
    cfg.MergeMode = merge;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    if (merge && icons) {
        cfg.GlyphMinAdvanceX = size; // icons keep a steady width
    }
    return atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t *>(data.data()),
                                       static_cast<int>(data.size()), size, &cfg, ranges);
}

} // namespace

namespace {

// The faces are read in the executable only while an atlas is built; afterwards their pages
// (2.3 MiB) go back to the page cache, from where a rebuild reads them again. Only whole pages
// of the face are let go.
void release_pages(std::span<const std::uint8_t> face) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(face.data());
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + face.size()) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

// Builds the atlas: every size of kSizes with its faces and icons, plus the characters merged
// on demand. Needs no ImGui context.
void build_atlas(ImFontAtlas *atlas) {
    auto &set = loaded();
    auto &extra = on_demand();
    set.fonts.clear();
    set.baked_apart = false;
    atlas->Clear();
    set.atlas = atlas;
    extra.ranges.clear();
    if (!extra.merged.empty()) {
        ImFontGlyphRangesBuilder builder;
        for (ImWchar c : extra.merged)
            builder.AddChar(c);
        builder.BuildRanges(&extra.ranges);
    }
    for (const auto &w : kSizes) {
        const auto data = w.family == FontFamily::Monospace ? embedded::font_mono()
                          : w.bold                          ? embedded::font_sans_bold()
                                                            : embedded::font_sans();
        const ImWchar *ranges = w.all_scripts ? kTextRanges.data() : kLatinRanges.data();
        ImFont *f = add(atlas, data, w.size, ranges, false);
        // The monospace and bold faces lack some letters of the ranges: the regular face fills
        // those gaps (merging never replaces a glyph that is there).
        if (data.data() != embedded::font_sans().data())
            add(atlas, embedded::font_sans(), w.size, ranges, true, false);
        add(atlas, embedded::font_icons(), w.size, icon_ranges().data(), true);
        if (w.all_scripts && !extra.ranges.empty())
            for (const auto &font_data : extra.data)
                add(atlas, font_data, w.size, extra.ranges.Data, true, false);
        set.fonts.push_back({w, f});
    }
    atlas->Build();
    for (const auto &f : set.fonts) {
        f.font->FallbackChar = kMissingGlyph;
        f.font->BuildLookupTable();
    }
    // The glyphs are baked; the font data and the sizes' settings are not read again (a new
    // atlas is built from scratch), and none of the data is the atlas's to free.
    for (auto &cfg : atlas->ConfigData)
        cfg.FontData = nullptr;
    atlas->ClearInputData();
    for (auto face : {embedded::font_sans(), embedded::font_sans_bold(), embedded::font_mono(),
                      embedded::font_icons()})
        release_pages(face);
}

// What the set's atlas is made from: the faces, the sizes, the ranges and the settings of add().
// A stored atlas made from anything else is not read.
std::uint64_t set_key() {
    XXH3_state_t *state = XXH3_createState();
    XXH3_64bits_reset(state);
    auto add_bytes = [&](const void *data, std::size_t size) {
        XXH3_64bits_update(state, data, size);
    };
    constexpr std::array<int, 4> kSettings{2, 1, 1, 1}; // oversampling, icons' steady width, v1
    add_bytes(kSettings.data(), sizeof kSettings);
    for (const auto &w : kSizes) {
        const std::array<float, 4> row{w.size, float(w.family), float(w.bold),
                                       float(w.all_scripts)};
        add_bytes(row.data(), sizeof row);
    }
    add_bytes(kTextRanges.data(), sizeof kTextRanges);
    add_bytes(kLatinRanges.data(), sizeof kLatinRanges);
    add_bytes(icon_ranges().data(), icon_ranges().size() * sizeof(ImWchar));
    add_bytes(&kMissingGlyph, sizeof kMissingGlyph);
    for (auto face : {embedded::font_sans(), embedded::font_sans_bold(), embedded::font_mono(),
                      embedded::font_icons()}) {
        add_bytes(face.data(), face.size());
        release_pages(face);
    }
    const std::uint64_t key = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return key;
}

// The set from the atlas file written by an earlier run; false when there is none of this set.
bool read_stored_set(ImFontAtlas *atlas, const std::filesystem::path &file, std::uint64_t key) {
    auto &set = loaded();
    set.fonts.clear();
    set.baked_apart = false;
    if (!on_demand().merged.empty() || !font_cache::read(atlas, file, key))
        return false;
    if (std::size_t(atlas->Fonts.Size) != kSizes.size()) {
        atlas->Clear();
        return false;
    }
    set.atlas = atlas;
    for (std::size_t i = 0; i < kSizes.size(); ++i)
        set.fonts.push_back({kSizes[i], atlas->Fonts[int(i)]});
    return true;
}

bool is_ours(const ImFontAtlas *atlas) {
    const auto &set = loaded();
    return atlas == set.atlas && !set.fonts.empty() &&
           std::size_t(atlas->Fonts.Size) == set.fonts.size() &&
           std::ranges::all_of(set.fonts,
                               [&](const LoadedFont &f) { return atlas->Fonts.contains(f.font); });
}

} // namespace

void install_fonts() {
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    if (!is_ours(atlas) || !loaded().baked_apart)
        build_atlas(atlas);
}

std::unique_ptr<FontBake> FontBake::start(std::optional<std::filesystem::path> stored) {
    std::unique_ptr<FontBake> bake(new FontBake);
    bake->atlas_ = std::make_unique<ImFontAtlas>();
    bake->thread_ = std::thread([atlas = bake->atlas_.get(), stored, self = bake.get()] {
        const std::uint64_t key = stored ? set_key() : 0;
        self->read_ = stored && read_stored_set(atlas, *stored, key);
        if (!self->read_) {
            build_atlas(atlas);
            if (stored)
                font_cache::write(*atlas, *stored, key);
        }
        loaded().baked_apart = true;
    });
    return bake;
}

bool FontBake::read_stored() {
    (void)atlas();
    return read_;
}

FontBake::~FontBake() {
    if (thread_.joinable())
        thread_.join();
}

ImFontAtlas *FontBake::atlas() {
    if (thread_.joinable())
        thread_.join();
    return atlas_.get();
}

void set_fallback_fonts(std::vector<std::filesystem::path> paths) {
    auto &extra = on_demand();
    extra = OnDemand{};
    extra.paths = std::move(paths);
}

void want_glyphs(std::string_view utf8) {
    if (!ImGui::GetCurrentContext() || !is_ours(ImGui::GetIO().Fonts))
        return;
    const ImFont *body = loaded().fonts.front().font;
    auto &extra = on_demand();
    const char *p = utf8.data();
    const char *end = p + utf8.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (c < 0x20 || c > IM_UNICODE_CODEPOINT_MAX || c == IM_UNICODE_CODEPOINT_INVALID)
            continue;
        const auto ch = static_cast<ImWchar>(c);
        if (body->FindGlyphNoFallback(ch) || extra.absent.contains(ch) || extra.merged.contains(ch))
            continue;
        extra.wanted.insert(ch);
    }
}

bool merge_wanted_glyphs() {
    auto &extra = on_demand();
    if (extra.wanted.empty() || !ImGui::GetCurrentContext() || !is_ours(ImGui::GetIO().Fonts))
        return false;
    if (!extra.data_read) {
        extra.data_read = true;
        for (const auto &path : extra.paths) {
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            if (in.good() || in.eof())
                if (bytes.size() > 12)
                    extra.data.push_back(std::move(bytes));
        }
    }
    if (extra.data.empty()) {
        extra.absent.insert(extra.wanted.begin(), extra.wanted.end());
        extra.wanted.clear();
        return false;
    }
    const std::set<ImWchar> asked = std::exchange(extra.wanted, {});
    extra.merged.insert(asked.begin(), asked.end());
    build_atlas(ImGui::GetIO().Fonts);
    // What no font had is drawn as the box from now on and not looked for again.
    const ImFont *body = loaded().fonts.front().font;
    for (ImWchar c : asked)
        if (!body->FindGlyphNoFallback(c)) {
            extra.merged.erase(c);
            extra.absent.insert(c);
        }
    return true;
}

std::span<const BakedFont> baked_fonts() {
    return kSizes;
}

ImFont *font(float size, FontFamily family, bool bold) {
    const auto &set = loaded();
    // Fonts of another (or a destroyed) context are not this one's; a new atlas may even sit
    // where an old one was, so its fonts are checked as well.
    if (!ImGui::GetCurrentContext())
        return nullptr;
    if (!is_ours(ImGui::GetIO().Fonts))
        return ImGui::GetFont();
    const LoadedFont *best = nullptr;
    float best_score = INFINITY;
    for (const auto &f : set.fonts) {
        // Family first, then weight, then the size.
        const float score = (f.want.family != family ? 10000.0f : 0.0f) +
                            (f.want.bold != bold ? 1000.0f : 0.0f) + std::fabs(f.want.size - size);
        if (score < best_score)
            best_score = score, best = &f;
    }
    if (!best)
        return ImGui::GetFont();
    if (best->want.size != size || best->want.family != family || best->want.bold != bold) {
        static std::mutex mutex;
        static std::set<std::tuple<float, FontFamily, bool>> told;
        std::lock_guard lock(mutex);
        if (told.insert({size, family, bold}).second)
            engine::log::get(engine::log::kLumora)
                ->warn("font size {}{} is not baked, drawn at {} (add it to kSizes in "
                       "host/fonts.cpp)",
                       size, bold ? " bold" : "", best->want.size);
    }
    return best->font;
}

} // namespace host
