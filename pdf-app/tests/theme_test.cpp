// The light and the dark theme on ImGui's style.
#include <cstring>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/prefs.hpp"
#include "host/store.hpp"
#include "host/theme.hpp"

namespace {

// Field by field: a byte compare would also compare the padding between the fields.
bool same_style(const ImGuiStyle &a, const ImGuiStyle &b) {
    // Exact equality is right here: both sides come from the same assignments, so a tolerance
    // would only hide a metric that drifts from switch to switch.
    auto eq = [](const ImVec2 &x, const ImVec2 &y) { return x.x == y.x && x.y == y.y; };
    // ImVec4 is four floats without padding, so comparing its bytes is sound where comparing the
    // whole style would not be. The loop leaves at the first colour that differs.
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
        if (std::memcmp(&a.Colors[i], &b.Colors[i], sizeof(ImVec4)) != 0)
            return false;
    // Only the fields named here are compared. A field that a theme starts to set, or that ImGui
    // adds, has to be listed too, or a difference in it goes unnoticed.
    return a.Alpha == b.Alpha && a.DisabledAlpha == b.DisabledAlpha &&
           eq(a.WindowPadding, b.WindowPadding) && a.WindowRounding == b.WindowRounding &&
           a.WindowBorderSize == b.WindowBorderSize && eq(a.WindowMinSize, b.WindowMinSize) &&
           eq(a.WindowTitleAlign, b.WindowTitleAlign) &&
           a.WindowMenuButtonPosition == b.WindowMenuButtonPosition &&
           a.ChildRounding == b.ChildRounding && a.ChildBorderSize == b.ChildBorderSize &&
           a.PopupRounding == b.PopupRounding && a.PopupBorderSize == b.PopupBorderSize &&
           eq(a.FramePadding, b.FramePadding) && a.FrameRounding == b.FrameRounding &&
           a.FrameBorderSize == b.FrameBorderSize && eq(a.ItemSpacing, b.ItemSpacing) &&
           eq(a.ItemInnerSpacing, b.ItemInnerSpacing) && eq(a.CellPadding, b.CellPadding) &&
           eq(a.TouchExtraPadding, b.TouchExtraPadding) && a.IndentSpacing == b.IndentSpacing &&
           a.ColumnsMinSpacing == b.ColumnsMinSpacing && a.ScrollbarSize == b.ScrollbarSize &&
           a.ScrollbarRounding == b.ScrollbarRounding && a.GrabMinSize == b.GrabMinSize &&
           a.GrabRounding == b.GrabRounding && a.LogSliderDeadzone == b.LogSliderDeadzone &&
           a.TabRounding == b.TabRounding && a.TabBorderSize == b.TabBorderSize &&
           a.TabMinWidthForCloseButton == b.TabMinWidthForCloseButton &&
           a.ColorButtonPosition == b.ColorButtonPosition &&
           eq(a.ButtonTextAlign, b.ButtonTextAlign) &&
           eq(a.SelectableTextAlign, b.SelectableTextAlign) &&
           eq(a.DisplayWindowPadding, b.DisplayWindowPadding) &&
           eq(a.DisplaySafeAreaPadding, b.DisplaySafeAreaPadding) &&
           a.MouseCursorScale == b.MouseCursorScale && a.AntiAliasedLines == b.AntiAliasedLines &&
           a.AntiAliasedLinesUseTex == b.AntiAliasedLinesUseTex &&
           a.AntiAliasedFill == b.AntiAliasedFill &&
           a.CurveTessellationTol == b.CurveTessellationTol &&
           a.CircleTessellationMaxError == b.CircleTessellationMaxError;
}

// Splits 0xRRGGBB into channels from 0 to 1: 0xF7F8FA gives 247/255, 248/255 and 250/255. Bits
// above the lowest 24 are masked away, so alpha can only come in through the second parameter.
ImVec4 rgb(std::uint32_t hex, float a = 1.0f) {
    return {((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, a};
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so a channel may be computed by another
// route than rgb() and still match. The checks are not fatal, so one failure reports every channel
// that is off.
void expect_colour(const ImVec4 &got, const ImVec4 &want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
    EXPECT_FLOAT_EQ(got.w, want.w);
}

// ImGui::GetStyle() needs a current context, and CreateContext makes the new one current when
// there is none. Destroying it at the end of the test drops the style with it, so the next test
// starts from ImGui's defaults.
struct GuiContext {
    ImGuiContext *ctx = ImGui::CreateContext();
    ~GuiContext() { ImGui::DestroyContext(ctx); }
};

TEST(Theme, SwitchingBackAndForthLeavesNoTrace) {
    GuiContext gui;
    host::apply_theme(false);
    // A copy, not a reference: GetStyle() returns the live style, which the next apply_theme
    // overwrites.
    const ImGuiStyle light = ImGui::GetStyle();
    host::apply_theme(true);
    const ImGuiStyle dark = ImGui::GetStyle();
    // From dark on, the theme goes light, dark, light. A field that only the dark theme writes, or
    // one that is scaled instead of set, would now differ from the first light snapshot.
    host::apply_theme(false);
    host::apply_theme(true);
    host::apply_theme(false);
    EXPECT_TRUE(same_style(ImGui::GetStyle(), light));
    // Fixed colours as well, because the comparison of snapshots alone would also pass if
    // apply_theme changed nothing at all.
    expect_colour(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], rgb(0xF7F8FA));
    expect_colour(ImGui::GetStyle().Colors[ImGuiCol_Text], rgb(0x1F2933));
    host::apply_theme(true);
    EXPECT_TRUE(same_style(ImGui::GetStyle(), dark));
}

TEST(Theme, ColoursAndSharedMetrics) {
    // Colours are 0xRRGGBB as rgb() takes them. The selection's alpha is apart because it is the
    // accent made translucent: 0x50 / 255 is about 0.31 in the light theme, 0x55 / 255 is one
    // third in the dark one.
    struct Case {
        bool dark;
        std::uint32_t panel, text, accent, on_accent, hovered, card_alt;
        float selection_alpha;
    };
    const Case cases[] = {
        {false, 0xF7F8FA, 0x1F2933, 0x2C7DA0, 0xFFFFFF, 0xD5DBE3, 0xEEF1F5, 0x50 / 255.0f},
        {true, 0x22282E, 0xE6EAEE, 0x4FA3C7, 0x0F1A22, 0x404A55, 0x333B44, 0x55 / 255.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        // No GuiContext exists in this test, so theme_style has to build its style without a
        // current ImGui context.
        const ImGuiStyle s = host::theme_style(c.dark);
        expect_colour(s.Colors[ImGuiCol_WindowBg], rgb(c.panel));
        expect_colour(s.Colors[ImGuiCol_Text], rgb(c.text));
        expect_colour(s.Colors[ImGuiCol_ButtonActive], rgb(c.accent));
        expect_colour(s.Colors[ImGuiCol_ButtonHovered], rgb(c.hovered));
        expect_colour(s.Colors[ImGuiCol_Button], rgb(c.card_alt));
        // Alpha colours keep their colour bytes (not premultiplied).
        expect_colour(s.Colors[ImGuiCol_TextSelectedBg], rgb(c.accent, c.selection_alpha));
        // The dialog backdrop darkens: black at alpha 90 (ImGui's stock colour is light grey).
        expect_colour(s.Colors[ImGuiCol_ModalWindowDimBg], rgb(0x000000, 90 / 255.0f));
        // This colour is checked in the palette, as bytes. Each cast keeps the lowest 8 bits:
        // 0x0F1A22 >> 8 is 0x0F1A, which becomes 0x1A.
        EXPECT_EQ(host::palette(c.dark).on_accent,
                  (host::Rgba{static_cast<std::uint8_t>(c.on_accent >> 16),
                              static_cast<std::uint8_t>(c.on_accent >> 8),
                              static_cast<std::uint8_t>(c.on_accent), 255}));
        // The metrics are literals outside the case table because both themes must share them;
        // otherwise the layout would jump when the user switches.
        EXPECT_FLOAT_EQ(s.WindowRounding, 10.0f);
        EXPECT_FLOAT_EQ(s.PopupRounding, 8.0f);
        EXPECT_FLOAT_EQ(s.FrameRounding, 6.0f);
        EXPECT_FLOAT_EQ(s.ItemSpacing.x, 8.0f);
        EXPECT_FLOAT_EQ(s.ItemSpacing.y, 6.0f);
        EXPECT_FLOAT_EQ(s.FramePadding.x, 10.0f);
        EXPECT_FLOAT_EQ(s.FramePadding.y, 5.0f);
        EXPECT_FLOAT_EQ(s.WindowPadding.x, 14.0f);
        EXPECT_FLOAT_EQ(s.FrameBorderSize, 1.0f);
    }
}

TEST(Theme, PaletteTables) {
    EXPECT_EQ(host::light_palette().background, (host::Rgba{0xE4, 0xE8, 0xED, 255}));
    EXPECT_EQ(host::dark_palette().background, (host::Rgba{0x1A, 0x1F, 0x24, 255}));
    EXPECT_EQ(host::light_palette().success, (host::Rgba{42, 157, 143, 255}));
    EXPECT_EQ(host::dark_palette().danger, (host::Rgba{240, 90, 102, 255}));
    // The shadow is the one sampled entry that is not opaque: black with alpha 0x78, which is 120
    // of 255.
    EXPECT_EQ(host::dark_palette().shadow, (host::Rgba{0, 0, 0, 0x78}));
}

// A store that holds dark:true gives the dark style before the first frame.
TEST(Theme, DarkFromTheStoreBeforeTheFirstFrame) {
    GuiContext gui;
    app::Prefs stored;
    stored.dark = true;
    host::Store store;
    // load() takes no key, so the key given here has to be the one it reads.
    app::Prefs::store(store, "prefs", stored);
    // An empty result from load() turns into default Prefs, so the style check below judges
    // whatever preference came out of this line.
    app::Prefs prefs = app::Prefs::load(store).value_or(app::Prefs{});
    host::apply_theme(prefs.dark);
    // Also ties the two entry points together: the style that apply_theme puts into the context
    // must equal the one theme_style returns.
    EXPECT_TRUE(same_style(ImGui::GetStyle(), host::theme_style(true)));
}

} // namespace
