/*
 * Takes the open document through a round trip: its bytes come from the newest undo snapshot or a
 * new PDFium save, are changed, and go back in through `reload_from_bytes`. `snapshot_is_current`
 * spares the extra save and is spent on first use, so a second call in the same edit saves afresh.
 * `join_content_before_edit` differs: it reads the snapshot it is handed, leaves that flag alone,
 * and compares PDFium's object counts before and after the reload. Errors are passed up as soon as
 * they occur, so a failed save or change never reaches the reload.
 */
#include "rewrites/rewrite.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "model/page_content.hpp"

namespace engine {

namespace {

// The page the object edit works on; nothing for any other edit.
std::optional<std::uint64_t> object_edit_page(const EditCommand &edit) {
    return std::visit(
        [](const auto &e) -> std::optional<std::uint64_t> {
            using K = std::decay_t<decltype(e)>;
            // Decided at compile time, because the visitor is instantiated for every edit kind and
            // a kind without a `page` member would not compile in the first branch.
            if constexpr (K::traits.object_edit())
                return e.page;
            else
                return std::nullopt;
        },
        edit.kind);
}

Result<int> object_count(const OpenDocument &doc, std::uint64_t page) {
    auto opened = open_page(doc.document.handle(), page);
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    return pdf::api().FPDFPage_CountObjects(opened->get());
}

} // namespace

Result<ObjectModel> load_live_object_model(const OpenDocument &doc) {
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    return load_object_model(std::move(*bytes), kModelLoadContext, doc.password);
}

// The flag is cleared even when the undo list is empty, since the exchange runs before that test.
// A snapshot's contents can fail to load just as a save can, hence the Result.
Result<Bytes> bytes_as_they_stand(OpenDocument &doc) {
    // The edit entry says when the newest snapshot is the document as it stands: the same
    // save, taken a moment ago.
    const bool current = std::exchange(doc.snapshot_is_current, false) && !doc.undo.empty();
    return current ? doc.undo.back().contents() : save_to_bytes(doc.document.handle());
}

Result<ObjectModel> load_standing_object_model(OpenDocument &doc) {
    // Only read here, not cleared: the fallback below calls `bytes_as_they_stand`, which needs the
    // flag still set to pick the snapshot over a new save.
    const bool current = doc.snapshot_is_current && !doc.undo.empty();
    if (current) {
        // A copy of a large document costs its size again in memory, and time.
        const Snapshot &newest = doc.undo.back();
        // A snapshot that is spilled, unsaved or without bytes has nothing in memory for the model
        // to lie over, so it takes the copying path.
        if (!newest.spilled && !newest.unsaved && !newest.bytes.empty()) {
            doc.snapshot_is_current = false;
            return load_object_model_over(newest.bytes, kModelLoadContext, doc.password);
        }
    }
    auto bytes = bytes_as_they_stand(doc);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    return load_object_model(std::move(*bytes), kModelLoadContext, doc.password);
}

Status reload_from_model(OpenDocument &doc, const Library &lib, ObjectModel &model) {
    auto written = write_object_model(model);
    if (!written)
        return std::unexpected(std::move(written.error()));
    return reload_from_bytes(doc, lib, std::move(*written));
}

Status rewrite_document(OpenDocument &doc, const Library &lib,
                        const std::function<Result<Bytes>(Bytes)> &rewrite) {
    auto saved = bytes_as_they_stand(doc);
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    auto rewritten = rewrite(std::move(*saved));
    if (!rewritten)
        return std::unexpected(std::move(rewritten.error()));
    return reload_from_bytes(doc, lib, std::move(*rewritten));
}

Status rewrite_through_object_model(OpenDocument &doc, const Library &lib,
                                    const std::function<Status(ObjectModel &)> &change,
                                    const RewriteSettings &settings) {
    return rewrite_document(
        doc, lib, [&](Bytes bytes) { return rewrite_bytes(std::move(bytes), change, settings); });
}

Status join_content_before_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit,
                                const Snapshot &snapshot) {
    const auto page = object_edit_page(edit);
    if (!page)
        return {};
    // A page outside the document is the edit's own page load to report.
    const auto before = object_count(doc, *page);
    // Success, not an error: the edit goes on and meets the same failure when it loads the page.
    if (!before)
        return {};
    auto model = [&]() -> Result<ObjectModel> {
        auto bytes = snapshot.contents();
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        return load_object_model(std::move(*bytes), kModelLoadContext, snapshot.password);
    }();
    if (!model)
        return std::unexpected(std::move(model.error()));
    bool joined = false;
    auto changed = guarded([&]() -> Status {
        auto found = model_page(*model, *page);
        if (!found)
            return std::unexpected(std::move(found.error()));
        // With a single stream or no /Contents, `joined` stays false and the function ends below
        // without writing or reloading anything.
        if (!found->getKey("/Contents").isArray())
            return {};
        auto content = joined_page_content(*found, *page);
        if (!content)
            return std::unexpected(std::move(content.error()));
        found->replaceKey("/Contents", new_content_stream(model->pdf(), *content));
        joined = true;
        return {};
    });
    // The page index counts from 0 and the message from 1, so index 0 is reported as page 1.
    if (!changed)
        return std::unexpected(std::move(changed.error())
                                   .context("Inhaltsströme der Seite {} zusammenfügen", *page + 1));
    if (!joined)
        return {};
    auto written = write_object_model(*model);
    if (!written)
        return std::unexpected(std::move(written.error()));
    if (auto ok = reload_from_bytes(doc, lib, std::move(*written)); !ok)
        return ok;
    // Counted only now because PDFium has to parse the joined stream first, and `doc` holds it
    // only after the reload.
    const auto after = object_count(doc, *page);
    if (!after)
        return std::unexpected(std::move(after.error()));
    // An object edit is prepared against the page as it was. With 12 objects before and 11 after,
    // an object's index could point at a different one, so the edit stops here.
    if (*after != *before)
        return fail("Objektzuordnung unsicher: Seite hatte {} Objekte, nach dem Zusammenfügen "
                    "ihrer Inhaltsströme {}. Änderung abgebrochen, damit nichts beschädigt wird.",
                    *before, *after);
    return {};
}

} // namespace engine
