#include "document/document.hpp"

#include <malloc.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "document/document_testing.hpp"
#include "engine/log.hpp"
#include "model/written_metadata.hpp"
#include "pdfium/password_forms.hpp"

namespace engine {
namespace {
std::atomic<int> builtin_fonts_loaded{0};
std::atomic<bool> snapshots_from_files{true};
std::atomic<std::uint64_t> file_snapshots{0};

// What the save of a document needs to know about how it was loaded, by handle. A document
// registers when it is made and leaves when it is closed.
struct Loaded {
    const DocumentSource *source = nullptr;
    std::string password;
    std::optional<LoadedMetadata> metadata; // read at the first save
};
struct LoadedDocuments {
    std::mutex lock;
    std::map<pdf::FPDF_DOCUMENT, Loaded> by_handle;
};
// Never destroyed: documents held by other static objects close after the statics go.
LoadedDocuments &loaded_documents() {
    static auto *all = new LoadedDocuments;
    return *all;
}
} // namespace

void remember_password(pdf::FPDF_DOCUMENT doc, const std::optional<std::string> &password) {
    auto &all = loaded_documents();
    std::lock_guard hold(all.lock);
    all.by_handle[doc].password = password.value_or(std::string());
}

namespace {
// The packet the registered document loaded, read at the first call; null for a document that
// is not registered. Under the lock.
const LoadedMetadata *loaded_metadata(pdf::FPDF_DOCUMENT doc, Loaded *&entry) {
    auto &all = loaded_documents();
    const auto found = all.by_handle.find(doc);
    if (found == all.by_handle.end() || !found->second.source)
        return nullptr;
    entry = &found->second;
    if (!entry->metadata) {
        auto read = read_loaded_metadata(entry->source->view(), entry->password);
        if (!read) {
            log::get(log::kEngine)->warn("{}", read.error().full_text());
            read = LoadedMetadata{};
        }
        entry->metadata = std::move(*read);
    }
    return &*entry->metadata;
}

// The common case needs nothing: no packet, or one stored plainly in a file without encryption.
bool needs_restoring(pdf::FPDF_DOCUMENT doc, const LoadedMetadata *metadata) {
    return metadata && metadata->present &&
           (metadata->filtered || pdf::api().FPDF_GetSecurityHandlerRevision(doc) >= 0);
}
} // namespace

void testing::set_snapshots_from_files(bool on) {
    snapshots_from_files.store(on);
}

std::uint64_t testing::snapshots_read_from_files() {
    return file_snapshots.load();
}

int testing::loaded_builtin_fonts() {
    return builtin_fonts_loaded.load();
}

std::size_t testing::open_pdfium_documents() {
    auto &all = loaded_documents();
    std::lock_guard hold(all.lock);
    return all.by_handle.size();
}

bool metadata_needs_restoring(pdf::FPDF_DOCUMENT doc) {
    std::lock_guard hold(loaded_documents().lock);
    Loaded *entry = nullptr;
    return needs_restoring(doc, loaded_metadata(doc, entry));
}

void restore_metadata_of(pdf::FPDF_DOCUMENT doc, Bytes &saved) {
    std::lock_guard hold(loaded_documents().lock);
    Loaded *entry = nullptr;
    const LoadedMetadata *metadata = loaded_metadata(doc, entry);
    if (!needs_restoring(doc, metadata))
        return;
    if (auto ok = restore_written_metadata(saved, *metadata, entry->password); !ok)
        log::get(log::kEngine)->warn("{}", ok.error().full_text());
}

DocumentCore::DocumentCore(pdf::FPDF_DOCUMENT handle, std::unique_ptr<DocumentSource> source)
    : handle_(handle), source_(std::move(source)) {
    if (handle_) {
        auto &all = loaded_documents();
        std::lock_guard hold(all.lock);
        all.by_handle[handle_].source = source_.get();
    }
    // Every document gets a form-fill environment; it is kept only when the file has a form.
    const auto &p = pdf::api();
    auto info = std::make_unique<pdf::FPDF_FORMFILLINFO>();
    info->version = 2;
    pdf::FPDF_FORMHANDLE form = p.FPDFDOC_InitFormFillEnvironment(handle_, info.get());
    if (form && p.FPDF_GetFormType(handle_) != pdf::FORMTYPE_NONE) {
        form_ = form;
        form_info_ = std::move(info);
    } else if (form) {
        p.FPDFDOC_ExitFormFillEnvironment(form);
    }
}

DocumentCore::~DocumentCore() {
    const auto &p = pdf::api();
    if (form_)
        p.FPDFDOC_ExitFormFillEnvironment(form_);
    if (handle_) {
        {
            auto &all = loaded_documents();
            std::lock_guard hold(all.lock);
            all.by_handle.erase(handle_);
        }
        p.FPDF_CloseDocument(handle_);
    }
    // The source goes with the members, after the document is closed.
}

PdfiumDocument::PdfiumDocument(pdf::FPDF_DOCUMENT handle, std::unique_ptr<DocumentSource> source)
    : core_(std::make_shared<DocumentCore>(handle, std::move(source))) {}

PdfiumDocument &PdfiumDocument::operator=(PdfiumDocument &&o) noexcept {
    if (this != &o) {
        release();
        fonts_ = std::exchange(o.fonts_, std::nullopt);
        pages_ = std::move(o.pages_);
        core_ = std::move(o.core_);
        changed_ = std::exchange(o.changed_, false);
        loaded_bytes_writable_ = std::exchange(o.loaded_bytes_writable_, false);
    }
    return *this;
}

Result<Bytes> PdfiumDocument::snapshot_bytes() const {
    if (!changed_ && core_ && core_->source()) {
        const auto loaded = core_->source()->view().bytes;
        if (!loaded.empty())
            return Bytes(loaded.begin(), loaded.end());
    }
    return save_to_bytes(handle());
}

std::optional<std::span<const std::uint8_t>> PdfiumDocument::writable_bytes() const {
    if (changed_ || !loaded_bytes_writable_ || !core_ || !core_->source())
        return std::nullopt;
    const auto loaded = core_->source()->view().bytes;
    if (loaded.empty())
        return std::nullopt;
    return loaded;
}

Result<std::shared_ptr<CachedPage>> PdfiumDocument::query_page(std::uint64_t index) const {
    return pages_.get(handle(), core_, index);
}

bool PdfiumDocument::reload_when_heavy(const std::optional<std::string> &password) {
    if (!core_ || !core_->source() || fonts_ || pages_.loads() < kReloadAfterPages)
        return false;
    // A page let go of but not yet closed still reads from this load: it stays until then.
    if (std::size_t(core_.use_count()) != 1 + pages_.size())
        return false;
    // The fresh load comes first: should it fail, the document stays as it was.
    pdf::FPDF_DOCUMENT fresh = core_->source()->load_again(password);
    if (!fresh)
        return false;
    remember_password(fresh, password);
    // The source moves to the fresh load; the old one is closed now, its pages with it.
    std::unique_ptr<DocumentSource> source = core_->take_source();
    release();
    *this = PdfiumDocument(fresh, std::move(source));
    return true;
}

std::optional<PdfiumDocument>
PdfiumDocument::load_fresh(const std::optional<std::string> &password) const {
    if (changed_ || fonts_ || !core_ || !core_->source())
        return std::nullopt;
    pdf::FPDF_DOCUMENT fresh = core_->source()->load_again(password);
    if (!fresh)
        return std::nullopt;
    remember_password(fresh, password);
    return PdfiumDocument(fresh, nullptr);
}

namespace {
std::atomic<std::int64_t> walk_budget{std::int64_t(PageWalk::kBudget)}; // -1: no own loads
std::atomic<std::uint64_t> walk_loads{0};

// What the allocator has handed out and not taken back, small blocks and mapped ones.
std::uint64_t memory_in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return std::uint64_t(m.uordblks) + std::uint64_t(m.hblkhd);
}
} // namespace

