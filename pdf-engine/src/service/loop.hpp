#pragma once

#include "engine/engine_command.hpp"
#include "pdfium/bind.hpp"

namespace engine {
// Runs until Shutdown or until every sender is gone; then releases every open document.
void engine_loop(const Library &lib, Receiver<EngineCommand> commands);
} // namespace engine
