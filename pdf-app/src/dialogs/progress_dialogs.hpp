// The progress dialogs of work running on a worker thread: a bar while it runs, its failure
// text and a way out once it failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// The bar's fill (done / total, 0 for no total, at most 1) and its text, the count format
// filled with the smaller of done + 1 and total, and total.
struct ProgressBar {
    float fraction = 0;
    std::string label;
};
ProgressBar progress_bar(std::string_view count_format, std::uint64_t done, std::uint64_t total);

// How one kind of job names itself in its dialog.
struct JobProgressTexts {
    char32_t glyph = 0;
    std::string_view title;
    std::string_view count_format; // "Seite {} von {}"
    std::string_view note;         // the muted line below the bar
};

// With an error: the error in red and "Schließen", which sets `close`. Without: the bar and the
// note, and no button (the frame keeps the dialog open while no error is shown).
void job_progress_body(const JobProgressTexts &texts, const std::optional<std::string> &error,
                       std::uint64_t done, std::uint64_t total, const host::Palette &palette,
                       bool &close);

void ocr_progress_body(const Modal::OcrProgress &progress, const host::Palette &palette,
                       bool &close);

} // namespace dialogs
