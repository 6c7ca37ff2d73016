#include "host/fonts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "engine/log.hpp"
#include "host/embedded.hpp"
#include "host/icons.hpp"

namespace host {
namespace {

struct LoadedFont {
    float size;
    FontFamily family;
    bool bold;
    ImFont *font;
};

struct LoadedSet {
    ImFontAtlas *atlas = nullptr; // the atlas the fonts live in
    std::vector<LoadedFont> fonts;
};

LoadedSet &loaded() {
    static LoadedSet set;
    return set;
}

// Every size the program draws text or icons at, one row each; the body size first, since
// ImGui's default font is the atlas's first. Each row is baked with the text ranges and the
// icons of host/icons.hpp. A size not listed here is drawn with the nearest listed one (and
// logged once): add a row when you draw at a new size.
struct Want {
    float size;
    FontFamily family;
    bool bold;
};
constexpr std::array kSizes{
    Want{kBodyText, FontFamily::Proportional, false},    // body text, default font
    Want{kSmallText, FontFamily::Proportional, false},   // the theme's small text
    Want{kHeadingText, FontFamily::Proportional, false}, // the theme's heading text
    Want{16.0f, FontFamily::Proportional, false},        // toast glyphs
    Want{30.0f, FontFamily::Proportional, false},        // "lumora" on the start screen
    Want{kBodyText, FontFamily::Proportional, true},     // strong text, confirm buttons
    Want{kMonoText, FontFamily::Monospace, false},       // the theme's monospace text
};

// Latin with its extensions, the punctuation and symbols the German texts use (– „ “ • … − ●
// and the like) and the replacement character.
constexpr std::array<ImWchar, 19> kTextRanges{
    0x0020, 0x007E, 0x00A0, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100,
    0x23FF, 0x2500, 0x25FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};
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

ImFont *add(std::span<const std::uint8_t> data, float size, const ImWchar *ranges, bool merge) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false; // the data lives in the executable
    cfg.MergeMode = merge;
    cfg.OversampleH = 2;
    cfg.OversampleV = 1;
    if (merge) {
        cfg.GlyphMinAdvanceX = size; // icons keep a steady width
    }
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(
        const_cast<std::uint8_t *>(data.data()), static_cast<int>(data.size()), size, &cfg, ranges);
}

} // namespace

void install_fonts() {
    auto &set = loaded();
    set.fonts.clear();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    set.atlas = atlas;
    for (const auto &w : kSizes) {
        const auto data = w.family == FontFamily::Monospace ? embedded::font_mono()
                          : w.bold                          ? embedded::font_sans_bold()
                                                            : embedded::font_sans();
        ImFont *f = add(data, w.size, kTextRanges.data(), false);
        add(embedded::font_icons(), w.size, icon_ranges().data(), true);
        set.fonts.push_back({w.size, w.family, w.bold, f});
    }
    atlas->Build();
}

ImFont *font(float size, FontFamily family, bool bold) {
    const auto &set = loaded();
    // Fonts of another (or a destroyed) context are not this one's; a new atlas may even sit
    // where an old one was, so its fonts are checked as well.
    if (!ImGui::GetCurrentContext())
        return nullptr;
    const ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const bool ours = atlas == set.atlas && !set.fonts.empty() &&
                      std::size_t(atlas->Fonts.Size) == set.fonts.size() &&
                      std::ranges::all_of(set.fonts, [&](const LoadedFont &f) {
                          return atlas->Fonts.contains(f.font);
                      });
    if (!ours)
        return ImGui::GetFont();
    const LoadedFont *best = nullptr;
    float best_score = INFINITY;
    for (const auto &f : set.fonts) {
        // Family first, then weight, then the size.
        const float score = (f.family != family ? 10000.0f : 0.0f) +
                            (f.bold != bold ? 1000.0f : 0.0f) + std::fabs(f.size - size);
        if (score < best_score)
            best_score = score, best = &f;
    }
    if (!best)
        return ImGui::GetFont();
    if (best->size != size || best->family != family || best->bold != bold) {
        static std::mutex mutex;
        static std::set<std::tuple<float, FontFamily, bool>> told;
        std::lock_guard lock(mutex);
        if (told.insert({size, family, bold}).second)
            engine::log::get(engine::log::kLumora)
                ->warn("font size {}{} is not baked, drawn at {} (add it to kSizes in "
                       "host/fonts.cpp)",
                       size, bold ? " bold" : "", best->size);
    }
    return best->font;
}

} // namespace host
