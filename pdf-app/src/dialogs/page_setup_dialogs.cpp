/*
 * Draws five dialogs that set up an edit or a QR code. The widgets change the modal record in
 * place, and the button row's outcome goes to `finish`, which asks the dialog's result function
 * for an action and closes the window once it has one. Encryption and the QR code can refuse,
 * which leaves the dialog open; the other three accept whatever their widgets allow. Crop margins
 * stay in millimetres in the record and become PDF points just when the command is built.
 */
#include "dialogs/page_setup_dialogs.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "dialogs/choice_row.hpp"
#include "dialogs/document_tool_dialogs.hpp"
#include "engine/utf8.hpp"

namespace dialogs {

namespace {

// Fills two cells, label and field, of a table the caller has already opened. Two calls therefore
// fill one row of the four-column margin table.
void margin_field(const char *label, const char *id, float &value) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat(id, &value, 1.0f, 0.0f, 200.0f, "%.1f mm", ImGuiSliderFlags_AlwaysClamp);
    // The drag widget applies its limits when the user edits it. This clamp also brings a value
    // that was already out of range back to 0 to 200 mm, before crop_result can read it.
    value = std::clamp(value, 0.0f, 200.0f);
}

void password_row(const char *label, const char *id, std::string &password, bool show) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    // A fixed offset instead of the label's own width lines up the fields of both password rows.
    ImGui::SameLine(80);
    ImGui::SetNextItemWidth(220);
    // The password flag changes how the text is displayed, not what is stored in `password`.
    ImGui::InputText(id, &password, show ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_Password);
}

// Button row outcome: `result` is asked only on confirm and may refuse (none).
template <class F>
void finish(bool confirmed, bool cancelled, F result, bool &close, ModalAction &action) {
    // `result` runs at most once per press. When it returns none, as encryption does for an empty
    // password, `action` and `close` keep their values and the dialog stays as it is.
    if (confirmed)
        if (std::optional<ModalAction> r = result()) {
            action = std::move(*r);
            close = true;
        }
    if (cancelled)
        close = true;
}

} // namespace

// The command takes its margins as left, bottom, right, top, while the form lists left, right,
// top, bottom; all are floats, so the compiler won't notice a swap. A margin of 10 mm becomes
// about 28.35 points.
ModalAction crop_result(const Modal::CropPages &m, const DialogInputs &in) {
    return ModalAction::Edit{engine::EditCommand::CropPages{
        chosen_pages(m.all_pages, in), m.left * kPointsPerMm, m.bottom * kPointsPerMm,
        m.right * kPointsPerMm, m.top * kPointsPerMm}};
}

// The landscape tick goes into paper_size, so the width and height it returns are used as they
// come. The "Alle Seiten" tick and the dialog inputs settle the pages through chosen_pages, as for
// cropping.
ModalAction resize_result(const Modal::ResizePages &m, const DialogInputs &in) {
    const auto [w, h] = paper_size(m.paper, m.landscape);
    return ModalAction::Edit{engine::EditCommand::ResizePages{chosen_pages(m.all_pages, in), w, h}};
}

// Passes both numbers on unchecked: the slider in compress_body and the choice of image edge are
// what limit them.
ModalAction compress_result(const Modal::CompressDocument &m) {
    return ModalAction::Edit{engine::EditCommand::CompressImages{m.max_side, m.quality}};
}

std::optional<ModalAction> encrypt_result(const Modal::EncryptDocument &m) {
    // An empty owner password is no reason to refuse; it is handed on empty, as that field is
    // optional.
    if (m.user_password.empty())
        return std::nullopt;
    return ModalAction::Edit{engine::EditCommand::Encrypt{m.user_password, m.owner_password}};
}

std::optional<ModalAction> qr_code_result(const Modal::InsertQrCode &m) {
    // The check refuses text made of white space alone, but accepted text is passed on untrimmed,
    // so blanks around it become part of the code.
    if (engine::only_white_space(m.text))
        return std::nullopt;
    return ModalAction::MakeQrCode{m.text};
}

