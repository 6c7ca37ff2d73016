// The byte strings a typed password may stand for in a file's standard security handler.
//
// The handler compares bytes, and writers disagree on which bytes a password is. Up to
// revision 4 the standard wants PDFDocEncoding (and uses the first 32 bytes), which Windows
// writers take to be their code page and others Latin-1, while some write the UTF-8 bytes of
// characters those encodings lack. From revision 5 on it is UTF-8 cut to 127 bytes; qpdf,
// poppler and MuPDF cut at the 127th byte, also inside a character, but a file may also hold
// the hash of the whole password (as qpdf 11 writes it) or of a cut at a character boundary.
// PDFium tries the bytes it is given and their Latin-1 or UTF-8 recoding, but never cuts; qpdf
// tries the bytes alone, after its own 127-byte cut from revision 5 on. So every loader tries
// these forms in turn, the typed password first: what opens the file elsewhere opens it here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qpdf/Constants.h>
#include <qpdf/QPDFExc.hh>

#include "pdfium/pdfium_api.hpp"

namespace engine {

// The forms of `typed`, each once, in the order they are tried: the typed bytes; for a longer
// password its first 127 bytes and the cut before the character the 127th byte is part of; for
// text beyond ASCII its Latin-1, PDFDocEncoding and Windows-1252 forms where they exist.
std::vector<std::string> password_forms(const std::string &typed);

// The forms of a password that may be absent: none gives the one empty password.
std::vector<std::string> password_forms(const std::optional<std::string> &typed);

// PDFium: `load` (a form as NUL-terminated text -> document) with each form in turn, until a
// document comes back or PDFium refuses for another reason than the password. Nothing then, and
// FPDF_GetLastError tells that last refusal.
template <class Load>
pdf::FPDF_DOCUMENT load_with_password_forms(const std::optional<std::string> &password, Load load) {
    pdf::FPDF_DOCUMENT doc = nullptr;
    for (const auto &form : password_forms(password)) {
        doc = load(form.c_str());
        if (doc || pdf::api().FPDF_GetLastError() != pdf::FPDF_ERR_PASSWORD)
            break;
    }
    return doc;
}

// qpdf: `process` (a form as NUL-terminated text) with each form in turn, until it does not
// throw qpdf's refusal of the password; that refusal of the last form goes on to the caller.
// `process` makes its QPDF object anew each time: one that refused is not used again.
template <class Process>
void process_with_password_forms(const std::optional<std::string> &password, Process process) {
    const auto forms = password_forms(password);
    for (std::size_t i = 0;; ++i) {
        try {
            process(password ? forms[i].c_str() : nullptr);
            return;
        } catch (const QPDFExc &e) {
            if (e.getErrorCode() != qpdf_e_password || i + 1 == forms.size())
                throw;
        }
    }
}

} // namespace engine
