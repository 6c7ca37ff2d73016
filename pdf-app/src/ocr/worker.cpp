/*
 * Takes the job's pages in order through up to three steps: read the characters, render,
 * recognise. A page that already carries text leaves after the first step. run_pages sorts each
 * finished page into one of the lists of a shared Recognized and stops at the first error;
 * run_ocr_job turns the outcome into a single closing event. The three steps come in as functions,
 * and ocr_worker_main supplies those that wait on the engine's replies and call Tesseract.
 */
#include "ocr/worker.hpp"

#include <algorithm>

#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/page_text.hpp"
#include "ocr/recognize.hpp"

namespace ocr {

namespace {

engine::Status run_pages(const OcrJob &job, const PageTextReader &text, const PageRenderer &render,
                         const PageRecognizer &recognize, Recognized &results) {
    // The two lists are read in step, so the shorter one sets the end and neither is indexed past
    // its last entry.
    const std::size_t n = std::min(job.pages.size(), job.page_sizes.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Sent before any work on the page, so i counts the pages already finished: the first
        // event says 0.
        job.events.send(OcrEvent{OcrEvent::Progress{i, job.total}});
        const std::uint64_t page = job.pages[i];
        const auto [w, h] = job.page_sizes[i];
        auto chars = text(job.doc, page);
        if (!chars)
            return std::unexpected(std::move(chars.error()));
        if (carries_text(*chars)) {
            results.with_text.push_back(page);
            continue;
        }
        const float scale = render_scale(w, h);
        auto bitmap = render(job.doc, page, scale);
        if (!bitmap)
            return std::unexpected(std::move(bitmap.error()));
        auto reading = recognize(*bitmap, scale, h);
        if (!reading)
            return std::unexpected(std::move(reading.error()));
        if (reading->turn_unknown) {
            results.turn_unknown.push_back(page);
            continue;
        }
        // Noted before the words are moved away: an empty list after the filter can mean that
        // nothing was read or that everything was there already, and only the second counts as
        // with_text. A page where nothing was read goes on to pages with no words.
        const bool read_any = !reading->words.empty();
        auto words = words_off_text(std::move(reading->words), *chars);
        // Every word read is there as text already (a layer an earlier recognition left, too
        // short to count as body text): the page carries its text, nothing was missed.
        if (read_any && words.empty()) {
            results.with_text.push_back(page);
            continue;
        }
        results.pages.push_back({page, std::move(words)});
    }
    return {};
}

} // namespace

void run_ocr_job(const OcrJob &job, const PageTextReader &text, const PageRenderer &render,
                 const PageRecognizer &recognize) {
    Recognized results;
    // On failure the pages gathered so far are dropped with results; the receiver gets only the
    // message.
    if (auto ok = run_pages(job, text, render, recognize, results); !ok) {
        job.events.send(OcrEvent{OcrEvent::Failed{ok.error().message()}});
        return;
    }
    job.events.send(OcrEvent{std::move(results)});
}

void ocr_worker_main(OcrJob job) {
    // The lambdas hold job by reference, which works because run_ocr_job calls them on this thread
    // and returns before job goes away.
    const auto text = [&job](engine::DocId doc,
                             std::uint64_t page) -> engine::Result<std::vector<engine::CharBox>> {
        auto rx = job.engine.page_chars(doc, page);
        auto reply = rx.recv();
        if (!reply)
            return engine::fail("Engine antwortet nicht");
        // A page whose text PDFium cannot read is recognised: its pixels are all it has.
        if (!*reply)
            return std::vector<engine::CharBox>{};
        return std::move(**reply);
    };
    const auto render = [&job](engine::DocId doc, std::uint64_t page,
                               float scale) -> engine::Result<engine::PageBitmap> {
        auto rx = job.engine.render_page(doc, page, scale);
        auto reply = rx.recv();
        if (!reply)
            return engine::fail("Engine antwortet nicht");
        // Pages are 0-based inside the job, so the message adds one: page 0 is reported as "Seite
        // 1".
        if (!*reply)
            return engine::fail("Seite {} rendern: {}", page + 1, reply->error().message());
        return std::move(**reply);
    };
    RecognizeOptions options;
    options.language = job.language;
    options.profile_languages = profile_languages_from_env();
    const auto recognize = [&options](const engine::PageBitmap &bitmap, float scale,
                                      float page_height) {
        return recognize_page(bitmap, scale, page_height, options);
    };
    run_ocr_job(job, text, render, recognize);
}

} // namespace ocr
