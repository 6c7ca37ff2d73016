#include "kinds/page_resources.hpp"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/log.hpp"

namespace engine {
namespace {

// The categories PDFium clears out of a page's resources when it writes the content anew.
constexpr const char *kCleared[] = {"/ExtGState", "/Font", "/XObject"};

bool has_resource(QPDFObjectHandle resources, const ResourceName &r) {
    if (!resources.isDictionary())
        return false;
    QPDFObjectHandle group = resources.getKey(r.first);
    return group.isDictionary() && group.hasKey(r.second) && !group.getKey(r.second).isNull();
}

// The fonts, graphics states and XObjects `before` holds that `after` lacks: the only names an
// edit can have taken away. Reading two dictionaries costs next to nothing; reading the content
// is what is worth skipping on every page that lost nothing.
std::vector<ResourceName> dropped_names(QPDFObjectHandle before, QPDFObjectHandle after) {
    std::vector<ResourceName> dropped;
    if (!before.isDictionary())
        return dropped;
    for (const char *category : kCleared) {
        QPDFObjectHandle group = before.getKey(category);
        if (!group.isDictionary())
            continue;
        for (const auto &key : group.getKeys()) {
            ResourceName name{category, key};
            if (has_resource(before, name) && !has_resource(after, name))
                dropped.push_back(std::move(name));
        }
    }
    return dropped;
}

// Forms below this depth are not read for the page's names.
constexpr int kDeepestInheritingForm = 4;

// Adds the names that the forms among `used` draw with, for each form that has no resources of
// its own: it draws with the page's, and PDFium, which does not look into it, clears them out.
void add_names_of_inheriting_forms(QPDFObjectHandle resources, std::set<ResourceName> &used) {
    if (!resources.isDictionary())
        return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return;
    std::set<QPDFObjGen> read;
    std::vector<std::pair<std::string, int>> forms;
    for (const auto &[category, name] : used)
        if (category == "/XObject")
            forms.emplace_back(name, 0);
    while (!forms.empty()) {
        const auto [name, depth] = forms.back();
        forms.pop_back();
        QPDFObjectHandle form = xobjects.getKey(name);
        if (!form.isStream() || form.getDict().hasKey("/Resources") ||
            !form.getDict().getKey("/Subtype").isNameAndEquals("/Form") ||
            !read.insert(form.getObjGen()).second)
            continue;
        std::string data;
        try {
            auto buffer = form.getStreamData(qpdf_dl_generalized);
            data.assign(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
        } catch (const std::exception &) {
            continue; // nothing is known about what it names
        }
        auto ops = cstream::operations_from_bytes(*form.getOwningQPDF(), data);
        if (!ops)
            continue;
        for (auto &found : resource_names_used(*ops)) {
            if (found.first == "/XObject" && depth < kDeepestInheritingForm)
                forms.emplace_back(found.second, depth + 1);
            used.insert(std::move(found));
        }
    }
}

// Of `candidates`, the names the page's content uses. A page whose content qpdf cannot read is
// left alone: nothing is known about what it names.
std::vector<ResourceName> used_of(QPDFPageObjectHelper &page,
                                  const std::vector<ResourceName> &candidates) {
    auto ops = cstream::page_operations(page.getObjectHandle());
    if (!ops)
        return {};
    std::set<ResourceName> used = resource_names_used(*ops);
    add_names_of_inheriting_forms(page.getAttribute("/Resources", false), used);
    std::vector<ResourceName> out;
    for (const auto &name : candidates)
        if (used.contains(name))
            out.push_back(name);
    return out;
}

// Whether two objects of the two documents read the same (a stream by its dictionary).
bool reads_the_same(QPDFObjectHandle a, QPDFObjectHandle b) {
    if (a.getTypeCode() != b.getTypeCode())
        return false;
    if (a.isStream())
        return a.getDict().unparse() == b.getDict().unparse();
    return a.unparseResolved() == b.unparseResolved();
}

// The old value in the new document: the same object where it is still there (PDFium keeps the
// object numbers from one save to the next and writes objects nobody refers to any more), a copy
// otherwise. An edit made on the content stream writes the document through qpdf, which numbers
// the objects anew: an object of the same number is taken only when it reads the same.
QPDFObjectHandle carried_over(QPDF &before, QPDF &after, QPDFObjectHandle value) {
    if (value.isIndirect()) {
        QPDFObjectHandle same = after.getObjectByObjGen(value.getObjGen());
        if (!same.isNull() && reads_the_same(same, value))
            return same;
        return after.copyForeignObject(value);
    }
    if (value.isScalar())
        return value.shallowCopy();
    return after.copyForeignObject(before.makeIndirectObject(value));
}

// For each page listed of the document `after`: every name its content uses, lacks, and the same
// page (the same page object) had in the snapshot `before` is put back as it was there. Nothing
// when no name needed to be put back.
Result<std::optional<Bytes>> restore_dropped_resources(const Snapshot &before, Bytes after,
                                                       const std::optional<std::string> &password,
                                                       const std::set<std::uint64_t> &pages) {
    auto now = load_object_model(std::move(after), kModelLoadContext, password);
    if (!now)
        return std::unexpected(std::move(now.error()));
    std::optional<ObjectModel> then;
    std::map<QPDFObjGen, QPDFPageObjectHelper> old_pages;
    bool changed = false;
    auto mend = [&]() -> Status {
        std::vector<QPDFPageObjectHelper> current =
            QPDFPageDocumentHelper(now->pdf()).getAllPages();
        for (const std::uint64_t index : pages) {
            if (index >= current.size())
                continue;
            QPDFPageObjectHelper &page = current[index];
            if (!then) {
                auto bytes = before.contents();
                if (!bytes)
                    return std::unexpected(std::move(bytes.error()));
                auto loaded =
                    load_object_model(std::move(*bytes), kModelLoadContext, before.password);
                if (!loaded)
                    return std::unexpected(std::move(loaded.error()));
                then.emplace(std::move(*loaded));
                for (auto &old : QPDFPageDocumentHelper(then->pdf()).getAllPages())
                    old_pages.emplace(old.getObjectHandle().getObjGen(), old);
            }
            auto old = old_pages.find(page.getObjectHandle().getObjGen());
            if (old == old_pages.end())
                continue; // a page new in this edit has nothing to take back
            QPDFObjectHandle old_resources = old->second.getAttribute("/Resources", false);
            // Only what the edit took away; a name missing before stays as it was.
            const auto dropped =
                dropped_names(old_resources, page.getAttribute("/Resources", false));
            if (dropped.empty())
                continue;
            std::vector<std::pair<ResourceName, QPDFObjectHandle>> restore;
            for (const auto &name : used_of(page, dropped))
                if (!has_resource(page.getAttribute("/Resources", false), name))
                    restore.emplace_back(
                        name, carried_over(then->pdf(), now->pdf(),
                                           old_resources.getKey(name.first).getKey(name.second)));
            if (restore.empty())
                continue;
            put_page_resources(page.getObjectHandle(), restore);
            changed = true;
        }
        return {};
    };
    if (auto ok = guarded(mend); !ok)
        return std::unexpected(std::move(ok.error()));
    if (!changed)
        return std::optional<Bytes>();
    auto written = write_object_model(*now);
    if (!written)
        return std::unexpected(std::move(written.error()));
    return std::optional<Bytes>(std::move(*written));
}

} // namespace

std::set<ResourceName> resource_names_used(const cstream::Operations &ops) {
    std::set<ResourceName> names;
    for (const auto &o : ops) {
        const char *category = o.op == "gs"   ? "/ExtGState"
                               : o.op == "Tf" ? "/Font"
                               : o.op == "Do" ? "/XObject"
                                              : nullptr;
        // The name is the only operand, or the first of Tf's two (the size follows it).
        const std::size_t at = o.op == "Tf" ? 2 : 1;
        if (!category || o.operands.size() < at)
            continue;
        QPDFObjectHandle name = o.operands[o.operands.size() - at]; // qpdf reads through copies
        if (name.isName())
            names.emplace(category, name.getName());
    }
    return names;
}

void put_page_resources(QPDFObjectHandle page,
                        const std::vector<std::pair<ResourceName, QPDFObjectHandle>> &entries) {
    QPDFPageObjectHelper helper(page);
    QPDFObjectHandle old = helper.getAttribute("/Resources", false);
    QPDFObjectHandle own =
        old.isDictionary() ? old.shallowCopy() : QPDFObjectHandle::newDictionary();
    std::map<std::string, QPDFObjectHandle> groups;
    for (const auto &[name, value] : entries) {
        auto at = groups.find(name.first);
        if (at == groups.end()) {
            QPDFObjectHandle group = own.getKey(name.first);
            QPDFObjectHandle copy =
                group.isDictionary() ? group.shallowCopy() : QPDFObjectHandle::newDictionary();
            own.replaceKey(name.first, copy);
            at = groups.emplace(name.first, copy).first;
        }
        at->second.replaceKey(name.second, value);
    }
    page.replaceKey("/Resources", own);
}

Status keep_page_resources(OpenDocument &doc, const Library &lib, const Snapshot &before,
                           const std::set<std::uint64_t> &pages) {
    if (pages.empty())
        return {};
    auto now = save_to_bytes(doc.document.handle());
    if (!now)
        return std::unexpected(std::move(now.error()));
    auto mended = restore_dropped_resources(before, std::move(*now), doc.password, pages);
    if (!mended)
        return std::unexpected(std::move(mended.error()));
    if (!*mended)
        return {};
    log::get(log::kEngine)->info("Seitenressourcen nach der Bearbeitung wiederhergestellt");
    return reload_from_bytes(doc, lib, std::move(**mended));
}

} // namespace engine
