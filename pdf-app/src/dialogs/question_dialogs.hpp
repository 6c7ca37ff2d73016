// The small question and notice dialogs: password, unsaved changes, a file changed on disk,
// redaction, annotation details and the images-to-PDF notice.
#pragma once

#include <optional>
#include <string>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Results of the buttons, apart from drawing, so the rules can be checked without a window.
ModalAction password_result(const Modal::PasswordPrompt &prompt);
ModalAction close_tab_result(const Modal::ConfirmClose &question, bool save);
ModalAction redact_result(const Modal::RedactConfirm &question);
ModalAction delete_annotation_result(const Modal::AnnotationDetails &details);
std::string confirm_close_text(const std::string &display_name);
ModalAction changed_file_result(const Modal::FileChangedOnDisk &question, bool overwrite);
std::string changed_file_text(const Modal::FileChangedOnDisk &question);
std::string redact_text(std::uint64_t page);

void password_prompt_body(host::Frame &frame, Modal::PasswordPrompt &prompt,
                          const host::Palette &palette, bool &close, ModalAction &action);
void confirm_close_body(host::Frame &frame, const Modal::ConfirmClose &question,
                        const std::string &display_name, const host::Palette &palette, bool &close,
                        ModalAction &action);
void changed_file_body(host::Frame &frame, const Modal::FileChangedOnDisk &question,
                       const host::Palette &palette, bool &close, ModalAction &action);
void redact_confirm_body(host::Frame &frame, const Modal::RedactConfirm &question,
                         const host::Palette &palette, bool &close, ModalAction &action);
void annotation_details_body(host::Frame &frame, const Modal::AnnotationDetails &details,
                             const std::optional<AnnotationDetailsText> &text,
                             const host::Palette &palette, bool &close, ModalAction &action);
void images_busy_body(const host::Palette &palette);
// The window of a request still running: its title, a turning arc, "Bitte warten …" and, for a
// sequence, "Seite {} von {}".
void request_running_body(const Modal::RequestRunning &request, const host::Palette &palette);

} // namespace dialogs
