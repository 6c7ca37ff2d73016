#include "ocr/tesseract_api.hpp"

#include "platform/library_table.hpp"

namespace ocr {

namespace {

engine::Result<TesseractApi> open_tesseract() {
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
            bind("TessBaseAPIRecognize", api.recognize);
            bind("TessBaseAPIGetIterator", api.iterator);
            bind("TessResultIteratorDelete", api.delete_iterator);
            bind("TessResultIteratorGetPageIteratorConst", api.page_iterator);
            bind("TessPageIteratorBoundingBox", api.bounding_box);
            bind("TessResultIteratorGetUTF8Text", api.text);
            bind("TessDeleteText", api.delete_text);
            bind("TessResultIteratorNext", api.next);
        });
}

} // namespace

engine::Result<const TesseractApi *> tesseract_api() {
    return platform::once<TesseractApi, open_tesseract>();
}

} // namespace ocr
