/*
 * Draws the bodies of the watermark, page-number and split dialogs with Dear ImGui and turns what
 * was entered into a ModalAction. Each body shows the fields of its Modal struct and writes
 * changes straight back, so input survives from frame to frame there. On confirm, a result
 * function builds the action from that struct without touching ImGui, and the body sets `close`.
 * finish_modal then binds the action to the dialog's tab if the modal is stamped, and resets the
 * modal.
 */
#include "dialogs/document_tool_dialogs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "dialogs/choice_row.hpp"
#include "engine/utf8.hpp"
#include "print/page_ranges.hpp"

namespace dialogs {

std::vector<std::uint64_t> chosen_pages(bool all_pages, const DialogInputs &in) {
    if (all_pages)
        return print::all_page_indices(in.page_count);
    return {in.current_page};
}

engine::Color watermark_color(engine::Color color, std::uint8_t opacity) {
    // The default opacity of 25 gives 63.75 and is stored as 63; 100 gives 255. Anything above 100
    // is held at 255, because converting a larger float to a byte is undefined.
    const float alpha = std::clamp(float(opacity) * 2.55f, 0.0f, 255.0f);
    return {color.r, color.g, color.b, static_cast<std::uint8_t>(alpha)};
}

// Gives nullopt for text that is only white space, which watermark_body takes as a reason to stay
// open.
std::optional<ModalAction> watermark_result(const Modal::Watermark &m, const DialogInputs &in) {
    if (engine::only_white_space(m.text))
        return std::nullopt;
    // The tab fields of the edit keep their defaults here; finish_modal fills them in.
    return ModalAction::Edit{
        engine::EditCommand::Watermark{chosen_pages(m.all_pages, in), m.text, m.size,
                                       watermark_color(m.color, m.opacity), m.angle}};
}

ModalAction page_numbers_result(const Modal::PageNumbers &m, const DialogInputs &in) {
    // The template goes out with its placeholders unexpanded. The cast to signed loses nothing for
    // a start from the dialog, which page_number_start_field caps at 9999.
    return ModalAction::Edit{engine::EditCommand::PageNumbers{
        chosen_pages(m.all_pages, in), m.templ, static_cast<std::int64_t>(m.start), m.size,
        m.margin, m.position}};
}

ModalAction split_result(const Modal::SplitDocument &m, std::uint64_t page_count) {
    // The range text is ignored in this mode, even if something was typed before switching.
    if (m.each_page)
        return ModalAction::SplitDocument{print::all_page_indices(page_count), true};
    return ModalAction::SplitDocument{print::collect_split_groups(m.ranges, page_count), false};
}

const std::vector<std::pair<std::string, engine::PageNumberPosition>> &page_number_positions() {
    using P = engine::PageNumberPosition;
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // page_number_position_choice breaks its line at index 3 and relies on the bottom three coming
    // first.
    static const std::vector<std::pair<std::string, P>> kPositions = {
        {"unten Mitte", P::BottomCentre}, {"unten rechts", P::BottomRight},
        {"unten links", P::BottomLeft},   {"oben Mitte", P::TopCentre},
        {"oben rechts", P::TopRight},     {"oben links", P::TopLeft}};
    return kPositions;
}

void watermark_text_row(std::string &text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Text");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The ## prefix hides the label and leaves it as the widget's ID.
    ImGui::InputText("##watermark-text", &text);
}

void watermark_color_row(engine::Color &color) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Farbe");
    ImGui::SameLine();
    // Opaque: the alpha of the stored colour plays no part in the button.
    float rgb[3] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f};
    if (ImGui::ColorEdit3("##watermark-color", rgb,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        const auto byte = [](float v) {
            // Adding 0.5 rounds to nearest, so a channel survives the trip through float: 57 / 255
            // * 255 may land just under 57 and would otherwise be cut to 56.
            return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        // Alpha is left alone; watermark_color replaces it with the opacity when the dialog is
        // confirmed.
        color.r = byte(rgb[0]);
        color.g = byte(rgb[1]);
        color.b = byte(rgb[2]);
    }
}

void page_number_template_row(std::string &templ, const host::Palette &palette) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Format");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##page-number-format", &templ);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    muted_label("{n} = Nummer, {N} = Gesamt", palette);
}

