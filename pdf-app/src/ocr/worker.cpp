#include "ocr/worker.hpp"

#include <algorithm>

#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/recognize.hpp"

namespace ocr {

namespace {

engine::Status run_pages(const OcrJob &job, const PageRenderer &render,
                         const PageRecognizer &recognize,
                         std::vector<engine::OcrPageWords> &results) {
    const std::size_t n = std::min(job.pages.size(), job.page_sizes.size());
    for (std::size_t i = 0; i < n; ++i) {
        job.events.send(OcrEvent{OcrEvent::Progress{i, job.total}});
        const std::uint64_t page = job.pages[i];
        const auto [w, h] = job.page_sizes[i];
        const float scale = render_scale(w, h);
        auto bitmap = render(job.doc, page, scale);
        if (!bitmap)
            return std::unexpected(std::move(bitmap.error()));
        auto words = recognize(*bitmap, scale, h);
        if (!words)
            return std::unexpected(std::move(words.error()));
        results.push_back({page, std::move(*words)});
    }
    return {};
}

} // namespace

void run_ocr_job(const OcrJob &job, const PageRenderer &render, const PageRecognizer &recognize) {
    std::vector<engine::OcrPageWords> results;
    if (auto ok = run_pages(job, render, recognize, results); !ok) {
        job.events.send(OcrEvent{OcrEvent::Failed{ok.error().message()}});
        return;
    }
    job.events.send(OcrEvent{OcrEvent::Done{std::move(results)}});
}

void ocr_worker_main(OcrJob job) {
    const auto render = [&job](engine::DocId doc, std::uint64_t page,
                               float scale) -> engine::Result<engine::PageBitmap> {
        auto rx = job.engine.render_page(doc, page, scale);
        auto reply = rx.recv();
        if (!reply)
            return engine::fail("Engine antwortet nicht");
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
    run_ocr_job(job, render, recognize);
}

} // namespace ocr
