#pragma once

#include "bind.hpp"
#include "engine/engine_command.hpp"

namespace engine {
// Runs until Shutdown or until every sender is gone; then releases every open document.
void engine_loop(const Library &lib, Receiver<EngineCommand> commands);
} // namespace engine
