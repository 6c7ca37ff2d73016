// Encrypt, remove the password, rebuild.
#include "rewrites/security.hpp"

#include <qpdf/QUtil.hh>

#include "document/open.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {

namespace {

// `which` is the German subject of the message, so the user learns which of the two passwords was
// refused.
Result<std::string> pdf_doc_password(const std::string &utf8, std::string_view which) {
    std::string out;
    if (!QUtil::utf8_to_pdf_doc(utf8, out))
        return fail("{} enthält Zeichen, die ein PDF-Passwort nicht aufnehmen kann "
                    "(erlaubt sind Zeichen des PDFDocEncoding, etwa Latin-1)",
                    which);
    return out;
}

} // namespace

Error encryption_setup_error(const Error &model_error) {
    return Error::make("Verschlüsselung vorbereiten: {}", model_error.message());
}

Result<Bytes> encrypt_document(Bytes bytes, const std::string &user_password,
                               const std::string &owner_password,
                               const std::optional<std::string> &current_password) {
    auto user = pdf_doc_password(user_password, "Das Benutzerpasswort");
    if (!user)
        return std::unexpected(std::move(user.error()));
    // With user password "abc" and an empty owner password, both become "abc". That text has
    // already passed the user check, so a character that cannot be written is then reported for
    // the user password.
    auto owner = pdf_doc_password(owner_password.empty() ? user_password : owner_password,
                                  "Das Eigentümerpasswort");
    if (!owner)
        return std::unexpected(std::move(owner.error()));

    RewriteSettings settings;
    settings.password = current_password;
    // The lambda holds `user` and `owner` by reference and passes their C strings on. Both are
    // locals of this function, so `settings` must not be used after it returns.
    settings.configure = [&](QPDFWriter &w) -> Status {
        auto ok = guarded([&]() -> Status {
            // Every permission granted: P = -4 with the reserved bits as the standard wants.
            w.setR3EncryptionParametersInsecure(user->c_str(), owner->c_str(), true, true, true,
                                                true, true, true, qpdf_r3p_full);
            return {};
        });
        if (!ok)
            return std::unexpected(encryption_setup_error(ok.error()));
        return {};
    };
    return rewrite_bytes(
        std::move(bytes),
        [](ObjectModel &m) -> Status {
            // Tested on the parsed model, after `current_password` has opened the bytes: a wrong
            // password therefore fails at loading, and a right one ends in this refusal.
            if (m.trailer().getKey("/Encrypt").isDictionary())
                return fail("Dokument ist bereits verschlüsselt – zuerst Passwortschutz entfernen");
            return {};
        },
        settings);
}

Result<Bytes> save_without_encryption(const Library &lib, Bytes bytes,
                                      const std::optional<std::string> &password) {
    auto opened = load_pdfium_from_bytes(lib, std::move(bytes), password);
    // Whatever the reason for the failed load, the caller gets this one message; PDFium's own
    // error is dropped.
    if (!opened)
        return fail("Passwort falsch oder Datei nicht lesbar");
    constexpr unsigned long kRemoveSecurity = 3;
    auto saved = save_to_bytes(opened->handle(), kRemoveSecurity);
    // An empty result counts as a failure too, so a caller never reloads from zero bytes.
    if (!saved || saved->empty())
        return fail("PDFium konnte die Datei nicht ohne Verschlüsselung schreiben");
    return saved;
}

Status encrypt(OpenDocument &doc, const Library &lib, const std::string &user_password,
               const std::string &owner_password) {
    auto saved = save_to_bytes(doc.document.handle());
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    auto encrypted =
        encrypt_document(std::move(*saved), user_password, owner_password, doc.password);
    if (!encrypted)
        return std::unexpected(std::move(encrypted.error()));
    // The new bytes open only with a password, so they are loaded with the new one before the
    // record is touched. If that fails, the old document and its password are both still in place.
    auto loaded = load_pdfium_from_bytes(lib, std::move(*encrypted), user_password);
    if (!loaded)
        return std::unexpected(map_pdfium_load_error(std::move(loaded.error())));
    doc.document = std::move(*loaded);
    doc.modified = true;
    // Later saves of this document are encrypted and are parsed with `doc.password`, so it has to
    // change together with the document.
    doc.password = user_password;
    return {};
}

// Opens the saved bytes with the password given by the caller, not with `doc.password`, so a wrong
// entry is refused even though the document is already open.
Status remove_password(OpenDocument &doc, const Library &lib, const std::string &password) {
    auto saved = save_to_bytes(doc.document.handle());
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    auto plain = save_without_encryption(lib, std::move(*saved), password);
    if (!plain)
        return std::unexpected(std::move(plain.error()));
    if (auto ok = reload_from_bytes(doc, lib, std::move(*plain)); !ok)
        return ok;
    // Cleared only after the reload has succeeded: until then the record still holds the encrypted
    // document, whose saves need the password.
    doc.password.reset();
    return {};
}

// The bytes pass through unchanged; the effect comes from `rewrite_document`, which takes PDFium's
// own output and loads it back.
Status repair(OpenDocument &doc, const Library &lib) {
    return rewrite_document(doc, lib, [](Bytes bytes) -> Result<Bytes> { return bytes; });
}

} // namespace engine
