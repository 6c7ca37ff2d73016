#include "ocr/recognize.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/tesseract_api.hpp"

namespace ocr {

namespace {

bool is_blank(const std::string &s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// A Tesseract instance for one language name, or none when its data is missing.
Instance open_language(const TesseractApi &tess, const std::string &name) {
    Instance api = create_instance(tess);
    if (tess.init(api.get(), nullptr, name.c_str()) != 0)
        return nullptr;
    return api;
}

// The job's language when its data is there, else the first of the user's languages that is.
engine::Result<Instance> open_engine(const TesseractApi &tess, const RecognizeOptions &options) {
    if (options.language) {
        if (!is_usable_tag(*options.language))
            return engine::fail("Sprache {}", *options.language);
        if (auto api = open_language(tess, language_of_tag(*options.language)))
            return api;
    }
    for (const auto &name : options.profile_languages) {
        if (!is_usable_tag(name))
            continue;
        if (auto api = open_language(tess, name))
            return api;
    }
    return engine::fail("Keine OCR-Sprache installiert (Tesseract-Sprachdaten fehlen, z. B. Paket "
                        "tesseract-ocr-deu)");
}

engine::Result<std::vector<RawWord>> read_words(const TesseractApi &tess, TessBaseAPI *api,
                                                const engine::PageBitmap &bitmap) {
    tess.set_image(api, bitmap.pixels.data(), int(bitmap.width), int(bitmap.height), 4,
                   int(bitmap.width) * 4);
    tess.set_source_resolution(api, 300);
    if (tess.recognize(api, nullptr) != 0)
        return engine::fail("OCR-Lauf");
    std::vector<RawWord> words;
    Iterator it(tess.iterator(api), IteratorDeleter{&tess});
    if (!it)
        return words;
    const auto level = tesseract::RIL_WORD;
    do {
        // No box means no word here (an image block, or past the end).
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!tess.bounding_box(tess.page_iterator(it.get()), level, &left, &top, &right, &bottom))
            continue;
        Text text(tess.text(it.get(), level), TextDeleter{&tess});
        if (!text)
            continue;
        words.push_back(
            {text.get(), float(left), float(top), float(right - left), float(bottom - top)});
    } while (tess.next(it.get(), level));
    return words;
}

} // namespace

std::vector<engine::OcrWord> page_words(const std::vector<RawWord> &raw, float scale,
                                        float page_height) {
    std::vector<engine::OcrWord> out;
    for (const auto &w : raw) {
        if (is_blank(w.text))
            continue;
        out.push_back({w.text, word_box(w.x, w.y, w.width, w.height, scale, page_height)});
    }
    return out;
}

engine::Result<std::vector<engine::OcrWord>> recognize_page(const engine::PageBitmap &bitmap,
                                                            float scale, float page_height,
                                                            const RecognizeOptions &options) {
    try {
        auto tess = tesseract_api();
        if (!tess)
            return std::unexpected(std::move(tess.error()));
        auto api = open_engine(**tess, options);
        if (!api)
            return std::unexpected(std::move(api.error()));
        // A short pixel buffer would make Tesseract read past its end.
        if (bitmap.width == 0 || bitmap.height == 0 ||
            bitmap.pixels.size() < std::size_t(bitmap.width) * bitmap.height * 4)
            return engine::fail("OCR-Lauf");
        auto raw = read_words(**tess, api->get(), bitmap);
        if (!raw)
            return std::unexpected(std::move(raw.error()));
        return page_words(*raw, scale, page_height);
    } catch (const std::exception &) {
        return engine::fail("OCR-Lauf");
    }
}

} // namespace ocr
