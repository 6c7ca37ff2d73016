#include "dialogs/text_entry.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/builtin_glyphs.hpp"
#include "engine/utf8.hpp"
#include "host/fonts.hpp"

namespace dialogs {

namespace {

struct ModeLook {
    const char *title;
    const char *hint;
    const char *confirm;
};

ModeLook look_of(TextEntryMode mode) {
    switch (mode) {
    case TextEntryMode::Note:
        return {"Notiz", "Notiztext \u2026", "Einfügen"};
    case TextEntryMode::Edit:
        return {"Text ändern", "Text \u2026", "Übernehmen"};
    case TextEntryMode::Insert:
        break;
    }
    return {"Text einfügen", "Text \u2026", "Einfügen"};
}

bool key_pressed(const host::Frame &frame, host::Key key, bool need_ctrl) {
    return std::ranges::any_of(frame.events, [&](const host::Event &e) {
        const auto *k = std::get_if<host::KeyEvent>(&e);
        return k && k->key == key && k->pressed && (!need_ctrl || k->modifiers.ctrl);
    });
}

// Puts the cursor after the last character once the field is being edited.
int cursor_to_end(ImGuiInputTextCallbackData *data) {
    bool *pending = static_cast<bool *>(data->UserData);
    if (*pending) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        *pending = false;
    }
    return 0;
}

void colour_button(const char *id, canvas::Color &colour) {
    float rgb[3] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
    if (ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
        for (int i = 0; i < 3; ++i)
            colour[std::size_t(i)] =
                static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

TextEntryMode text_entry_mode(const TextEntry &entry) {
    if (entry.paths)
        return TextEntryMode::Edit;
    return entry.is_note ? TextEntryMode::Note : TextEntryMode::Insert;
}

std::optional<engine::EditCommand> text_entry_edit(const TextEntry &entry,
                                                   const canvas::ToolSettings &settings) {
    const TextEntryMode mode = text_entry_mode(entry);
    if (mode != TextEntryMode::Edit && engine::only_white_space(entry.text))
        return std::nullopt;
    switch (mode) {
    case TextEntryMode::Insert: {
        const auto &c = settings.color;
        return engine::EditCommand::InsertText{
            entry.text,         entry.page,
            entry.pos.x,        entry.pos.y - settings.font_size,
            settings.font_size, engine::Color{c[0], c[1], c[2], c[3]},
            settings.bold};
    }
    case TextEntryMode::Note:
        return engine::EditCommand::Note{entry.text, entry.page, entry.pos};
    case TextEntryMode::Edit:
        break;
    }
    return engine::EditCommand::ChangeText{*entry.paths, entry.text, entry.page};
}

std::string text_entry_refusal(const TextEntry &entry, const canvas::ToolSettings &settings) {
    if (text_entry_mode(entry) != TextEntryMode::Insert)
        return {};
    const std::u32string missing = engine::builtin_face_lacks(entry.text, settings.bold);
    return missing.empty() ? std::string() : engine::lacking_glyphs_message(missing);
}

bool ctrl_enter_pressed(const host::Frame &frame) {
    return key_pressed(frame, host::Key::Enter, true);
}

engine::Point text_entry_on_screen(engine::Point wanted, engine::Point size,
                                   engine::Point display) {
    auto fit = [](float at, float extent, float room) {
        return std::max(0.0f, std::min(at, room - extent));
    };
    return {fit(wanted.x, size.x, display.x), fit(wanted.y, size.y, display.y)};
}

canvas::CanvasActions show_text_entry(const host::Frame &frame, std::optional<TextEntry> &entry,
                                      canvas::ToolSettings &settings, const host::Palette &palette,
                                      engine::Point pos) {
    canvas::CanvasActions result;
    if (!entry)
        return result;
    const TextEntryMode mode = text_entry_mode(*entry);
    const ModeLook look = look_of(mode);
    bool close = false;

    constexpr float kContentWidth = 320.0f, kMargin = 18.0f;
    // Near the right or bottom edge the window moves in, by the size it had last frame.
    engine::Point size{kContentWidth + 2 * kMargin, 0};
    if (const ImGuiWindow *last = ImGui::FindWindowByName("text-entry"))
        size.y = last->Size.y;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const engine::Point at = text_entry_on_screen(pos, size, {display.x, display.y});
    ImGui::SetNextWindowPos({at.x, at.y}, ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints({kContentWidth + 2 * kMargin, 0},
                                        {kContentWidth + 2 * kMargin, FLT_MAX});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.card.vec4());
    ImGui::PushStyleColor(ImGuiCol_Border, palette.border.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kMargin, kMargin});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const bool open =
        ImGui::Begin("text-entry", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (open) {
        ImGui::PushFont(host::font(host::kBodyText, host::FontFamily::Proportional, true));
        ImGui::TextUnformatted(look.title);
        ImGui::PopFont();

        bool &cursor_pending =
            *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("##cursor-to-end"), false);
        if (entry->focus_once) {
            // A new entry: the field must not keep editing the text of the one it replaced.
            if (ImGui::GetActiveID() == ImGui::GetID("##entry-text"))
                ImGui::ClearActiveID();
            ImGui::SetKeyboardFocusHere();
            cursor_pending = true;
            entry->focus_once = false;
        }
        const ImVec2 field_pos = ImGui::GetCursorScreenPos();
        const float rows = ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2;
        if (ImGui::InputTextMultiline("##entry-text", &entry->text, {-FLT_MIN, rows},
                                      ImGuiInputTextFlags_CallbackAlways, cursor_to_end,
                                      &cursor_pending))
            entry->refusal.clear();
        if (entry->text.empty()) {
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            ImGui::GetWindowDrawList()->AddText({field_pos.x + pad.x, field_pos.y + pad.y},
                                                palette.text_muted.u32(), look.hint);
        }

        if (!entry->refusal.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, palette.danger.vec4());
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentWidth);
            ImGui::TextUnformatted(entry->refusal.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }

        if (mode == TextEntryMode::Insert) {
            ImGui::SetNextItemWidth(80);
            ImGui::DragFloat("##font-size", &settings.font_size, 1.0f, 6.0f, 72.0f, "%.0f pt",
                             ImGuiSliderFlags_AlwaysClamp);
            settings.font_size = std::clamp(settings.font_size, 6.0f, 72.0f);
            ImGui::SameLine();
            ImGui::Checkbox("Fett", &settings.bold);
            ImGui::SameLine();
            colour_button("##text-colour", settings.color);
        }

        ImGui::PushStyleColor(ImGuiCol_Button, palette.accent.vec4());
        ImGui::PushStyleColor(ImGuiCol_Text, palette.on_accent.vec4());
        const bool confirm_click = ImGui::Button(look.confirm);
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        const bool cancel_click = ImGui::Button("Abbrechen");
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
        ImGui::TextUnformatted("Strg+Enter");
        ImGui::PopStyleColor();

        if (confirm_click || ctrl_enter_pressed(frame)) {
            if (std::string refusal = text_entry_refusal(*entry, settings); !refusal.empty()) {
                entry->refusal = refusal;
                result.push_back(canvas::CanvasAction::ReportError{std::move(refusal)});
            } else if (auto edit = text_entry_edit(*entry, settings)) {
                result.push_back(canvas::CanvasAction::Edit{std::move(*edit)});
                close = true;
            }
        }
        if (cancel_click || key_pressed(frame, host::Key::Escape, false))
            close = true;
    }
    ImGui::End();
    if (close)
        entry.reset();
    return result;
}

} // namespace dialogs
