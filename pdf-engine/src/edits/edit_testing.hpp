// Test access to the edit entry: a stand-in for the dispatcher, so that undo and redo can be
// driven by edits whose effect and outcome the test chooses.
#pragma once

#include <functional>

#include "document/document.hpp"

namespace engine::testing {

// Replaces the dispatcher for every following edit until cleared with an empty function. The
// function runs on the engine thread, inside the edit entry, exactly where the dispatcher would.
using EditHook = std::function<Status(OpenDocument &doc, const EditCommand &edit)>;
void set_edit_hook(EditHook hook);

} // namespace engine::testing
