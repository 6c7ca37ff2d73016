// The text recognition as the window's thread sees it: starting the job of the active tab,
// taking what the worker has sent so far, and what each event does to the dialog and the tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel.hpp"
#include "engine/edit_command.hpp"
#include "engine/types.hpp"
#include "host/events.hpp"
#include "ocr/worker.hpp"
#include "platform/job.hpp"

namespace app {

struct App;

// The text of the failure that ends a job whose worker stopped without its final event.
inline constexpr const char *kOcrAborted = "Texterkennung abgebrochen";

// Every event waiting on the channel, in the order sent, without waiting. When the worker is
// gone without having sent Done or Failed, the list ends with Failed "Texterkennung abgebrochen".
inline std::vector<ocr::OcrEvent> drain_ocr_events(engine::Receiver<ocr::OcrEvent> &events) {
    return platform::drain_job_events(events, kOcrAborted);
}

// The words of all pages together.
std::size_t count_words(const std::vector<engine::OcrPageWords> &pages);

// What the end of a job tells the user: how many words went in, and which pages were left
// alone and why. An error when the job added nothing that it was asked to read.
struct OcrOutcome {
    std::string text;
    bool error = false;
};
OcrOutcome ocr_outcome(const ocr::Recognized &done);

// At most one recognition at a time, and the document it reads.
struct OcrFlow {
    platform::Job<ocr::OcrEvent> job;
    engine::DocId doc = 0;
    // Empty means a detached "lumora-ocr" thread; tests put a scripted worker here.
    platform::Starter<ocr::OcrJob> spawn;

    bool running() const { return job.running(); }
    // Recognises these pages of the active tab; nothing when one runs already.
    void start(App &app, std::vector<std::uint64_t> pages);
    // The frame's step: progress into the dialog, the words into the document. It asks for no
    // repaint: each event the worker sends wakes the window (platform::Job::open).
    void step(App &app, host::Frame &frame);
    // The job's end: the words become the document's text layer.
    void recognized(App &app, ocr::Recognized done);
};

} // namespace app
