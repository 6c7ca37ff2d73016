// The engine's one message type and the request functions through which the rest of the program
// reaches the engine thread. Requests pass their arguments through untouched; the engine checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/channel.hpp"
#include "engine/edit_command.hpp"
#include "engine/error.hpp"
#include "engine/types.hpp"

namespace engine {

template <class T> using ReplySender = Sender<Result<T>>;
template <class T> using ReplyReceiver = Receiver<Result<T>>;

using Bytes = std::vector<std::uint8_t>;
using PageList = std::vector<std::uint64_t>;

// What a save over the document's own file does when another program has changed that file
// since it was opened or last saved: refuse, with an error of kind ErrorKind::FileChangedOnDisk,
// or write over it all the same (the user said so).
enum class OnDiskChange : bool { Refuse, Overwrite };

struct EngineCommand {
    struct Open {
        std::filesystem::path path;
        std::optional<std::string> password;
        ReplySender<OpenedDocument> reply;
    };
    struct NewDocument {
        float width = 0, height = 0;
        ReplySender<OpenedDocument> reply;
    };
    struct FromImages {
        std::vector<std::filesystem::path> paths;
        ReplySender<OpenedDocument> reply;
    };
    struct Close {
        DocId doc = 0;
    };
    struct Summary {
        DocId doc = 0;
        ReplySender<DocSummary> reply;
    };
    struct RenderPage {
        DocId doc = 0;
        std::uint64_t page = 0;
        float scale = 1;
        ReplySender<PageBitmap> reply;
        // The pixels of an earlier reply, handed back so that a caller rendering page after
        // page (the print job) gets them filled again instead of a fresh allocation each time.
        Bytes reuse;
    };
    struct Thumbnail {
        DocId doc = 0;
        std::uint64_t page = 0;
        std::uint32_t longest_side = 0;
        ReplySender<PageBitmap> reply;
    };
    struct PageChars {
        DocId doc = 0;
        std::uint64_t page = 0;
        ReplySender<std::vector<CharBox>> reply;
    };
    struct PageText {
        DocId doc = 0;
        std::uint64_t page = 0;
        ReplySender<std::string> reply;
    };
    struct Search {
        DocId doc = 0;
        std::string query;
        bool match_case = false;
        ReplySender<std::vector<SearchHit>> reply;
    };
    struct Annotations {
        DocId doc = 0;
        std::uint64_t page = 0;
        ReplySender<std::vector<AnnotationInfo>> reply;
    };
    struct PageObjects {
        DocId doc = 0;
        std::uint64_t page = 0;
        ReplySender<std::vector<PageObjectInfo>> reply;
    };
    struct FormFields {
        DocId doc = 0;
        ReplySender<std::vector<FormFieldInfo>> reply;
    };
    struct Bookmarks {
        DocId doc = 0;
        ReplySender<std::vector<BookmarkEntry>> reply;
    };
    struct Edit {
        DocId doc = 0;
        EditCommand edit;
        ReplySender<DocSummary> reply;
    };
    struct Undo {
        DocId doc = 0;
        ReplySender<DocSummary> reply;
    };
    struct Redo {
        DocId doc = 0;
        ReplySender<DocSummary> reply;
    };
    struct Save {
        DocId doc = 0;
        std::filesystem::path path;
        ReplySender<DocSummary> reply;
        OnDiskChange on_change = OnDiskChange::Refuse;
    };
    struct DocumentBytes {
        DocId doc = 0;
        ReplySender<Bytes> reply;
    };
    struct ExportPageImage {
        DocId doc = 0;
        std::uint64_t page = 0;
        float dpi = 150;
        std::filesystem::path path;
        bool as_jpeg = false;
        ReplySender<std::monostate> reply;
    };
    struct ExportPages {
        DocId doc = 0;
        PageList pages;
        std::filesystem::path path;
        ReplySender<std::monostate> reply;
    };
    struct ExtractImages {
        DocId doc = 0;
        PageList pages;
        std::filesystem::path folder;
        std::string stem;
        ReplySender<std::uint64_t> reply;
    };
    struct Split {
        DocId doc = 0;
        std::vector<PageList> groups;
        std::filesystem::path folder;
        std::string stem;
        ReplySender<std::vector<std::filesystem::path>> reply;
    };
    struct Password {
        DocId doc = 0;
        ReplySender<std::optional<std::string>> reply;
    };
    struct Shutdown {};

    using Kind = std::variant<Open, NewDocument, FromImages, Close, Summary, RenderPage, Thumbnail,
                              PageChars, PageText, Search, Annotations, PageObjects, FormFields,
                              Bookmarks, Edit, Undo, Redo, Save, DocumentBytes, ExportPageImage,
                              ExportPages, ExtractImages, Split, Password, Shutdown>;
    Kind kind;

