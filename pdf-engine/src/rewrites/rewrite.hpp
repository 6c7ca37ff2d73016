// Rewrites of the open document: the record saved into memory exactly as for an undo snapshot,
// the bytes changed (through the object model or otherwise) and loaded back into the record with
// `reload_from_bytes`. Nothing of the record changes unless the reload succeeds.
#pragma once

#include <functional>

#include "document/document.hpp"
#include "model/object_model.hpp"

namespace engine {

// The live document as it stands, saved and parsed with its own password: for reading what
// PDFium does not tell, without changing the document.
Result<ObjectModel> load_live_object_model(const OpenDocument &doc);

// The saved document as it stands: the newest undo snapshot while the edit entry says that it
// is the document (`snapshot_is_current`, taken back here), a fresh save otherwise.
Result<Bytes> bytes_as_they_stand(OpenDocument &doc);

// Those bytes parsed with the document's own password; the newest snapshot's bytes are read where
// they lie, not copied (the model must not outlive the snapshot, which an edit keeps).
Result<ObjectModel> load_standing_object_model(OpenDocument &doc);

// Writes the model and loads the result into the record with `reload_from_bytes`.
Status reload_from_model(OpenDocument &doc, const Library &lib, ObjectModel &model);

// Saves the record as for an undo snapshot, hands the bytes to `rewrite` and loads its result
// back with `reload_from_bytes`. A failed save is PDFium's error; nothing of the record changes
// unless the reload succeeds.
Status rewrite_document(OpenDocument &doc, const Library &lib,
                        const std::function<Result<Bytes>(Bytes)> &rewrite);
// `rewrite_document` with `rewrite_bytes` in between.
Status rewrite_through_object_model(OpenDocument &doc, const Library &lib,
                                    const std::function<Status(ObjectModel &)> &change,
                                    const RewriteSettings &settings = {});

// Before an object edit that lets PDFium regenerate a page: a page whose /Contents is an array
// gets one stream of the joined content instead, and the record is loaded again from that. PDFium
// writes such a page stream by stream and would lose the state one stream opens for the next
// (a `q … cm` in the first one). Joining keeps the page's objects and their order; when PDFium
// counts another number of objects afterwards the edit is refused. Any other edit, or a page
// with one stream, changes nothing. `before` is the undo snapshot just taken of the document as
// it stands: the page is looked up in its bytes rather than in another save of the document.
Status join_content_before_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit,
                                const Snapshot &before);

} // namespace engine
