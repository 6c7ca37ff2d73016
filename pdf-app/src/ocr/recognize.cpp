#include "ocr/recognize.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"

namespace ocr {

namespace {

struct ApiDeleter {
    void operator()(tesseract::TessBaseAPI *api) const {
        api->End();
        delete api;
    }
};
using Api = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

struct TextDeleter {
    void operator()(char *text) const { delete[] text; }
};

bool is_blank(const std::string &s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// A Tesseract instance for one language name, or none when its data is missing.
Api open_language(const std::string &name) {
    Api api(new tesseract::TessBaseAPI());
    if (api->Init(nullptr, name.c_str()) != 0)
        return nullptr;
    return api;
}

// The job's language when its data is there, else the first of the user's languages that is.
engine::Result<Api> open_engine(const RecognizeOptions &options) {
    if (options.language) {
        if (!is_usable_tag(*options.language))
            return engine::fail("Sprache {}", *options.language);
        if (auto api = open_language(language_of_tag(*options.language)))
            return api;
    }
    for (const auto &name : options.profile_languages) {
        if (!is_usable_tag(name))
            continue;
        if (auto api = open_language(name))
            return api;
    }
    return engine::fail("Keine OCR-Sprache installiert (Tesseract-Sprachdaten fehlen, z. B. Paket "
                        "tesseract-ocr-deu)");
}

engine::Result<std::vector<RawWord>> read_words(tesseract::TessBaseAPI &api,
                                                const engine::PageBitmap &bitmap) {
    api.SetImage(bitmap.pixels.data(), int(bitmap.width), int(bitmap.height), 4,
                 int(bitmap.width) * 4);
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0)
        return engine::fail("OCR-Lauf");
    std::vector<RawWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return words;
    constexpr auto level = tesseract::RIL_WORD;
    do {
        if (it->Empty(level))
            continue;
        std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(level));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(level, &left, &top, &right, &bottom))
            continue;
        words.push_back(
            {text.get(), float(left), float(top), float(right - left), float(bottom - top)});
    } while (it->Next(level));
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
        auto api = open_engine(options);
        if (!api)
            return std::unexpected(std::move(api.error()));
        // A short pixel buffer would make Tesseract read past its end.
        if (bitmap.width == 0 || bitmap.height == 0 ||
            bitmap.pixels.size() < std::size_t(bitmap.width) * bitmap.height * 4)
            return engine::fail("OCR-Lauf");
        auto raw = read_words(**api, bitmap);
        if (!raw)
            return std::unexpected(std::move(raw.error()));
        return page_words(*raw, scale, page_height);
    } catch (const std::exception &) {
        return engine::fail("OCR-Lauf");
    }
}

} // namespace ocr