void testing::set_page_walk_budget(std::optional<std::uint64_t> bytes) {
    walk_budget.store(bytes ? std::int64_t(*bytes) : -1);
}

std::uint64_t testing::page_walk_loads() {
    return walk_loads.load();
}

PageWalk::PageWalk(const OpenDocument &doc) : doc_(doc) {}

Result<std::shared_ptr<CachedPage>> PageWalk::page(std::uint64_t index) {
    const std::int64_t budget = walk_budget.load();
    if (budget < 0 || !own_possible_)
        return doc_.document.query_page(index);
    if (own_ && memory_in_use() > in_use_at_load_ + std::uint64_t(budget))
        own_.reset(); // what it parsed goes before the next load
    if (!own_) {
        own_ = doc_.document.load_fresh(doc_.password);
        if (!own_) {
            own_possible_ = false;
            return doc_.document.query_page(index);
        }
        ++walk_loads;
        in_use_at_load_ = memory_in_use();
    }
    return own_->query_page(index);
}

pdf::FPDF_FORMHANDLE PageWalk::form() const {
    return own_ ? own_->form() : doc_.document.form();
}

Result<Bytes> document_bytes(const OpenDocument &doc, bool *writable) {
    if (writable)
        *writable = false;
    // Reading the file costs a fraction of PDFium writing the document anew.
    if (!doc.modified && doc.disk_file && doc.snapshot_from_file && snapshots_from_files.load())
        if (auto held = doc.disk_file->bytes_if_unchanged()) {
            ++file_snapshots;
            if (writable)
                *writable = true;
            return std::move(*held);
        }
    // Writable bytes are the ones it was loaded from, which is what it gives while unchanged.
    if (writable)
        *writable = doc.document.writable_bytes().has_value();
    return doc.document.snapshot_bytes();
}

