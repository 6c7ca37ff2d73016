// The body of each dialog kind, chosen by the pending Modal.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "dialogs/about_dialogs.hpp"
#include "dialogs/document_tool_dialogs.hpp"
#include "dialogs/modal_frame.hpp"
#include "dialogs/page_dialogs.hpp"
#include "dialogs/page_setup_dialogs.hpp"
#include "dialogs/print_dialog_host.hpp"
#include "dialogs/progress_dialogs.hpp"
#include "dialogs/question_dialogs.hpp"
#include "dialogs/signature_pad.hpp"
#include "dialogs/update_dialog.hpp"

namespace dialogs {

void show_dialog_body(host::Frame &frame, Modal &modal, const DialogInputs &inputs,
                      const host::Palette &palette, bool &close, ModalAction &action) {
    using M = Modal;
    if (modal.is_none())
        return;
    // Every job's progress window, drawn from its texts.
    if (modal.with_progress_dialog(
            [&](const auto &p) { progress_dialog_body(p.kTexts, p, palette, close); }))
        return;
    if (auto *p = modal.get<M::PasswordPrompt>()) {
        password_prompt_body(frame, *p, palette, close, action);
    } else if (auto *c = modal.get<M::ConfirmClose>()) {
        confirm_close_body(frame, *c, inputs.display_name, palette, close, action);
    } else if (auto *f = modal.get<M::FileChangedOnDisk>()) {
        changed_file_body(frame, *f, palette, close, action);
    } else if (auto *r = modal.get<M::RedactConfirm>()) {
        redact_confirm_body(frame, *r, palette, close, action);
    } else if (auto *a = modal.get<M::AnnotationDetails>()) {
        annotation_details_body(frame, *a, inputs.annotation, palette, close, action);
    } else if (modal.get<M::ImagesToPdfBusy>()) {
        images_busy_body(palette);
    } else if (modal.get<M::About>()) {
        about_body(inputs.logo, palette, close);
    } else if (modal.get<M::ShortcutHelp>()) {
        shortcut_help_body(palette, close);
    } else if (auto *b = modal.get<M::InsertBlankPage>()) {
        insert_blank_page_body(frame, *b, inputs, close, action);
    } else if (auto *e = modal.get<M::ExportPageImages>()) {
        export_page_images_body(frame, *e, inputs, close, action);
    } else if (auto *x = modal.get<M::ExtractPages>()) {
        extract_pages_body(frame, *x, inputs, close, action);
    } else if (auto *mv = modal.get<M::MovePages>()) {
        move_pages_body(frame, *mv, inputs, close, action);
    } else if (auto *sig = modal.get<M::DrawSignature>()) {
        signature_pad_body(frame, *sig, inputs, close, action);
    } else if (auto *w = modal.get<M::Watermark>()) {
        watermark_body(frame, *w, inputs, close, action);
    } else if (auto *n = modal.get<M::PageNumbers>()) {
        page_numbers_body(frame, *n, inputs, close, action);
    } else if (auto *sp = modal.get<M::SplitDocument>()) {
        split_body(frame, *sp, inputs, close, action);
    } else if (auto *cr = modal.get<M::CropPages>()) {
        crop_body(frame, *cr, inputs, close, action);
    } else if (auto *rs = modal.get<M::ResizePages>()) {
        resize_body(frame, *rs, inputs, close, action);
    } else if (auto *co = modal.get<M::CompressDocument>()) {
        compress_body(frame, *co, inputs, close, action);
    } else if (auto *en = modal.get<M::EncryptDocument>()) {
        encrypt_body(frame, *en, inputs, close, action);
    } else if (auto *u = modal.get<M::UpdateAvailable>()) {
        update_available_body(frame, *u, palette, close, action);
    } else if (auto *q = modal.get<M::InsertQrCode>()) {
        qr_code_body(frame, *q, inputs, close, action);
    } else if (auto *pd = modal.get<M::PrintDialog>()) {
        print_dialog_body(frame, *pd, inputs, palette, close, action);
    }
}

} // namespace dialogs
