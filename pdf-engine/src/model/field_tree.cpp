/*
 * Walks two trees of a PDF through qpdf handles: the page tree, to list pages and the annotations
 * they refer to, and the form's field tree, to take widgets out. Handles share the object they
 * stand for, so erasing from an array changes the document itself. `drop_fields_of` depends on
 * order: `prune_fields` fills the set of removed ids, `drop_removed` applies it to the calculation
 * order, and then it is decided whether the form stays.
 */
#include "model/field_tree.hpp"

namespace engine {
namespace {

// Containers inside one object are followed this deep; deeper ones are left as they are.
constexpr int kMaxNesting = 64;

void collect_pages(QPDFObjectHandle node, std::vector<QPDFObjectHandle> &out,
                   std::set<QPDFObjGen> &nodes, int depth) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    // Whatever has no /Kids array counts as a page, whatever its /Type says.
    if (!kids.isArray()) {
        out.push_back(node);
        return;
    }
    // An inner node is expanded once, which ends cycles. Pages have returned above, so one listed
    // twice stays in the result twice. Direct nodes have no id to remember; for them the depth
    // limit alone applies.
    if (depth > kMaxNesting || (node.isIndirect() && !nodes.insert(node.getObjGen()).second))
        return;
    for (int i = 0; i < kids.getArrayNItems(); ++i)
        if (QPDFObjectHandle kid = kids.getArrayItem(i); kid.isDictionary())
            collect_pages(kid, out, nodes, depth + 1);
}

} // namespace

ObjectId id_of(QPDFObjectHandle h) {
    return {h.getObjectID(), h.getGeneration()};
}

std::vector<QPDFObjectHandle> listed_pages(QPDF &pdf) {
    std::vector<QPDFObjectHandle> out;
    std::set<QPDFObjGen> nodes;
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (root.isDictionary())
        collect_pages(root, out, nodes, 0);
    return out;
}

std::set<ObjectId> listed_annotations(QPDF &pdf) {
    std::set<ObjectId> listed;
    for (auto &p : listed_pages(pdf)) {
        QPDFObjectHandle annots = p.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
            if (QPDFObjectHandle a = annots.getArrayItem(i); a.isIndirect())
                listed.insert(id_of(a));
    }
    return listed;
}

void prune_fields(QPDFObjectHandle list, const std::set<ObjectId> &widgets,
                  std::set<ObjectId> &removed, int depth) {
    if (!list.isArray() || depth > kMaxNesting)
        return;
    // Backwards, so that erasing does not shift entries still to be visited: erasing index 2 of 4
    // moves only index 3, already handled.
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
        // A field that had no kids to begin with stays; only one emptied by the call below goes.
        if (!kids.isArray() || kids.getArrayNItems() == 0)
            continue;
        prune_fields(kids, widgets, removed, depth + 1);
        // Checked after the recursion, so removal climbs: a field that loses its last widget goes,
        // and then its parent if that was the last kid.
        if (kids.getArrayNItems() == 0) {
            if (item.isIndirect())
                removed.insert(id_of(item));
            list.eraseItem(i);
        }
    }
}

void drop_removed(QPDFObjectHandle list, const std::set<ObjectId> &removed) {
    if (!list.isArray())
        return;
    for (int i = list.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = list.getArrayItem(i);
        if (item.isIndirect() && removed.count(id_of(item)))
            list.eraseItem(i);
    }
}

bool drop_fields_of(QPDFObjectHandle root, const std::set<ObjectId> &widgets) {
    QPDFObjectHandle acro = root.getKey("/AcroForm");
    if (!acro.isDictionary())
        return false;
    QPDFObjectHandle fields = acro.getKey("/Fields");
    std::set<ObjectId> removed;
    prune_fields(fields, widgets, removed);
    drop_removed(acro.getKey("/CO"), removed);
    // An XFA form that never had fields here is not one the widgets could take away.
    if ((!fields.isArray() || fields.getArrayNItems() == 0) &&
        (!removed.empty() || !acro.hasKey("/XFA"))) {
        // An empty form without XFA gets here even when no widget matched, so true can be returned
        // with `removed` empty.
        root.removeKey("/AcroForm");
        return true;
    }
    return !removed.empty();
}

} // namespace engine
