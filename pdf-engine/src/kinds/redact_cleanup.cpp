// The object-model pass after a redaction: the form's field tree, the structure tree, the
// references to the old page and the objects nobody refers to any more.
#include <set>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "kinds/redact.hpp"
#include "model/field_tree.hpp"

namespace engine {
namespace {

// Containers inside one object are followed this deep; deeper ones are left as they are.
constexpr int kMaxNesting = 64;

std::optional<long long> structure_key(QPDFObjectHandle h, const char *key) {
    QPDFObjectHandle v = h.getKey(key);
    if (v.isInteger())
        return v.getIntValue();
    return std::nullopt;
}

// The old page's part of the structure tree.
struct StructurePrune {
    QPDFObjGen old_page;
    const std::set<std::pair<int, int>> &dropped_annotations;
    // Marked content that the parent tree puts on the old page: the element, the MCID. An
    // element needs no /Pg to own it, so this is how the page's elements without one are found.
    std::set<std::pair<QPDFObjGen, long long>> old_marks;
    // The forms and images drawn on the old page that take part in the structure.
    const std::set<std::pair<int, int>> &old_objects;
    std::set<std::pair<int, int>> removed; // elements that went
    std::set<QPDFObjGen> seen;
};

bool is_old_page(QPDFObjectHandle page, const StructurePrune &s) {
    return page.isIndirect() && page.getObjGen() == s.old_page;
}

// Marked content `mcid` of `elem` lies on the old page: by the page it names or inherits, or,
// when no page is named on the way down, by the old page's entry in the parent tree.
bool mark_on_old_page(QPDFObjectHandle elem, QPDFObjectHandle page, long long mcid,
                      const StructurePrune &s) {
    if (page.isIndirect() || page.isDictionary())
        return is_old_page(page, s);
    return elem.isIndirect() && s.old_marks.count({elem.getObjGen(), mcid});
}

// The page an element or reference names with /Pg, else the one it inherits. The old page
// may be gone from the file already, leaving a reference to nothing: its number still tells.
QPDFObjectHandle page_of(QPDFObjectHandle h, QPDFObjectHandle inherited) {
    QPDFObjectHandle own = h.getKey("/Pg");
    return own.isIndirect() || own.isDictionary() ? own : inherited;
}

bool is_type(QPDFObjectHandle h, const char *type) {
    return h.getKey("/Type").isNameAndEquals(type);
}

// Drops from an element's kids the marked content on the old page, the references to its
// objects and the elements left without kids. An element that lost marked content also loses the
// texts standing for it. True when the element itself is to go: its kids are all gone, or it had
// none and belongs to the old page.
bool prune_element(QPDFObjectHandle elem, QPDFObjectHandle page, StructurePrune &s, int depth,
                   bool root) {
    if (depth > kMaxNesting || (elem.isIndirect() && !s.seen.insert(elem.getObjGen()).second))
        return false;
    if (!root)
        page = page_of(elem, page);
    QPDFObjectHandle k = elem.getKey("/K");
    if (k.isNull())
        return !root && is_old_page(page, s);
    std::vector<QPDFObjectHandle> items;
    if (k.isArray())
        items = k.getArrayAsVector();
    else
        items.push_back(k);
    std::vector<QPDFObjectHandle> kept;
    bool lost_content = false;
    for (auto &item : items) {
        bool drop = false;
        if (item.isInteger()) {
            drop = mark_on_old_page(elem, page, item.getIntValue(), s);
            lost_content = lost_content || drop;
        } else if (item.isDictionary() && (is_type(item, "/MCR") || is_type(item, "/OBJR"))) {
            QPDFObjectHandle named = page_of(item, page);
            QPDFObjectHandle obj = item.getKey("/Obj");
            const bool unnamed = !named.isIndirect() && !named.isDictionary();
            bool on_old = is_old_page(named, s);
            if (unnamed && is_type(item, "/MCR") && item.getKey("/MCID").isInteger())
                on_old = mark_on_old_page(elem, named, item.getKey("/MCID").getIntValue(), s);
            else if (unnamed && obj.isIndirect())
                on_old = s.old_objects.count(id_of(obj)) > 0;
            const bool annotation = obj.isDictionary() && obj.hasKey("/Rect");
            if (is_type(item, "/MCR"))
                drop = on_old;
            else if (obj.isIndirect() && s.dropped_annotations.count(id_of(obj)))
                drop = true;
            else
                drop = on_old && !annotation; // an annotation still listed stays with its element
            lost_content = lost_content || drop;
        } else if (item.isDictionary()) {
            drop = prune_element(item, page, s, depth + 1, false);
            if (drop && item.isIndirect())
                s.removed.insert(id_of(item));
        }
        if (!drop)
            kept.push_back(item);
    }
    if (kept.size() == items.size())
        return false;
    if (kept.empty())
        elem.removeKey("/K");
    else
        elem.replaceKey("/K", QPDFObjectHandle::newArray(kept));
    if (lost_content)
        for (const char *text : {"/ActualText", "/Alt", "/E", "/T"})
            elem.removeKey(text);
    return !root && kept.empty();
}

// The structure tree without the old page's elements: the parent tree forgets the page's and
// its dropped annotations' keys and the removed elements, the ID tree the removed elements.
// Returns the removed elements, whose other references the redirect then drops.
std::set<std::pair<int, int>> prune_structure(QPDF &pdf, const RedactedPageParts &parts,
                                              const std::set<std::pair<int, int>> &dropped) {
    QPDFObjectHandle tree = pdf.getRoot().getKey("/StructTreeRoot");
    if (!tree.isDictionary())
        return {};
    StructurePrune s{QPDFObjGen(parts.page.first, parts.page.second),
                     dropped,
                     {},
                     parts.structure_objects,
                     {},
                     {}};
    if (QPDFObjectHandle parents = tree.getKey("/ParentTree");
        parents.isDictionary() && parts.structure_key) {
        QPDFObjectHandle marks;
        if (QPDFNumberTreeObjectHelper(parents, pdf).findObject(*parts.structure_key, marks))
            for (int i = 0; marks.isArray() && i < marks.getArrayNItems(); ++i)
                if (QPDFObjectHandle e = marks.getArrayItem(i); e.isIndirect())
                    s.old_marks.insert({e.getObjGen(), i});
    }
    prune_element(tree, QPDFObjectHandle::newNull(), s, 0, true);

    auto gone = [&](QPDFObjectHandle h) { return h.isIndirect() && s.removed.count(id_of(h)); };
    if (QPDFObjectHandle parents = tree.getKey("/ParentTree"); parents.isDictionary()) {
        std::set<long long> keys;
        if (parts.structure_key)
            keys.insert(*parts.structure_key);
        for (const auto &[annot, key] : parts.annotation_structure_keys)
            if (dropped.count(annot))
                keys.insert(key);
        QPDFNumberTreeObjectHelper numbers(parents, pdf);
        for (auto [key, value] : numbers) {
            if (gone(value))
                keys.insert(key);
            for (int i = 0; value.isArray() && i < value.getArrayNItems(); ++i)
                if (gone(value.getArrayItem(i)))
                    value.setArrayItem(i, QPDFObjectHandle::newNull()); // keeps the MCIDs' places
        }
        for (long long key : keys)
            numbers.remove(key);
    }
    if (QPDFObjectHandle ids = tree.getKey("/IDTree"); ids.isDictionary()) {
        QPDFNameTreeObjectHelper names(ids, pdf);
        std::vector<std::string> drop;
        for (auto [name, value] : names)
            if (gone(value))
                drop.push_back(name);
        for (const auto &name : drop)
            names.remove(name);
    }
    return s.removed;
}

// What the references to the old page's objects become.
struct Redirect {
    QPDFObjGen old_page;
    QPDFObjectHandle fresh_page;
    std::set<std::pair<int, int>> dropped; // references to these go away
};

// Rewrites the direct references inside `h` (not through other indirect objects, which get
// their own visit): the old page becomes the new one, dropped objects leave their array or
// dictionary.
void redirect(QPDFObjectHandle h, const Redirect &r, int depth) {
    if (depth > kMaxNesting)
        return;
    if (h.isStream()) {
        redirect(h.getDict(), r, depth + 1);
        return;
    }
    if (h.isArray()) {
        for (int i = h.getArrayNItems() - 1; i >= 0; --i) {
            QPDFObjectHandle item = h.getArrayItem(i);
            if (!item.isIndirect()) {
                if (item.isArray() || item.isDictionary())
                    redirect(item, r, depth + 1);
            } else if (r.dropped.count(id_of(item))) {
                h.eraseItem(i);
            } else if (item.getObjGen() == r.old_page) {
                h.setArrayItem(i, r.fresh_page);
            }
        }
    } else if (h.isDictionary()) {
        for (const auto &key : h.getKeys()) {
            QPDFObjectHandle item = h.getKey(key);
            if (!item.isIndirect()) {
                if (item.isArray() || item.isDictionary())
                    redirect(item, r, depth + 1);
            } else if (r.dropped.count(id_of(item))) {
                h.removeKey(key);
            } else if (item.getObjGen() == r.old_page) {
                h.replaceKey(key, r.fresh_page);
            }
        }
    }
}

// PDFium draws an appearance for a note that has none whenever it shows the page, and keeps it
// in the document, marked with a private key. Written out with the redaction it would change
// pages the user never touched; without it the note reads as it did and is drawn alike.
void drop_generated_appearances(QPDF &pdf) {
    for (auto &p : listed_pages(pdf)) {
        QPDFObjectHandle annots = p.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            QPDFObjectHandle mark =
                a.isDictionary() ? a.getKey("/PDFIUM_HasGeneratedAP") : QPDFObjectHandle::newNull();
            if (!mark.isBool())
                continue;
            if (mark.getBoolValue())
                a.removeKey("/AP");
            a.removeKey("/PDFIUM_HasGeneratedAP");
        }
    }
}

// Rewrites every object of the document through `r`.
void redirect_everywhere(QPDF &pdf, const Redirect &r) {
    redirect(pdf.getTrailer(), r, 0);
    for (auto &object : pdf.getAllObjects())
        redirect(object, r, 0);
}

} // namespace

