// What the edit entry asks before and while it applies an edit: whether the kind has a function,
// whether its input can work, where it goes, and the dispatcher that calls the kind's function.
#pragma once

#include "document/document.hpp"

namespace engine {

// dispatch.cpp
// Hands one edit to the function of its kind.
Status edit_dispatch(OpenDocument &doc, const Library &lib, const EditCommand &edit);

// edit_precheck.cpp
// Refuses an edit whose values cannot work, before the undo snapshot: "Vorlage ist leer" for
// page numbers without a template.
Status refuse_unusable_input(const EditCommand &edit);
// Where an edit goes: object edits on a page of the document to the content stream, the rest
// (and an object edit naming a page outside the document, for the page load to refuse) to the
// dispatcher. Runs before the undo snapshot; a probe that fails is the edit's failure.
enum class EditRoute { Dispatch, ContentStream };
Result<EditRoute> route_edit(const OpenDocument &doc, const EditCommand &edit);

} // namespace engine
