// The engine's record of one open document and the PDFium handles it owns. Engine thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/file_stamp.hpp"
#include "document/page_cache.hpp"
#include "document/snapshot_spill.hpp"
#include "engine/engine_command.hpp"
#include "engine/error.hpp"
#include "model/written_metadata.hpp"
#include "pdfium/bind.hpp"
#include "pdfium/pdfium_api.hpp"
#include "pdfium/pdfium_handles.hpp"

namespace engine {

// Whatever PDFium reads a document from; it must outlive the document handle.
class DocumentSource {
  public:
    virtual ~DocumentSource() = default;
    // The bytes this source holds in memory (a file read on demand holds none).
    virtual std::uint64_t bytes_in_memory() const { return 0; }
    // Where the document's bytes can be read again.
    virtual SourceView view() const { return {}; }
    // The document loaded once more from this source, beside any earlier load; null when this
    // source cannot do that or PDFium refuses.
    virtual pdf::FPDF_DOCUMENT load_again(const std::optional<std::string> &) { return nullptr; }
};

// Displayed width and height of every page, as the summary lists them.
using PageSizes = std::vector<std::pair<float, float>>;

// The built-in faces loaded into one document for new text: regular, bold.
using DocumentFonts = std::pair<pdf::FPDF_FONT, pdf::FPDF_FONT>;

// The PDFium handles of one load: the document, its form-fill environment (only when the file
// has a form) and its source. Shared by the record's document and every page loaded from it, so
// that a page may be closed after the record has let go of its document (a page is closed when
// the engine has a moment, not while a request waits) and the document closes after its last
// page. Released in this order: form environment, document, source.
class DocumentCore {
  public:
    DocumentCore(pdf::FPDF_DOCUMENT handle, std::unique_ptr<DocumentSource> source);
    ~DocumentCore();
    DocumentCore(const DocumentCore &) = delete;
    DocumentCore &operator=(const DocumentCore &) = delete;

    pdf::FPDF_DOCUMENT handle() const { return handle_; }
    pdf::FPDF_FORMHANDLE form() const { return form_; }
    DocumentSource *source() const { return source_.get(); }
    // Takes the source away (the document must be closed right after).
    std::unique_ptr<DocumentSource> take_source() { return std::move(source_); }

  private:
    pdf::FPDF_DOCUMENT handle_ = nullptr;
    std::unique_ptr<pdf::FPDF_FORMFILLINFO> form_info_;
    pdf::FPDF_FORMHANDLE form_ = nullptr;
    std::unique_ptr<DocumentSource> source_;
};

// A PDFium document with its form-fill environment, its source, the pages its queries keep
// loaded and the built-in fonts loaded into it. Released in this order: fonts, kept pages, the
// load itself once no page of it is held anywhere (a font tells its document when it goes, so
// it must go first).
class PdfiumDocument {
  public:
    PdfiumDocument() = default;
    PdfiumDocument(pdf::FPDF_DOCUMENT handle, std::unique_ptr<DocumentSource> source);
    PdfiumDocument(PdfiumDocument &&o) noexcept { *this = std::move(o); }
    PdfiumDocument &operator=(PdfiumDocument &&o) noexcept;
    ~PdfiumDocument() { release(); }

    pdf::FPDF_DOCUMENT handle() const { return core_ ? core_->handle() : nullptr; }
    pdf::FPDF_FORMHANDLE form() const { return core_ ? core_->form() : nullptr; }
    bool has_form() const { return form() != nullptr; }
    explicit operator bool() const { return handle() != nullptr; }
    void release();
    std::uint64_t source_bytes_in_memory() const {
        return core_ && core_->source() ? core_->source()->bytes_in_memory() : 0;
    }

    // The pages kept for queries; a query changes nothing of the document, so this is reached
    // through a const document too.
    PageCache &pages() const { return pages_; }
    // The page at `index` for a query: the kept one, or loaded now and kept (PageCache::get).
    Result<std::shared_ptr<CachedPage>> query_page(std::uint64_t index) const;

    // The whole document as bytes, for a snapshot: a copy of the bytes in memory it was loaded
    // from while nothing has changed it since (an edit marks its document changed before it
    // runs), which costs far less than PDFium writing them anew; otherwise saved into memory.
    Result<Bytes> snapshot_bytes() const;
    void mark_changed() { changed_ = true; }

    // Whether the bytes in memory it was loaded from may be written as the document's file just
    // as they are: a file as it was read (one PDFium did not have to mend) with updates appended
    // that only add to it, so that the revisions they keep hold nothing an edit took away. Said
    // by whoever loaded them; the save then writes them instead of PDFium writing the document
    // anew. None while an edit has changed the document since the load.
    void mark_loaded_bytes_writable() { loaded_bytes_writable_ = true; }
    std::optional<std::span<const std::uint8_t>> writable_bytes() const;

