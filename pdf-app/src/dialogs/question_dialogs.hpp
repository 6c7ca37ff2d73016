// The small question and notice dialogs: password, unsaved changes, redaction, annotation
// details and the images-to-PDF notice.
#pragma once

#include <optional>
#include <string>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Results of the buttons, apart from drawing, so the rules can be checked without a window.
app::ModalAction password_result(const app::Modal::PasswordPrompt &prompt);
app::ModalAction close_tab_result(const app::Modal::ConfirmClose &question, bool save);
app::ModalAction redact_result(const app::Modal::RedactConfirm &question);
app::ModalAction delete_annotation_result(const app::Modal::AnnotationDetails &details);
std::string confirm_close_text(const std::string &display_name);
std::string redact_text(std::uint64_t page);

void password_prompt_body(host::Frame &frame, app::Modal::PasswordPrompt &prompt,
                          const app::Palette &palette, bool &close, app::ModalAction &action);
void confirm_close_body(host::Frame &frame, const app::Modal::ConfirmClose &question,
                        const std::string &display_name, const app::Palette &palette, bool &close,
                        app::ModalAction &action);
void redact_confirm_body(host::Frame &frame, const app::Modal::RedactConfirm &question,
                         const app::Palette &palette, bool &close, app::ModalAction &action);
void annotation_details_body(host::Frame &frame, const app::Modal::AnnotationDetails &details,
                             const std::optional<AnnotationDetailsText> &text,
                             const app::Palette &palette, bool &close, app::ModalAction &action);
void images_busy_body(const app::Palette &palette);

} // namespace dialogs
