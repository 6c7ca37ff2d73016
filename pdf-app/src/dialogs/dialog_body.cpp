// The body of each dialog kind, chosen by the pending Modal.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "dialogs/modal_frame.hpp"
#include "dialogs/question_dialogs.hpp"

namespace dialogs {

namespace {

struct TitleOf {
    char32_t glyph;
    const char *title;
};

// Title and glyph of the kinds whose bodies come with their own modules.
std::optional<TitleOf> pending_title(const app::Modal &m) {
    using M = app::Modal;
    return std::visit(
        [](const auto &k) -> std::optional<TitleOf> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, M::ShortcutHelp>)
                return TitleOf{0xE2D8, "Tastenkürzel"};
            else if constexpr (std::is_same_v<K, M::InsertBlankPage>)
                return TitleOf{0xE236, "Leere Seite einfügen"};
            else if constexpr (std::is_same_v<K, M::ExportPageImages>)
                return TitleOf{0xEAF0, "Seite als Bild exportieren"};
            else if constexpr (std::is_same_v<K, M::ExtractPages>)
                return TitleOf{0xEAE0, "Seiten in neue Datei extrahieren"};
            else if constexpr (std::is_same_v<K, M::MovePages>)
                return TitleOf{0xE534, "Seiten verschieben"};
            else if constexpr (std::is_same_v<K, M::DrawSignature>)
                return TitleOf{0xEBAC, "Unterschrift zeichnen"};
            else if constexpr (std::is_same_v<K, M::UpdateAvailable>)
                return TitleOf{0xE094, "Update verfügbar"};
            else if constexpr (std::is_same_v<K, M::OcrProgress>)
                return TitleOf{0xE48A, "Texterkennung (OCR)"};
            else if constexpr (std::is_same_v<K, M::Watermark>)
                return TitleOf{0xEA48, "Wasserzeichen einfügen"};
            else if constexpr (std::is_same_v<K, M::PageNumbers>)
                return TitleOf{0xE2F2, "Seitenzahlen einfügen"};
            else if constexpr (std::is_same_v<K, M::SplitDocument>)
                return TitleOf{0xEAE0, "PDF trennen"};
            else if constexpr (std::is_same_v<K, M::CropPages>)
                return TitleOf{0xE1D4, "Seiten zuschneiden"};
            else if constexpr (std::is_same_v<K, M::ResizePages>)
                return TitleOf{0xE626, "Seitengröße ändern"};
            else if constexpr (std::is_same_v<K, M::CompressDocument>)
                return TitleOf{0xE0A6, "PDF komprimieren"};
            else if constexpr (std::is_same_v<K, M::EncryptDocument>)
                return TitleOf{0xE2FE, "PDF verschlüsseln"};
            else if constexpr (std::is_same_v<K, M::InsertQrCode>)
                return TitleOf{0xE746, "QR-Code einfügen"};
            else if constexpr (std::is_same_v<K, M::PrintDialog>)
                return TitleOf{0xE3DC, "Drucken"};
            else if constexpr (std::is_same_v<K, M::PrintProgress>)
                return TitleOf{0xE3DC, "Drucken"};
            else
                return std::nullopt;
        },
        m.kind);
}

} // namespace

void show_dialog_body(host::Frame &frame, app::Modal &modal, const DialogInputs &inputs,
                      const app::Palette &palette, bool &close, app::ModalAction &action) {
    using M = app::Modal;
    if (modal.is_none())
        return;
    if (auto *p = modal.get<M::PasswordPrompt>()) {
        password_prompt_body(frame, *p, palette, close, action);
    } else if (auto *c = modal.get<M::ConfirmClose>()) {
        confirm_close_body(frame, *c, inputs.display_name, palette, close, action);
    } else if (auto *r = modal.get<M::RedactConfirm>()) {
        redact_confirm_body(frame, *r, palette, close, action);
    } else if (auto *a = modal.get<M::AnnotationDetails>()) {
        annotation_details_body(frame, *a, inputs.annotation, palette, close, action);
    } else if (modal.get<M::ImagesToPdfBusy>()) {
        images_busy_body(palette);
    } else if (auto t = pending_title(modal)) {
        // Bodies not built yet: the title and a way out.
        dialog_title_row(palette, glyph(t->glyph), t->title);
        ImGui::Dummy({0, 12});
        if (ImGui::Button("Schließen", {96, 30}))
            close = true;
    } else {
        // About: its own body comes with the about box.
        if (ImGui::Button("Schließen", {96, 30}))
            close = true;
    }
}

} // namespace dialogs
