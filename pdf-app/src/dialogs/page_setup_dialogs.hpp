// The crop, page-size, compression, encryption and QR-code dialogs of the "Extras" menu.
#pragma once

#include <optional>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Millimetres to PDF points: the float nearest 72 / 25.4.
inline constexpr float kPointsPerMm = 2.8346457f;

app::ModalAction crop_result(const app::Modal::CropPages &m, const DialogInputs &in);
app::ModalAction resize_result(const app::Modal::ResizePages &m, const DialogInputs &in);
app::ModalAction compress_result(const app::Modal::CompressDocument &m);
// None while the user password is empty (a password of blanks counts).
std::optional<app::ModalAction> encrypt_result(const app::Modal::EncryptDocument &m);
// None while the text is blank.
std::optional<app::ModalAction> qr_code_result(const app::Modal::InsertQrCode &m);

void crop_margins_form(float &left, float &right, float &top, float &bottom);
void resize_paper_choice(std::uint64_t &paper);
void max_image_edge_choice(std::uint32_t &max_side);
void user_password_row(std::string &password, bool show);
void owner_password_row(std::string &password, bool show);

void crop_body(host::Frame &frame, app::Modal::CropPages &m, const DialogInputs &in, bool &close,
               app::ModalAction &action);
void resize_body(host::Frame &frame, app::Modal::ResizePages &m, const DialogInputs &in,
                 bool &close, app::ModalAction &action);
void compress_body(host::Frame &frame, app::Modal::CompressDocument &m, const DialogInputs &in,
                   bool &close, app::ModalAction &action);
void encrypt_body(host::Frame &frame, app::Modal::EncryptDocument &m, const DialogInputs &in,
                  bool &close, app::ModalAction &action);
void qr_code_body(host::Frame &frame, app::Modal::InsertQrCode &m, const DialogInputs &in,
                  bool &close, app::ModalAction &action);

} // namespace dialogs
