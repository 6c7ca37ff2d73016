/*
 * Draws the left column of the print dialog and writes each choice straight into st.settings, from
 * which the dialog then computes pages and preview in the same frame. While st.properties is set,
 * the printer's properties panel takes the column's place. open_properties fills it from the print
 * service, the combos edit only that working copy, and accept_properties carries it into the
 * settings and has the capabilities queried again.
 */
#include "print_ui/settings_column.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "panels/widgets.hpp"
#include "print_ui/print_dialog.hpp"

namespace print_ui {

// Settings can reach the dialog with values the controls would not allow, such as 0 copies, which
// becomes 1. The limits are repeated in copies_row and custom_scale_row and have to stay equal to
// those.
void clamp_to_controls(print::PrintSettings &s) {
    s.copies = std::clamp<std::uint32_t>(s.copies, 1, 999);
    s.custom_scale = std::clamp<std::uint32_t>(s.custom_scale, 10, 400);
}

void choose_printer(print::PrintSettings &s, const std::string &name) {
    // Picking the current printer again must not throw away properties already accepted for it.
    if (name == s.printer)
        return;
    s.printer = name;
    // The record belongs to the previous printer and must not be handed to the new one.
    s.devmode.reset();
}

void open_properties(PrintDialogState &st) {
    if (!st.system || st.settings.printer.empty())
        return;
    using Answer = engine::Result<std::pair<platform::Bytes, platform::PrinterChoices>>;
    platform::Printers *system = st.system;
    // The lambda holds its own copies of name and record, because the thread may still be running
    // after this function has given up waiting. The raw pointer is fine to keep since the printers
    // outlive every dialog.
    auto rx = print::ask_off_thread<Answer>(
        [system, name = st.settings.printer, devmode = st.settings.devmode]() -> Answer {
            auto record = system->driver_record(name, devmode);
            if (!record)
                return std::unexpected(std::move(record.error()));
            auto choices = system->choices(name);
            if (!choices)
                return std::unexpected(std::move(choices.error()));
            return std::pair(std::move(*record), std::move(*choices));
        });
    // A print service that does not answer at once gets no second wait: the button can be
    // pressed again.
    auto r = print::wait_briefly(rx, print::kQuickAnswer);
    // Two layers of failure: no value means no answer came in time, while a value can itself carry
    // the print service's error. In both cases st.properties stays as it was and no panel opens.
    if (!r.value) {
        st.caps_error = "Druckdienst nicht erreichbar";
        return;
    }
    if (!*r.value) {
        st.caps_error = r.value->error().full_text();
        return;
    }
    auto &[record, choices] = **r.value;
    st.properties = PropertiesEdit{platform::PrinterRecord::parse(record), std::move(choices)};
}

void accept_properties(PrintDialogState &st) {
    if (!st.properties)
        return;
    // The record has to be read before the reset below destroys it.
    st.settings.devmode = st.properties->record.bytes();
    // An empty key never equals a computed one, which contains at least "#", so the next
    // refresh_capabilities queries again even if the record's bytes did not change.
    st.caps_key.clear();
    st.properties.reset();
}

namespace {

// ImGui reports a click on the button that is already selected too; the second test makes the
// result true only for a real change.
template <class E> bool radio(const char *label, E &field, E value) {
    if (ImGui::RadioButton(label, field == value) && field != value) {
        field = value;
        return true;
    }
    return false;
}

void muted(const host::Palette &palette, const std::string &text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
    // The text goes through "%s" because it can hold printer names or other text with a percent
    // sign, which would otherwise be read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Gives the German wording for a value. The table is searched by value alone, whichever option it
// belongs to, and a value it does not know is displayed unchanged.
std::string value_label(const std::string &option, const std::string &value) {
    if (option == "media")
        return platform::form_name_of(value);
    static const std::pair<const char *, const char *> kWords[] = {
        {"one-sided", "Einseitig"},
        {"two-sided-long-edge", "Lange Kante"},
        {"two-sided-short-edge", "Kurze Kante"},
        {"color", "Farbe"},
        {"monochrome", "Schwarzweiß"},
        {"auto", "Automatisch"},
        {"process-monochrome", "Graustufen"},
    };
    for (const auto &[w, label] : kWords)
        if (value == w)
            return label;
    return value;
}

// One combo for one option of the record, over the values the printer offers.
void option_combo(const char *label, const char *id, const std::string &option,
                  const std::vector<std::string> &values, platform::PrinterRecord &record) {
    // An option the printer offers no values for gets no row at all.
    if (values.empty())
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(120);
    ImGui::SetNextItemWidth(240);
    // A copy taken before the list is drawn, so the comparisons below stay the same for the whole
    // frame even after record.set. An unset option appears as a dash.
    const std::string current = record.get(option).value_or("");
    const std::string face = current.empty() ? std::string("–") : value_label(option, current);
    if (ImGui::BeginCombo(id, face.c_str())) {
        for (const auto &v : values) {
            // The raw value after "##" is not displayed but keeps the entries' ImGui ids apart
            // when two values have the same wording.
            const std::string text = value_label(option, v) + "##" + v;
            if (ImGui::Selectable(text.c_str(), v == current) && v != current)
                record.set(option, v);
        }
        ImGui::EndCombo();
    }
}

void properties_panel(const host::Palette &palette, PrintDialogState &st) {
    // Requires st.properties to be set, which print_settings_body checks before the call.
    auto &edit = *st.properties;
    section_heading(palette, fmt::format("Eigenschaften von „{}“", st.settings.printer));
    option_combo("Papier", "##print-media", "media", edit.choices.media, edit.record);
    option_combo("Beidseitig", "##print-sides", "sides", edit.choices.sides, edit.record);
    option_combo("Farbe", "##print-color", "print-color-mode", edit.choices.color_modes,
                 edit.record);
    if (edit.choices.media.empty() && edit.choices.sides.empty() &&
        edit.choices.color_modes.empty())
        muted(palette, "Dieser Drucker bietet keine Einstellungen an.");
    ImGui::Dummy({0, 10});
    if (ImGui::Button("OK", {96, 30})) {
        // This resets st.properties and leaves `edit` dangling, hence the immediate return.
        accept_properties(st);
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button("Abbrechen##properties", {96, 30}))
        st.properties.reset();
}

void printer_combo_entries(PrintDialogState &st) {
    for (const auto &p : st.printers) {
        const std::string text =
            (p.is_default ? fmt::format("{}  (Standard)", p.name) : p.name) + "##" + p.name;
        if (ImGui::Selectable(text.c_str(), p.name == st.settings.printer))
            choose_printer(st.settings, p.name);
    }
}

void printer_row(PrintDialogState &st) {
    ImGui::SetNextItemWidth(260);
    const std::string face =
        st.settings.printer.empty() ? std::string("– kein Drucker –") : st.settings.printer;
    if (ImGui::BeginCombo("##print-printer", face.c_str())) {
        printer_combo_entries(st);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(st.settings.printer.empty());
    const bool clicked = ImGui::Button("Eigenschaften …");
    // The hover test refers to the item drawn last, so it has to follow the button directly. The
    // flag keeps the hint available while the button is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        panels::hover_text("Treiber-Einstellungen: Papier, Fach, Qualität, Duplex");
    ImGui::EndDisabled();
    // Runs after EndDisabled, as the call may wait briefly for the print service. The rest of the
    // column is still drawn in this frame; the panel replaces it from the next one.
    if (clicked)
        open_properties(st);
}

void copies_row(print::PrintSettings &s) {
    ImGui::SetNextItemWidth(90);
    const std::uint32_t lo = 1, hi = 999;
    ImGui::DragScalar("##print-copies", ImGuiDataType_U32, &s.copies, 0.2f, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    // The value stays within 1 to 999 for the code after this row, whatever the widget left in it.
    s.copies = std::clamp(s.copies, lo, hi);
    ImGui::SameLine(0, 8);
    // Sorting means nothing for a single copy; the checkbox is greyed out but its value is kept
    // for when the number rises again.
    ImGui::BeginDisabled(s.copies < 2);
    ImGui::Checkbox("Sortieren (1-2-3, 1-2-3)", &s.collate);
    ImGui::EndDisabled();
}

void page_range_row(print::PrintSettings &s) {
    radio("Seiten", s.pages, print::PageChoice::Range);
    ImGui::SameLine();
    // Tested after the radio button, so choosing "Seiten" unlocks the field in the same frame. The
    // typed text survives a switch to another choice.
    ImGui::BeginDisabled(s.pages != print::PageChoice::Range);
    ImGui::SetNextItemWidth(180);
    ImGui::InputTextWithHint("##print-range", "z. B. 1-3, 7, 10-12", &s.range);
    ImGui::EndDisabled();
}

void custom_scale_row(print::PrintSettings &s) {
    radio("Benutzerdefiniert", s.scaling, print::Scaling::Custom);
    ImGui::SameLine();
    ImGui::BeginDisabled(s.scaling != print::Scaling::Custom);
    ImGui::SetNextItemWidth(100);
    // In percent: preview_layout divides by 100, so 150 enlarges a page to 1.5 times its true
    // size.
    const std::uint32_t lo = 10, hi = 400;
    ImGui::DragScalar("##print-scale", ImGuiDataType_U32, &s.custom_scale, 0.25f, &lo, &hi, "%u %%",
                      ImGuiSliderFlags_AlwaysClamp);
    s.custom_scale = std::clamp(s.custom_scale, lo, hi);
    ImGui::EndDisabled();
}

void pages_per_sheet_row(print::PrintSettings &s) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Seiten pro Blatt");
    for (std::uint8_t n : {std::uint8_t(1), std::uint8_t(2), std::uint8_t(4)}) {
        ImGui::SameLine();
        const std::string label = fmt::format("{}##per-sheet", n);
        // Exactly the value in the settings is highlighted; any value other than 1, 2 or 4 leaves
        // all three unmarked until the user picks one.
        if (ImGui::Selectable(label.c_str(), s.per_sheet == n, 0, {24, 0}) && s.per_sheet != n)
            s.per_sheet = n;
    }
}

void orientation_section(print::PrintSettings &s) {
    radio("Automatisch", s.orientation, print::Orientation::Auto);
    ImGui::SameLine();
    radio("Hochformat", s.orientation, print::Orientation::Portrait);
    ImGui::SameLine();
    radio("Querformat", s.orientation, print::Orientation::Landscape);
}

void duplex_choices(print::PrintSettings &s) {
    radio("Druckerstandard", s.duplex, print::Duplex::Default);
    ImGui::SameLine();
    radio("Einseitig", s.duplex, print::Duplex::Simplex);
    ImGui::SameLine();
    radio("Lange Kante", s.duplex, print::Duplex::LongEdge);
    // Wraps: the fourth does not fit beside the others in 400 px.
    radio("Kurze Kante", s.duplex, print::Duplex::ShortEdge);
}

void duplex_row(const PrintDialogState &st, print::PrintSettings &s) {
    // Unknown facts count as available, so the choices stay usable while the capability query is
    // running or has failed. Disabling does not change the duplex value already stored.
    const bool available = !st.metrics || st.metrics->duplex;
    ImGui::BeginDisabled(!available);
    duplex_choices(s);
    ImGui::EndDisabled();
}

} // namespace

void print_settings_body(host::Frame &, const host::Palette &palette, PrintDialogState &st,
                         const PrintDocView &view, const std::vector<std::uint64_t> &pages) {
    if (st.properties) {
        properties_panel(palette, st);
        return;
    }
    auto &s = st.settings;
    // Comes before any control is drawn, so that the rows start from values within their limits.
    clamp_to_controls(s);
    const std::uint64_t count = view.page_sizes.size();

    section_heading(palette, "Drucker");
    printer_row(st);
    // Known facts take precedence; an error text appears only while there are no metrics.
    if (st.metrics) {
        muted(palette, capability_line(*st.metrics));
    } else if (st.caps_error) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.danger.vec4());
        ImGui::SetWindowFontScale(0.85f);
        ImGui::TextWrapped("%s", st.caps_error->c_str());
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopStyleColor();
    }

