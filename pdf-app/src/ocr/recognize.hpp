// Recognition of one rendered page with Tesseract: the words and their boxes in page points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/error.hpp"
#include "engine/types.hpp"

namespace ocr {

// A word as Tesseract returned it: its box in bitmap pixels (top-left origin), how sure
// Tesseract is of it (0 to 100), and the quarter turns clockwise by which it stands turned in
// the bitmap (0 upright, 1 its letters' tops to the right, 2 upside down, 3 to the left).
struct RawWord {
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
    float confidence = 0;
    int turn = 0;
};

// The words of a page in points, each with its turn; words that are empty or white space only
// are left out, the others keep their text untrimmed.
std::vector<engine::OcrWord> page_words(const std::vector<RawWord> &raw, float scale,
                                        float page_height);

// A reading whose words Tesseract is this sure of on average (0 to 100, weighted by their
// length) stands as it is; a scan shown upside down or turned, read as it is shown, gives junk
// far below it, clean print above 90.
inline constexpr double kSureReading = 60.0;
// Orientation detection is taken as sure when its best orientation leads the next by this
// margin, the margin Tesseract itself asks for before it turns a page.
inline constexpr float kSureTurnMargin = 7.0f;

// What recognition made of one page: its words as the page is shown, or none when it could not
// tell which way up the page's text stands.
struct PageReading {
    std::vector<engine::OcrWord> words;
    bool turn_unknown = false;
};

struct RecognizeOptions {
    std::optional<std::string> language;        // BCP 47 tag, or none
    std::vector<std::string> profile_languages; // Tesseract names to try without a usable tag
};

// Recognises an RGBA bitmap rendered at `scale` from a page `page_height` points tall, as the
// page is shown. A reading Tesseract is sure of (kSureReading) stands. Otherwise Tesseract's
// orientation detection decides: a scan shown turned (fed sideways or upside down, or turned
// by the page's rotation) is read again upright, and its words come back where and as turned
// as they are shown; an upright page keeps its reading; a page whose orientation cannot be
// told gets no words (turn_unknown). Fresh Tesseract instances serve this one page and are
// gone on return. The bitmap's size needs no check of its own: render_scale keeps the longer
// side at 4000 px, and Tesseract takes that.
engine::Result<PageReading> recognize_page(const engine::PageBitmap &bitmap, float scale,
                                           float page_height, const RecognizeOptions &options);

} // namespace ocr
