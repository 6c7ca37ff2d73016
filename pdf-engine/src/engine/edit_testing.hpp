// Test access to the edit entry: a stand-in for the dispatcher, so that undo and redo can be
// driven by edits whose effect and outcome the test chooses.
#pragma once

#include <functional>

#include "document.hpp"

namespace engine::testing {

// Replaces the dispatcher for every following edit until cleared with an empty function. The
// function runs on the engine thread, inside the edit entry, exactly where the dispatcher would.
using EditHook = std::function<Status(OpenDocument &doc, const EditCommand &edit)>;
void set_edit_hook(EditHook hook);

// Off: an edit that rewrites the saved document saves it anew instead of starting from the undo
// snapshot just taken, so that tests can compare the two.
void set_snapshot_reuse(bool on);

// On: undo and redo save the state they step away from at once, as bytes, instead of keeping
// the document and saving it when it is needed again; tests compare both.
void set_save_on_every_step(bool on);

// Off: undo, redo and the restore after a failed edit read the page sizes from the document they
// have loaded instead of taking the ones its snapshot knew; tests compare both.
void set_page_sizes_from_snapshots(bool on);

// Off: the snapshots an edit drops (the redo steps, the oldest undo step) are closed during the
// edit instead of after its answer is sent; tests compare both.
void set_close_dropped_after_answer(bool on);

} // namespace engine::testing
