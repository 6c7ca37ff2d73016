// Opening PDF files and creating new documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_read.hpp"
#include "document/open.hpp"
#include "images/image_codec.hpp"
#include "pdfium/bitmap.hpp"
#include "pdfium/password_forms.hpp"

namespace engine {
namespace {

// A file PDFium reads block by block while the document is open.
class FileSource final : public DocumentSource {
  public:
    // PDFium hands `m_Param` back to get_block as `param`, so this object must stay at one address
    // for as long as the document is open. Copying is deleted for that reason, and open_document
    // builds it on the heap and moves only the pointer to it.
    explicit FileSource(std::shared_ptr<DiskFile> file) : file_(std::move(file)) {
        access_.m_FileLen = static_cast<unsigned long>(file_->size());
        access_.m_GetBlock = &FileSource::get_block;
        access_.m_Param = this;
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    pdf::FPDF_FILEACCESS *access() { return &access_; }
    SourceView view() const override { return {.fd = file_->fd()}; }
    // Every read is a pread of its own, so two loads can share the file. A file that another
    // program has written over since is not loaded again: the document would change under the
    // user.
    pdf::FPDF_DOCUMENT load_again(const std::optional<std::string> &password) override {
        if (!file_->unchanged())
            return nullptr;
        return load_with_password_forms(password, [&](const char *pw) {
            return pdf::api().FPDF_LoadCustomDocument(&access_, pw);
        });
    }

  private:
    // The callback PDFium calls for each block it needs: 1 means `buf` is completely filled, 0
    // that the read failed. A pread may deliver less than asked, so the loop goes on behind what
    // has arrived: for 4096 bytes at 8192 with 1000 delivered, the next call asks for 3096 bytes
    // at 9192.
    static int get_block(void *param, unsigned long position, unsigned char *buf,
                         unsigned long size) {
        auto *self = static_cast<FileSource *>(param);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(self->file_->fd(), buf + done, size - done, off_t(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 is the end of the file, reached when it is now shorter than the length
            // given to PDFium. The block then fails as a whole, because the rest of `buf` was
            // never written.
            if (n <= 0)
                return 0;
            done += std::size_t(n);
        }
        return 1;
    }

    std::shared_ptr<DiskFile> file_;
    pdf::FPDF_FILEACCESS access_{};
};

// Sets only the document and leaves the other fields at their defaults. open_document fills in
// path, password and file afterwards; documents made from nothing or from images keep the
// defaults.
OpenDocument fresh_record(PdfiumDocument doc) {
    OpenDocument rec;
    rec.document = std::move(doc);
    return rec;
}

// The new document has no pages yet, and its source is null because there is no file to read from.
Result<PdfiumDocument> create_empty() {
    pdf::FPDF_DOCUMENT doc = pdf::api().FPDF_CreateNewDocument();
    if (!doc)
        return std::unexpected(pdfium_last_load_failure());
    return PdfiumDocument(doc, nullptr);
}

// One page filled by one image at 150 pixels per inch.
Status append_image_page(pdf::FPDF_DOCUMENT doc, const RgbaImage &img) {
    const auto &p = pdf::api();
    // Page sizes are in points, 72 to the inch: an image 1500 pixels wide is 10 inches at this
    // resolution, so 1500 * 72 / 150 gives a page 720 points wide.
    const float w = float(img.width) * 72.0f / 150.0f;
    const float h = float(img.height) * 72.0f / 150.0f;
    // The current page count as index puts the new page behind the last one, which keeps the pages
    // in the order of the calls.
    PageHandle page(p.FPDFPage_New(doc, p.FPDF_GetPageCount(doc), double(w), double(h)));
    if (!page)
        return std::unexpected(pdfium_failure("PDFium: Seite konnte nicht angelegt werden"));
    LooseObject obj(p.FPDFPageObj_NewImageObj(doc));
    if (!obj)
        return std::unexpected(pdfium_failure("PDFium: Bildobjekt konnte nicht angelegt werden"));
    // With no buffer and a stride of 0, PDFium allocates the pixels itself. The copy then has to
    // reorder the channels from RGBA to BGRA.
    BitmapHandle bmp(
        p.FPDFBitmap_CreateEx(int(img.width), int(img.height), pdf::FPDFBitmap_BGRA, nullptr, 0));
    if (!bmp || !copy_rgba_into_bgra(img, bmp.get()))
        return std::unexpected(pdfium_failure("PDFium: Bitmap konnte nicht angelegt werden"));
    // The page list is empty because the object is not on a page yet, so no loaded page shows it.
    if (!p.FPDFImageObj_SetBitmap(nullptr, 0, obj.get(), bmp.get()))
        return std::unexpected(pdfium_failure("PDFium: Bild konnte nicht gesetzt werden"));
    // An image object covers a square of one by one unit until it is transformed. Scaling by `w`
    // and `h` without an offset makes it fill the page from the lower left corner, for example 720
    // by 360 points for 1500 by 750 pixels.
    p.FPDFPageObj_Transform(obj.get(), double(w), 0, 0, double(h), 0, 0);
    // The page owns the object from here on, so `obj` has to let go of it or it would be destroyed
    // twice.
    p.FPDFPage_InsertObject(page.get(), obj.release());
    // Inserting changes only the loaded page; this writes the object into the content stream,
    // without which a saved document would show an empty page.
    if (!p.FPDFPage_GenerateContent(page.get()))
        return std::unexpected(pdfium_failure("PDFium: Seiteninhalt konnte nicht erzeugt werden"));
    return {};
}

} // namespace

// The password case has a kind of its own so that callers can tell it from the others without
// comparing text. An error whose code has no case here is passed on unchanged, with its own
// message.
Error map_pdfium_load_error(Error failure) {
    switch (failure.pdfium_load_code()) {
    case pdf::FPDF_ERR_FILE:
        return Error("Datei konnte nicht gelesen werden");
    case pdf::FPDF_ERR_FORMAT:
        return Error("Datei ist kein gültiges PDF oder beschädigt");
    case pdf::FPDF_ERR_PASSWORD:
        return Error("PASSWORD").with_kind(ErrorKind::PasswordNeeded);
    default:
        return failure;
    }
}

Result<OpenDocument> open_document(const Library &, const fs::path &path,
                                   const std::optional<std::string> &password) {
    // Declared outside the lambda because two owners share it: the source PDFium reads through and
    // the finished record.
    std::shared_ptr<DiskFile> file;
    // Collecting the steps in one lambda gives every failure, from opening the file to loading it,
    // the same mapping and the same context with the path below.
    auto opened = [&]() -> Result<PdfiumDocument> {
        auto fd = open_for_reading(path);
        if (!fd)
            return std::unexpected(std::move(fd.error()));
        // Stamped before PDFium reads a byte: what it loads is what the stamp describes.
        auto stamped = DiskFile::opened(*fd);
        if (!stamped)
            return std::unexpected(std::move(stamped.error()));
        file = *stamped;
        // PDFium keeps the pointer from access() and reads through it later, so the source has to
        // live as long as the document. It moves into the PdfiumDocument on success and is
        // destroyed with the lambda's locals on failure.
        auto source = std::make_unique<FileSource>(file);
        // A password with a NUL inside cannot be handed over; PDFium sees its first part,
        // which it refuses like any other wrong password.
        pdf::FPDF_DOCUMENT doc = load_with_password_forms(password, [&](const char *pw) {
            return pdf::api().FPDF_LoadCustomDocument(source->access(), pw);
        });
        if (!doc)
            return std::unexpected(pdfium_last_load_failure());
        remember_password(doc, password);
        return PdfiumDocument(doc, std::move(source));
    }();
    if (!opened)
        return std::unexpected(map_pdfium_load_error(std::move(opened.error()))
                                   .context(fmt::format("PDF öffnen: {}", path.string())));
    OpenDocument rec = fresh_record(std::move(*opened));
    rec.path = path;
    rec.password = password;
    rec.disk_file = std::move(file);
    // PDFium reports 0 when the file's cross-reference table was unusable and had to be rebuilt;
    // for such a document the flag is false.
    rec.snapshot_from_file =
        pdf::api().FPDF_DocumentHasValidCrossReferenceTable(rec.document.handle()) != 0;
    return rec;
}

Result<OpenDocument> new_document(const Library &, float width, float height) {
    auto doc = create_empty();
    if (!doc)
        return std::unexpected(std::move(doc.error()));
    const auto &p = pdf::api();
    // Width and height are in points. The page handle closes at the end of the function, while the
    // document is still open, in `doc` after a failure or in the returned record.
    PageHandle page(p.FPDFPage_New(doc->handle(), p.FPDF_GetPageCount(doc->handle()), double(width),
                                   double(height)));
    if (!page)
        return std::unexpected(pdfium_failure("PDFium: Seite konnte nicht angelegt werden"));
    return fresh_record(std::move(*doc));
}

// Makes one page per path, in the order given. The first image that fails ends the work and
// discards the pages made so far; an empty list gives a document without pages.
Result<OpenDocument> images_to_pdf(const Library &, const std::vector<fs::path> &paths) {
    auto doc = create_empty();
    if (!doc)
        return std::unexpected(std::move(doc.error()));
    for (const auto &path : paths) {
        auto img =
            with_context(decode_image_file(path), fmt::format("Bild laden: {}", path.string()));
        if (!img)
            return std::unexpected(std::move(img.error()));
        if (auto ok = append_image_page(doc->handle(), *img); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    return fresh_record(std::move(*doc));
}

} // namespace engine
