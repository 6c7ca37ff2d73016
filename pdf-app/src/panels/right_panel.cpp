#include "panels/right_panel.hpp"

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/engine_command.hpp"
#include "engine/utf8.hpp"
#include "panels/bar_rules.hpp"
#include "panels/form_rules.hpp"
#include "panels/right_rules.hpp"
#include "panels/widgets.hpp"

namespace panels {

namespace {

using Edit = canvas::CanvasAction::Edit;
using K = engine::FormFieldKind;

void heading(const host::Palette &pal, const std::string &text) {
    ImGui::Dummy({1, 6});
    coloured_text(pal.text_muted, text);
}

template <class F> void card(const host::Palette &pal, F &&content) {
    Card c = begin_card(8.0f);
    content();
    end_card(c, pal.card, pal.border, 10.0f);
}

void danger_button(const host::Palette &pal, const std::string &label, bool &clicked,
                   bool enabled = true, ImVec2 size = {0, 0}) {
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Text, pal.danger.vec4());
    clicked = ImGui::Button(label.c_str(), size) && enabled;
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
}

struct ObjectSnapshot {
    engine::PageObjectInfo info;
    std::uint64_t page = 0;
};

std::optional<ObjectSnapshot> object_snapshot(const SideView &tab) {
    if (!tab.selected_object)
        return std::nullopt;
    auto it = tab.objects.find(tab.selected_object->page);
    if (it == tab.objects.end())
        return std::nullopt;
    for (const auto &o : it->second)
        if (o.first_path == tab.selected_object->path)
            return ObjectSnapshot{o, tab.selected_object->page};
    return std::nullopt;
}

void object_section(RightPanelArgs &a, const std::optional<ObjectSnapshot> &snap) {
    if (!snap) {
        coloured_wrapped_text(a.pal.text_muted, "Kein Objekt gewählt. Auf der Seite anklicken.");
        return;
    }
    const auto &o = snap->info;
    coloured_text(a.pal.text, object_kind_name(o.kind));
    coloured_text(a.pal.text_muted, object_size_text(o.rect, snap->page));
    if (o.text) {
        // The text box: a tinted frame around the wrapped text.
        const float w = ImGui::GetContentRegionAvail().x;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 ts = ImGui::CalcTextSize(o.text->c_str(), nullptr, false, w - 12);
        ImGui::GetWindowDrawList()->AddRectFilled(p, {p.x + w, p.y + ts.y + 12},
                                                  a.pal.card_alt.u32(), 6.0f);
        ImGui::SetCursorScreenPos({p.x + 6, p.y + 6});
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 12);
        ImGui::TextUnformatted(o.text->c_str());
        ImGui::PopTextWrapPos();
        ImGui::SetCursorScreenPos({p.x, p.y + ts.y + 12});
        ImGui::Dummy({w, ImGui::GetStyle().ItemSpacing.y});
        if (o.font_size)
            coloured_text(a.pal.text_muted, fmt::format("Schriftgröße {:.1f} pt", *o.font_size));
    }
    if (o.kind == engine::PageObjectKind::Text) {
        if (ImGui::Button(fmt::format("{} Text ändern \u2026", glyph(0xE48A)).c_str()))
            a.actions.push_back(
                canvas::CanvasAction::EditText{o.member_paths, o.text.value_or(""), snap->page});
        ImGui::SameLine();
    }
    bool del = false;
    danger_button(a.pal, fmt::format("{} Löschen", glyph(0xE4A6)), del);
    if (del)
        a.actions.push_back(Edit{engine::EditCommand::DeleteObjects{o.member_paths, snap->page}});
    if (o.member_paths.size() >= 2)
        coloured_text(a.pal.text_muted,
                      fmt::format("Textlauf aus {} Zeichenobjekten", o.member_paths.size()));
    if (o.first_path.size() >= 2)
        coloured_wrapped_text(a.pal.text_muted,
                              "Liegt in einer Gruppe: Löschen blendet aus, Text wird geleert.");
}