void page_number_position_choice(engine::PageNumberPosition &position) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Position");
    ImGui::PushID("position");
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, {0.5f, 0.5f});
    const float label_width = ImGui::CalcTextSize("Position").x;
    const auto &positions = page_number_positions();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto &[label, value] = positions[i];
        // The top three go on a second line under the bottom three, so all fit the width.
        if (i == 3)
            ImGui::Dummy({label_width, ImGui::GetFrameHeight()});
        // Joins each button to the item before it: the "Position" label for the first, the
        // label-wide spacer for the fourth, which lines both rows up.
        ImGui::SameLine();
        const ImVec2 size{ImGui::CalcTextSize(label.c_str()).x + 12, ImGui::GetFrameHeight()};
        if (ImGui::Selectable(label.c_str(), position == value, ImGuiSelectableFlags_None, size))
            position = value;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void page_number_start_field(std::uint64_t &start) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Beginnen bei");
    ImGui::SameLine();
    const std::uint64_t lo = 0, hi = 9999;
    ImGui::SetNextItemWidth(80);
    ImGui::DragScalar("##start", ImGuiDataType_U64, &start, 0.25f, &lo, &hi, "%llu",
                      ImGuiSliderFlags_AlwaysClamp);
    // The clamp flag acts when the field is edited; this also caps a value that was already too
    // large. Zero is the lower bound of the unsigned type anyway.
    start = std::min(start, hi);
}

void watermark_body(host::Frame &frame, Modal::Watermark &m, const DialogInputs &in, bool &close,
                    ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xEA48), "Wasserzeichen einfügen");
    // The text is what one changes first: typing goes into it from the start.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    // The focus request goes to the next input widget, so this row has to stay the first one.
    watermark_text_row(m.text);
    ImGui::SliderFloat("Größe (pt)", &m.size, 12, 160, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SliderFloat("Winkel", &m.angle, -90, 90, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    // The limits must be bytes like the opacity itself, because SliderScalar reads all three
    // through untyped pointers as U8.
    const std::uint8_t lo = 5, hi = 100;
    ImGui::SliderScalar("Deckkraft %", ImGuiDataType_U8, &m.opacity, &lo, &hi, "%u",
                        ImGuiSliderFlags_AlwaysClamp);
    watermark_color_row(m.color);
    ImGui::Checkbox("Alle Seiten (sonst nur aktuelle)", &m.all_pages);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Einfügen", false);
    // With blank text neither `action` nor `close` is set, so the click leaves the dialog open for
    // correction.
    if (confirmed)
        if (auto r = watermark_result(m, in)) {
            action = std::move(*r);
            close = true;
        }
    // Cancelling leaves the action empty, and finish_modal reports that as Closed.
    if (cancelled)
        close = true;
}

void page_numbers_body(host::Frame &frame, Modal::PageNumbers &m, const DialogInputs &in,
                       bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE2F2), "Seitenzahlen einfügen");
    page_number_template_row(m.templ, in.palette);
    page_number_position_choice(m.position);
    ImGui::SliderFloat("Schriftgröße", &m.size, 6, 24, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SliderFloat("Rand (pt)", &m.margin, 10, 60, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    page_number_start_field(m.start);
    ImGui::Checkbox("Alle Seiten", &m.all_pages);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Einfügen", false);
    if (confirmed) {
        action = page_numbers_result(m, in);
        // page_numbers_result has no refusal case, so confirming closes the dialog whatever was
        // entered.
        close = true;
    }
    if (cancelled)
        close = true;
}

void split_body(host::Frame &frame, Modal::SplitDocument &m, const DialogInputs &in, bool &close,
                ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xEAE0), "PDF trennen");
    if (ImGui::RadioButton("Jede Seite in eine eigene Datei", m.each_page))
        m.each_page = true;
    if (ImGui::RadioButton("Nach Bereichen (z. B. 1-3, 4-6, 7)", !m.each_page))
        m.each_page = false;
    // Tested after both radio buttons, so the field appears or vanishes in the frame of the click.
    // The text stays in `m.ranges` while hidden.
    if (!m.each_page) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##split-ranges", &m.ranges);
    }
    muted_text("Die Dateien landen in einem Ordner deiner Wahl.", in.palette);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Trennen", false);
    if (confirmed) {
        action = split_result(m, in.page_count);
        close = true;
    }
    if (cancelled)
        close = true;
}

} // namespace dialogs