bool lighten_after_command(OpenDocument &doc) {
    const bool untouched = !doc.modified && doc.undo.empty() && doc.redo.empty();
    return untouched && doc.document.reload_when_heavy(doc.password);
}

void PdfiumDocument::keep_fonts(DocumentFonts fonts) {
    close_fonts();
    fonts_ = fonts;
    builtin_fonts_loaded += 2;
}

void PdfiumDocument::close_fonts() {
    if (!fonts_)
        return;
    const auto &p = pdf::api();
    p.FPDFFont_Close(fonts_->first);
    p.FPDFFont_Close(fonts_->second);
    fonts_.reset();
    builtin_fonts_loaded -= 2;
}

void PdfiumDocument::release() {
    close_fonts();
    pages_.clear(); // pages go before their document
    core_.reset();  // closed here unless a page let go of elsewhere still holds it
}

Error pdfium_failure(std::string description) {
    return Error(std::move(description));
}

Error pdfium_load_failure(unsigned long code) {
    int c = (code >= 1 && code <= 6) ? int(code) : pdf::FPDF_ERR_UNKNOWN;
    const char *text = "PDFium: unbekannter Fehler";
    switch (c) {
    case pdf::FPDF_ERR_FILE:
        text = "PDFium: Datei nicht gefunden oder nicht lesbar";
        break;
    case pdf::FPDF_ERR_FORMAT:
        text = "PDFium: Datei ist kein PDF oder beschädigt";
        break;
    case pdf::FPDF_ERR_PASSWORD:
        text = "PDFium: Passwort erforderlich oder falsch";
        break;
    case pdf::FPDF_ERR_SECURITY:
        text = "PDFium: nicht unterstütztes Sicherheitsverfahren";
        break;
    case pdf::FPDF_ERR_PAGE:
        text = "PDFium: Seite nicht gefunden oder fehlerhaft";
        break;
    default:
        break;
    }
    return Error(text).with_pdfium_load_code(c);
}

