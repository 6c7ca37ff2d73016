#include "dialogs/modal_frame.hpp"

#include <algorithm>
#include <utility>

#include "engine/utf8.hpp"
#include "host/fonts.hpp"
#include <imgui.h>
#include <imgui_internal.h>

namespace dialogs {

namespace {

bool key_pressed(const host::Frame &frame, host::Key key, bool without_ctrl = false) {
    return std::ranges::any_of(frame.events, [&](const host::Event &e) {
        const auto *k = std::get_if<host::KeyEvent>(&e);
        return k && k->key == key && k->pressed && !(without_ctrl && k->modifiers.ctrl);
    });
}

ImVec4 to_vec(host::Rgba c) {
    return c.vec4();
}

} // namespace

std::string glyph(char32_t c) {
    std::string out;
    engine::append_utf8(out, c);
    return out;
}

std::pair<float, float> paper_size(Paper paper, bool landscape) {
    static constexpr std::pair<float, float> kSizes[] = {
        {595.276f, 841.89f}, {419.53f, 595.28f}, {841.89f, 1190.55f}, {612.0f, 792.0f}};
    auto size = kSizes[std::min<std::uint64_t>(std::to_underlying(paper), 3)];
    if (landscape)
        std::swap(size.first, size.second);
    return size;
}

bool enter_pressed(const host::Frame &frame) {
    return key_pressed(frame, host::Key::Enter);
}
bool escape_pressed(const host::Frame &frame) {
    return key_pressed(frame, host::Key::Escape);
}

bool close_menus_on_escape(host::Frame &frame) {
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    int level = g.OpenPopupStack.Size;
    while (level > 0) {
        const ImGuiWindow *w = g.OpenPopupStack[level - 1].Window;
        if (w && (w->Flags & ImGuiWindowFlags_Modal))
            break;
        --level;
    }
    if (level == g.OpenPopupStack.Size || !frame.consume_escape())
        return false;
    // The focus goes back to the window the menu was opened from: while it stays with a menu,
    // ImGui lets no other window be hovered, and a click there only closes the menu.
    ImGui::ClosePopupToLevel(level, true);
    return true;
}

bool modal_accepts_dismissal(const Modal &modal) {
    using M = Modal;
    if (modal.get<M::ImagesToPdfBusy>() || modal.get<M::UpdateAvailable>() ||
        modal.get<M::RequestRunning>())
        return false;
    // A job's window stays while the job runs; its failure is there to be read, then closed.
    bool failed = true;
    modal.with_progress_dialog([&](const ProgressDialog &p) { failed = p.error.has_value(); });
    return failed;
}

ModalAction finish_modal(Modal &modal, bool close_flag, ModalAction slot, bool dismissed) {
    if (modal.is_none())
        return ModalAction::None{};
    if (dismissed && modal_accepts_dismissal(modal))
        close_flag = true;
    if (modal.stamped)
        std::visit(
            [&](auto &a) {
                if constexpr (requires { a.bound; }) {
                    a.doc = modal.doc;
                    a.bound = true;
                }
            },
            slot.kind);
    if (close_flag) {
        modal = Modal{};
        if (slot.is<ModalAction::None>())
            slot = ModalAction::Closed{};
    }
    return slot;
}

void dialog_title_row(const host::Palette &palette, std::string_view icon, std::string_view title) {
    ImFont *glyph = host::font(20.0f);
    ImFont *heading = host::font(host::kHeadingText);
    // The glyph and the title centred on one line.
    const float line = std::max(glyph->FontSize, heading->FontSize);
    const float top = ImGui::GetCursorPosY();
    ImGui::PushFont(glyph);
    ImGui::SetCursorPosY(top + (line - glyph->FontSize) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(palette.accent));
    ImGui::TextUnformatted(icon.data(), icon.data() + icon.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::PushFont(heading);
    ImGui::SetCursorPosY(top + (line - heading->FontSize) / 2);
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::PopFont();
    ImGui::Dummy({0, 8});
}

ImVec2 confirm_button_size(std::string_view label, ImVec2 min_size) {
    ImGui::PushFont(host::font(host::kBodyText, host::FontFamily::Proportional, true));
    const std::string text(label);
    const ImVec2 label_size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
    ImGui::PopFont();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return {std::max(min_size.x, label_size.x + 2 * pad.x),
            std::max(min_size.y, label_size.y + 2 * pad.y)};
}

std::pair<bool, bool> dialog_button_row(const host::Frame &frame, const host::Palette &palette,
                                        std::string_view confirm, bool danger) {
    ImGui::Dummy({0, 12});
    const ImVec2 size{96, 30};
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // A label wider than the button ("Verschlüsseln" in bold) widens it; the row still ends at
    // the right edge instead of running past it.
    const float confirm_width = confirm_button_size(confirm, size).x;
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), right - size.x - spacing - confirm_width));
    const bool cancelled_click = ImGui::Button("Abbrechen", size);
    ImGui::SameLine();
    const bool confirmed =
        confirm_button(confirm, danger ? palette.danger : palette.accent, palette, size);
    return {confirmed, cancelled_click || escape_pressed(frame)};
}

