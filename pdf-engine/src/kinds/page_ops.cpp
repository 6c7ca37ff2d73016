// Page operations: turn, delete, move and insert pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "base/exception_error.hpp"
#include "base/file_read.hpp"
#include "document/open.hpp"
#include "kinds/edits.hpp"
#include "model/appended_update.hpp"
#include "model/field_tree.hpp"
#include "model/object_model.hpp"
#include "pdfium/password_forms.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {
namespace {

std::int64_t page_count(const OpenDocument &doc) {
    return std::int64_t(pdf::api().FPDF_GetPageCount(doc.document.handle()));
}

std::vector<std::uint64_t> sorted_unique(std::vector<std::uint64_t> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// The source file's bytes, read by PDFium block by block while the source document is open.
class BufferSource final : public DocumentSource {
  public:
    explicit BufferSource(Bytes bytes) : bytes_(std::move(bytes)) {
        access_.m_FileLen = static_cast<unsigned long>(bytes_.size());
        access_.m_GetBlock = &BufferSource::get_block;
        access_.m_Param = this;
    }
    pdf::FPDF_FILEACCESS *access() { return &access_; }

  private:
    static int get_block(void *param, unsigned long position, unsigned char *buf,
                         unsigned long size) {
        const auto *self = static_cast<const BufferSource *>(param);
        if (position > self->bytes_.size() || size > self->bytes_.size() - position)
            return 0;
        std::memcpy(buf, self->bytes_.data() + position, size);
        return 1;
    }

    Bytes bytes_;
    pdf::FPDF_FILEACCESS access_{};
};

Result<PdfiumDocument> load_source(Bytes bytes, const std::optional<std::string> &password) {
    auto source = std::make_unique<BufferSource>(std::move(bytes));
    pdf::FPDF_DOCUMENT handle = load_with_password_forms(password, [&](const char *pw) {
        return pdf::api().FPDF_LoadCustomDocument(source->access(), pw);
    });
    if (!handle)
        return std::unexpected(pdfium_last_load_failure());
    return PdfiumDocument(handle, std::move(source));
}

// Copies every page of `source` into `target` in front of page `index` (at the end from the
// page count on), with their annotations; the fields of their widgets join the target's form,
// renamed where a name is taken, and the form's default resources the target lacks come along.
void import_pages(QPDF &target, QPDF &source, std::uint64_t index) {
    source.pushInheritedAttributesToPage();
    QPDFPageDocumentHelper to(target);
    const auto before = to.getAllPages();
    QPDFAcroFormDocumentHelper source_form(source);
    std::vector<QPDFObjectHandle> fields;
    std::set<QPDFObjGen> seen;
    for (auto &page : QPDFPageDocumentHelper(source).getAllPages()) {
        if (index < before.size())
            to.addPageAt(page, true, before[index]);
        else
            to.addPage(page, false);
        for (auto &field : source_form.getFormFieldsForPage(page)) {
            auto top = target.copyForeignObject(field.getTopLevelField().getObjectHandle());
            if (seen.insert(top.getObjGen()).second)
                fields.push_back(top);
        }
    }
    if (fields.empty())
        return;
    QPDFAcroFormDocumentHelper(target).addAndRenameFormFields(fields);
    auto form = target.getRoot().getKey("/AcroForm");
    auto source_acro = source.getRoot().getKey("/AcroForm");
    if (!form.isDictionary() || !source_acro.isDictionary())
        return;
    if (!form.hasKey("/DA") && source_acro.getKey("/DA").isString())
        form.replaceKey("/DA",
                        QPDFObjectHandle::newString(source_acro.getKey("/DA").getStringValue()));
    auto source_dr = source_acro.getKey("/DR");
    if (!source_dr.isDictionary())
        return;
    if (!form.getKey("/DR").isDictionary())
        form.replaceKey("/DR", QPDFObjectHandle::newDictionary());
    auto dr = form.getKey("/DR");
    for (const auto &category : source_dr.getKeys()) {
        auto names = source_dr.getKey(category);
        if (!names.isDictionary())
            continue;
        if (!dr.getKey(category).isDictionary())
            dr.replaceKey(category, QPDFObjectHandle::newDictionary());
        auto own = dr.getKey(category);
        for (const auto &name : names.getKeys()) {
            auto value = names.getKey(name);
            if (!own.hasKey(name) && value.isIndirect())
                own.replaceKey(name, target.copyForeignObject(value));
        }
    }
}

} // namespace

namespace {

// The deepest page tree read for a turn in an update; a deeper one is turned by loading pages.
constexpr int kPlainTreeDepth = 32;

struct TreeLeaf {
    QPDFObjectHandle page;
    bool rotate_above = false; // a node above the page sets /Rotate
};

// Collects the pages under `node` in the order PDFium counts them; false for a tree that is not
// plain (nodes and pages not marked as such, a /Count that does not match, an object met twice,
// a depth beyond the limit), where PDFium's and qpdf's reading of it might part.
bool collect_plain_leaves(QPDFObjectHandle node, bool rotate_above, int depth,
                          std::set<QPDFObjGen> &seen, std::vector<TreeLeaf> &out) {
    if (depth > kPlainTreeDepth || !node.isIndirect() || !node.isDictionary() ||
        !seen.insert(node.getObjGen()).second)
        return false;
    if (!node.hasKey("/Kids")) {
        if (!node.getKey("/Type").isNameAndEquals("/Page"))
            return false;
        out.push_back({node, rotate_above});
        return true;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    QPDFObjectHandle count = node.getKey("/Count");
    if (!node.getKey("/Type").isNameAndEquals("/Pages") || !kids.isArray() || !count.isInteger())
        return false;
    const std::size_t before = out.size();
    const bool sets_rotate = rotate_above || node.hasKey("/Rotate");
    for (auto &kid : kids.aitems())
        if (!collect_plain_leaves(kid, sets_rotate, depth + 1, seen, out))
            return false;
    return count.getIntValue() == static_cast<long long>(out.size() - before);
}

// The turn PDFium reads from a page of a plain tree (0 to 3), when the page itself holds it as a
// whole number of quarter turns or nothing above it sets one.
std::optional<std::uint32_t> own_rotation(TreeLeaf leaf) {
    QPDFObjectHandle rotate = leaf.page.getKey("/Rotate");
    if (rotate.isNull())
        return leaf.rotate_above ? std::nullopt : std::optional<std::uint32_t>(0);
    if (!rotate.isInteger())
        return std::nullopt;
    const long long degrees = rotate.getIntValue();
    if (degrees % 90 != 0 || degrees > 360000 || degrees < -360000)
        return std::nullopt;
    return std::uint32_t(((degrees / 90) % 4 + 4) % 4);
}

// A value written as it is read in a file that may be encrypted: no string held in it directly
// (what it refers to stays where it is).
bool direct_part_free_of_strings(QPDFObjectHandle value) {
    if (value.isIndirect())
        return true;
    if (value.isString() || value.isNull())
        return false;
    if (value.isArray()) {
        for (auto &item : value.aitems())
            if (!direct_part_free_of_strings(item))
                return false;
    } else if (value.isDictionary()) {
        for (auto &[key, item] : value.ditems())
            if (!direct_part_free_of_strings(item))
                return false;
    }
    return true;
}

// The page dictionary with its /Rotate set to `quarters`, as PDF text; nullopt for one that
// would need the file's encryption or holds a null.
std::optional<std::string> turned_page_text(QPDFObjectHandle page, std::uint32_t quarters) {
    std::string out = "<< ";
    for (auto &[key, value] : page.ditems()) {
        if (key == "/Rotate")
            continue;
        if (!direct_part_free_of_strings(value))
            return std::nullopt;
        out += QPDFObjectHandle::newName(key).unparse() + " " + value.unparse() + " ";
    }
    return out + fmt::format("/Rotate {} >>", quarters * 90);
}

// The snapshot just taken, turned: its bytes with an update that stores the turned page
// dictionaries again. Without loading a page, so that a heavy page's content is not parsed for
// a turn. nullopt where the turn cannot be written that way with certainty of the same result
// (a tree that is not plain, an inherited or unusual /Rotate, a page outside the document): the
// pages are then loaded and turned by PDFium.
Result<std::optional<Bytes>> turned_in_update(const Snapshot &snapshot, int page_count,
                                              const EditCommand::RotatePages &e) {
    std::optional<Bytes> read; // the snapshot's bytes when they are not in memory
    if (snapshot.spilled || snapshot.unsaved) {
        auto contents = snapshot.contents();
        if (!contents)
            return std::unexpected(std::move(contents.error()));
        read = std::move(*contents);
    }
    const Bytes *bytes = read ? &*read : &snapshot.bytes;
    return catching_exceptions([&]() -> Result<std::optional<Bytes>> {
        std::unique_ptr<QPDF> read;
        process_with_password_forms(snapshot.password, [&](const char *pw) {
            read = std::make_unique<QPDF>();
            read->setSuppressWarnings(true);
            read->processMemoryFile("Drehung", reinterpret_cast<const char *>(bytes->data()),
                                    bytes->size(), pw);
        });
        QPDF &pdf = *read;
        std::vector<TreeLeaf> leaves;
        std::set<QPDFObjGen> seen;
        if (!collect_plain_leaves(pdf.getRoot().getKey("/Pages"), false, 0, seen, leaves) ||
            leaves.size() != std::size_t(page_count) || pdf.anyWarnings())
            return std::nullopt;
        std::map<std::uint64_t, std::uint32_t> turned; // page index -> quarter turns
        for (const std::uint64_t index : e.pages) {
            if (index >= leaves.size())
                return std::nullopt;
            auto [at, fresh] = turned.try_emplace(index, 0);
            if (fresh) {
                const auto current = own_rotation(leaves[index]);
                if (!current)
                    return std::nullopt;
                at->second = *current;
            }
            at->second = (at->second + std::uint32_t(e.quarter_turns)) & 3u;
        }
        std::vector<UpdatedObject> objects;
        for (const auto &[index, quarters] : turned) {
            auto text = turned_page_text(leaves[index].page, quarters);
            if (!text)
                return std::nullopt;
            objects.push_back({leaves[index].page.getObjGen(), std::move(*text)});
        }
        if (pdf.anyWarnings())
            return std::nullopt;
        Bytes out = *bytes;
        if (auto ok = append_update(out, pdf, objects); !ok)
            return std::unexpected(std::move(ok.error()));
        return out;
    });
}

} // namespace

Status rotate_pages(OpenDocument &doc, const Library &lib, const EditCommand::RotatePages &e) {
    const auto &p = pdf::api();
    // With no page kept, nothing parsed is lost by loading the turned snapshot in place of the
    // document, which is exactly that snapshot until now.
    const bool snapshot_current = std::exchange(doc.snapshot_is_current, false);
    if (snapshot_current && !doc.undo.empty() && doc.document.pages().size() == 0 &&
        !e.pages.empty()) {
        auto turned =
            turned_in_update(doc.undo.back(), p.FPDF_GetPageCount(doc.document.handle()), e);
        if (turned && *turned) {
            // The sizes the snapshot knew, with width and height exchanged on every page left
            // turned by an odd number of quarters: the summary need not read every page again.
            PageSizes sizes = doc.undo.back().page_sizes;
            if (auto ok = reload_from_bytes(doc, lib, std::move(**turned)); !ok)
                return ok;
            if (sizes.size() == std::size_t(p.FPDF_GetPageCount(doc.document.handle()))) {
                if (e.quarter_turns % 2 != 0)
                    for (const std::uint64_t index : e.pages)
                        std::swap(sizes[index].first, sizes[index].second);
                doc.page_sizes = std::move(sizes);
            }
            return {};
        }
    }
    for (const std::uint64_t index : e.pages) {
        // A page the document keeps (the one on screen) is turned itself: PDFium sets its /Rotate
        // and its size follows, so that it stays right for the next query and its content is not
        // parsed again. Any other page is loaded for the turn only.
        std::shared_ptr<CachedPage> kept = doc.document.pages().kept(index);
        std::optional<EditPage> loaded;
        if (!kept) {
            auto page = load_page(doc, index);
            if (!page)
                return std::unexpected(std::move(page.error()));
            loaded.emplace(std::move(*page));
        }
        pdf::FPDF_PAGE page = kept ? kept->page() : loaded->get();
        const int current = p.FPDFPage_GetRotation(page);
        if (current < 0 || current > 3)
            return std::unexpected(pdfium_failure("PDFium: Seitendrehung außerhalb von 0 bis 3"));
        const std::uint32_t turned = std::uint32_t(current) + std::uint32_t(e.quarter_turns);
        p.FPDFPage_SetRotation(page, int(turned & 3u));
    }
    return {};
}

namespace {

// The widgets that leave the document with the pages at `deleted` (sorted indices): those the
// deleted pages list and no other page does. Read from the document as it stands, before the
// deletion; nothing when its page tree is not the one PDFium counts.
Result<std::set<ObjectId>>
widgets_leaving(OpenDocument &doc, const std::vector<std::uint64_t> &deleted, std::int64_t count) {
    auto model = load_standing_object_model(doc);
    if (!model)
        return std::unexpected(std::move(model.error()));
    std::set<ObjectId> leaving;
    auto read = guarded([&]() -> Status {
        if (!model->root().getKey("/AcroForm").isDictionary())
            return {};
        auto pages = listed_pages(model->pdf());
        if (std::int64_t(pages.size()) != count)
            return {};
        std::set<ObjectId> staying;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const bool goes = std::binary_search(deleted.begin(), deleted.end(), i);
            QPDFObjectHandle annots = pages[i].getKey("/Annots");
            for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k) {
                QPDFObjectHandle a = annots.getArrayItem(k);
                if (a.isIndirect() && a.isDictionary() &&
                    a.getKey("/Subtype").isNameAndEquals("/Widget"))
                    (goes ? leaving : staying).insert(id_of(a));
            }
        }
        for (const auto &id : staying)
            leaving.erase(id);
        return {};
    });
    if (!read)
        return std::unexpected(std::move(read.error()).context(std::string(kModelLoadContext)));
    return leaving;
}

// Takes the fields of the widgets that left out of the form, in the document as it stands
// after the deletion; the document is loaded anew only when its form changed.
Status drop_fields_of_deleted(OpenDocument &doc, const Library &lib,
                              const std::set<ObjectId> &widgets) {
    auto model = load_live_object_model(doc);
    if (!model)
        return std::unexpected(std::move(model.error()));
    bool changed = false;
    if (auto ok = guarded([&]() -> Status {
            changed = drop_fields_of(model->root(), widgets);
            return {};
        });
        !ok)
        return std::unexpected(std::move(ok.error()).context("Felder der gelöschten Seiten"));
    if (!changed)
        return {};
    return reload_from_model(doc, lib, *model);
}

} // namespace

