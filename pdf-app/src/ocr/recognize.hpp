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

// A word as Tesseract returned it, its box in bitmap pixels (top-left origin).
struct RawWord {
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
};

// The words of a page in points; words that are empty or white space only are left out, the
// others keep their text untrimmed.
std::vector<engine::OcrWord> page_words(const std::vector<RawWord> &raw, float scale,
                                        float page_height);

struct RecognizeOptions {
    std::optional<std::string> language;        // BCP 47 tag, or none
    std::vector<std::string> profile_languages; // Tesseract names to try without a usable tag
};

// Recognises an RGBA bitmap rendered at `scale` from a page `page_height` points tall. A fresh
// Tesseract instance serves this one page and is gone on return. The bitmap's size needs no
// check of its own: render_scale keeps the longer side at 4000 px, and Tesseract takes that.
engine::Result<std::vector<engine::OcrWord>> recognize_page(const engine::PageBitmap &bitmap,
                                                            float scale, float page_height,
                                                            const RecognizeOptions &options);

} // namespace ocr
