#include "print_ui/print_dialog.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "host/fonts.hpp"
#include "print_ui/print_preview.hpp"
#include "print_ui/settings_column.hpp"

namespace print_ui {

bool collect_preview(PrintDialogState &st, host::TextureStore &textures) {
    if (!st.pending_preview)
        return false;
    auto &[page, rx] = *st.pending_preview;
    auto r = rx.try_recv();
    if (r.status == engine::RecvStatus::Empty)
        return true;
    const std::uint64_t index = page;
    std::optional<engine::PageBitmap> bitmap;
    if (r.status == engine::RecvStatus::Value && *r.value)
        bitmap = std::move(**r.value);
    st.pending_preview.reset();
    // A reply of the wrong length is dropped like an error: the page is asked for again.
    if (!bitmap || bitmap->width == 0 || bitmap->height == 0 ||
        bitmap->pixels.size() != std::size_t(bitmap->width) * bitmap->height * 4)
        return false;
    st.previews[index] =
        textures.load(fmt::format("print-prev-{}", index), bitmap->width, bitmap->height,
                      bitmap->pixels, host::TextureOptions{true, true, false});
    return false;
}

PrintDialogOutcome button_outcome(bool enabled, bool print_clicked, bool ctrl_enter,
                                  bool cancel_clicked, bool escape,
                                  const print::PrintSettings &settings,
                                  const std::vector<std::uint64_t> &pages) {
    if (escape || cancel_clicked)
        return {PrintDialogOutcome::Cancel{}};
    if (enabled && (print_clicked || ctrl_enter))
        return {PrintDialogOutcome::Start{settings, pages}};
    return {PrintDialogOutcome::None{}};
}

bool ctrl_enter_pressed(const host::Frame &frame) {
    return std::ranges::any_of(frame.events, [](const host::Event &e) {
        const auto *k = std::get_if<host::KeyEvent>(&e);
        return k && k->pressed && k->modifiers.ctrl && k->key == host::Key::Enter;
    });
}

void section_heading(const host::Palette &palette, std::string_view text) {
    ImGui::Dummy({0, 10});
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
    ImGui::SetWindowFontScale(0.85f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::Dummy({0, 2});
}

namespace {

// Escape while the properties panel is open closes only the panel.
bool take_escape(host::Frame &frame) {
    return frame.consume_escape();
}

} // namespace

PrintDialogOutcome show_print_dialog(host::Frame &frame, const host::Palette &palette,
                                     PrintDialogState &st, const PrintDocView &view,
                                     host::TextureStore &textures) {
    if (st.search) {
        // The print service has not answered yet: the window goes on, and so can the user.
        ImGui::Dummy({0, 6});
        ImGui::TextUnformatted("Drucker werden gesucht …");
        ImGui::Dummy({0, 12});
        // The search's answer wakes the window (print::ask_off_thread): no repaint to ask for.
        const bool cancel = ImGui::Button("Abbrechen", {96, 30});
        if (cancel || take_escape(frame))
            return {PrintDialogOutcome::Cancel{}};
        return {PrintDialogOutcome::None{}};
    }
    // 1. Capabilities, 2. the preview's reply; either wakes the window when it comes.
    refresh_capabilities(st);
    collect_preview(st, textures);

    // 3. Below the title row, which the modal frame draws.
    ImGui::Dummy({0, 6 - 8});

    // 5. Pages and the preview's plan (one copy: the job makes the copies).
    const std::uint64_t count = view.page_sizes.size();
    const auto pages = selected_pages(st.settings, count, view.current_page);

    // 6. Body: settings column, 14 px, preview.
    ImGui::BeginChild("print-settings", {400, 470}, false);
    print_settings_body(frame, palette, st, view, pages);
    ImGui::EndChild();
    ImGui::SameLine(0, 14);
    // The settings drawn this frame decide the preview's plan.
    const auto settings_pages = selected_pages(st.settings, count, view.current_page);
    const auto plan =
        print::plan_sheets(settings_pages, st.settings.per_sheet, 1, true, st.settings.reverse);
    ImGui::BeginChild("print-preview", {300, 470}, false, ImGuiWindowFlags_NoScrollbar);
    print_preview(palette, plan, st, view, settings_pages);
    ImGui::EndChild();

    // 7., 8. Buttons, right to left: print, "Abbrechen", the hint.
    ImGui::Dummy({0, 12});
    const bool enabled = !st.settings.printer.empty() && !settings_pages.empty();
    const ImVec2 print_size{110, 30}, cancel_size{96, 30};
    const char *hint = "Strg+Enter druckt";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float hint_w = ImGui::CalcTextSize(hint).x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                  right - print_size.x - cancel_size.x - hint_w - 2 * spacing));
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
    ImGui::TextUnformatted(hint);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    const bool cancel_clicked = ImGui::Button("Abbrechen", cancel_size);
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, palette.accent.vec4());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette.accent_hover.vec4());
    ImGui::PushStyleColor(ImGuiCol_Text, palette.on_accent.vec4());
    const std::string label = "\uE3DC  Drucken";
    const bool print_clicked = ImGui::Button(label.c_str(), print_size);
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();

    // 9. Escape cancels, even a start of the same frame; with the properties panel open it
    // closes the panel alone.
    bool escape = false;
    if (st.properties) {
        if (take_escape(frame))
            st.properties.reset();
    } else {
        escape = take_escape(frame);
    }
    return button_outcome(enabled, print_clicked, ctrl_enter_pressed(frame) && !st.properties,
                          cancel_clicked, escape, st.settings, settings_pages);
}

} // namespace print_ui
