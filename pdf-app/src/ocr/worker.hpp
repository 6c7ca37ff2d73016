// The recognition job: renders the requested pages one by one, recognises each and reports
// through a channel of `OcrEvent`. It runs on a thread of its own ("lumora-ocr").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/channel.hpp"
#include "engine/edit_command.hpp"
#include "engine/engine_command.hpp"
#include "engine/error.hpp"
#include "engine/types.hpp"
#include "platform/job.hpp"

namespace ocr {

// All pages recognised: one entry per page in the job's order, pages without words included.
struct Recognized {
    std::vector<engine::OcrPageWords> pages;
};

// Progress before each page (pages finished, the job's total), then Done with the words, or
// Failed with the error's outermost message.
using OcrEvent = platform::JobEvent<Recognized>;

struct OcrJob {
    engine::Sender<OcrEvent> events;
    engine::EngineHandle engine;
    std::vector<std::uint64_t> pages;                // 0-based, in order
    std::vector<std::pair<float, float>> page_sizes; // points, one per entry of pages
    std::optional<std::string> language;             // BCP 47 tag, or none
    std::uint64_t total = 0;
    engine::DocId doc = 0;
};

// How the job gets a page's pixels and a bitmap's words; the worker's own use the engine and
// Tesseract, tests put scripted ones in.
using PageRenderer =
    std::function<engine::Result<engine::PageBitmap>(engine::DocId, std::uint64_t, float)>;
using PageRecognizer = std::function<engine::Result<std::vector<engine::OcrWord>>(
    const engine::PageBitmap &, float scale, float page_height)>;

// Runs the job's pages: Progress before each, then one Done or one Failed. Sends to a receiver
// that is gone are ignored.
void run_ocr_job(const OcrJob &job, const PageRenderer &render, const PageRecognizer &recognize);

// The thread body: the job with the engine's renderer and Tesseract.
void ocr_worker_main(OcrJob job);

} // namespace ocr
