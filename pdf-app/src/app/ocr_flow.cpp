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

void OcrFlow::start(App &app, std::vector<std::uint64_t> pages) {
    if (!app.engine)
        return;
    DocumentTab *tab = app.active_tab();
    if (!tab || running() || pages.empty())
        return;
    std::vector<std::pair<float, float>> sizes;
    sizes.reserve(pages.size());
    for (auto p : pages)
        sizes.push_back(engine::page_size_or_a4(tab->summary.page_sizes, p));
    auto language = ocr::choose_language(ocr::available_language_tags());
    doc = tab->id;
    const std::uint64_t total = pages.size();
    app.modal = Modal::OcrProgress{std::nullopt, 0, total};
    // A worker that cannot start drops the job and its sender: the next step finds the channel
    // closed and ends the job.
    if (!job.start(spawn, "lumora-ocr", ocr::ocr_worker_main,
                   ocr::OcrJob{job.open(), *app.engine, std::move(pages), std::move(sizes),
                               std::move(language), total, tab->id}))
        engine::log::get(engine::log::kApp)->warn("ocr thread: could not start");
}

void OcrFlow::step(App &app, host::Frame &frame) {
    take_job_events<Modal::OcrProgress>(
        app, app.modal, job, kOcrAborted,
        [&](ocr::Recognized &done) { recognized(app, std::move(done.pages)); },
        [](const std::string &text) {
            return JobFailure{text, fmt::format("OCR: {}", text)};
        });
    if (running())
        frame.request_repaint_after(kJobFrameInterval);
}

void OcrFlow::recognized(App &app, std::vector<engine::OcrPageWords> pages) {
    app.modal = Modal{};
    const std::size_t words = count_words(pages);
    if (words == 0) {
        app.report_error("OCR: kein Text erkannt.");
    } else if (std::ranges::find(app.tabs, doc, &DocumentTab::id) == app.tabs.end()) {
        // The recognised document was closed meanwhile: its words belong nowhere else.
        engine::log::get(engine::log::kApp)->info("ocr: document closed, {} words dropped", words);
    } else if (app.apply_edit_to(doc, engine::EditCommand::AddTextLayer{std::move(pages)})) {
        app.notify(fmt::format("OCR: {} Wörter als Textebene eingefügt.", words));
    }
}

} // namespace app
