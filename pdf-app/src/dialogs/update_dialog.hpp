// The update dialog: the release on offer, then the progress of its installation.
#pragma once

#include <optional>
#include <string>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Busy from the first download event until the installer runs; idle before and after a failure.
bool update_install_busy(const std::optional<updater::UpdateEvent> &last_event);

// "lumora 0.1.2 auf {}".
std::string update_version_line(const updater::Manifest &manifest);

// Notes that hold more than white space get their box.
bool update_notes_shown(const updater::Manifest &manifest);

// The line under the release for the install's last event; empty when there is none.
std::string update_status_line(const std::optional<updater::UpdateEvent> &last_event);

// What a frame's clicks and Escape do: the buttons and Escape act only while idle; "Jetzt
// installieren" keeps the dialog open.
void update_dialog_result(const Modal::UpdateAvailable &dialog, bool install_clicked,
                          bool later_clicked, bool escape, bool &close, ModalAction &action);

void update_available_body(host::Frame &frame, Modal::UpdateAvailable &dialog,
                           const host::Palette &palette, bool &close, ModalAction &action);

} // namespace dialogs