void crop_margins_form(float &left, float &right, float &top, float &bottom) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 3}); // 8 px between columns, 6 between rows
    // EndTable may be called only if BeginTable returned true. The style value was pushed before
    // that test, so its pop stands after the block and runs either way; otherwise the style stack
    // would be left unbalanced.
    if (ImGui::BeginTable("crop", 4, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        margin_field("Links", "##left", left);
        margin_field("Rechts", "##right", right);
        ImGui::TableNextRow();
        margin_field("Oben", "##top", top);
        margin_field("Unten", "##bottom", bottom);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void resize_paper_choice(Paper &paper) {
    choice_row<Paper>(
        "Ziel",
        {{"A4", Paper::A4}, {"A5", Paper::A5}, {"A3", Paper::A3}, {"Letter", Paper::Letter}},
        paper);
}

void max_image_edge_choice(std::uint32_t &max_side) {
    choice_row<std::uint32_t>(
        "Max. Bildkante",
        {{"1200 px (E-Mail)", 1200}, {"1800 px", 1800}, {"2600 px (Druck)", 2600}}, max_side);
}

void user_password_row(std::string &password, bool show) {
    password_row("Passwort", "##user-password", password, show);
}

void owner_password_row(std::string &password, bool show) {
    password_row("Besitzer", "##owner-password", password, show);
}

void crop_body(host::Frame &frame, Modal::CropPages &m, const DialogInputs &in, bool &close,
               ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE1D4), "Seiten zuschneiden");
    muted_text("Ränder abschneiden (mm). Der Inhalt bleibt erhalten, nur der sichtbare Ausschnitt "
               "ändert sich.",
               in.palette);
    crop_margins_form(m.left, m.right, m.top, m.bottom);
    ImGui::Checkbox("Alle Seiten", &m.all_pages);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Zuschneiden", false);
    // Cropping has no case to refuse, so its action is wrapped in an optional merely to fit what
    // `finish` expects. Resizing and compressing do the same.
    finish(
        confirmed, cancelled, [&] { return std::optional(crop_result(m, in)); }, close, action);
}

void resize_body(host::Frame &frame, Modal::ResizePages &m, const DialogInputs &in, bool &close,
                 ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE626), "Seitengröße ändern");
    resize_paper_choice(m.paper);
    ImGui::Checkbox("Querformat", &m.landscape);
    ImGui::Checkbox("Alle Seiten", &m.all_pages);
    muted_text("Inhalt wird proportional skaliert und zentriert.", in.palette);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Ändern", false);
    finish(
        confirmed, cancelled, [&] { return std::optional(resize_result(m, in)); }, close, action);
}

void compress_body(host::Frame &frame, Modal::CompressDocument &m, const DialogInputs &in,
                   bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE0A6), "PDF komprimieren");
    muted_text("Eingebettete Bilder werden als JPEG neu kodiert und verkleinert. Text und Vektoren "
               "bleiben unverändert.",
               in.palette);
    // SliderScalar reads the value and both limits through untyped pointers as ImGuiDataType_U8,
    // so these must stay 8 bits wide like the quality itself.
    const std::uint8_t lo = 30, hi = 95;
    ImGui::SliderScalar("JPEG-Qualität", ImGuiDataType_U8, &m.quality, &lo, &hi, "%u",
                        ImGuiSliderFlags_AlwaysClamp);
    max_image_edge_choice(m.max_side);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Komprimieren", false);
    finish(
        confirmed, cancelled, [&] { return std::optional(compress_result(m)); }, close, action);
}

void encrypt_body(host::Frame &frame, Modal::EncryptDocument &m, const DialogInputs &in,
                  bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE2FE), "PDF verschlüsseln");
    muted_text("Zum Öffnen wird das Passwort verlangt (RC4-128, alle Viewer). Besitzer-Passwort "
               "optional.",
               in.palette);
    user_password_row(m.user_password, m.show_passwords);
    owner_password_row(m.owner_password, m.show_passwords);
    // The tick is drawn below the fields that use it, so a change shows in them from the next
    // frame on.
    ImGui::Checkbox("Passwörter anzeigen", &m.show_passwords);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Verschlüsseln", false);
    finish(
        confirmed, cancelled, [&] { return encrypt_result(m); }, close, action);
}

void qr_code_body(host::Frame &frame, Modal::InsertQrCode &m, const DialogInputs &in, bool &close,
                  ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xE746), "QR-Code einfügen");
    muted_text("Text oder URL. Danach auf die Seite klicken (Bild-Werkzeug), um den Code zu "
               "platzieren.",
               in.palette);
    // The height is three text lines plus the padding above and below: with lines of 16 px and a
    // padding of 4 px that makes 56 px.
    ImGui::InputTextMultiline(
        "##qr-text", &m.text,
        {-FLT_MIN, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2});
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Erzeugen", false);
    // Confirming yields a MakeQrCode action rather than an edit of the document; the hint above
    // tells the user that the code is placed by a click afterwards.
    finish(
        confirmed, cancelled, [&] { return qr_code_result(m); }, close, action);
}

} // namespace dialogs
