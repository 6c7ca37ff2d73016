// Whether a page already carries text of its own: recognition leaves such a page alone, so that
// its words are not laid over it a second time.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/types.hpp"

namespace ocr {

// A page carries text when it holds at least this many characters other than white space. One
// line of a paper's body holds 70 to 90, a page of it thousands; what a scanner or an office
// puts on a scan as text, a page number, a date stamp, a filing note, a fax header, holds a few
// dozen, so such a scan is still read, whatever the size of the stamp.
inline constexpr std::size_t kTextCharacters = 100;

// The characters of a page other than white space.
std::size_t text_characters(const std::vector<engine::CharBox> &chars);

bool carries_text(const std::vector<engine::CharBox> &chars);

// The recognised words that do not lie on the page's own characters: a page number or a stamp
// that a scan carries as text is rendered with the scan and read again, and would be doubled. A
// word lies on them when their boxes cover at least half of its box.
std::vector<engine::OcrWord> words_off_text(std::vector<engine::OcrWord> words,
                                            const std::vector<engine::CharBox> &chars);

} // namespace ocr
