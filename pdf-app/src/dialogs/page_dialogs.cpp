/*
 * Draws the four page dialogs and turns their fields into actions. A body function lets its
 * widgets edit the modal record in place, then draws the button row; on confirm it passes the
 * record, as edited in that same frame, to the matching result function and stores the answer in
 * `action`. Cancel sets `close` alone. Neither output is written while no button is pressed, so
 * the caller must give both their starting values. Users see and type page numbers from 1, while
 * the insert index and the move target leave here counted from 0.
 */
#include "dialogs/page_dialogs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "dialogs/choice_row.hpp"
#include "print/page_ranges.hpp"

namespace dialogs {

namespace {

// Narrows the view from both ends without copying, so the result points into the caller's text and
// lives only as long as it does. " 7\n" becomes "7"; a text of blanks alone becomes empty.
std::string_view trim_ascii(std::string_view s) {
    // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
    // return. Bytes of multi-byte UTF-8 characters fall outside it whether char is signed or not,
    // so no character is cut in half.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// The index is capped at the page count, which stands for the place after the last page: in a
// document of 5 pages an index of 9 becomes 5.
ModalAction insert_blank_page_result(const Modal::InsertBlankPage &m, std::uint64_t page_count) {
    const auto [w, h] = paper_size(m.paper, m.landscape);
    return ModalAction::Edit{
        engine::EditCommand::InsertBlankPage{std::min(m.index, page_count), w, h}};
}

// The format shrinks to a flag that is true for JPEG, so a further image format would need more
// than this bool.
ModalAction export_page_images_result(const Modal::ExportPageImages &m) {
    return ModalAction::ExportPageImages{m.dpi, m.format == ImageFormat::Jpeg, m.all_pages};
}

std::optional<ModalAction> extract_pages_result(const Modal::ExtractPages &m,
                                                std::uint64_t page_count) {
    // The body counts its chosen pages with this same parser and page count, so the number on
    // screen is the number of entries handed over here.
    auto pages = print::parse_page_ranges(m.range, page_count);
    if (pages.empty())
        return std::nullopt;
    return ModalAction::ExtractPages{std::move(pages)};
}

// The target is the page to move in front of, counted from 1, and page_count + 1 means the end.
// With 10 pages, 1 to 11 are accepted and become 0 to 10.
ModalAction move_pages_result(const Modal::MovePages &m, std::uint64_t page_count) {
    auto pages = print::parse_page_ranges(m.range, page_count);
    const auto target = print::parse_page_number(trim_ascii(m.target));
    // The test for a missing target must come before the ones that dereference it. Refusing 0 here
    // also keeps the subtraction below from going under the first page.
    if (pages.empty() || !target || *target < 1 || *target > page_count + 1)
        return ModalAction::Error{"Bereich oder Ziel ungültig."};
    return ModalAction::Edit{engine::EditCommand::MovePages{std::move(pages), *target - 1}};
}

std::string export_all_pages_label(std::uint64_t page_count) {
    return fmt::format("Alle {} Seiten in einen Ordner", page_count);
}

std::string extract_range_hint(std::uint64_t page_count) {
    return fmt::format("Bereich, z. B. 1-3, 7 (1\u2013{})", page_count);
}

std::string pages_chosen_text(std::size_t count) {
    return fmt::format("{} Seiten gewählt", count);
}

void paper_format_choice(Paper &paper) {
    choice_row<Paper>(
        "Format",
        {{"A4", Paper::A4}, {"A5", Paper::A5}, {"A3", Paper::A3}, {"Letter", Paper::Letter}},
        paper);
}

// Works on a 0-based index but shows it from 1, converting on the way in and back on the way out
// in every frame.
void insert_position_field(std::uint64_t &position, std::uint64_t page_count,
                           const host::Palette &palette) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Position (Seite)");
    ImGui::SameLine();
    // Shown 1-based; the stored index is one less.
    std::uint64_t shown = position + 1;
    // One more than the page count is allowed so that a page can go after the last one: 10 pages
    // give 1 to 11 on screen and 0 to 10 in `position`.
    const std::uint64_t lo = 1, hi = page_count + 1;
    ImGui::SetNextItemWidth(80);
    // A speed of 0.25 takes four pixels of dragging per page. The clamp flag applies the limits to
    // typed numbers as well.
    ImGui::DragScalar("##position", ImGuiDataType_U64, &shown, 0.25f, &lo, &hi, "%llu",
                      ImGuiSliderFlags_AlwaysClamp);
    // An index at the top of the 64-bit range would wrap to 0 when one is added; this keeps the
    // way back from wrapping again.
    position = shown == 0 ? 0 : shown - 1;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    muted_text("(wird davor eingefügt)", palette);
}

void dpi_choice(float &dpi) {
    std::vector<std::pair<std::string, float>> options;
    // Label and value come from the same number, so they can't drift apart; 150.0f is shown as
    // "150 dpi".
    for (float v : {96.0f, 150.0f, 200.0f, 300.0f})
        options.emplace_back(fmt::format("{:.0f} dpi", v), v);
    choice_row<float>("Auflösung", options, dpi);
}

void image_format_choice(ImageFormat &format) {
    choice_row<ImageFormat>("Format", {{"PNG", ImageFormat::Png}, {"JPEG", ImageFormat::Jpeg}},
                            format);
}

void move_range_field(std::string &range) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Seiten");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    ImGui::InputTextWithHint("##move-range", "z. B. 2, 5-6", &range);
}

// The target is kept as text, so it may be empty or half typed between frames; move_pages_result
// checks it on confirm.
void move_target_field(std::string &target, std::uint64_t page_count,
                       const host::Palette &palette) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vor Seite");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::InputTextWithHint("##move-target", "Nr.", &target);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    muted_text(fmt::format("({} = ans Ende)", page_count + 1), palette);
}