void forget_annotations(QPDF &pdf, const std::set<std::pair<int, int>> &annotations,
                        const std::map<std::pair<int, int>, long long> &structure_keys) {
    if (annotations.empty())
        return;
    // No page of theirs goes: only the annotations and what the structure held of them.
    RedactedPageParts parts;
    parts.page = {0, 0};
    parts.annotation_structure_keys = structure_keys;
    Redirect r{QPDFObjGen(), QPDFObjectHandle::newNull(), annotations};
    r.dropped.merge(prune_structure(pdf, parts, annotations));
    redirect_everywhere(pdf, r);
}

Result<RedactedPageParts> redacted_page_parts(const Bytes &bytes,
                                              const std::optional<std::string> &password,
                                              std::uint64_t page) {
    auto model = load_object_model(bytes, kModelLoadContext, password);
    if (!model)
        return std::unexpected(std::move(model.error()));
    RedactedPageParts parts;
    auto ok = guarded([&]() -> Status {
        auto pages = listed_pages(model->pdf());
        if (page >= pages.size())
            return fail("Seite {} nicht gefunden", page + 1);
        QPDFObjectHandle p = pages[page];
        parts.page = id_of(p);
        parts.structure_key = structure_key(p, "/StructParents");
        QPDFObjectHandle resources = QPDFPageObjectHelper(p).getAttribute("/Resources", false);
        QPDFObjectHandle xobjects =
            resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
        if (xobjects.isDictionary())
            for (auto [name, x] : xobjects.ditems())
                if (x.isIndirect() && x.isStream() &&
                    x.getDict().getKey("/StructParent").isInteger())
                    parts.structure_objects.insert(id_of(x));
        QPDFObjectHandle annots = p.getKey("/Annots");
        if (!annots.isArray())
            return {};
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            if (!a.isIndirect() || !a.isDictionary())
                continue;
            parts.annotations.push_back(id_of(a));
            if (a.getKey("/Subtype").isNameAndEquals("/Widget"))
                parts.widgets.push_back(id_of(a));
            if (auto key = structure_key(a, "/StructParent"))
                parts.annotation_structure_keys[id_of(a)] = *key;
        }
        return {};
    });
    if (!ok)
        return std::unexpected(std::move(ok.error()).context(std::string(kModelLoadContext)));
    return parts;
}