Status delete_pages(OpenDocument &doc, const Library &lib, const EditCommand::DeletePages &e) {
    const std::int64_t count = page_count(doc);
    if (std::int64_t(e.pages.size()) >= count)
        return fail("Mindestens eine Seite muss bleiben");
    const auto pages = sorted_unique(e.pages);
    // The fields of the deleted pages' widgets leave the form with them: left there, a reader
    // would go on listing them (and their values) without a page to show them on. The widgets
    // are found before the deletion, which takes the pages out of the tree.
    std::set<ObjectId> leaving;
    if (doc.document.has_form() && !pages.empty() && pages.back() < std::uint64_t(count)) {
        auto found = widgets_leaving(doc, pages, count);
        if (!found)
            return std::unexpected(std::move(found.error()));
        leaving = std::move(*found);
    }
    // From the highest index down, so the lower ones stay valid; an index past the end is
    // the first to be looked at and stops the edit before anything is deleted.
    // A page is deleted without being loaded: loading parses its whole content, and PDFium
    // loads every page whose dictionary it finds, which is what reading its size tells.
    const auto &p = pdf::api();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        pdf::FS_SIZEF size{};
        if (*it >= std::uint64_t(count) ||
            !p.FPDF_GetPageSizeByIndexF(doc.document.handle(), int(*it), &size)) {
            auto page = load_page(doc, *it); // the page-access error
            if (!page)
                return std::unexpected(std::move(page.error()));
        }
        p.FPDFPage_Delete(doc.document.handle(), int(*it));
    }
    // The kept pages stay loaded under their new numbers; a deleted one is closed later.
    doc.document.pages().renumber(
        [&](std::uint64_t at) -> std::optional<std::uint64_t> {
            const auto below = std::lower_bound(pages.begin(), pages.end(), at);
            if (below != pages.end() && *below == at)
                return std::nullopt;
            return at - std::uint64_t(below - pages.begin());
        },
        doc.dropped_pages);
    if (leaving.empty())
        return {};
    return drop_fields_of_deleted(doc, lib, leaving);
}

