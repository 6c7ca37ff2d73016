// Owners of PDFium's handles, one deleter for all of them, and the failure of a PDFium call that
// answered false or nothing.
#pragma once

#include <memory>
#include <string>

#include "engine/error.hpp"
#include "pdfium/pdfium_api.hpp"

namespace engine {

// Frees a handle through the loaded library's function `Free`; a null handle is left alone.
template <class T, auto Free> struct PdfiumFree {
    void operator()(T *handle) const {
        if (handle)
            (pdf::api().*Free)(handle);
    }
};

template <class T, auto Free> using PdfiumHandle = std::unique_ptr<T, PdfiumFree<T, Free>>;

using PageHandle = PdfiumHandle<pdf::Page_, &pdf::Api::FPDF_ClosePage>;
using TextPageHandle = PdfiumHandle<pdf::TextPage_, &pdf::Api::FPDFText_ClosePage>;
using AnnotationHandle = PdfiumHandle<pdf::Annotation_, &pdf::Api::FPDFPage_CloseAnnot>;
using BitmapHandle = PdfiumHandle<pdf::Bitmap_, &pdf::Api::FPDFBitmap_Destroy>;
using SearchHandle = PdfiumHandle<pdf::SearchHandle_, &pdf::Api::FPDFText_FindClose>;
// A page object that is not yet part of a page.
using LooseObject = PdfiumHandle<pdf::PageObject_, &pdf::Api::FPDFPageObj_Destroy>;

// A failure as PDFium reports it: the binding's own description.
Error pdfium_failure(std::string description);

// A PDFium call that answered false or nothing; `what` names the call.
inline std::unexpected<Error> pdfium_false(const char *what) {
    return std::unexpected(pdfium_failure(fmt::format("PDFium: {} fehlgeschlagen", what)));
}

} // namespace engine