void document_section(RightPanelArgs &a) {
    const auto &s = a.tab.summary;
    if (!s.path) {
        coloured_text(a.pal.text_muted,
                      fmt::format("Nicht gespeichert \u00B7 {} Seiten", s.page_count));
    } else {
        const std::string text = engine::visible_text(s.path->native());
        coloured_wrapped_text(a.pal.text_muted, text);
        if (ImGui::IsItemHovered())
            hover_text(text);
        std::error_code ec;
        const auto size = std::filesystem::file_size(*s.path, ec);
        if (!ec)
            coloured_text(a.pal.text_muted,
                          fmt::format("{} \u00B7 {} Seiten", file_size_text(size), s.page_count));
    }
    ImGui::Dummy({1, 4});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 4});
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
        struct Row {
            const char *label;
            std::string *text;
        };
        const Row rows[] = {{"Titel", &a.metadata.title},
                            {"Autor", &a.metadata.author},
                            {"Betreff", &a.metadata.subject},
                            {"Stichwörter", &a.metadata.keywords}};
        for (const auto &r : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(r.label);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-FLT_MIN);
            ImGui::InputText((std::string("##meta-") + r.label).c_str(), r.text);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    const bool changed = metadata_changed(a.metadata, s);
    ImGui::BeginDisabled(!changed);
    if (ImGui::Button("Metadaten übernehmen") && changed)
        a.actions.push_back(Edit{metadata_edit(a.metadata)});
    ImGui::EndDisabled();
}

void page_section(RightPanelArgs &a, std::uint64_t page, std::pair<float, float> size) {
    const auto [w, h] = size;
    coloured_text(a.pal.text_muted, page_size_text(w, h));
    auto icon = [&](char32_t g, const char *hover, bool enabled, bool danger) {
        ImGui::BeginDisabled(!enabled);
        if (danger)
            ImGui::PushStyleColor(ImGuiCol_Text, a.pal.danger.vec4());
        const bool clicked = ImGui::Button((glyph(g) + "##" + hover).c_str());
        if (danger)
            ImGui::PopStyleColor();
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            hover_text(hover);
        ImGui::SameLine();
        return clicked && enabled;
    };
    using E = engine::EditCommand;
    if (icon(0xE014, "Links drehen", true, false))
        a.actions.push_back(Edit{E::RotatePages{{page}, -1}});
    if (icon(0xE016, "Rechts drehen", true, false))
        a.actions.push_back(Edit{E::RotatePages{{page}, 1}});
    if (icon(0xE236, "Leere Seite danach", true, false))
        a.actions.push_back(Edit{E::InsertBlankPage{page + 1, w, h}});
    if (icon(0xE4A6, "Seite löschen", a.tab.summary.page_count >= 2, true))
        a.actions.push_back(Edit{E::DeletePages{{page}}});
    ImGui::NewLine();
    const std::string ocr = glyph(0xE48A);
    if (ImGui::Button(fmt::format("{} OCR Seite", ocr).c_str()))
        a.actions.push_back(canvas::CanvasAction::StartOcr{{page}});
    if (ImGui::IsItemHovered())
        hover_text("Texterkennung für diese Seite (Tesseract)");
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{} OCR alle", ocr).c_str()))
        a.actions.push_back(canvas::CanvasAction::StartOcr{all_pages(a.tab.summary.page_count)});
    if (ImGui::IsItemHovered())
        hover_text("Texterkennung für alle Seiten");
}

