// The request functions: build a command with its own reply channel and send it.
#include "engine/engine_command.hpp"

namespace engine {
namespace {

// A polled reply is taken by a later frame: its channel wakes the window when the answer is in.
template <class T, class Make> ReplyReceiver<T> polled(const EngineHandle &h, Make &&make) {
    // The channel carries `Result<T>`, so a handler's error comes back the same way as its answer.
    // Each request gets its own pair, so replies need no numbers to tell them apart.
    auto [tx, rx] = make_waking_channel<Result<T>>();
    // `make` runs here, once and before `polled` returns. That is why the callers' lambdas may
    // capture their parameters by reference and move out of them. The struct it returns converts
    // to the `EngineCommand` that `send` takes, and the sender travels inside it to the engine
    // thread.
    h.send(make(std::move(tx)));
    // `rx` is a structured binding, not a variable of its own, so a plain return would not move it
    // implicitly.
    return std::move(rx);
}

// A reply channel needs a value type, so requests without a result answer with `std::monostate`.
// This turns such an answer into the `Status` the blocking calls return, keeping the error as it
// is.
Status to_status(Result<std::monostate> r) {
    if (!r)
        return std::unexpected(std::move(r.error()));
    return {};
}

} // namespace

// Taken by value and moved on, so that paths, edits and pixel storage inside the command change
// owner without a copy.
void EngineHandle::send(EngineCommand cmd) const {
    tx_.send(std::move(cmd));
}

// The answer holds the `DocId` that the other requests name the document by. The id is given out
// only once the document is in the loop's table, so a failed open uses none up.
ReplyReceiver<OpenedDocument> EngineHandle::open(std::filesystem::path path,
                                                 std::optional<std::string> password) const {
    return polled<OpenedDocument>(*this, [&](auto tx) {
        return EngineCommand::Open{std::move(path), std::move(password), std::move(tx)};
    });
}

// Ends in the same step of the loop as `open`: the images become one more open document with an id
// of its own.
ReplyReceiver<OpenedDocument>
EngineHandle::from_images(std::vector<std::filesystem::path> paths) const {
    return polled<OpenedDocument>(*this, [&](auto tx) {
        return EngineCommand::FromImages{std::move(paths), std::move(tx)};
    });
}

// Whether `doc` is open is checked when the command runs, not here: after a Close handled before
// it, the reply is an error. `reuse` is given up by the caller and its storage may come back as
// the pixels of the answer.
ReplyReceiver<PageBitmap> EngineHandle::render_page(DocId doc, std::uint64_t page, float scale,
                                                    Bytes reuse) const {
    return polled<PageBitmap>(*this, [&](auto tx) {
        // The braces fill the fields by position, and `reuse` comes after the reply sender.
        return EngineCommand::RenderPage{doc, page, scale, std::move(tx), std::move(reuse)};
    });
}

ReplyReceiver<PageBitmap> EngineHandle::thumbnail(DocId doc, std::uint64_t page,
                                                  std::uint32_t longest_side) const {
    return polled<PageBitmap>(*this, [&](auto tx) {
        return EngineCommand::Thumbnail{doc, page, longest_side, std::move(tx)};
    });
}

ReplyReceiver<std::vector<CharBox>> EngineHandle::page_chars(DocId doc, std::uint64_t page) const {
    return polled<std::vector<CharBox>>(*this, [&](auto tx) {
        return EngineCommand::PageChars{doc, page, std::move(tx)};
    });
}

// The search runs as one command, so requests handled after it wait until it has ended, those for
// other documents too.
ReplyReceiver<std::vector<SearchHit>> EngineHandle::search(DocId doc, std::string query,
                                                           bool match_case) const {
    return polled<std::vector<SearchHit>>(*this, [&](auto tx) {
        return EngineCommand::Search{doc, std::move(query), match_case, std::move(tx)};
    });
}

ReplyReceiver<std::vector<AnnotationInfo>> EngineHandle::annotations(DocId doc,
                                                                     std::uint64_t page) const {
    return polled<std::vector<AnnotationInfo>>(*this, [&](auto tx) {
        return EngineCommand::Annotations{doc, page, std::move(tx)};
    });
}

ReplyReceiver<std::vector<PageObjectInfo>> EngineHandle::page_objects(DocId doc,
                                                                      std::uint64_t page) const {
    return polled<std::vector<PageObjectInfo>>(*this, [&](auto tx) {
        return EngineCommand::PageObjects{doc, page, std::move(tx)};
    });
}

ReplyReceiver<std::vector<FormFieldInfo>> EngineHandle::form_fields(DocId doc) const {
    return polled<std::vector<FormFieldInfo>>(*this, [&](auto tx) {
        return EngineCommand::FormFields{doc, std::move(tx)};
    });
}

ReplyReceiver<std::vector<BookmarkEntry>> EngineHandle::bookmarks(DocId doc) const {
    return polled<std::vector<BookmarkEntry>>(*this, [&](auto tx) {
        return EngineCommand::Bookmarks{doc, std::move(tx)};
    });
}

// From here on a `send_` name is the polled form, and the same name without it further down waits
// for the answer.
ReplyReceiver<OpenedDocument> EngineHandle::send_new_document(float width, float height) const {
    return polled<OpenedDocument>(*this, [&](auto tx) {
        return EngineCommand::NewDocument{width, height, std::move(tx)};
    });
}

// The summary in the answer describes the document after the edit. A failed edit answers with its
// error and no summary.
ReplyReceiver<DocSummary> EngineHandle::send_edit(DocId doc, EditCommand edit) const {
    return polled<DocSummary>(*this, [&](auto tx) {
        return EngineCommand::Edit{doc, std::move(edit), std::move(tx)};
    });
}

// Unlike some edits, an undo or redo lets go of the kept pages every time, so the next drawing has
// to load its page again.
ReplyReceiver<DocSummary> EngineHandle::send_undo(DocId doc) const {
    return polled<DocSummary>(*this, [&](auto tx) {
        return EngineCommand::Undo{doc, std::move(tx)};
    });
}

ReplyReceiver<DocSummary> EngineHandle::send_redo(DocId doc) const {
    return polled<DocSummary>(*this, [&](auto tx) {
        return EngineCommand::Redo{doc, std::move(tx)};
    });
}

// With `OnDiskChange::Refuse`, a file changed by another program gives an error of kind
// `FileChangedOnDisk` and stays untouched. The caller can then ask the user and send the save
// again with the other choice.
ReplyReceiver<DocSummary> EngineHandle::send_save(DocId doc, std::filesystem::path path,
                                                  OnDiskChange on_change) const {
    return polled<DocSummary>(*this, [&](auto tx) {
        return EngineCommand::Save{doc, std::move(path), std::move(tx), on_change};
    });
}

ReplyReceiver<std::monostate> EngineHandle::send_export_page_image(DocId doc, std::uint64_t page,
                                                                   float dpi,
                                                                   std::filesystem::path path,
                                                                   bool as_jpeg) const {
    return polled<std::monostate>(*this, [&](auto tx) {
        // `as_jpeg` stands after the path here, while the handler of the same purpose takes it
        // before.
        return EngineCommand::ExportPageImage{doc,     page,         dpi, std::move(path),
                                              as_jpeg, std::move(tx)};
    });
}

ReplyReceiver<std::monostate> EngineHandle::send_export_pages(DocId doc, PageList pages,
                                                              std::filesystem::path path) const {
    return polled<std::monostate>(*this, [&](auto tx) {
        return EngineCommand::ExportPages{doc, std::move(pages), std::move(path), std::move(tx)};
    });
}

// One answer comes for all pages together, at the end.
ReplyReceiver<std::uint64_t> EngineHandle::send_extract_images(DocId doc, PageList pages,
                                                               std::filesystem::path folder,
                                                               std::string stem) const {
    return polled<std::uint64_t>(*this, [&](auto tx) {
        return EngineCommand::ExtractImages{doc, std::move(pages), std::move(folder),
                                            std::move(stem), std::move(tx)};
    });
}

// The answer is either the paths or an error, never both, so a failed split names no files through
// this reply.
ReplyReceiver<std::vector<std::filesystem::path>>
EngineHandle::send_split(DocId doc, std::vector<PageList> groups, std::filesystem::path folder,
                         std::string stem) const {
    return polled<std::vector<std::filesystem::path>>(*this, [&](auto tx) {
        return EngineCommand::Split{doc, std::move(groups), std::move(folder), std::move(stem),
                                    std::move(tx)};
    });
}

// Two layers: the outer result fails when the document is not open, and the inner optional is
// empty when the open document has no password recorded.
ReplyReceiver<std::optional<std::string>> EngineHandle::send_password(DocId doc) const {
    return polled<std::optional<std::string>>(*this, [&](auto tx) {
        return EngineCommand::Password{doc, std::move(tx)};
    });
}

// Blocks the calling thread until the reply is in. It must not be called on the engine thread,
// which would then wait for a command that only it can run.
Result<OpenedDocument> EngineHandle::new_document(float width, float height) const {
    auto rx = send_new_document(width, height);
    return wait_reply(rx);
}

// The suffix is needed because the plain name `page_objects` already belongs to the polled form.
Result<std::vector<PageObjectInfo>> EngineHandle::page_objects_blocking(DocId doc,
                                                                        std::uint64_t page) const {
    auto rx = page_objects(doc, page);
    return wait_reply(rx);
}

Result<DocSummary> EngineHandle::edit(DocId doc, EditCommand edit) const {
    auto rx = send_edit(doc, std::move(edit));
    return wait_reply(rx);
}

Result<DocSummary> EngineHandle::undo(DocId doc) const {
    auto rx = send_undo(doc);
    return wait_reply(rx);
}

Result<DocSummary> EngineHandle::redo(DocId doc) const {
    auto rx = send_redo(doc);
    return wait_reply(rx);
}

// When this returns without an error, the save has run to its end, so a caller may close the
// document next without racing it.
Result<DocSummary> EngineHandle::save(DocId doc, std::filesystem::path path,
                                      OnDiskChange on_change) const {
    auto rx = send_save(doc, std::move(path), on_change);
    return wait_reply(rx);
}

// The waiting forms of the exports pass through `to_status`, as success has nothing more to tell.
Status EngineHandle::export_page_image(DocId doc, std::uint64_t page, float dpi,
                                       std::filesystem::path path, bool as_jpeg) const {
    auto rx = send_export_page_image(doc, page, dpi, std::move(path), as_jpeg);
    return to_status(wait_reply(rx));
}

Status EngineHandle::export_pages(DocId doc, PageList pages, std::filesystem::path path) const {
    auto rx = send_export_pages(doc, std::move(pages), std::move(path));
    return to_status(wait_reply(rx));
}

Result<std::uint64_t> EngineHandle::extract_images(DocId doc, PageList pages,
                                                   std::filesystem::path folder,
                                                   std::string stem) const {
    auto rx = send_extract_images(doc, std::move(pages), std::move(folder), std::move(stem));
    return wait_reply(rx);
}

// Waits for all groups, during which the engine serves no other request.
Result<std::vector<std::filesystem::path>> EngineHandle::split(DocId doc,
                                                               std::vector<PageList> groups,
                                                               std::filesystem::path folder,
                                                               std::string stem) const {
    auto rx = send_split(doc, std::move(groups), std::move(folder), std::move(stem));
    return wait_reply(rx);
}

Result<std::optional<std::string>> EngineHandle::password(DocId doc) const {
    auto rx = send_password(doc);
    return wait_reply(rx);
}

} // namespace engine