    template <class K>
    requires std::is_constructible_v<Kind, K &&> EngineCommand(K &&k) : kind(std::forward<K>(k)) {}
};

static_assert(std::variant_size_v<EngineCommand::Kind> == 25);

// The sending end of the engine's command channel. Copies send to the same engine; the engine
// ends once the last copy is gone and every queued command has been answered.
class EngineHandle {
  public:
    explicit EngineHandle(Sender<EngineCommand> tx) : tx_(std::move(tx)) {}

    // Never blocks; a command sent to an ended engine is dropped, closing its reply channel.
    void send(EngineCommand cmd) const;

    // Polled requests: the receiver is checked by the caller.
    ReplyReceiver<OpenedDocument> open(std::filesystem::path path,
                                       std::optional<std::string> password) const;
    ReplyReceiver<OpenedDocument> from_images(std::vector<std::filesystem::path> paths) const;
    ReplyReceiver<PageBitmap> render_page(DocId doc, std::uint64_t page, float scale,
                                          Bytes reuse = {}) const;
    ReplyReceiver<PageBitmap> thumbnail(DocId doc, std::uint64_t page,
                                        std::uint32_t longest_side) const;
    ReplyReceiver<std::vector<CharBox>> page_chars(DocId doc, std::uint64_t page) const;
    ReplyReceiver<std::vector<SearchHit>> search(DocId doc, std::string query,
                                                 bool match_case) const;
    ReplyReceiver<std::vector<AnnotationInfo>> annotations(DocId doc, std::uint64_t page) const;
    ReplyReceiver<std::vector<PageObjectInfo>> page_objects(DocId doc, std::uint64_t page) const;
    ReplyReceiver<std::vector<FormFieldInfo>> form_fields(DocId doc) const;
    ReplyReceiver<std::vector<BookmarkEntry>> bookmarks(DocId doc) const;

    // The waiting requests below, sent without waiting: the window's thread keeps the receiver
    // and takes the reply in a later frame when it is not there at once (app::App::await).
    ReplyReceiver<OpenedDocument> send_new_document(float width, float height) const;
    ReplyReceiver<DocSummary> send_edit(DocId doc, EditCommand edit) const;
    ReplyReceiver<DocSummary> send_undo(DocId doc) const;
    ReplyReceiver<DocSummary> send_redo(DocId doc) const;
    ReplyReceiver<DocSummary> send_save(DocId doc, std::filesystem::path path,
                                        OnDiskChange on_change = OnDiskChange::Refuse) const;
    ReplyReceiver<std::monostate> send_export_page_image(DocId doc, std::uint64_t page, float dpi,
                                                         std::filesystem::path path,
                                                         bool as_jpeg) const;
    ReplyReceiver<std::monostate> send_export_pages(DocId doc, PageList pages,
                                                    std::filesystem::path path) const;
    ReplyReceiver<std::uint64_t> send_extract_images(DocId doc, PageList pages,
                                                     std::filesystem::path folder,
                                                     std::string stem) const;
    ReplyReceiver<std::vector<std::filesystem::path>> send_split(DocId doc,
                                                                 std::vector<PageList> groups,
                                                                 std::filesystem::path folder,
                                                                 std::string stem) const;
    ReplyReceiver<std::optional<std::string>> send_password(DocId doc) const;

    // Waiting requests: block until the engine answers; "Engine antwortet nicht" when it is gone.
    // The workers use them; the window's thread sends the forms above.
    Result<OpenedDocument> new_document(float width, float height) const;
    Result<std::vector<PageObjectInfo>> page_objects_blocking(DocId doc, std::uint64_t page) const;
    Result<DocSummary> edit(DocId doc, EditCommand edit) const;
    Result<DocSummary> undo(DocId doc) const;
    Result<DocSummary> redo(DocId doc) const;
    Result<DocSummary> save(DocId doc, std::filesystem::path path,
                            OnDiskChange on_change = OnDiskChange::Refuse) const;
    Status export_page_image(DocId doc, std::uint64_t page, float dpi, std::filesystem::path path,
                             bool as_jpeg) const;
    Status export_pages(DocId doc, PageList pages, std::filesystem::path path) const;
    Result<std::uint64_t> extract_images(DocId doc, PageList pages, std::filesystem::path folder,
                                         std::string stem) const;
    Result<std::vector<std::filesystem::path>> split(DocId doc, std::vector<PageList> groups,
                                                     std::filesystem::path folder,
                                                     std::string stem) const;
    Result<std::optional<std::string>> password(DocId doc) const;

  private:
    Sender<EngineCommand> tx_;
};

// Waits for the one reply on a reply channel; "Engine antwortet nicht" when it closes first.
template <class T> Result<T> wait_reply(ReplyReceiver<T> &rx) {
    if (auto v = rx.recv())
        return std::move(*v);
    return fail("Engine antwortet nicht");
}

} // namespace engine
