#include "ocr/tesseract_api.hpp"

#include <cstdlib>

#include "platform/library_table.hpp"

namespace ocr {

namespace {

// Debian's Tesseract spreads every page over OpenMP threads that wait for each other at each
// step: on a busy machine one descheduled thread stalls the rest, and a page that takes seconds
// alone takes minutes. One thread per page holds its pace under load. OpenMP reads its limit
// once, when it is loaded with Tesseract, so the limit has to be in the environment before
// that; a limit the user set stays as it is.
void limit_recognition_threads() {
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
}

engine::Result<TesseractApi> open_tesseract() {
    limit_recognition_threads();
    return platform::open_table<TesseractApi>(
        {"libtesseract.so.5"}, "Die Texterkennung Tesseract", [](auto &bind, TesseractApi &api) {
            bind("TessBaseAPICreate", api.create);
            bind("TessBaseAPIDelete", api.destroy);
            bind("TessBaseAPIInit3", api.init);
            bind("TessBaseAPIEnd", api.end);
            bind("TessBaseAPIGetAvailableLanguagesAsVector", api.available_languages);
            bind("TessDeleteTextArray", api.delete_text_array);
            bind("TessBaseAPISetImage", api.set_image);
            bind("TessBaseAPISetSourceResolution", api.set_source_resolution);
            bind("TessBaseAPISetPageSegMode", api.set_page_seg_mode);
            bind("TessBaseAPIDetectOrientationScript", api.detect_orientation);
            bind("TessBaseAPIRecognize", api.recognize);
            bind("TessBaseAPIGetIterator", api.iterator);
            bind("TessResultIteratorDelete", api.delete_iterator);
            bind("TessResultIteratorGetPageIteratorConst", api.page_iterator);
            bind("TessResultIteratorGetPageIterator", api.page_iterator_of);
            bind("TessPageIteratorOrientation", api.orientation);
            bind("TessPageIteratorBoundingBox", api.bounding_box);
            bind("TessResultIteratorGetUTF8Text", api.text);
            bind("TessResultIteratorConfidence", api.confidence);
            bind("TessDeleteText", api.delete_text);
            bind("TessResultIteratorNext", api.next);
        });
}

} // namespace

engine::Result<const TesseractApi *> tesseract_api() {
    return platform::once<TesseractApi, open_tesseract>();
}

} // namespace ocr
