// The edit entry the engine loop calls: an edit with its undo snapshot, undo and redo.
#pragma once

#include <string_view>

#include "document/document.hpp"

namespace engine {

// edit.cpp
Status apply_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit);
Status undo_edit(OpenDocument &doc, const Library &lib);
Status redo_edit(OpenDocument &doc, const Library &lib);

// The refusal of an edit kind this engine has no function for.
inline Error not_supported(std::string_view what) {
    return Error(fmt::format("{}: nicht unterstützt", what));
}

} // namespace engine