void annotations_section(RightPanelArgs &a, const std::vector<engine::AnnotationInfo> &listed,
                         std::uint64_t page) {
    for (const auto &an : listed) {
        ImGui::PushID(static_cast<int>(an.index));
        const std::string text =
            an.contents ? fmt::format("{} \u00B7 {}", an.kind, *an.contents) : an.kind;
        const float avail = ImGui::GetContentRegionAvail().x;
        const std::string trash = glyph(0xE4A6);
        // The button ends at the card's inner edge, clear of its border.
        const float button_w =
            std::max(ImGui::GetFrameHeight() + 8,
                     ImGui::CalcTextSize(trash.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
        // One line, cut with an ellipsis when too long.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::AlignTextToFramePadding();
        ImGui::RenderTextEllipsis(
            ImGui::GetWindowDrawList(), {p.x, p.y + ImGui::GetStyle().FramePadding.y},
            {p.x + avail - button_w - 4, p.y + ImGui::GetFrameHeight()}, p.x + avail - button_w - 4,
            p.x + avail - button_w - 4, text.c_str(), nullptr, nullptr);
        ImGui::Dummy({avail - button_w - 4, ImGui::GetFrameHeight()});
        // Placed on screen: an offset for SameLine would count from the card's group start.
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({p.x + avail - button_w, p.y});
        bool del = false;
        danger_button(a.pal, trash, del, true, {button_w, 0});
        if (ImGui::IsItemHovered())
            hover_text("Anmerkung löschen");
        if (del)
            a.actions.push_back(Edit{engine::EditCommand::DeleteAnnotation{page, an.index}});
        ImGui::PopID();
    }
}

// One frame of the form card: the fields it shows and where their edits go.
struct FormFrame {
    RightPanelArgs &a;
    const std::vector<engine::FormFieldInfo> &fields;
    std::uint64_t page;
    int frame;
    FormSectionState &state;
};

bool pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key));
}

// Sends a field's new value. The section's copy of the fields takes it too: the engine's list is
// read anew after the edit, and meanwhile the card shows the copy, so that the field the user
// moved to stays there with the keyboard and takes what is typed.
void send_value(FormFrame &s, engine::EditCommand edit) {
    if (!s.state.kept || s.state.kept_doc != s.a.tab.id) {
        s.state.kept = s.fields;
        s.state.kept_doc = s.a.tab.id;
    }
    apply_sent(*s.state.kept, edit);
    s.a.actions.push_back(Edit{std::move(edit)});
}

// Before a field's focusable item: asks for the keyboard when the field should have it. The
// focus comes in the next frame, so it is not asked for again in that one.
void ask_focus(FormFrame &s, const FormFieldKey &key, ImGuiID id) {
    if (s.state.focus != key || ImGui::GetActiveID() == id)
        return;
    if (s.state.focus_asked == s.frame || s.state.focus_asked == s.frame - 1)
        return;
    ImGui::SetKeyboardFocusHere();
    s.state.focus_asked = s.frame;
}

// After a field's focusable item: follows the keyboard, and on Tab or Umschalt+Tab sends it on
// to the next or previous field. True when Tab left this field in this frame.
bool follow_focus(FormFrame &s, const FormFieldKey &key) {
    if (ImGui::IsItemActivated())
        s.state.focus = key;
    // Left by a click elsewhere, Enter or Escape: the keyboard is the user's to place again.
    if (ImGui::IsItemDeactivated() && s.state.focus == key)
        s.state.focus.reset();
    if (!ImGui::IsItemActive() || !pressed(ImGuiKey_Tab))
        return false;
    s.state.focus = tab_target(s.fields, s.a.tab.id, s.page, key, ImGui::GetIO().KeyShift);
    // The only field of the page: it lets go of the keyboard and takes it again next frame, so
    // that it shows what the document holds then.
    if (s.state.focus == key)
        ImGui::ClearActiveID();
    return true;
}

void commit_text(FormFrame &s, const engine::FormFieldInfo &f, const FormFieldKey &key,
                 const std::string &buffer) {
    if (f.read_only || already_sent(s.a.form_buffers, key, buffer))
        return;
    auto edit = form_text_commit(f, buffer, true);
    if (!edit)
        return;
    note_sent(s.a.form_buffers, key, buffer, s.frame);
    send_value(s, std::move(*edit));
}