void insert_blank_page_body(host::Frame &frame, Modal::InsertBlankPage &m, const DialogInputs &in,
                            bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE236), "Leere Seite einfügen");
    paper_format_choice(m.paper);
    ImGui::Checkbox("Querformat", &m.landscape);
    insert_position_field(m.index, in.page_count, in.palette);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Einfügen", false);
    if (confirmed) {
        action = insert_blank_page_result(m, in.page_count);
        close = true;
    }
    if (cancelled)
        close = true;
}

void export_page_images_body(host::Frame &frame, Modal::ExportPageImages &m, const DialogInputs &in,
                             bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xEAF0), "Seite als Bild exportieren");
    dpi_choice(m.dpi);
    image_format_choice(m.format);
    ImGui::Checkbox(export_all_pages_label(in.page_count).c_str(), &m.all_pages);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Exportieren", false);
    if (confirmed) {
        action = export_page_images_result(m);
        close = true;
    }
    if (cancelled)
        close = true;
}

void extract_pages_body(host::Frame &frame, Modal::ExtractPages &m, const DialogInputs &in,
                        bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xEAE0), "Seiten in neue Datei extrahieren");
    muted_text(extract_range_hint(in.page_count), in.palette);
    // A tiny negative width makes the field reach to the right edge of the window.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Typing always goes into the one field; a button being pressed keeps its press.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##extract-range", &m.range);
    // Parsed anew in every frame, so the count follows the typing. A count of 0 is exactly the
    // case in which the confirm below is refused.
    muted_text(pages_chosen_text(print::parse_page_ranges(m.range, in.page_count).size()),
               in.palette);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Extrahieren", false);
    // A refused confirm leaves `action` and `close` alone, and the dialog stays open for a better
    // range.
    if (confirmed)
        if (auto r = extract_pages_result(m, in.page_count)) {
            action = std::move(*r);
            close = true;
        }
    if (cancelled)
        close = true;
}

void move_pages_body(host::Frame &frame, Modal::MovePages &m, const DialogInputs &in, bool &close,
                     ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE534), "Seiten verschieben");
    move_range_field(m.range);
    move_target_field(m.target, in.page_count, in.palette);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Verschieben", false);
    if (confirmed) {
        action = move_pages_result(m, in.page_count);
        // `action` now holds either the edit or the error. Both reach the caller, but just the
        // edit closes the dialog, so the typed texts survive a mistake.
        if (action.is<ModalAction::Edit>())
            close = true;
    }
    if (cancelled)
        close = true;
}

} // namespace dialogs
