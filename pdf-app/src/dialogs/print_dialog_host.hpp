// The print dialog inside the modal window.
#pragma once

#include "dialogs/modal.hpp"
#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Runs the print dialog; its start becomes ModalAction::StartPrint, its cancel closes.
void print_dialog_body(host::Frame &frame, Modal::PrintDialog &dialog, const DialogInputs &inputs,
                       const host::Palette &palette, bool &close, ModalAction &action);

} // namespace dialogs
