// The crop, page-size, compression, encryption and QR-code dialogs of the "Extras" menu.
#pragma once

#include <optional>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Millimetres to PDF points: the float nearest 72 / 25.4.
inline constexpr float kPointsPerMm = 2.8346457f;

ModalAction crop_result(const Modal::CropPages &m, const DialogInputs &in);
ModalAction resize_result(const Modal::ResizePages &m, const DialogInputs &in);
ModalAction compress_result(const Modal::CompressDocument &m);
// None while the user password is empty (a password of blanks counts).
std::optional<ModalAction> encrypt_result(const Modal::EncryptDocument &m);
// None while the text is blank.
std::optional<ModalAction> qr_code_result(const Modal::InsertQrCode &m);

void crop_margins_form(float &left, float &right, float &top, float &bottom);
void resize_paper_choice(Paper &paper);
void max_image_edge_choice(std::uint32_t &max_side);
void user_password_row(std::string &password, bool show);
void owner_password_row(std::string &password, bool show);

void crop_body(host::Frame &frame, Modal::CropPages &m, const DialogInputs &in, bool &close,
               ModalAction &action);
void resize_body(host::Frame &frame, Modal::ResizePages &m, const DialogInputs &in, bool &close,
                 ModalAction &action);
void compress_body(host::Frame &frame, Modal::CompressDocument &m, const DialogInputs &in,
                   bool &close, ModalAction &action);
void encrypt_body(host::Frame &frame, Modal::EncryptDocument &m, const DialogInputs &in,
                  bool &close, ModalAction &action);
void qr_code_body(host::Frame &frame, Modal::InsertQrCode &m, const DialogInputs &in, bool &close,
                  ModalAction &action);

} // namespace dialogs