    section_heading(palette, "Kopien");
    copies_row(s);
    ImGui::Checkbox("In Graustufen (Schwarzweiß) drucken", &s.grayscale);

    section_heading(palette, "Zu druckende Seiten");
    radio(fmt::format("Alle ({} Seiten)", count).c_str(), s.pages, print::PageChoice::All);
    // Pages are 0-based inside the program and 1-based on screen: current_page 0 reads "Aktuelle
    // Seite (1)".
    radio(fmt::format("Aktuelle Seite ({})", view.current_page + 1).c_str(), s.pages,
          print::PageChoice::Current);
    page_range_row(s);
    if (s.pages == print::PageChoice::Range) {
        // The list of this frame was made before the row; the note follows the text as typed.
        const auto now = selected_pages(s, count, view.current_page);
        (void)pages;
        muted(palette, now.empty() ? std::string("Keine gültige Seite")
                                   : fmt::format("{} Seiten gewählt", now.size()));
    }
    ImGui::Checkbox("Umgekehrte Reihenfolge", &s.reverse);

    section_heading(palette, "Seite anpassen und Optionen");
    radio("Anpassen (auf Druckbereich skalieren)", s.scaling, print::Scaling::Fit);
    radio("Tatsächliche Größe (100 %)", s.scaling, print::Scaling::Actual);
    radio("Übergroße Seiten verkleinern", s.scaling, print::Scaling::ShrinkOnly);
    custom_scale_row(s);
    pages_per_sheet_row(s);

    section_heading(palette, "Ausrichtung");
    orientation_section(s);

    section_heading(palette, "Beidseitig (Duplex)");
    duplex_row(st, s);
    // The note needs a printer that is known to lack duplex, the same condition under which
    // duplex_row greys out its choices.
    if (st.metrics && !st.metrics->duplex)
        muted(palette, "Dieser Drucker meldet keinen Duplex-Modus.");
}

} // namespace print_ui
