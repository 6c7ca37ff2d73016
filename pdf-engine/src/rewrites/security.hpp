// Whole-document rewrites of protection: encrypting with the standard security handler
// (revision 3, RC4 128 bits), writing without encryption, and letting PDFium write the file anew.
#pragma once

#include <optional>
#include <string>

#include "rewrites/rewrite.hpp"

namespace engine {

// The permission bits granted to every encrypted file: all eight of the standard handler.
inline constexpr int kGrantedPermissions = 3900;

// The bytes encrypted for `user_password`; an empty owner password takes the user password.
// Passwords go into the file in PDFDocEncoding; one that cannot be written so is refused.
// `current_password` opens bytes that are encrypted already (which are then refused).
Result<Bytes> encrypt_document(Bytes bytes, const std::string &user_password,
                               const std::string &owner_password,
                               const std::optional<std::string> &current_password = std::nullopt);
// The document written by PDFium without its security, opened with `password`.
Result<Bytes> save_without_encryption(const Library &lib, Bytes bytes,
                                      const std::optional<std::string> &password);

// "Verschlüsselung vorbereiten: {}" with the object model's message; the error given is
// replaced, not wrapped. (qpdf encrypts while it writes: a failure there is a write failure.)
Error encryption_setup_error(const Error &model_error);

// The edit kinds.
Status encrypt(OpenDocument &doc, const Library &lib, const std::string &user_password,
               const std::string &owner_password);
Status remove_password(OpenDocument &doc, const Library &lib, const std::string &password);
Status repair(OpenDocument &doc, const Library &lib);

} // namespace engine
