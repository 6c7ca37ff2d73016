// The print dialog inside the modal window and the progress window of a running print job.
#pragma once

#include "dialogs/modal.hpp"
#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Runs the print dialog; its start becomes ModalAction::StartPrint, its cancel closes.
void print_dialog_body(host::Frame &frame, Modal::PrintDialog &dialog, const DialogInputs &inputs,
                       const host::Palette &palette, bool &close, ModalAction &action);

// "Blatt {} von {}" while the job runs; its failure with "Schließen" once it failed.
void print_progress_body(const Modal::PrintProgress &progress, const host::Palette &palette,
                         bool &close);

} // namespace dialogs
