// The progress window of work running on a worker thread: a bar while it runs, its failure
// text and a way out once it failed. Every job's window is the one record below, named by the
// texts of its job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/theme.hpp"

namespace dialogs {

// How one kind of job names itself in its window.
struct JobProgressTexts {
    char32_t glyph = 0;
    std::string_view title;
    std::string_view count_format; // "Seite {} von {}"
    std::string_view note;         // the muted line below the bar
};

// What the window shows of its job. The frame writes the counts from the job's progress and the
// error from its failure; the worker never touches it. A job's kind of modal window derives
// from it and gives its texts as `kTexts`.
struct ProgressDialog {
    std::optional<std::string> error;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// The bar's fill (done / total, 0 for no total, at most 1) and its text, the count format
// filled with the smaller of done + 1 and total, and total.
struct ProgressBar {
    float fraction = 0;
    std::string label;
};
ProgressBar progress_bar(std::string_view count_format, std::uint64_t done, std::uint64_t total);

// With an error: the error in red and "Schließen", which sets `close`. Without: the bar and the
// note, and no button (the frame keeps the window open while no error is shown).
void progress_dialog_body(const JobProgressTexts &texts, const ProgressDialog &progress,
                          const host::Palette &palette, bool &close);

} // namespace dialogs
