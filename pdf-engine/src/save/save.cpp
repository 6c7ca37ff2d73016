// Saving, exporting pages, splitting and extracting images.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <stb/stb_image_write.h>

#include "fonts/builtin_subset.hpp"
#include "images/image_codec.hpp"
#include "pdfium/bitmap.hpp"
#include "save/file_write.hpp"
#include "save/save.hpp"
#include "save/save_testing.hpp"

namespace engine {
namespace {

constexpr int kImageObject = 3;
constexpr int kFormObject = 5;
constexpr std::uint32_t kSmallestImage = 8;

std::atomic<bool> saves_as_loaded{true};
std::atomic<std::uint64_t> written_as_loaded{0};

// PDFium's sink, fed block by block into the writer.
struct WriterSink : pdf::FPDF_FILEWRITE {
    FileWriter *writer = nullptr;
    std::optional<Error> failure; // the first refused block
    WholeFaceWatch faces;
};

int write_block(pdf::FPDF_FILEWRITE *self, const void *data, unsigned long size) {
    auto *sink = static_cast<WriterSink *>(self);
    sink->faces.feed(data, size);
    if (auto ok = sink->writer->write(data, size); !ok) {
        if (!sink->failure)
            sink->failure = std::move(ok.error());
        return 0;
    }
    return 1;
}

// Which file a save wrote, when it wrote a regular file.
using Written = std::optional<WrittenFile>;

// Writes the document as saved into memory, with the built-in faces cut down.
Status save_from_memory(pdf::FPDF_DOCUMENT doc, const fs::path &path,
                        const std::optional<std::string> &password, Written &written) {
    auto bytes = save_to_bytes(doc);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    if (holds_whole_builtin_face(
            std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size())))
        subset_builtin_faces(*bytes, password);
    return write_file_safely(path, *bytes, &written);
}

// Streams PDFium's output into the target. Answers false, writing nothing, when the output
// holds a built-in face whole.
Result<bool> stream_pdf_to(pdf::FPDF_DOCUMENT doc, const fs::path &path, Written &written) {
    auto writer = FileWriter::create(path);
    if (!writer)
        return std::unexpected(std::move(writer.error()));
    WriterSink sink;
    sink.version = 1;
    sink.WriteBlock = &write_block;
    sink.writer = &*writer;
    if (!pdf::api().FPDF_SaveAsCopy(doc, &sink, 0)) {
        // A refused block tells more than PDFium's own answer. The writer goes without a
        // commit, so the target stays as it was.
        if (sink.failure)
            return std::unexpected(std::move(*sink.failure));
        return std::unexpected(pdfium_failure("PDFium: Dokument konnte nicht gespeichert werden"));
    }
    if (sink.faces.seen())
        return false; // uncommitted: the target stays as it was
    if (auto ok = writer->commit(); !ok)
        return std::unexpected(std::move(ok.error()));
    written = writer->written_file();
    return true;
}

Status save_pdf_to(pdf::FPDF_DOCUMENT doc, const fs::path &path,
                   const std::optional<std::string> &password, Written &written) {
    // A document whose XMP packet is stored again after PDFium has written it is written from
    // memory.
    if (metadata_needs_restoring(doc))
        return save_from_memory(doc, path, password, written);
    // Text placed by this program embeds a built-in face whole: such a document is written
    // again from memory with the faces cut down. Any other is streamed straight to the file.
    auto streamed = stream_pdf_to(doc, path, written);
    if (!streamed)
        return std::unexpected(std::move(streamed.error()));
    if (*streamed)
        return {};
    return save_from_memory(doc, path, password, written);
}

// Whether `target` names the document's own file: its path, or another name of the same file.
bool is_own_file(const OpenDocument &doc, const fs::path &target) {
    if (!doc.path)
        return false;
    std::error_code ec;
    const fs::path own = fs::absolute(*doc.path, ec).lexically_normal();
    const fs::path other = fs::absolute(target, ec).lexically_normal();
    if (own == other)
        return true;
    struct stat st {};
    return doc.disk_file && ::stat(target.c_str(), &st) == 0 &&
           std::uint64_t(st.st_dev) == doc.disk_file->stamp().device &&
           std::uint64_t(st.st_ino) == doc.disk_file->stamp().inode;
}

Result<std::vector<std::uint8_t>> encode_grey_png(const PlainPixels &img) {
    std::vector<std::uint8_t> out;
    auto append = [](void *ctx, void *data, int size) {
        auto *o = static_cast<std::vector<std::uint8_t> *>(ctx);
        const auto *d = static_cast<const std::uint8_t *>(data);
        o->insert(o->end(), d, d + size);
    };
    if (!stbi_write_png_to_func(append, &out, int(img.width), int(img.height), 1, img.pixels.data(),
                                int(img.width)))
        return fail("PNG kodieren fehlgeschlagen");
    return out;
}

Status write_png(const PlainPixels &img, const fs::path &path) {
    auto encoded = [&]() -> Result<std::vector<std::uint8_t>> {
        if (img.channels == 1)
            return encode_grey_png(img);
        return encode_png(RgbaImage{img.width, img.height, img.pixels});
    }();
    if (!encoded)
        return std::unexpected(std::move(encoded.error()));
    return write_file_safely(path, *encoded);
}

// The image's own pixels, as stored; nullopt for a bitmap PDFium does not give or cannot describe.
std::optional<PlainPixels> image_pixels(pdf::FPDF_PAGEOBJECT obj) {
    BitmapHandle bitmap(pdf::api().FPDFImageObj_GetBitmap(obj));
    if (!bitmap)
        return std::nullopt;
    return bitmap_to_plain(bitmap.get());
}

// Forms inside forms are entered this deep; PDFium itself stops loading deeper nests.
constexpr int kFormDepth = 16;

// The images of one object in drawing order: the object itself, or every image inside a form
// object, however deeply its forms are nested (producers often wrap a page's drawing in one
// form and its pictures in another).
void collect_images(pdf::FPDF_PAGEOBJECT obj, int depth, std::vector<PlainPixels> &found) {
    const auto &p = pdf::api();
    const int type = p.FPDFPageObj_GetType(obj);
    if (type == kImageObject) {
        if (auto img = image_pixels(obj))
            found.push_back(std::move(*img));
    } else if (type == kFormObject && depth < kFormDepth) {
        const int n = p.FPDFFormObj_CountObjects(obj);
        for (int k = 0; k < n; ++k)
            if (pdf::FPDF_PAGEOBJECT child =
                    p.FPDFFormObj_GetObject(obj, static_cast<unsigned long>(k)))
                collect_images(child, depth + 1, found);
    }
}

// Identifies an image by its pixels, so that one drawn several times on a page (a form placed
// twice, a logo repeated) is written once.
std::string image_key(const PlainPixels &img) {
    const std::string_view bytes(reinterpret_cast<const char *>(img.pixels.data()),
                                 img.pixels.size());
    return fmt::format("{}x{}x{}:{:x}", img.width, img.height, img.channels,
                       std::hash<std::string_view>{}(bytes));
}

} // namespace

