// The edit entry the engine loop calls: an edit with its undo snapshot, undo and redo.
#pragma once

#include "document/document.hpp"

namespace engine {

// edit.cpp
Status apply_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit);
Status undo_edit(OpenDocument &doc, const Library &lib);
Status redo_edit(OpenDocument &doc, const Library &lib);

} // namespace engine
