// Edit entry with undo and redo.
#include <exception>
#include <mutex>
#include <utility>

#include "base/exception_error.hpp"
#include "edits/dispatch.hpp"
#include "edits/edit.hpp"
#include "edits/edit_testing.hpp"
#include "engine/log.hpp"
#include "kinds/edits.hpp"
#include "kinds/page_resources.hpp"
#include "model/page_content.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {

namespace {

std::mutex g_hook_mutex;
testing::EditHook g_hook;

testing::EditHook current_hook() {
    std::lock_guard lock(g_hook_mutex);
    return g_hook;
}

// A snapshot the edit no longer needs: closed after the edit's answer, so that it does not wait.
void drop(OpenDocument &doc, Snapshot &&snapshot) {
    doc.dropped.push_back(std::move(snapshot));
}

Result<Snapshot> take_snapshot(const OpenDocument &doc) {
    bool writable = false;
    auto bytes = document_bytes(doc, &writable);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    return Snapshot{.bytes = std::move(*bytes),
                    .password = doc.password,
                    .page_sizes = current_page_sizes(doc),
                    .writable = writable};
}

// Loads a snapshot into the record and hands back the document it replaced; a failed load
// leaves the snapshot as it was, so that it loses nothing. The bytes of a snapshot held in
// memory go to the document without a copy: the caller drops the snapshot after a load. The
// record takes the snapshot's password: it is the one its bytes need, and its page sizes, so that
// the summary need not walk every page of the document just loaded.
Result<PdfiumDocument> load_snapshot(OpenDocument &doc, const Library &lib, Snapshot &snap) {
    // The bytes loaded are the ones the snapshot holds (or its document was loaded from).
    const bool writable = snap.writable || (snap.unsaved && snap.unsaved->writable_bytes());
    Result<PdfiumDocument> loaded = [&]() -> Result<PdfiumDocument> {
        if (!snap.spilled && !snap.unsaved)
            return load_pdfium_taking_bytes(lib, snap.bytes, snap.password);
        auto bytes = snap.contents();
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        return load_pdfium_from_bytes(lib, std::move(*bytes), snap.password);
    }();
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    if (writable)
        loaded->mark_loaded_bytes_writable();
    PdfiumDocument replaced = std::exchange(doc.document, std::move(*loaded));
    doc.modified = true;
    doc.password = snap.password;
    doc.page_sizes = std::move(snap.page_sizes);
    return replaced;
}

// Runs the edit; an exception from inside becomes its error, so that the snapshot is still
// restored before the failure leaves the edit entry.
Status run_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit, EditRoute route) {
    try {
        if (auto hook = current_hook())
            return hook(doc, edit);
        if (route == EditRoute::ContentStream)
            return edit_content_stream(doc, lib, edit);
        if (auto joined = join_content_before_edit(doc, lib, edit, doc.undo.back()); !joined)
            return joined;
        return edit_dispatch(doc, lib, edit);
    } catch (...) {
        return std::unexpected(current_exception_error(kInternalFailure));
    }
}

// Once an edit, undo or redo is over, whatever way it ended, the snapshots beyond the memory
// budget go to the spill file (not earlier: a failed edit restores from the newest one).
struct SpillWhenDone {
    OpenDocument &doc;
    ~SpillWhenDone() { spill_snapshots_beyond_budget(doc); }
};

// Undo and redo: the newest snapshot of `from` becomes the document, the current state goes on
// `to`, as the document it is (saved only when it is needed again). Nothing changes unless the
// load succeeds.
Status step(OpenDocument &doc, const Library &lib, SnapshotStack &from, SnapshotStack &to,
            const char *empty_text) {
    if (from.empty())
        return fail(empty_text);
    SpillWhenDone spill{doc};
    const std::optional<std::string> password = doc.password;
    PageSizes leaving = current_page_sizes(doc);
    auto replaced = load_snapshot(doc, lib, from.back());
    if (!replaced)
        return std::unexpected(std::move(replaced.error()));
    from.pop_back();
    to.push_back(Snapshot{{}, password, std::nullopt, std::move(*replaced), std::move(leaving)});
    return {};
}

} // namespace

namespace testing {
void set_edit_hook(EditHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}
} // namespace testing

Status apply_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    if (auto ok = refuse_unusable_input(edit); !ok)
        return ok;
    auto route = route_edit(doc, edit);
    if (!route)
        return std::unexpected(std::move(route.error()));
    SpillWhenDone spill{doc};
    auto snapshot = take_snapshot(doc);
    if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
    if (doc.undo.size() >= MAX_UNDO_SNAPSHOTS) {
        drop(doc, std::move(doc.undo.front()));
        doc.undo.erase(doc.undo.begin());
    }
    doc.undo.push_back(std::move(*snapshot));
    for (auto &step : doc.redo)
        drop(doc, std::move(step));
    doc.redo.clear();
    doc.page_sizes.reset(); // from here on the edit may change them

    doc.regenerated.clear();
    doc.document.mark_changed(); // whatever the edit does in place; a reload is unchanged again
    // From here on the document is no longer the file it was read from or saved to, however
    // the edit ends: a failed one is restored by loading its snapshot.
    doc.modified = true;
    doc.snapshot_is_current = !current_hook() && *route == EditRoute::Dispatch &&
                              edit.traits().undo == UndoSave::SnapshotAsSource;
    auto done = run_edit(doc, lib, edit, *route);
    doc.snapshot_is_current = false;
    if (!done) {
        auto restored = load_snapshot(doc, lib, doc.undo.back());
        if (!restored) {
            // The document may be half edited: keep the way back and say that it is needed.
            doc.modified = true;
            Error err = std::move(done.error());
            err.context(fmt::format("Zustand vor der Bearbeitung nicht wiederhergestellt: {}",
                                    restored.error().message()));
            return std::unexpected(std::move(err));
        }
        // The half-edited document is closed after the answer, with the pages it kept.
        drop(doc, Snapshot{{}, std::nullopt, std::nullopt, std::move(*restored), {}});
        doc.undo.pop_back();
        return done;
    }

    doc.modified = true;
    // The edit stands even when its pages cannot be mended: they are no worse than PDFium left
    // them.
    const auto regenerated = std::exchange(doc.regenerated, {});
    if (auto kept = keep_page_resources(doc, lib, doc.undo.back(), regenerated); !kept)
        log::get(log::kEngine)
            ->warn("Seitenressourcen nicht geprüft: {}", kept.error().full_text());
    if (edit.traits().undo == UndoSave::SnapshotThenReload) {
        auto bytes = save_to_bytes(doc.document.handle());
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        if (auto ok = reload_from_bytes(doc, lib, std::move(*bytes)); !ok)
            return ok;
    }
    return {};
}

Status undo_edit(OpenDocument &doc, const Library &lib) {
    return step(doc, lib, doc.undo, doc.redo, "Nichts rückgängig zu machen");
}

Status redo_edit(OpenDocument &doc, const Library &lib) {
    return step(doc, lib, doc.redo, doc.undo, "Nichts zu wiederholen");
}

} // namespace engine