void testing::set_saves_as_loaded(bool on) {
    saves_as_loaded.store(on);
}

std::uint64_t testing::saves_written_as_loaded() {
    return written_as_loaded.load();
}

Status save_document_as(OpenDocument &doc, const fs::path &path, OnDiskChange on_change) {
    // Written over, the other program's version would be gone without a word.
    if (on_change == OnDiskChange::Refuse && doc.disk_file && is_own_file(doc, path)) {
        const FileState state = doc.disk_file->state_at(path);
        if (state != FileState::Same && state != FileState::Gone)
            return with_context(Status(std::unexpected(file_changed_error(state))),
                                fmt::format("Speichern: {}", path.string()));
    }
    Written written;
    auto saved = with_context(
        [&]() -> Status {
            // Bytes that may be written as they are cost their length to write, where PDFium
            // would write the whole document anew.
            if (const auto own = doc.document.writable_bytes(); own && saves_as_loaded.load()) {
                ++written_as_loaded;
                return write_file_safely(path, *own, &written);
            }
            return save_pdf_to(doc.document.handle(), path, doc.password, written);
        }(),
        fmt::format("Speichern: {}", path.string()));
    if (!saved)
        return saved;
    doc.path = path;
    doc.modified = false;
    // From now on the written file is the one a later save must find unchanged, and the
    // document's bytes until it changes.
    doc.disk_file = written ? DiskFile::written(path, *written) : nullptr;
    doc.snapshot_from_file = true;
    return {};
}

