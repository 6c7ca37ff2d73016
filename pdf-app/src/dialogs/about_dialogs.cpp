/*
 * Draws the contents of the About box and of the shortcut list with Dear ImGui, into whatever
 * window is current when they are called. Both bodies report a click on their button by setting
 * close to true and never set it back to false, so the caller must initialise it. The shortcut
 * list takes most key names from the command table, so they match the commands they describe.
 */
#include "dialogs/about_dialogs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "host/fonts.hpp"
#include "panels/command_table.hpp"
#include "updater/version.hpp"

namespace dialogs {

namespace {

// One line centred in the region's width.
void centred(std::string_view text, ImFont *font = nullptr, const host::Rgba *colour = nullptr) {
    // The font goes on before measuring, because CalcTextSize uses the current font; measured with
    // another one, the line would sit off centre.
    if (font)
        ImGui::PushFont(font);
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Text wider than the region starts at its left edge instead of moving out of it. A width of
    // 300 in 400 is indented by 50.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
    if (colour)
        ImGui::PushStyleColor(ImGuiCol_Text, colour->vec4());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour)
        ImGui::PopStyleColor();
    if (font)
        ImGui::PopFont();
}

bool centred_button(const char *label) {
    const ImVec2 size{96, 30};
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - size.x) / 2));
    return ImGui::Button(label, size);
}

} // namespace

// Both arrays are built on the first call and kept, so the returned reference and the views into
// kPairs stay valid. kPairs has to come before kRows, which reads it. Rows with literal key text
// do not follow a change in the command table and must be edited by hand.
const std::array<std::pair<std::string_view, std::string_view>, 12> &shortcut_rows() {
    using panels::Command;
    auto key = [](Command c) { return panels::command_row(c).shortcut; };
    // The rows that name two commands' keys keep their text here, so the list can point into it.
    static const std::array<std::string, 3> kPairs = {
        fmt::format("{} / {}", key(Command::Save), key(Command::SaveAs)),
        fmt::format("{} / {}", key(Command::Undo), key(Command::Redo)),
        fmt::format("{} / {}", key(Command::FitWidth), key(Command::ActualSize)),
    };
    static const std::array<std::pair<std::string_view, std::string_view>, 12> kRows = {{
        {key(Command::Open), "Öffnen"},
        {kPairs[0], "Speichern / Speichern unter"},
        {key(Command::Close), "Dokument schließen"},
        {kPairs[1], "Rückgängig / Wiederholen"},
        {key(Command::Find), "Suchen"},
        {key(Command::Print), "Drucken"},
        {key(Command::Copy), "Auswahl kopieren"},
        {"Strg + Mausrad, Strg +/\u2212", "Zoom"},
        {kPairs[2], "Seitenbreite / 100 %"},
        {"Bild \u2191/\u2193, \u2190/\u2192", "Seite vor/zurück"},
        {"V H T M P R N", "Werkzeuge"},
        {"Esc", "Auswahlwerkzeug"},
    }};
    return kRows;
}

// The smaller of the two ratios keeps both sides within 96: 512 × 256 becomes 96 × 48. Small logos
// are enlarged, so 48 × 48 becomes 96 × 96. A zero side returns early to avoid dividing by zero.
std::pair<float, float> about_logo_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return {0, 0};
    const float scale = std::min(96.0f / float(width), 96.0f / float(height));
    return {float(width) * scale, float(height) * scale};
}

void about_body(const host::Texture &logo, const host::Palette &palette, bool &close) {
    // Without a logo the box simply starts with the name.
    if (logo) {
        const auto [w, h] = about_logo_size(logo.width(), logo.height());
        const float avail = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) / 2));
        ImGui::Image(logo.id(), {w, h});
    }
    ImGui::Dummy({0, 6});
    centred("lumora", host::font(26.0f, host::FontFamily::Proportional, true));
    // The version, so a user can tell which release runs.
    centred(fmt::format("Version {}", updater::kVersion), nullptr, &palette.text_muted);
    ImGui::Dummy({0, 8});
    centred("PDF ansehen, ordnen, beschriften, ausfüllen, schwärzen.");
    ImGui::Dummy({0, 6});
    centred("Rendering: PDFium (BSD-3) \u00B7 UI: Dear ImGui (MIT) \u00B7 "
            "Schrift: Liberation Sans (OFL)",
            nullptr, &palette.text_muted);
    ImGui::Dummy({0, 10});
    if (centred_button("Schließen"))
        close = true;
}

void shortcut_table() {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                        {12, 2}); // 24 px between columns, 4 between rows
    // EndTable may only be called when BeginTable returned true, whereas the style variable is
    // popped either way.
    if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_SizingFixedFit)) {
        for (const auto &[keys, what] : shortcut_rows()) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Pushed for each key cell and popped before the next column, so the descriptions keep
            // the surrounding font.
            ImGui::PushFont(host::font(host::kMonoText, host::FontFamily::Monospace));
            ImGui::TextUnformatted(keys.data(), keys.data() + keys.size());
            ImGui::PopFont();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(what.data(), what.data() + what.size());
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void shortcut_help_body(const host::Palette &palette, bool &close) {
    dialog_title_row(palette, glyph(0xE2D8), "Tastenkürzel");
    shortcut_table();
    ImGui::Dummy({0, 8});
    if (ImGui::Button("Schließen", {96, 30}))
        close = true;
}

} // namespace dialogs
