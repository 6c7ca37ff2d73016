#include "ocr/recognize.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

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

void set_page(const TesseractApi &tess, TessBaseAPI *api, const engine::PageBitmap &bitmap,
              float scale) {
    tess.set_image(api, bitmap.pixels.data(), int(bitmap.width), int(bitmap.height), 4,
                   int(bitmap.width) * 4);
    // The resolution the page was rendered at: a page whose longer side was held at 4000 px
    // has its text smaller in pixels than 300 dpi would give.
    tess.set_source_resolution(api, std::max(1, int(std::lround(scale * 72.0f))));
}

// How the word at the iterator stands turned in the bitmap. The layout finds lines that run
// down the page, as on a sheet fed a quarter turned, and reads them as vertical writing of an
// upright block: their letters' tops point to the right.
int word_turn(const TesseractApi &tess, TessResultIterator *it) {
    TessOrientation up = tesseract::ORIENTATION_PAGE_UP;
    TessWritingDirection direction = tesseract::WRITING_DIRECTION_LEFT_TO_RIGHT;
    TessTextlineOrder order = tesseract::TEXTLINE_ORDER_TOP_TO_BOTTOM;
    float deskew = 0;
    tess.orientation(tess.page_iterator_of(it), &up, &direction, &order, &deskew);
    const int turn =
        direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM ? int(up) + 1 : int(up);
    return (turn % 4 + 4) % 4;
}

engine::Result<std::vector<RawWord>> read_words(const TesseractApi &tess, TessBaseAPI *api,
                                                const engine::PageBitmap &bitmap, float scale) {
    // The library starts out taking the whole image for one block of uniform text, and a line
    // set larger or smaller than the rest of that block is lost. The page is laid out first, as
    // the tesseract program does, so that a title, a subtitle and the body each come out.
    tess.set_page_seg_mode(api, tesseract::PSM_AUTO);
    set_page(tess, api, bitmap, scale);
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
        words.push_back({text.get(), float(left), float(top), float(right - left),
                         float(bottom - top), tess.confidence(it.get(), level),
                         word_turn(tess, it.get())});
    } while (tess.next(it.get(), level));
    return words;
}

// Which way up the page's text stands, as Tesseract's orientation detection finds it: the
// quarter turns clockwise by which it is shown turned, and whether the detection is sure.
struct TextTurn {
    int quarters = 0;
    bool sure = false;
};

// None when the detection finds nothing to go by (too little text) or its data is not
// installed.
std::optional<TextTurn> text_turn(const TesseractApi &tess, const engine::PageBitmap &bitmap,
                                  float scale) {
    Instance osd = open_language(tess, "osd");
    if (!osd)
        return std::nullopt;
    tess.set_page_seg_mode(osd.get(), tesseract::PSM_OSD_ONLY);
    set_page(tess, osd.get(), bitmap, scale);
    int degrees = 0;
    float margin = 0;
    if (!tess.detect_orientation(osd.get(), &degrees, &margin, nullptr, nullptr) ||
        degrees % 90 != 0)
        return std::nullopt;
    return TextTurn{(degrees / 90 % 4 + 4) % 4, margin >= kSureTurnMargin};
}

// Whether an upright reading looks like text rather than the junk that turned text gives: the
// words' confidence, weighted by their length.
bool reads_as_text(const std::vector<RawWord> &raw) {
    double sum = 0, weight = 0;
    for (const auto &w : raw) {
        if (is_blank(w.text))
            continue;
        sum += double(w.confidence) * double(w.text.size());
        weight += double(w.text.size());
    }
    return weight > 0 && sum / weight >= kSureReading;
}

} // namespace

std::vector<engine::OcrWord> page_words(const std::vector<RawWord> &raw, float scale,
                                        float page_height) {
    std::vector<engine::OcrWord> out;
    for (const auto &w : raw) {
        if (is_blank(w.text))
            continue;
        out.push_back({w.text, word_box(w.x, w.y, w.width, w.height, scale, page_height),
                       std::uint8_t((w.turn % 4 + 4) % 4)});
    }
    return out;
}

engine::Result<PageReading> recognize_page(const engine::PageBitmap &bitmap, float scale,
                                           float page_height, const RecognizeOptions &options) {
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
        auto raw = read_words(**tess, api->get(), bitmap, scale);
        if (!raw)
            return std::unexpected(std::move(raw.error()));
        // Most pages read as they are shown, lines that run up or down the page included; the
        // orientation detection runs only for a page that does not.
        if (raw->empty() || reads_as_text(*raw))
            return PageReading{page_words(*raw, scale, page_height)};
        const std::optional<TextTurn> turn = text_turn(**tess, bitmap, scale);
        if (!turn)
            return PageReading{{}, true};
        if (turn->quarters == 0) // upright for sure, only hard to read
            return turn->sure ? PageReading{page_words(*raw, scale, page_height)}
                              : PageReading{{}, true};
        // Read upright, then each word back where and as turned as it is shown. A detection that
        // is not sure stands when the upright reading bears it out.
        const engine::PageBitmap upright = turned_upright(bitmap, turn->quarters);
        auto again = read_words(**tess, api->get(), upright, scale);
        if (!again)
            return std::unexpected(std::move(again.error()));
        if (!turn->sure && !reads_as_text(*again))
            return PageReading{{}, true};
        for (auto &w : *again) {
            const PixelBox shown = box_as_shown({w.x, w.y, w.width, w.height}, turn->quarters,
                                                float(upright.width), float(upright.height));
            w.x = shown.x, w.y = shown.y, w.width = shown.width, w.height = shown.height;
            w.turn = (w.turn + turn->quarters) % 4;
        }
        return PageReading{page_words(*again, scale, page_height)};
    } catch (const std::exception &) {
        return engine::fail("OCR-Lauf");
    }
}

} // namespace ocr
