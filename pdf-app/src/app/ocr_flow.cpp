// Starting the text recognition of the active tab and carrying out what its worker reports.
#include <pthread.h>

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/ocr_flow.hpp"
#include "engine/log.hpp"
#include "ocr/languages.hpp"

namespace app {

namespace {

bool is_final(const ocr::OcrEvent &e) {
    return !std::holds_alternative<ocr::OcrEvent::Progress>(e.kind);
}

// A detached thread "lumora-ocr". When it cannot start, the job and its sender are dropped, so
// the frame finds the channel closed and ends the job.
void spawn_worker(ocr::OcrJob job) {
    try {
        std::thread([job = std::move(job)]() mutable {
            pthread_setname_np(pthread_self(), "lumora-ocr");
            ocr::ocr_worker_main(std::move(job));
        }).detach();
    } catch (const std::exception &e) {
        engine::log::get(engine::log::kApp)->warn("ocr thread: {}", e.what());
    }
}

} // namespace

std::vector<ocr::OcrEvent> drain_ocr_events(engine::Receiver<ocr::OcrEvent> &events) {
    std::vector<ocr::OcrEvent> out;
    for (;;) {
        auto r = events.try_recv();
        if (r.status == engine::RecvStatus::Value) {
            out.push_back(std::move(*r.value));
            continue;
        }
        if (r.status == engine::RecvStatus::Closed &&
            std::ranges::none_of(out, [](const ocr::OcrEvent &e) { return is_final(e); }))
            out.push_back(ocr::OcrEvent{ocr::OcrEvent::Failed{kOcrAborted}});
        return out;
    }
}

std::size_t count_words(const std::vector<engine::OcrPageWords> &pages) {
    std::size_t n = 0;
    for (const auto &p : pages)
        n += p.words.size();
    return n;
}

void App::start_ocr(std::vector<std::uint64_t> pages) {
    if (!engine)
        return;
    DocumentTab *tab = active_tab();
    if (!tab || ocr_events || pages.empty())
        return;
    std::vector<std::pair<float, float>> sizes;
    sizes.reserve(pages.size());
    for (auto p : pages)
        sizes.push_back(engine::page_size_or_a4(tab->summary.page_sizes, p));
    auto language = ocr::choose_language(ocr::available_language_tags());
    auto [tx, rx] = engine::make_channel<ocr::OcrEvent>();
    ocr_events.emplace(std::move(rx));
    ocr_doc = tab->id;
    const std::uint64_t total = pages.size();
    modal = Modal::OcrProgress{std::nullopt, 0, total};
    ocr::OcrJob job{std::move(tx),       *engine, std::move(pages), std::move(sizes),
                    std::move(language), total,   tab->id};
    if (ocr_spawn)
        ocr_spawn(std::move(job));
    else
        spawn_worker(std::move(job));
}

void App::handle_ocr_events(host::Frame &frame) {
    if (!ocr_events)
        return;
    for (auto &event : drain_ocr_events(*ocr_events)) {
        if (const auto *p = std::get_if<ocr::OcrEvent::Progress>(&event.kind)) {
            if (auto *m = modal.get<Modal::OcrProgress>()) {
                m->done = p->done;
                m->total = p->total;
            }
            continue;
        }
        // The final event: the job is over, whatever follows it.
        ocr_events.reset();
        if (auto *done = std::get_if<ocr::OcrEvent::Done>(&event.kind)) {
            modal = Modal{};
            const std::size_t words = count_words(done->pages);
            if (words == 0) {
                report_error("OCR: kein Text erkannt.");
            } else if (std::ranges::find(tabs, ocr_doc, &DocumentTab::id) == tabs.end()) {
                // The recognised document was closed meanwhile: its words belong nowhere else.
                engine::log::get(engine::log::kApp)
                    ->info("ocr: document closed, {} words dropped", words);
            } else if (apply_edit_to(ocr_doc,
                                     engine::EditCommand::AddTextLayer{std::move(done->pages)})) {
                notify(fmt::format("OCR: {} Wörter als Textebene eingefügt.", words));
            }
        } else if (auto *failed = std::get_if<ocr::OcrEvent::Failed>(&event.kind)) {
            if (auto *m = modal.get<Modal::OcrProgress>())
                m->error = failed->text;
            else
                report_error(fmt::format("OCR: {}", failed->text));
        }
        break;
    }
    if (ocr_events)
        frame.request_repaint_after(std::chrono::milliseconds(100));
}

} // namespace app