Status move_pages(OpenDocument &doc, const Library &, const EditCommand::MovePages &e) {
    const std::int64_t count = page_count(doc);
    const auto pages = sorted_unique(e.pages);
    for (const std::uint64_t index : pages) {
        if (index >= std::uint64_t(std::max<std::int64_t>(count, 0)))
            return fail("Seitenindex außerhalb des Dokuments");
    }
    if (pages.empty())
        return {};
    const std::uint64_t insertion = std::min<std::uint64_t>(e.target, std::uint64_t(count));
    // The pages are moved in place, so bookmarks, links and form fields that point at them keep
    // pointing at them. The moved pages end up in front of the page that stood at the insertion
    // position, in their former order.
    const auto below = std::uint64_t(
        std::count_if(pages.begin(), pages.end(), [&](std::uint64_t i) { return i < insertion; }));
    const std::uint64_t first = insertion - below; // where the first moved page lands
    std::vector<int> indices(pages.begin(), pages.end());
    if (!pdf::api().FPDF_MovePages(doc.document.handle(), indices.data(),
                                   static_cast<unsigned long>(indices.size()), int(first)))
        return std::unexpected(pdfium_failure("PDFium: Seiten konnten nicht verschoben werden"));
    // The kept pages stay loaded under their new numbers: the moved ones from `first` on in
    // their former order, the others in theirs around them.
    doc.document.pages().renumber(
        [&](std::uint64_t at) -> std::optional<std::uint64_t> {
            const auto moved_below =
                std::uint64_t(std::lower_bound(pages.begin(), pages.end(), at) - pages.begin());
            if (std::binary_search(pages.begin(), pages.end(), at))
                return first + moved_below;
            const std::uint64_t among_others = at - moved_below;
            return among_others < first ? among_others : among_others + pages.size();
        },
        doc.dropped_pages);
    return {};
}

