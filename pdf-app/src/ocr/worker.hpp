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
#include "ocr/recognize.hpp"
#include "platform/job.hpp"

namespace ocr {

// All pages done: one entry per recognised page in the job's order, pages without words
// included; the pages that carry text of their own are left alone, and those whose text could
// not be told which way up it stands get no words; both are only listed.
struct Recognized {
    std::vector<engine::OcrPageWords> pages;
    std::vector<std::uint64_t> with_text;    // 0-based, in the job's order
    std::vector<std::uint64_t> turn_unknown; // no layer: which way up their text stands is unclear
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

// How the job gets a page's characters, its pixels and a bitmap's words; the worker's own use
// the engine and Tesseract, tests put scripted ones in. A page whose characters cannot be read
// counts as one without text; a failure of the reader ends the job.
using PageTextReader =
    std::function<engine::Result<std::vector<engine::CharBox>>(engine::DocId, std::uint64_t)>;
using PageRenderer =
    std::function<engine::Result<engine::PageBitmap>(engine::DocId, std::uint64_t, float)>;
using PageRecognizer = std::function<engine::Result<PageReading>(const engine::PageBitmap &,
                                                                 float scale, float page_height)>;

// Runs the job's pages: Progress before each, then one Done or one Failed. A page that carries
// text already (`carries_text`) is neither rendered nor recognised. Sends to a receiver that is
// gone are ignored.
void run_ocr_job(const OcrJob &job, const PageTextReader &text, const PageRenderer &render,
                 const PageRecognizer &recognize);

// The thread body: the job with the engine's characters and renderer, and Tesseract.
void ocr_worker_main(OcrJob job);

} // namespace ocr