// A field that takes text: committed when it loses the keyboard, by Tab or otherwise.
void text_input(FormFrame &s, const engine::FormFieldInfo &f, const FormFieldKey &key,
                float width) {
    std::string &buffer = form_buffer(s.a.form_buffers, s.a.tab.id, f);
    const ImGuiID id = ImGui::GetID("##field");
    // A refused text is not left standing as if it were set; a field still being edited lets
    // go of the keyboard so that it shows the document's value, and takes it again.
    if (take_back_refused(s.a.form_buffers, key, f, s.frame) && ImGui::GetActiveID() == id)
        ImGui::ClearActiveID();
    ask_focus(s, key, id);
    // The completion flag keeps ImGui's own Tab from moving the keyboard to the panel's other
    // fields: the section walks its own.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCompletion;
    if (f.read_only)
        flags |= ImGuiInputTextFlags_ReadOnly;
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##field", &buffer, flags);
    const bool left = ImGui::IsItemDeactivated();
    if (follow_focus(s, key) || left)
        commit_text(s, f, key, buffer);
}

// A check box or choice field takes the keyboard through an invisible read-only text field one
// point wide in front of it: ImGui moves the keyboard there as to any text field, and while it
// is there the program's shortcuts leave the keys to the field. True while it has the keyboard.
bool focus_holder(FormFrame &s, const FormFieldKey &key) {
    ask_focus(s, key, ImGui::GetID("##focus"));
    std::string none;
    for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive,
                       ImGuiCol_Text, ImGuiCol_Border})
        ImGui::PushStyleColor(c, ImVec4{0, 0, 0, 0});
    ImGui::SetNextItemWidth(1.0f);
    ImGui::InputText("##focus", &none,
                     ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_CallbackCompletion);
    ImGui::PopStyleColor(5);
    follow_focus(s, key);
    const bool active = ImGui::IsItemActive();
    ImGui::SameLine(0, 0);
    return active;
}

// The keys a check box or choice field with the keyboard answers.
void field_keys(FormFrame &s, const engine::FormFieldInfo &f) {
    for (auto [key, k] :
         {std::pair{ImGuiKey_Space, FieldKey::Space}, std::pair{ImGuiKey_UpArrow, FieldKey::Up},
          std::pair{ImGuiKey_DownArrow, FieldKey::Down}})
        if (pressed(key))
            if (auto edit = field_key_edit(f, k, s.state.list_cursor))
                send_value(s, std::move(*edit));
}

void focus_ring(const FormFrame &s, bool focused) {
    if (focused)
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            s.a.pal.accent.u32(), 3.0f, 0, 2.0f);
}

// The entries of a combo box's drop-down; the chosen one goes out at once.
void choice_entries(FormFrame &s, const engine::FormFieldInfo &f, const FormFieldKey &key) {
    for (std::size_t k = 0; k < f.options.size(); ++k) {
        ImGui::PushID(static_cast<int>(k));
        if (ImGui::Selectable(f.options[k].label.c_str(), f.options[k].selected)) {
            s.state.focus = key;
            if (auto edit = choice_edit(f, chosen_after_click(f, k)))
                send_value(s, std::move(*edit));
        }
        ImGui::PopID();
    }
}

void combo_box(FormFrame &s, const engine::FormFieldInfo &f, const FormFieldKey &key) {
    ImGui::BeginDisabled(f.read_only);
    if (f.editable) {
        // Its own text in the field, its entries behind the arrow.
        const float arrow = ImGui::GetFrameHeight();
        text_input(s, f, key, std::max(1.0f, ImGui::GetContentRegionAvail().x - arrow));
        ImGui::SameLine(0, 0);
        if (ImGui::BeginCombo("##entries", nullptr, ImGuiComboFlags_NoPreview)) {
            choice_entries(s, f, key);
            ImGui::EndCombo();
        }
    } else {
        const bool focused = focus_holder(s, key);
        ImGui::SetNextItemWidth(-FLT_MIN);
        const std::string preview = choice_preview(f);
        const bool open = ImGui::BeginCombo("##choice", preview.c_str());
        focus_ring(s, focused && !open);
        if (open) {
            choice_entries(s, f, key);
            ImGui::EndCombo();
        }
        if (focused)
            field_keys(s, f);
    }
    ImGui::EndDisabled();
}

