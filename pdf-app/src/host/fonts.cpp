#include "host/fonts.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "host/embedded.hpp"

namespace host {
namespace {

struct LoadedFont {
    float size;
    FontFamily family;
    bool bold;
    ImFont *font;
};

std::vector<LoadedFont> &loaded() {
    static std::vector<LoadedFont> fonts;
    return fonts;
}

// Latin with its extensions, the punctuation and symbols the German texts use (– „ “ • … − ●
// and the like) and the replacement character.
constexpr std::array<ImWchar, 19> kTextRanges{
    0x0020, 0x007E, 0x00A0, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100,
    0x23FF, 0x2500, 0x25FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};
// Phosphor's private-use block.
constexpr std::array<ImWchar, 3> kIconRanges{0xE000, 0xEFFF, 0};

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
    auto &fonts = loaded();
    fonts.clear();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    atlas->TexDesiredWidth = 4096;
    struct Want {
        float size;
        FontFamily family;
        bool bold;
    };
    // The body size first: ImGui's default font is the atlas's first.
    constexpr std::array<Want, 13> wants{{
        {kBodyText, FontFamily::Proportional, false},
        {kSmallText, FontFamily::Proportional, false},
        {13.0f, FontFamily::Proportional, false},
        {16.0f, FontFamily::Proportional, false},
        {kHeadingText, FontFamily::Proportional, false},
        {20.0f, FontFamily::Proportional, false},
        {26.0f, FontFamily::Proportional, false},
        {28.0f, FontFamily::Proportional, false},
        {30.0f, FontFamily::Proportional, false},
        {kBodyText, FontFamily::Proportional, true},
        {kHeadingText, FontFamily::Proportional, true},
        {26.0f, FontFamily::Proportional, true},
        {kMonoText, FontFamily::Monospace, false},
    }};
    for (const auto &w : wants) {
        const auto data = w.family == FontFamily::Monospace ? embedded::font_mono()
                          : w.bold                          ? embedded::font_sans_bold()
                                                            : embedded::font_sans();
        ImFont *f = add(data, w.size, kTextRanges.data(), false);
        add(embedded::font_icons(), w.size, kIconRanges.data(), true);
        fonts.push_back({w.size, w.family, w.bold, f});
    }
    atlas->Build();
}

ImFont *font(float size, FontFamily family, bool bold) {
    ImFont *best = nullptr;
    float best_score = INFINITY;
    for (const auto &f : loaded()) {
        // Family first, then weight, then the size.
        const float score = (f.family != family ? 10000.0f : 0.0f) +
                            (f.bold != bold ? 1000.0f : 0.0f) + std::fabs(f.size - size);
        if (score < best_score)
            best_score = score, best = f.font;
    }
    return best ? best : ImGui::GetFont();
}

} // namespace host
