// Starting the text recognition of the active tab and carrying out what its worker reports.
#include "app/ocr_flow.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/job_frames.hpp"
#include "engine/log.hpp"
#include "ocr/languages.hpp"

namespace app {

std::size_t count_words(const std::vector<engine::OcrPageWords> &pages) {
    std::size_t n = 0;
    for (const auto &p : pages)
        n += p.words.size();
    return n;
}

namespace {

std::string with_text_note(std::size_t pages) {
    return pages == 1 ? "1 Seite übersprungen: enthält bereits Text."
                      : fmt::format("{} Seiten übersprungen: enthalten bereits Text.", pages);
}

std::string turn_unknown_note(std::size_t pages) {
    return pages == 1
               ? "1 Seite ohne Textebene: Ausrichtung nicht erkennbar."
               : fmt::format("{} Seiten ohne Textebene: Ausrichtung nicht erkennbar.", pages);
}

} // namespace

// Builds one main sentence and then appends a note for each kind of skipped page. With 120 words
// and two pages that already had text, it reads "OCR: 120 Wörter als Textebene eingefügt. 2 Seiten
// übersprungen: enthalten bereits Text."
OcrOutcome ocr_outcome(const ocr::Recognized &done) {
    const std::size_t words = count_words(done.pages);
    // A job whose sole result is one page with existing text gets a message naming that page. Page
    // numbers are stored from zero, so 4 is shown as "Seite 5".
    if (words == 0 && done.pages.empty() && done.turn_unknown.empty() && done.with_text.size() == 1)
        return {fmt::format("OCR: Seite {} enthält bereits Text, nichts geändert.",
                            done.with_text[0] + 1)};
    OcrOutcome out;
    if (words > 0) {
        out.text = fmt::format("OCR: {} Wörter als Textebene eingefügt.", words);
    } else if (!done.pages.empty()) {
        // Pages came back from the recognition, but without a single word in them.
        out.text = "OCR: kein Text erkannt.";
        out.error = true;
    } else {
        out.text = "OCR: nichts geändert.";
        // Skipping pages that already have text is a normal result; a page whose orientation
        // stayed unknown makes it an error.
        out.error = !done.turn_unknown.empty();
    }
    if (!done.with_text.empty())
        out.text += " " + with_text_note(done.with_text.size());
    if (!done.turn_unknown.empty())
        out.text += " " + turn_unknown_note(done.turn_unknown.size());
    return out;
}

void OcrFlow::start(App &app, std::vector<std::uint64_t> pages) {
    if (!app.engine)
        return;
    DocumentTab *tab = app.active_tab();
    if (!tab || running() || pages.empty())
        return;
    // Runs parallel to `pages`: entry i is the size of page i in that list. It has to be filled
    // before `pages` is moved into the job.
    std::vector<std::pair<float, float>> sizes;
    sizes.reserve(pages.size());
    for (auto p : pages)
        sizes.push_back(engine::page_size_or_a4(tab->summary.page_sizes, p));
    auto language = ocr::choose_language(ocr::available_language_tags());
    // Remembered for recognized(), since the user may have switched to another tab by the time the
    // job ends.
    doc = tab->id;
    // Read here because `pages` is moved from while the job is being built below, before `total`
    // is used there.
    const std::uint64_t total = pages.size();
    // The progress window is in place before the worker starts, so the first events find it.
    app.modal = Modal::OcrProgress{std::nullopt, 0, total};
    // A worker that cannot start drops the job and its sender: the next step finds the channel
    // closed and ends the job.
    if (!job.start(spawn, "lumora-ocr", ocr::ocr_worker_main,
                   ocr::OcrJob{job.open(), *app.engine, std::move(pages), std::move(sizes),
                               std::move(language), total, tab->id}))
        engine::log::get(engine::log::kApp)->warn("ocr thread: could not start");
}

void OcrFlow::step(App &app, host::Frame & /*frame*/) {
    take_job_events<Modal::OcrProgress>(
        app, app.modal, job, kOcrAborted,
        [&](ocr::Recognized &done) { recognized(app, std::move(done)); },
        [](const std::string &text) {
            return JobFailure{text, fmt::format("OCR: {}", text)};
        });
}

void OcrFlow::recognized(App &app, ocr::Recognized done) {
    app.modal = Modal{};
    const std::size_t words = count_words(done.pages);
    // Worked out while `done` is still whole; its pages are moved away further down.
    const OcrOutcome outcome = ocr_outcome(done);
    // Without words there is no text layer to add, so the outcome is shown at once and the
    // document is left alone.
    if (words == 0) {
        if (outcome.error)
            app.report_error(outcome.text);
        else
            app.notify(outcome.text);
    } else if (std::ranges::find(app.tabs, doc, &DocumentTab::id) == app.tabs.end()) {
        // The recognised document was closed meanwhile: its words belong nowhere else.
        engine::log::get(engine::log::kApp)->info("ocr: document closed, {} words dropped", words);
    } else {
        // A request still running (a save begun meanwhile) goes first; the text layer follows.
        app.when_idle(
            [doc = doc, pages = std::move(done.pages), text = outcome.text](App &a) mutable {
                // The step may run in a later frame, so it owns the words and its own copy of the
                // id, which a new start() would overwrite in the flow.
                a.apply_edit_to(doc, engine::EditCommand::AddTextLayer{std::move(pages)},
                                [text](App &later, bool ok) {
                                    // The success text appears once the edit has been taken. A
                                    // failed edit has already shown its own error, so nothing is
                                    // added here.
                                    if (ok)
                                        later.notify(text);
                                });
            });
    }
}

} // namespace app