bool confirm_button(std::string_view label, host::Rgba fill, const host::Palette &palette,
                    ImVec2 min_size) {
    // The fill stays under the pointer and while pressed: the theme's pale hover fill would
    // make the one button that matters look disabled.
    for (ImGuiCol slot : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        ImGui::PushStyleColor(slot, to_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(palette.on_accent));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec(fill));
    const ImVec2 size = confirm_button_size(label, min_size);
    ImGui::PushFont(host::font(host::kBodyText, host::FontFamily::Proportional, true));
    const std::string text(label);
    const bool clicked = ImGui::Button(text.c_str(), size);
    ImGui::PopFont();
    ImGui::PopStyleColor(5);
    return clicked;
}

void muted_text(std::string_view text, const host::Palette &palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(palette.text_muted));
    ImGui::TextWrapped("%.*s", int(text.size()), text.data());
    ImGui::PopStyleColor();
}

void muted_label(std::string_view text, const host::Palette &palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(palette.text_muted));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

ModalAction show_modal(host::Frame &frame, Modal &modal, DialogInputs inputs) {
    if (modal.is_none())
        return ModalAction::None{};
    bool close = false;
    ModalAction slot = ModalAction::None{};
    const host::Palette &palette = inputs.palette;

    // The backdrop's colour is the theme's (ImGuiCol_ModalWindowDimBg): ImGui draws it after
    // this function has returned.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, to_vec(palette.card));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec(palette.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {18, 18});
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
    const char *id = "lumora-modal";
    // A press made before the window was there (the menu entry that opened it, released in
    // this frame) is no click on the backdrop.
    static double opened_at = 0;
    if (!ImGui::IsPopupOpen(id)) {
        ImGui::OpenPopup(id);
        opened_at = ImGui::GetTime();
    }
    const ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always,
                            {0.5f, 0.5f});
    // The widths hold for the content, inside the 18 px margins on both sides.
    const bool print = modal.get<Modal::PrintDialog>() != nullptr;
    const float margins = 2 * 18.0f;
    ImGui::SetNextWindowSizeConstraints({(print ? 740.0f : 380.0f) + margins, 0},
                                        {(print ? 760.0f : 520.0f) + margins, FLT_MAX});
    bool backdrop = false;
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        show_dialog_body(frame, modal, inputs, palette, close, slot);
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 max{min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight()};
        const auto outside = [&](ImVec2 p) {
            return p.x < min.x || p.y < min.y || p.x >= max.x || p.y >= max.y;
        };
        backdrop = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                   io.MouseClickedTime[ImGuiMouseButton_Left] > opened_at &&
                   outside(io.MouseClickedPos[ImGuiMouseButton_Left]) && outside(io.MousePos);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    const bool dismissed = backdrop || frame.consume_escape();
    ModalAction result = finish_modal(modal, close, std::move(slot), dismissed);
    if (modal.is_none() && ImGui::IsPopupOpen(id)) {
        // Closing from outside the popup's scope: ImGui keeps the stack until told.
        ImGuiContext &g = *ImGui::GetCurrentContext();
        ImGui::ClosePopupToLevel(0, false);
        (void)g;
    }
    return result;
}

} // namespace dialogs
