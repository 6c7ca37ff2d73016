// The body of each dialog kind, chosen by the pending Modal.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <type_traits>
#include <variant>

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

// Draws the body for the alternative that modal.kind holds at the moment. The visitor gets it by
// non-const reference, so a body can keep what the user enters in the dialog's own state from one
// frame to the next. Results leave through close and action. Nothing called from here may put
// another alternative into modal.kind, since that would destroy the object k refers to while its
// body is still running; a change of dialog has to wait until the visit returns.
void show_dialog_body(host::Frame &frame, Modal &modal, const DialogInputs &inputs,
                      const host::Palette &palette, bool &close, ModalAction &action) {
    using M = Modal;
    // One branch per kind: a kind added to Modal without a body does not compile.
    std::visit(
        [&](auto &k) {
            using K = std::remove_cvref_t<decltype(k)>;
            // The branches are chosen at compile time for each alternative, so every call needs to
            // fit only its own kind's type.
            if constexpr (std::is_same_v<K, M::None>) {
                // nothing pending
            } else if constexpr (std::is_base_of_v<ProgressDialog, K>) {
                // Every job's progress window, drawn from its texts.
                progress_dialog_body(K::kTexts, k, palette, close);
            } else if constexpr (std::is_same_v<K, M::PasswordPrompt>) {
                // A kind derived from ProgressDialog never gets this far: the base class test
                // above takes it first, so an exact branch added for it below would have no
                // effect.
                password_prompt_body(frame, k, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::ConfirmClose>) {
                // The document's name comes from the inputs of this frame, not from the dialog's
                // state.
                confirm_close_body(frame, k, inputs.display_name, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::FileChangedOnDisk>) {
                changed_file_body(frame, k, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::RedactConfirm>) {
                redact_confirm_body(frame, k, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::AnnotationDetails>) {
                annotation_details_body(frame, k, inputs.annotation, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::ImagesToPdfBusy>) {
                // This body and the next one receive neither close nor action, so the user cannot
                // end these dialogs through them; the code that owns the modal has to do it when
                // the work is over.
                images_busy_body(palette);
            } else if constexpr (std::is_same_v<K, M::RequestRunning>) {
                request_running_body(k, palette);
            } else if constexpr (std::is_same_v<K, M::About>) {
                // The About box and the shortcut list have no state to edit, so k is not passed
                // on.
                about_body(inputs.logo, palette, close);
            } else if constexpr (std::is_same_v<K, M::ShortcutHelp>) {
                shortcut_help_body(palette, close);
            } else if constexpr (std::is_same_v<K, M::InsertBlankPage>) {
                // The dialogs with input fields take all the inputs, as they may need more than
                // one value from them.
                insert_blank_page_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::ExportPageImages>) {
                export_page_images_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::ExtractPages>) {
                extract_pages_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::MovePages>) {
                move_pages_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::DrawSignature>) {
                signature_pad_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::Watermark>) {
                watermark_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::PageNumbers>) {
                page_numbers_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::SplitDocument>) {
                split_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::CropPages>) {
                crop_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::ResizePages>) {
                resize_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::CompressDocument>) {
                compress_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::EncryptDocument>) {
                encrypt_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::UpdateAvailable>) {
                update_available_body(frame, k, palette, close, action);
            } else if constexpr (std::is_same_v<K, M::InsertQrCode>) {
                qr_code_body(frame, k, inputs, close, action);
            } else if constexpr (std::is_same_v<K, M::PrintDialog>) {
                print_dialog_body(frame, k, inputs, palette, close, action);
            } else {
                // The condition depends on K so that it is checked only when this branch is
                // instantiated. sizeof is never 0 for a complete type, so the assertion fails
                // exactly for a kind that matched no branch above; a plain false could be rejected
                // even when each kind has one.
                static_assert(!sizeof(K), "a dialog kind without a body");
            }
        },
        modal.kind);
}

} // namespace dialogs
