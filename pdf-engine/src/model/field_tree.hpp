// The pages as the page tree lists them, and the form's field tree: what the rewrites that take
// widgets off their pages (redaction, flattening, deleting pages) use to drop the fields left
// without them.
#pragma once

#include <set>
#include <utility>
#include <vector>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

namespace engine {

// Object number and generation.
using ObjectId = std::pair<int, int>;
ObjectId id_of(QPDFObjectHandle h);

// The page objects in the page tree's order, each as often as the tree lists it. qpdf's own
// page list makes a copy of a page listed twice; here the object PDFium shows is wanted.
std::vector<QPDFObjectHandle> listed_pages(QPDF &pdf);

// Every annotation some page lists (by reference) in its /Annots.
std::set<ObjectId> listed_annotations(QPDF &pdf);

// Removes the widgets from a list of fields or kids; a field whose kids are all gone goes too.
// What went is added to `removed`.
void prune_fields(QPDFObjectHandle list, const std::set<ObjectId> &widgets,
                  std::set<ObjectId> &removed, int depth = 0);

// Drops from an array (the form's calculation order) the references to removed objects.
void drop_removed(QPDFObjectHandle list, const std::set<ObjectId> &removed);

// Takes the widgets out of the form of the catalog `root`: out of its field tree (a field left
// without widgets goes, and so does a parent left without fields) and its calculation order. A
// form left without fields goes as a whole (with an XFA form it holds, which describes those
// fields), and so does one that had none, unless it is an XFA form alone. False when the form
// stays as it was.
bool drop_fields_of(QPDFObjectHandle root, const std::set<ObjectId> &widgets);

} // namespace engine