Result<Bytes> drop_redacted_page_parts(const Bytes &bytes,
                                       const std::optional<std::string> &password,
                                       std::uint64_t page, const RedactedPageParts &parts) {
    RewriteSettings settings;
    settings.password = password;
    return rewrite_bytes(
        bytes,
        [&](ObjectModel &model) -> Status {
            // What the pages still list stays: an annotation another page lists too, and all
            // of the old page where the page tree lists it once more.
            const QPDFObjGen old_page(parts.page.first, parts.page.second);
            bool still_listed = false;
            for (auto &p : listed_pages(model.pdf()))
                still_listed = still_listed || (p.isIndirect() && p.getObjGen() == old_page);
            const std::set<ObjectId> listed = listed_annotations(model.pdf());
            auto unlisted = [&](const std::vector<std::pair<int, int>> &ids) {
                std::set<std::pair<int, int>> out;
                for (const auto &id : ids)
                    if (!listed.count(id))
                        out.insert(id);
                return out;
            };
            const std::set<std::pair<int, int>> dropped = unlisted(parts.annotations);

            auto pages = QPDFPageDocumentHelper(model.pdf()).getAllPages();
            if (page >= pages.size())
                return fail("Seite {} nicht gefunden", page + 1);
            QPDFObjectHandle fresh = pages[page].getObjectHandle();

            QPDFObjectHandle acro = model.root().getKey("/AcroForm");
            if (acro.isDictionary()) {
                acro.removeKey("/XFA");
                std::set<std::pair<int, int>> removed;
                prune_fields(acro.getKey("/Fields"), unlisted(parts.widgets), removed, 0);
                drop_removed(acro.getKey("/CO"), removed);
            }

            drop_generated_appearances(model.pdf());

            Redirect r{still_listed ? QPDFObjGen() : old_page, fresh, dropped};
            if (!still_listed)
                r.dropped.merge(prune_structure(model.pdf(), parts, dropped));
            redirect_everywhere(model.pdf(), r);
            drop_unused_resources(model);
            return {};
        },
        settings);
}

} // namespace engine
