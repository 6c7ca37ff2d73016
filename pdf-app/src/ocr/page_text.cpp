/*
 * Measures the text a page already has and drops recognised words that lie on it. Both the count
 * and the area test skip white space through is_white, so blanks neither make a page count as text
 * nor cover a word.
 */
#include "ocr/page_text.hpp"

#include <algorithm>
#include <cmath>

namespace ocr {

namespace {

bool is_white(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\f' || c == U'\v' ||
           c == 0xA0 || c == 0;
}

} // namespace

std::size_t text_characters(const std::vector<engine::CharBox> &chars) {
    return std::size_t(std::ranges::count_if(chars, [](const auto &c) { return !is_white(c.ch); }));
}

bool carries_text(const std::vector<engine::CharBox> &chars) {
    return text_characters(chars) >= kTextCharacters;
}

std::vector<engine::OcrWord> words_off_text(std::vector<engine::OcrWord> words,
                                            const std::vector<engine::CharBox> &chars) {
    std::erase_if(words, [&](const engine::OcrWord &w) {
        const double area = (double(w.rect.x1) - w.rect.x0) * (double(w.rect.y1) - w.rect.y0);
        // A word without area is kept; otherwise 0 >= 0 below would remove it.
        if (!(area > 0))
            return false;
        double covered = 0;
        for (const auto &c : chars) {
            if (is_white(c.ch))
                continue;
            const double dx = std::min<double>(w.rect.x1, c.x1) - std::max<double>(w.rect.x0, c.x0);
            const double dy = std::min<double>(w.rect.y1, c.y1) - std::max<double>(w.rect.y0, c.y0);
            // Both must be positive, since two negative gaps would multiply to a positive area.
            if (dx > 0 && dy > 0)
                covered += dx * dy;
        }
        // A 40 × 10 word goes once the summed overlaps reach 200.
        return covered >= 0.5 * area;
    });
    return words;
}

} // namespace ocr
