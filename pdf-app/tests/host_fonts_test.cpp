// Every code point the UI names is in every font of the set, icons included.
#include <gtest/gtest.h>
#include <imgui.h>

#include "host/fonts.hpp"

namespace {

TEST(HostFonts, EveryUiCharacterAtEverySize) {
    ImGuiContext *ctx = ImGui::CreateContext();
    host::install_fonts();
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_TRUE(atlas->IsBuilt());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], host::font(host::kBodyText));

    struct Case {
        const char *name;
        ImWchar cp;
    };
    const Case cases[] = {
        {"en dash", 0x2013},          {"low quote", 0x201E},        {"high quote", 0x201C},
        {"bullet", 0x2022},           {"ellipsis", 0x2026},         {"minus", 0x2212},
        {"black circle", 0x25CF},     {"replacement", 0xFFFD},      {"middle dot", 0x00B7},
        {"sharp s", 0x00DF},          {"umlaut", 0x00DC},           {"icon open", 0xE256},
        {"icon new", 0xE230},         {"icon from images", 0xE2CA}, {"icon error line", 0xE4E0},
        {"icon error toast", 0xE4F8}, {"icon info toast", 0xE184},  {"icon delete", 0xE4A6},
    };
    for (ImFont *f : atlas->Fonts) {
        SCOPED_TRACE(f->FontSize);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_NE(f->FindGlyphNoFallback(c.cp), nullptr);
        }
    }

    struct Want {
        float size;
        host::FontFamily family;
        bool bold;
        float got;
    };
    const Want wants[] = {
        {11.5f, host::FontFamily::Proportional, false, 11.5f},
        {30.0f, host::FontFamily::Proportional, false, 30.0f},
        {29.0f, host::FontFamily::Proportional, false, 28.0f},
        {13.0f, host::FontFamily::Monospace, false, 13.0f},
        {26.0f, host::FontFamily::Proportional, true, 26.0f},
    };
    for (const auto &w : wants) {
        SCOPED_TRACE(w.size);
        EXPECT_FLOAT_EQ(host::font(w.size, w.family, w.bold)->FontSize, w.got);
    }
    EXPECT_NE(host::font(13.0f, host::FontFamily::Monospace),
              host::font(13.0f, host::FontFamily::Proportional));
    ImGui::DestroyContext(ctx);
}

} // namespace