Status export_pages(const OpenDocument &doc, const Library &, const PageList &pages,
                    const fs::path &path) {
    const auto &p = pdf::api();
    pdf::FPDF_DOCUMENT handle = p.FPDF_CreateNewDocument();
    if (!handle)
        return std::unexpected(pdfium_last_load_failure());
    PdfiumDocument out(handle, nullptr);
    int position = 0;
    for (const std::uint64_t page : pages) {
        const int index = static_cast<int>(static_cast<std::uint32_t>(page));
        if (!p.FPDF_ImportPagesByIndex(out.handle(), doc.document.handle(), &index, 1, position))
            return std::unexpected(pdfium_failure("PDFium: Seite konnte nicht übernommen werden"));
        ++position;
    }
    Written written;
    return save_pdf_to(out.handle(), path, std::nullopt, written);
}

Result<std::vector<fs::path>> split_document(const OpenDocument &doc, const Library &lib,
                                             const std::vector<PageList> &groups,
                                             const fs::path &folder, const std::string &stem) {
    std::vector<fs::path> written;
    std::size_t number = 0;
    for (const auto &group : groups) {
        ++number; // empty groups count as well
        if (group.empty())
            continue;
        const std::string name = group.size() == 1
                                     ? fmt::format("{}-seite-{:03}.pdf", stem, group.front() + 1)
                                     : fmt::format("{}-teil-{:02}.pdf", stem, number);
        fs::path target = folder / name;
        if (auto ok = export_pages(doc, lib, group, target); !ok)
            return std::unexpected(std::move(ok.error()));
        written.push_back(std::move(target));
    }
    return written;
}

Result<std::uint64_t> extract_images(const OpenDocument &doc, const PageList &pages,
                                     const fs::path &folder, const std::string &stem) {
    const auto &p = pdf::api();
    std::uint64_t count = 0;
    PageWalk walk(doc);
    for (const std::uint64_t index : pages) {
        auto page = walk.page(index);
        if (!page)
            return std::unexpected(std::move(page.error()));
        const std::uint64_t page_number = index + 1;
        std::uint64_t image_number = 0;
        std::set<std::string> written;
        const int objects = p.FPDFPage_CountObjects((*page)->page());
        for (int j = 0; j < objects; ++j) {
            pdf::FPDF_PAGEOBJECT obj = p.FPDFPage_GetObject((*page)->page(), j);
            if (!obj)
                continue;
            std::vector<PlainPixels> images;
            collect_images(obj, 0, images);
            for (const auto &img : images) {
                if (img.width < kSmallestImage || img.height < kSmallestImage)
                    continue;
                if (!written.insert(image_key(img)).second)
                    continue;
                ++image_number;
                const fs::path target =
                    folder / fmt::format("{}-s{:03}-{:02}.png", stem, page_number, image_number);
                if (auto ok = with_context(write_png(img, target),
                                           fmt::format("Bild schreiben {}", target.string()));
                    !ok)
                    return std::unexpected(std::move(ok.error()));
                ++count;
            }
        }
    }
    return count;
}

} // namespace engine