    // The built-in fonts once loaded; the document closes them.
    const std::optional<DocumentFonts> &fonts() const { return fonts_; }
    void keep_fonts(DocumentFonts fonts);

    // PDFium keeps every object it has parsed until its document closes: paging through a long
    // file would hold all of it. A document that no edit has touched is the same when loaded
    // afresh from its source; this does that once kReloadAfterPages pages have been loaded
    // since the last load, between commands (the pages of the old load are let go; one still
    // held elsewhere keeps that load until it is closed). True when it was reloaded; a source
    // that cannot load again leaves the document as it is.
    static constexpr std::uint64_t kReloadAfterPages = 64;
    bool reload_when_heavy(const std::optional<std::string> &password);
    // The same document loaded once more from its source, beside this load and sharing nothing
    // parsed with it, while nothing has changed this one since it was loaded; nothing otherwise
    // (or when the source cannot load again).
    std::optional<PdfiumDocument> load_fresh(const std::optional<std::string> &password) const;

  private:
    void close_fonts();

    std::optional<DocumentFonts> fonts_;
    mutable PageCache pages_;
    std::shared_ptr<DocumentCore> core_;
    bool changed_ = false;
    bool loaded_bytes_writable_ = false;
};

// One undo or redo step: the whole document as saved, with the password that reloads it. The
// bytes are held in memory, or in the document's spill file once they are beyond the budget.
// The state that an undo or redo steps away from is kept as the document it was (`unsaved`)
// and saved only when it is stepped back to or has to leave memory: a step then costs one
// load instead of a save and a load.
struct Snapshot {
    Bytes bytes; // empty while spilled or unsaved
    std::optional<std::string> password;
    std::optional<SpilledBytes> spilled;
    std::optional<PdfiumDocument> unsaved;
    // The page sizes of the state it holds, read from the document it was made from: a step to
    // it need not walk all pages of the document it loads.
    PageSizes page_sizes;
    // Whether `bytes` may be written as the document's file as they are
    // (PdfiumDocument::mark_loaded_bytes_writable).
    bool writable = false;

    // The document's bytes: from memory, read back from the spill file, or saved from the
    // document kept unsaved.
    Result<Bytes> contents() const;
    // What the snapshot holds in memory; the spill file takes the ones farthest away first.
    std::uint64_t bytes_in_memory() const;
};
using SnapshotStack = std::vector<Snapshot>; // oldest first
// The most snapshots `undo` keeps; an edit that would push one more drops the oldest.
inline constexpr std::size_t MAX_UNDO_SNAPSHOTS = 40;
// The most bytes of snapshots (undo and redo together) one document holds in memory; the ones
// farthest from the current state go to the spill file first.
inline constexpr std::uint64_t MAX_SNAPSHOT_MEMORY = 256ull << 20;

struct OpenDocument {
    PdfiumDocument document;
    SnapshotStack undo;
    SnapshotStack redo;
    std::shared_ptr<SpillFile> spill; // made when the first snapshot goes there
    std::optional<std::filesystem::path> path;
    std::optional<std::string> password;
    bool modified = false;
    // The file at `path` as this program last opened or saved it: a save over it first makes
    // sure nobody else has written there since, and while `modified` is false it holds the
    // document's bytes, so that a snapshot need not save them. Absent for a new document.
    std::shared_ptr<DiskFile> disk_file;
    // Whether a snapshot may take those bytes: not those of a file that PDFium had to mend to
    // read it (a broken cross-reference table), where what later rewrites start from must be
    // what PDFium made of it, as its save writes it.
    bool snapshot_from_file = false;
    // The pages (0-based) whose content PDFium wrote anew during the edit in progress.
    std::set<std::uint64_t> regenerated;
    // True while the document is exactly its newest undo snapshot, for an edit that rewrites the
    // saved document before it changes anything: its rewrite starts from the snapshot's bytes
    // instead of saving the same document again (`rewrite_document` takes it back, and so does
    // a turn of pages, which may write the turn as an update of the snapshot).
    bool snapshot_is_current = false;
    // The page sizes of the document as it stands, once known: brought by a step (or the
    // restore after a failed edit) from its snapshot, or read when a change is over. An edit
    // drops them before it changes anything.
    std::optional<PageSizes> page_sizes;
    // The snapshots commands dropped (the steps an edit took the way to redo from, the oldest
    // beyond the undo limit, the documents reloads replaced), closed on the engine thread once
    // no request has come for a moment, so that neither the answer nor the request after it
    // waits for the documents they keep to close.
    SnapshotStack dropped;
    // The kept pages a change let go of, closed with the dropped snapshots: closing a page
    // frees all it parsed, which for a heavy page takes as long as an edit.
    DroppedPages dropped_pages;
};

// The whole document as it stands, for a snapshot: the bytes of its file while nothing has
// changed it since it was opened from there or saved there, and the file still holds what was
// read or written (another program may have changed it meanwhile); otherwise as
// PdfiumDocument::snapshot_bytes gives them. Not during an edit: an edit counts as a change from
// before its first step on.
// `writable`, when given, is set to whether the bytes may be written as the document's file as
// they are (the file's, or those of PdfiumDocument::writable_bytes).
Result<Bytes> document_bytes(const OpenDocument &doc, bool *writable = nullptr);

// Between commands: a document that no edit, undo or redo has changed (it is what its source
// holds) is loaded afresh once it has loaded many pages (PdfiumDocument::reload_when_heavy).
// True when it was; what the old load held is freed then.
bool lighten_after_command(OpenDocument &doc);

// A failed load with PDFium's error code (anything outside 1..6 counts as 1).
Error pdfium_load_failure(unsigned long code);
// The current FPDF_GetLastError as a load failure.
Error pdfium_last_load_failure();

// Every page of a document in turn, for a query that reads them all (search, form fields).
// PDFium keeps what it parsed of each page until its document closes, so a walk over a long
// file of distinct pages would hold all of them at once; where the document is what its source
// holds, the walk reads a load of its own instead, taken afresh whenever the memory in use has
// grown by kBudget since the current one began, and closed with the walk. Otherwise it reads
// the document's own pages (query_page). Engine thread only.
class PageWalk {
  public:
    static constexpr std::uint64_t kBudget = 32ull << 20;

