// The text recognition as the window's thread sees it: taking what the worker has sent so far,
// and counting the recognised words.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/channel.hpp"
#include "engine/edit_command.hpp"
#include "ocr/worker.hpp"

namespace app {

// The text of the failure that ends a job whose worker stopped without its final event.
inline constexpr const char *kOcrAborted = "Texterkennung abgebrochen";

// Every event waiting on the channel, in the order sent, without waiting. When the worker is
// gone without having sent Done or Failed, the list ends with Failed "Texterkennung abgebrochen".
std::vector<ocr::OcrEvent> drain_ocr_events(engine::Receiver<ocr::OcrEvent> &events);

// The words of all pages together.
std::size_t count_words(const std::vector<engine::OcrPageWords> &pages);

} // namespace app