Error pdfium_last_load_failure() {
    return pdfium_load_failure(pdf::api().FPDF_GetLastError());
}

Result<PageHandle> open_page(pdf::FPDF_DOCUMENT doc, std::uint64_t index) {
    const auto &p = pdf::api();
    const int count = p.FPDF_GetPageCount(doc);
    if (index > std::uint64_t(std::numeric_limits<int>::max()) || int(index) >= count)
        return std::unexpected(pdfium_failure("PDFium: Seitenindex außerhalb des Bereichs"));
    pdf::FPDF_PAGE page = p.FPDF_LoadPage(doc, int(index));
    if (!page)
        return std::unexpected(pdfium_failure("PDFium: Seite konnte nicht geladen werden"));
    return PageHandle(page);
}

Result<std::shared_ptr<CachedPage>> query_page(const OpenDocument &doc, std::uint64_t index) {
    return doc.document.query_page(index);
}

namespace {
class BytesSource final : public DocumentSource {
  public:
    explicit BytesSource(Bytes b) : bytes(std::move(b)) {}
    std::uint64_t bytes_in_memory() const override { return bytes.size(); }
    SourceView view() const override { return {.bytes = bytes}; }
    // PDFium reads the bytes where they lie; two loads can share them.
    pdf::FPDF_DOCUMENT load_again(const std::optional<std::string> &password) override {
        return load_with_password_forms(password, [&](const char *pw) {
            return pdf::api().FPDF_LoadMemDocument64(bytes.data(), bytes.size(), pw);
        });
    }
    Bytes bytes;
};
} // namespace

Result<PdfiumDocument> load_pdfium_from_bytes(const Library &lib, Bytes bytes,
                                              const std::optional<std::string> &password) {
    return load_pdfium_taking_bytes(lib, bytes, password);
}

Result<PdfiumDocument> load_pdfium_taking_bytes(const Library &, Bytes &bytes,
                                                const std::optional<std::string> &password) {
    auto source = std::make_unique<BytesSource>(std::move(bytes));
    const auto &b = source->bytes;
    pdf::FPDF_DOCUMENT doc = load_with_password_forms(password, [&](const char *pw) {
        return pdf::api().FPDF_LoadMemDocument64(b.data(), b.size(), pw);
    });
    if (!doc) {
        Error failure = pdfium_last_load_failure();
        bytes = std::move(source->bytes);
        return std::unexpected(std::move(failure));
    }
    remember_password(doc, password);
    return PdfiumDocument(doc, std::move(source));
}

Status reload_from_bytes(OpenDocument &doc, const Library &lib, Bytes bytes) {
    auto loaded = load_pdfium_from_bytes(lib, std::move(bytes), doc.password);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    // The replaced document is closed once the answer is out (closing a large one takes a
    // while, and nothing of it is needed any more).
    doc.dropped.push_back(Snapshot{
        {}, std::nullopt, std::nullopt, std::exchange(doc.document, std::move(*loaded)), {}});
    doc.modified = true;
    return {};
}

namespace {
struct ByteWriter : pdf::FPDF_FILEWRITE {
    Bytes *out = nullptr;
};
int write_block(pdf::FPDF_FILEWRITE *self, const void *data, unsigned long size) {
    auto *w = static_cast<ByteWriter *>(self);
    const auto *d = static_cast<const std::uint8_t *>(data);
    w->out->insert(w->out->end(), d, d + size);
    return 1;
}
} // namespace

Result<Bytes> save_to_bytes(pdf::FPDF_DOCUMENT doc, unsigned long flags) {
    Bytes out;
    ByteWriter w;
    w.version = 1;
    w.WriteBlock = &write_block;
    w.out = &out;
    if (!pdf::api().FPDF_SaveAsCopy(doc, &w, flags))
        return std::unexpected(pdfium_failure("PDFium: Dokument konnte nicht gespeichert werden"));
    restore_metadata_of(doc, out);
    return out;
}

} // namespace engine