    explicit PageWalk(const OpenDocument &doc);
    // Page `index`, with the checks and failures of open_page.
    Result<std::shared_ptr<CachedPage>> page(std::uint64_t index);
    // The form-fill handle of the load the last page came from (null without a form).
    pdf::FPDF_FORMHANDLE form() const;

  private:
    const OpenDocument &doc_;
    std::optional<PdfiumDocument> own_;
    bool own_possible_ = true;
    std::uint64_t in_use_at_load_ = 0;
};

// Checks the index against the page count (as signed 32-bit numbers) and loads the page.
Result<PageHandle> open_page(pdf::FPDF_DOCUMENT doc, std::uint64_t index);
// The same for a query: the page comes from the document's kept pages, or is loaded and kept.
Result<std::shared_ptr<CachedPage>> query_page(const OpenDocument &doc, std::uint64_t index);

// Loads bytes held in memory; the buffer is kept by the document until it is released.
Result<PdfiumDocument> load_pdfium_from_bytes(const Library &lib, Bytes bytes,
                                              const std::optional<std::string> &password);
// The same with the bytes taken from `bytes`, which gets them back when the load fails: a large
// snapshot is loaded without a copy and still kept when it does not load.
Result<PdfiumDocument> load_pdfium_taking_bytes(const Library &lib, Bytes &bytes,
                                                const std::optional<std::string> &password);
// Replaces the record's document by one loaded from `bytes`; on failure nothing changes.
Status reload_from_bytes(OpenDocument &doc, const Library &lib, Bytes bytes);

// Moves snapshots to the spill file until those left in memory fit MAX_SNAPSHOT_MEMORY. A
// snapshot that cannot be written there stays in memory (with a warning): nothing is lost.
void spill_snapshots_beyond_budget(OpenDocument &doc);

// The sizes of all pages PDFium counts, from the page tree without loading the pages; a page
// whose size cannot be read (a damaged page) takes the size of the page before it, the first
// one A4.
PageSizes read_page_sizes(pdf::FPDF_DOCUMENT doc);
// The record's page sizes: the ones a step brought along, or read from its document.
PageSizes current_page_sizes(const OpenDocument &doc);

// Saves the whole document into memory (FPDF_SaveAsCopy, flags 0), its XMP packet readable.
Result<Bytes> save_to_bytes(pdf::FPDF_DOCUMENT doc, unsigned long flags = 0);

// The password a document was opened with, kept for reading its source and its saved bytes
// again (the entry goes when the document is closed).
void remember_password(pdf::FPDF_DOCUMENT doc, const std::optional<std::string> &password);

// After FPDF_SaveAsCopy of `doc` into `saved`: stores the XMP packet again where PDFium wrote
// it unreadably (see written_metadata.hpp); a failure is logged as a warning, and the file then
// stays as PDFium wrote it.
void restore_metadata_of(pdf::FPDF_DOCUMENT doc, Bytes &saved);
// Whether a save of `doc` has to do that (and so must be written from memory).
bool metadata_needs_restoring(pdf::FPDF_DOCUMENT doc);

} // namespace engine
