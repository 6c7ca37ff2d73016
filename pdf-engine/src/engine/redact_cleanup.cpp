// The object-model pass after a redaction: the form's field tree, the references to the old
// page and the objects nobody refers to any more.
#include <set>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "object_model.hpp"
#include "redact.hpp"

namespace engine {
namespace {

// Containers inside one object are followed this deep; deeper ones are left as they are.
constexpr int kMaxNesting = 64;

// A direct object has no number of its own and gives {0, 0}, so callers test isIndirect() before
// they compare or store an id.
std::pair<int, int> id_of(QPDFObjectHandle h) {
    return {h.getObjectID(), h.getGeneration()};
}

// Removes the widgets from a list of fields or kids; a field whose kids are all gone goes too.
void prune_fields(QPDFObjectHandle list, const std::set<std::pair<int, int>> &widgets,
                  std::set<std::pair<int, int>> &removed, int depth) {
    // A missing key arrives here as a null object, so a form without /Fields ends at this test.
    if (!list.isArray() || depth > kMaxNesting)
        return;
    // Runs from the back, because eraseItem moves the later items down and a forward loop would
    // skip one.
    for (int i = list.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = list.getArrayItem(i);
        if (item.isIndirect() && widgets.count(id_of(item))) {
            removed.insert(id_of(item));
            list.eraseItem(i);
            continue;
        }
        if (!item.isDictionary())
            continue;
        QPDFObjectHandle kids = item.getKey("/Kids");
        // Fields without kids stay, and so do those whose /Kids was empty from the start; only a
        // list emptied by the call below takes its field along.
        if (!kids.isArray() || kids.getArrayNItems() == 0)
            continue;
        // The handle refers to the same array as the field's /Kids, so the count below sees what
        // the call erased. With kids 12 and 13 both in widgets, the count falls to 0 and the field
        // leaves its own list; this repeats upwards level by level.
        prune_fields(kids, widgets, removed, depth + 1);
        if (kids.getArrayNItems() == 0) {
            // Recorded as well as the widgets, so that drop_removed can take the field out of /CO.
            if (item.isIndirect())
                removed.insert(id_of(item));
            list.eraseItem(i);
        }
    }
}

void drop_removed(QPDFObjectHandle list, const std::set<std::pair<int, int>> &removed) {
    if (!list.isArray())
        return;
    for (int i = list.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = list.getArrayItem(i);
        if (item.isIndirect() && removed.count(id_of(item)))
            list.eraseItem(i);
    }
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
    // Only the dictionary of a stream can hold references; its data is not touched.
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
        // getKeys returns its own set of names, so removing or replacing entries does not disturb
        // the loop.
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

} // namespace

Result<RedactedPageParts> redacted_page_parts(const Bytes &bytes,
                                              const std::optional<std::string> &password,
                                              std::uint64_t page) {
    auto model = load_object_model(bytes, kModelLoadContext, password);
    if (!model)
        return std::unexpected(std::move(model.error()));
    RedactedPageParts parts;
    auto ok = guarded([&]() -> Status {
        auto pages = QPDFPageDocumentHelper(model->pdf()).getAllPages();
        // The index counts from 0, the message from 1.
        if (page >= pages.size())
            return fail("Seite {} nicht gefunden", page + 1);
        QPDFObjectHandle p = pages[page].getObjectHandle();
        parts.page = id_of(p);
        QPDFObjectHandle annots = p.getKey("/Annots");
        if (!annots.isArray())
            return {};
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle a = annots.getArrayItem(i);
            // A direct annotation exists only inside the page's own array and has no number that
            // another object could refer to, so there is nothing to record.
            if (!a.isIndirect() || !a.isDictionary())
                continue;
            parts.annotations.push_back(id_of(a));
            // Widgets are in both lists: annotations decides which references go, widgets which
            // form fields are pruned.
            if (a.getKey("/Subtype").isNameAndEquals("/Widget"))
                parts.widgets.push_back(id_of(a));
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
            auto pages = QPDFPageDocumentHelper(model.pdf()).getAllPages();
            if (page >= pages.size())
                return fail("Seite {} nicht gefunden", page + 1);
            QPDFObjectHandle fresh = pages[page].getObjectHandle();

            QPDFObjectHandle acro = model.root().getKey("/AcroForm");
            if (acro.isDictionary()) {
                acro.removeKey("/XFA");
                const std::set<std::pair<int, int>> widgets(parts.widgets.begin(),
                                                            parts.widgets.end());
                std::set<std::pair<int, int>> removed;
                // Must run before the /CO pass, which needs the complete set of removed widgets
                // and emptied fields. /CO, the calculation order, is a flat list of references to
                // fields and so needs no recursion.
                prune_fields(acro.getKey("/Fields"), widgets, removed, 0);
                drop_removed(acro.getKey("/CO"), removed);
            }

            Redirect r{QPDFObjGen(parts.page.first, parts.page.second),
                       fresh,
                       {parts.annotations.begin(), parts.annotations.end()}};
            // The trailer is not one of the numbered objects that getAllObjects returns, so it
            // gets its own visit. Since redirect stops at indirect references, the loop over all
            // objects is what reaches the rest of the document, and each visit starts again at
            // depth 0.
            redirect(model.trailer(), r, 0);
            for (auto &object : model.pdf().getAllObjects())
                redirect(object, r, 0);
            return {};
        },
        settings);
}

} // namespace engine