Status insert_blank_page(OpenDocument &doc, const EditCommand::InsertBlankPage &e) {
    PageHandle page(pdf::api().FPDFPage_New(doc.document.handle(), int(e.index), double(e.width),
                                            double(e.height)));
    if (!page)
        return std::unexpected(pdfium_failure("PDFium: Seite konnte nicht angelegt werden"));
    return {};
}

Status insert_pages_from_file(OpenDocument &doc, const Library &lib,
                              const EditCommand::InsertPagesFromFile &e) {
    auto bytes = read_regular_file(e.path);
    if (!bytes)
        return std::unexpected(map_pdfium_load_error(std::move(bytes.error())));
    // PDFium says whether the source opens and has pages, with the texts the user knows.
    {
        auto source = load_source(*bytes, e.password);
        if (!source)
            return std::unexpected(map_pdfium_load_error(std::move(source.error())));
        if (pdf::api().FPDF_GetPageCount(source->handle()) <= 0)
            return fail("Quelldatei hat keine Seiten");
    }
    // The pages are copied through the object model: PDFium's own import leaves references of
    // the copied annotations (a popup's /Parent, a widget's field) pointing into the source
    // document, and the next save then reads the closed source.
    // qpdf reads copied streams from the source while it writes: the source lives until then.
    auto source = load_object_model(std::move(*bytes), "Quelldatei laden", e.password);
    if (!source)
        return std::unexpected(std::move(source.error()));
    RewriteSettings settings;
    settings.password = doc.password;
    return rewrite_through_object_model(
        doc, lib,
        [&](ObjectModel &m) -> Status {
            import_pages(m.pdf(), source->pdf(), e.index);
            return {};
        },
        settings);
}

} // namespace engine