void list_box(FormFrame &s, const engine::FormFieldInfo &f, const FormFieldKey &key) {
    ImGui::BeginDisabled(f.read_only);
    const bool focused = focus_holder(s, key);
    const std::size_t rows = std::clamp<std::size_t>(f.options.size(), 1, 5);
    const float height =
        float(rows) * ImGui::GetTextLineHeightWithSpacing() + 2 * ImGui::GetStyle().FramePadding.y;
    if (ImGui::BeginListBox("##entries", {-FLT_MIN, height})) {
        for (std::size_t k = 0; k < f.options.size(); ++k) {
            ImGui::PushID(static_cast<int>(k));
            if (ImGui::Selectable(f.options[k].label.c_str(), f.options[k].selected)) {
                s.state.focus = key;
                s.state.list_cursor = k;
                if (auto edit = choice_edit(f, chosen_after_click(f, k)))
                    send_value(s, std::move(*edit));
            }
            // Where Space switches an entry of a list that takes several.
            focus_ring(s, focused && f.multi_select && s.state.list_cursor == k);
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    focus_ring(s, focused);
    if (focused)
        field_keys(s, f);
    ImGui::EndDisabled();
}

void form_section(RightPanelArgs &a, const std::vector<engine::FormFieldInfo> &fields,
                  std::uint64_t page) {
    FormFrame s{a, fields, page, ImGui::GetFrameCount(), a.form_buffers.section};
    std::size_t shown = 0;
    for (const auto &f : fields) {
        if (f.page != page)
            continue;
        ++shown;
        const FormFieldKey key{a.tab.id, f.page, f.index};
        ImGui::PushID(static_cast<int>(f.index));
        const std::string title = form_field_title(f);
        switch (f.kind) {
        case K::CheckBox:
        case K::RadioButton: {
            ImGui::BeginDisabled(f.read_only);
            const bool focused = focus_holder(s, key);
            bool ticked = form_field_checked(f);
            if (ImGui::Checkbox(title.c_str(), &ticked)) {
                s.state.focus = key;
                send_value(s, engine::EditCommand::SetCheckbox{f.page, f.index, ticked});
            }
            focus_ring(s, focused);
            if (focused)
                field_keys(s, f);
            ImGui::EndDisabled();
            break;
        }
        case K::Text:
            coloured_text(a.pal.text_muted, title);
            text_input(s, f, key, -FLT_MIN);
            break;
        case K::ComboBox:
            coloured_text(a.pal.text_muted, title);
            combo_box(s, f, key);
            break;
        case K::ListBox:
            coloured_text(a.pal.text_muted, title);
            list_box(s, f, key);
            break;
        default:
            coloured_text(a.pal.text_muted, fmt::format("{} ({})", title, form_kind_name(f.kind)));
            break;
        }
        ImGui::PopID();
    }
    if (shown == 0)
        coloured_text(a.pal.text_muted, "Keine Felder auf dieser Seite.");
    ImGui::Dummy({1, 4});
    if (ImGui::Button("Formular flach machen")) {
        // The fields become part of the page: no copy of them may stand in for the list.
        s.state.kept.reset();
        a.actions.push_back(Edit{engine::EditCommand::FlattenForms{}});
    }
    if (ImGui::IsItemHovered())
        hover_text("Feldwerte fest in die Seiten einbrennen");
}

} // namespace

void properties_panel(RightPanelArgs &a) {
    auto &tab = a.tab;
    ImGui::Dummy({1, 4});
    heading(a.pal, fmt::format("Werkzeug \u00B7 {}", canvas::tool_name(a.tool)));
    card(a.pal, [&] { tool_settings_section(a); });

    if (a.tool == canvas::Tool::Objects) {
        const auto snap = object_snapshot(tab);
        heading(a.pal, "Objekt");
        card(a.pal, [&] { object_section(a, snap); });
    }

    refill_metadata(a.metadata, tab.id, tab.summary);
    heading(a.pal, "Dokument");
    card(a.pal, [&] { document_section(a); });

    // A file that opened without a readable page has no page to show or act on.
    const std::uint64_t page = tab.current_page;
    if (tab.summary.page_count > 0) {
        const auto size = engine::page_size_or_a4(tab.summary.page_sizes, page);
        heading(a.pal, fmt::format("Seite {}", page + 1));
        card(a.pal, [&] { page_section(a, page, size); });

        if (a.engine)
            tab.request_annotations(*a.engine, page);
        std::vector<engine::AnnotationInfo> listed;
        if (auto it = tab.annotations.find(page); it != tab.annotations.end())
            for (const auto &an : it->second)
                if (!an.is_widget)
                    listed.push_back(an);
        if (!listed.empty()) {
            heading(a.pal, fmt::format("Anmerkungen \u00B7 {}", listed.size()));
            card(a.pal, [&] { annotations_section(a, listed, page); });
        }
    }

    if (tab.summary.has_form) {
        if (!tab.form_fields && !tab.pending_form_fields && a.engine)
            tab.pending_form_fields = a.engine->form_fields(tab.id);
        // After every committed field the fields are read anew. Meanwhile the card keeps its last
        // height and count: a card shrunk for those frames would pull the panel's scroll
        // position back, and it would not return when the fields come.
        ImGuiStorage &memory = *ImGui::GetStateStorage();
        const ImGuiID height_key = ImGui::GetID(fmt::format("form-card-height-{}", tab.id).c_str());
        const ImGuiID count_key = ImGui::GetID(fmt::format("form-card-fields-{}", tab.id).c_str());
        const float kept_height = memory.GetFloat(height_key, 0.0f);
        FormSectionState &state = a.form_buffers.section;
        if (tab.form_fields)
            state.kept.reset();
        // After a value the section sent, its copy of the fields stands in until they come.
        const bool kept =
            !tab.form_fields && tab.pending_form_fields && state.kept && state.kept_doc == tab.id;
        if (!tab.form_fields && !kept && tab.pending_form_fields && kept_height > 0.0f) {
            heading(a.pal, fmt::format("Formular \u00B7 {} Felder", memory.GetInt(count_key)));
            ImGui::Dummy({1, kept_height});
        } else {
            const std::vector<engine::FormFieldInfo> none;
            // A value sent from the card changes the copy's values while it is drawn, never its
            // length.
            const std::vector<engine::FormFieldInfo> &shown =
                tab.form_fields ? *tab.form_fields : (kept ? *state.kept : none);
            heading(a.pal, fmt::format("Formular \u00B7 {} Felder", shown.size()));
            card(a.pal, [&] { form_section(a, shown, page); });
            if (tab.form_fields) {
                memory.SetFloat(height_key, ImGui::GetItemRectSize().y);
                memory.SetInt(count_key, static_cast<int>(shown.size()));
            }
        }
    }
    ImGui::Dummy({1, 12});
}

void right_panel(RightPanelArgs &a) {
    std::vector<canvas::CanvasAction> local;
    RightPanelArgs inner{a.tab,          a.engine,   a.pal,
                         a.tool,         a.settings, a.canvas,
                         a.form_buffers, a.metadata, a.open_signature_pad,
                         a.dialogs,      local,      a.wall_now};
    if (ImGui::BeginChild("properties", {0, 0}, false))
        properties_panel(inner);
    ImGui::EndChild();
    for (auto &act : local)
        a.actions.push_back(std::move(act));
}

} // namespace panels
