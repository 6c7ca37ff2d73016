/*
 * Lays out the start page as a transparent child window over a painted background, stacking logo,
 * texts, a button row, recent files and a PDFium error from top to bottom. ImGui places items at a
 * running cursor, so the order of the calls is the layout, and the helpers work by moving that
 * cursor before the next item. Nothing in `app` is changed: a press is only recorded in `click`
 * and handed back once the child window and the pushed styles are closed again.
 */
#include "app/start_screen.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "engine/utf8.hpp"
#include "host/fonts.hpp"
#include "host/theme.hpp"
#include "panels/widgets.hpp"

namespace app {
namespace {

constexpr const char *kIconOpen = "\xEE\x89\x96";       // U+E256
constexpr const char *kIconNew = "\xEE\x88\xB0";        // U+E230
constexpr const char *kIconFromImages = "\xEE\x8B\x8A"; // U+E2CA
constexpr const char *kIconError = "\xEE\x93\xA0";      // U+E4E0
constexpr std::size_t kRecentShown = 6;

// The font is pushed before measuring because CalcTextSize uses the current font; measured
// earlier, large text would sit off centre. Text wider than the window gives a negative offset,
// which is held at 0 so that its beginning stays visible.
void centred_text(const std::string &text, host::Rgba colour, ImFont *font = nullptr) {
    if (font)
        ImGui::PushFont(font);
    const float w = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x;
    ImGui::SetCursorPosX(std::max((ImGui::GetWindowWidth() - w) * 0.5f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopStyleColor();
    if (font)
        ImGui::PopFont();
}

// A zero-width dummy item moves the cursor down by `h`, plus the style's normal item spacing.
void space(float h) {
    ImGui::Dummy(ImVec2(0.0f, h));
}

} // namespace

float snap_32(float v) {
    return std::round(v * 32.0f) / 32.0f;
}

// The 420 points stand for three buttons of 130 (390) plus 30 for the gaps between them, so a
// change to the button size must be carried over here. A width of 1000 gives (1000 - 420) / 2 =
// 290.
float button_row_indent(float width) {
    return snap_32(std::max(width - 420.0f, 0.0f) / 2.0f);
}

std::optional<StartScreenClick> start_screen(const App &app, const host::Palette &pal) {
    std::optional<StartScreenClick> click;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Both corners are snapped, and the child's size is later taken from their difference, so the
    // painted background and the child cover the same rectangle.
    const ImVec2 r0{snap_32(min.x), snap_32(min.y)};
    const ImVec2 r1{snap_32(min.x + avail.x), snap_32(min.y + avail.y)};
    ImGui::GetWindowDrawList()->AddRectFilled(r0, r1, pal.background.u32());

    ImGui::SetCursorScreenPos(r0);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("start-screen", ImVec2(r1.x - r0.x, r1.y - r0.y), false,
                      ImGuiWindowFlags_NoBackground);
    const float width = r1.x - r0.x;
    // The top gap is a share of the height: 800 points give 176.
    space(snap_32(0.22f * (r1.y - r0.y)));

    if (app.logo) {
        ImGui::SetCursorPosX(std::max((width - 112.0f) * 0.5f, 0.0f));
        ImGui::Image(app.logo.id(), ImVec2(112.0f, 112.0f));
    }
    space(10.0f);
    centred_text("lumora", pal.text, host::font(30.0f));
    centred_text("PDF öffnen oder hierher ziehen", pal.text_muted);
    space(18.0f);

    // The button row.
    ImGui::SetCursorPosX(button_row_indent(width));
    const ImVec2 button_size{130.0f, 36.0f};
    // The accent colours are for the first button alone; they are popped before the other two,
    // which keep the theme's look.
    ImGui::PushStyleColor(ImGuiCol_Button, pal.accent.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, pal.accent_hover.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pal.accent_dark.vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, pal.on_accent.vec4());
    if (ImGui::Button(fmt::format("{}  Öffnen", kIconOpen).c_str(), button_size))
        click = StartScreenClick{StartScreenClick::Kind::Open, {}};
    ImGui::PopStyleColor(4);
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{}  Neu", kIconNew).c_str(), button_size))
        click = StartScreenClick{StartScreenClick::Kind::New, {}};
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{}  Aus Bildern", kIconFromImages).c_str(), button_size))
        click = StartScreenClick{StartScreenClick::Kind::FromImages, {}};

    // With no recent files the heading is left out too.
    if (!app.prefs.recent.empty()) {
        space(24.0f);
        centred_text("Zuletzt geöffnet", pal.text_muted);
        // A copy: a click may change the list.
        const std::vector<std::filesystem::path> recent(
            app.prefs.recent.begin(),
            app.prefs.recent.begin() +
                static_cast<std::ptrdiff_t>(std::min(kRecentShown, app.prefs.recent.size())));
        // Without fill and border until hovered, the buttons read as links in the accent colour.
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, host::hovered_fill(app.prefs.dark).vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, host::hovered_fill(app.prefs.dark).vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, pal.accent.vec4());
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        for (std::size_t i = 0; i < recent.size(); ++i) {
            const std::string name = engine::visible_text(engine::file_name_text(recent[i]));
            // ImGui shows the part before "##" but hashes the whole label, so two files with the
            // same name in different folders remain separate buttons.
            const std::string label = name + "##recent" + std::to_string(i);
            const ImVec2 size = ImGui::CalcTextSize(name.c_str(), name.c_str() + name.size());
            // Repeats how a button sizes itself, text plus frame padding on both sides, because
            // its width is needed for centring before it is drawn.
            const float bw = size.x + 2 * ImGui::GetStyle().FramePadding.x;
            ImGui::SetCursorPosX(std::max((width - bw) * 0.5f, 0.0f));
            if (ImGui::Button(label.c_str()))
                click = StartScreenClick{StartScreenClick::Kind::Recent, recent[i]};
            if (ImGui::IsItemHovered() && panels::hover_rested()) {
                ImGui::BeginTooltip();
                const std::string full = engine::visible_text(recent[i].native());
                ImGui::PushStyleColor(ImGuiCol_Text, pal.text.vec4());
                ImGui::TextUnformatted(full.c_str(), full.c_str() + full.size());
                ImGui::PopStyleColor();
                ImGui::EndTooltip();
            }
        }
        // The counts must match the one style variable and four colours pushed before the loop.
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
    }

    if (app.pdfium_error) {
        space(24.0f);
        centred_text(
            fmt::format("{} PDFium konnte nicht geladen werden: {}", kIconError, *app.pdfium_error),
            pal.danger);
        centred_text("libpdfium.so muss neben lumora liegen.", pal.text_muted);
    }
    // ImGui wants EndChild whatever BeginChild returned, and the background colour is popped after
    // it.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return click;
}

} // namespace app
