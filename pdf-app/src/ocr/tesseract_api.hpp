// Tesseract's C functions, reached through a table resolved when the first recognition or the
// language list needs them: Tesseract with Leptonica is several MiB that a start has no use for.
#pragma once

#include <memory>

#include <tesseract/capi.h>

#include "engine/error.hpp"
#include "platform/shared_library.hpp"

namespace ocr {

struct TesseractApi {
    platform::SharedLibrary library;
    decltype(&::TessBaseAPICreate) create = nullptr;
    decltype(&::TessBaseAPIDelete) destroy = nullptr;
    decltype(&::TessBaseAPIInit3) init = nullptr;
    decltype(&::TessBaseAPIEnd) end = nullptr;
    decltype(&::TessBaseAPIGetAvailableLanguagesAsVector) available_languages = nullptr;
    decltype(&::TessDeleteTextArray) delete_text_array = nullptr;
    decltype(&::TessBaseAPISetImage) set_image = nullptr;
    decltype(&::TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
    decltype(&::TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
    decltype(&::TessBaseAPIDetectOrientationScript) detect_orientation = nullptr;
    decltype(&::TessBaseAPIRecognize) recognize = nullptr;
    decltype(&::TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&::TessResultIteratorDelete) delete_iterator = nullptr;
    decltype(&::TessResultIteratorGetPageIteratorConst) page_iterator = nullptr;
    decltype(&::TessResultIteratorGetPageIterator) page_iterator_of = nullptr;
    decltype(&::TessPageIteratorOrientation) orientation = nullptr;
    decltype(&::TessPageIteratorBoundingBox) bounding_box = nullptr;
    decltype(&::TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&::TessResultIteratorConfidence) confidence = nullptr;
    decltype(&::TessDeleteText) delete_text = nullptr;
    decltype(&::TessResultIteratorNext) next = nullptr;
};

// Owners of what Tesseract hands out: an instance (ended, then deleted), a result iterator,
// a text.
struct InstanceDeleter {
    const TesseractApi *tess;
    void operator()(TessBaseAPI *api) const {
        tess->end(api);
        tess->destroy(api);
    }
};
using Instance = std::unique_ptr<TessBaseAPI, InstanceDeleter>;

struct IteratorDeleter {
    const TesseractApi *tess;
    void operator()(TessResultIterator *it) const { tess->delete_iterator(it); }
};
using Iterator = std::unique_ptr<TessResultIterator, IteratorDeleter>;

struct TextDeleter {
    const TesseractApi *tess;
    void operator()(char *text) const { tess->delete_text(text); }
};
using Text = std::unique_ptr<char, TextDeleter>;

// A fresh instance.
inline Instance create_instance(const TesseractApi &tess) {
    return Instance(tess.create(), InstanceDeleter{&tess});
}

// Opened on the first call and kept until the process ends; the failure says which library
// could not be loaded and why.
engine::Result<const TesseractApi *> tesseract_api();

} // namespace ocr
