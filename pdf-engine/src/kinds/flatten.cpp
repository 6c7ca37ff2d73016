// Flattening: every annotation the viewer shows is drawn into its page's content as the Form
// XObject of its appearance, and the fields whose widgets are all gone leave the form.
//
// The pages are changed through the object model, not by PDFium's page flattening: that writes
// the content of every page it flattens anew, gives a page that inherits its box from the page
// tree a US Letter box of its own, and drops every annotation it has no appearance for. Here a
// page keeps its dictionary and its content streams as they are (its boxes and its turn, where
// it has them from included); it gains one stream in front of them ("q") and one after them
// ("Q", then each appearance drawn with Do), the appearances under names its resources do not
// hold, and loses the drawn annotations from its /Annots.
#include <map>
#include <set>
#include <string>
#include <vector>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

#include <qpdf/Constants.h>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "kinds/edits.hpp"
#include "kinds/redact.hpp"
#include "model/field_tree.hpp"
#include "queries/queries.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {
namespace {

// The scale of the drawing that has PDFium make the looks of a page's annotations: the pixels
// are not used.
constexpr float kLookScale = 1.0f / 64;

// Annotations whose use a picture would not keep: a jump, an attachment, media, a redaction not
// yet applied. They stay what they are. A popup goes with the annotation it belongs to.
bool keeps_its_use(const std::string &subtype) {
    static const std::set<std::string> kinds{"/Link",  "/Popup",     "/FileAttachment",
                                             "/Sound", "/Movie",     "/Screen",
                                             "/3D",    "/RichMedia", "/Redact"};
    return kinds.count(subtype) != 0;
}

std::string subtype_of(QPDFObjectHandle annot) {
    QPDFObjectHandle s = annot.getKey("/Subtype");
    return s.isName() ? s.getName() : std::string();
}

// Whether the viewer shows the annotation, on screen or in print.
bool shown(QPDFAnnotationObjectHelper &annot) {
    const int flags = annot.getFlags();
    if (flags & an_hidden)
        return false;
    return (flags & an_print) || !(flags & an_no_view);
}

// Whether flattening has anything to do with the annotation: a widget always goes, any other
// annotation unless its use would be lost.
bool flattened_kind(const std::string &subtype) {
    return subtype == "/Widget" || !keeps_its_use(subtype);
}

// The appearance the annotation shows now, when it can be drawn as a Form XObject.
QPDFObjectHandle drawable_look(QPDFAnnotationObjectHelper &annot) {
    QPDFObjectHandle look = annot.getAppearanceStream("/N");
    if (!look.isStream() || !look.getDict().getKey("/BBox").isRectangle() ||
        !annot.getObjectHandle().getKey("/Rect").isRectangle())
        return {};
    return look;
}

// The page indices whose shown annotations lack an appearance: the viewer makes one for
// them when it draws the page (highlights, ink, notes, shapes; fields from their values).
std::vector<std::uint64_t> pages_without_looks(QPDF &pdf) {
    std::vector<std::uint64_t> out;
    auto pages = listed_pages(pdf);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QPDFObjectHandle annots = pages[i].getKey("/Annots");
        for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k) {
            QPDFObjectHandle a = annots.getArrayItem(k);
            if (!a.isDictionary() || !flattened_kind(subtype_of(a)))
                continue;
            QPDFAnnotationObjectHelper annot(a);
            if (shown(annot) && !drawable_look(annot).isInitialized()) {
                out.push_back(i);
                break;
            }
        }
    }
    return out;
}

// Whether any page has an annotation flattening would take.
bool anything_to_flatten(QPDF &pdf) {
    for (auto &page : listed_pages(pdf)) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k)
            if (QPDFObjectHandle a = annots.getArrayItem(k);
                a.isDictionary() && flattened_kind(subtype_of(a)))
                return true;
    }
    return false;
}

int page_turn(QPDFPageObjectHelper &page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger())
        return int(rotate.getIntValue() % 360);
    if (rotate.isReal())
        return int(static_cast<long long>(rotate.getNumericValue()) % 360);
    return 0;
}

// What flattening took off the pages.
struct TakenOff {
    std::set<ObjectId> annotations;               // every one, popups included
    std::set<ObjectId> widgets;                   // the widgets among them
    std::map<ObjectId, long long> structure_keys; // their /StructParent
};

// One page: its shown annotations drawn at the end of its content and taken off it, its widgets
// taken off in any case. What went is added to `taken`. False when the page stays as it was.
bool flatten_page(QPDF &pdf, QPDFObjectHandle dict, QPDFObjectHandle field_resources,
                  TakenOff &taken) {
    QPDFObjectHandle annots = dict.getKey("/Annots");
    if (!annots.isArray() || annots.getArrayNItems() == 0)
        return false;
    QPDFPageObjectHelper page(dict);
    const int turn = page_turn(page);
    QPDFObjectHandle xobjects; // the page's own /XObject names, once something is drawn
    QPDFObjectHandle resources;
    int next_name = 1;
    std::string drawing;
    std::vector<QPDFObjectHandle> kept;
    std::set<QPDFObjGen> gone;
    for (auto &a : annots.aitems()) {
        const std::string subtype = a.isDictionary() ? subtype_of(a) : std::string();
        if (!a.isDictionary() || subtype == "/Popup" || !flattened_kind(subtype)) {
            kept.push_back(a);
            continue;
        }
        const bool widget = subtype == "/Widget";
        QPDFAnnotationObjectHelper annot(a);
        QPDFObjectHandle look = shown(annot) ? drawable_look(annot) : QPDFObjectHandle();
        std::string placed;
        if (look.isInitialized()) {
            if (!xobjects.isInitialized()) {
                // The page's resources become its own (a copy of inherited or shared ones),
                // and so does their list of forms, which gains the appearances.
                resources = page.getAttribute("/Resources", true);
                if (!resources.isDictionary()) {
                    resources = QPDFObjectHandle::newDictionary();
                    dict.replaceKey("/Resources", resources);
                }
                xobjects = resources.getKey("/XObject");
                xobjects = xobjects.isDictionary() ? xobjects.shallowCopy()
                                                   : QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
            }
            const std::string name = resources.getUniqueResourceName("/LmAp", next_name);
            placed = annot.getPageContentForAppearance(name, turn, 0, 0);
            if (!placed.empty()) {
                ++next_name;
                QPDFObjectHandle look_dict = look.getDict();
                if (!look_dict.getKey("/Subtype").isNameAndEquals("/Form"))
                    look_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                // A field's appearance may name fonts that only the form's resources hold; on
                // the page it no longer finds them there.
                QPDFObjectHandle own = look_dict.getKey("/Resources");
                if (widget && own.isDictionary() && field_resources.isDictionary()) {
                    if (own.isIndirect()) {
                        own = own.shallowCopy();
                        look_dict.replaceKey("/Resources", own);
                    }
                    own.mergeResources(field_resources);
                }
                xobjects.replaceKey(name, look);
            }
        }
        if (placed.empty() && !widget) {
            kept.push_back(a); // no look to draw: it stays an annotation rather than vanish
            continue;
        }
        drawing += placed;
        if (a.isIndirect()) {
            gone.insert(a.getObjGen());
            if (widget)
                taken.widgets.insert(id_of(a));
        }
    }
    // A popup shows its annotation's text; with the annotation drawn it has nothing to show.
    std::erase_if(kept, [&](QPDFObjectHandle a) {
        if (!a.isDictionary() || subtype_of(a) != "/Popup")
            return false;
        QPDFObjectHandle parent = a.getKey("/Parent");
        const bool goes = parent.isIndirect() && gone.count(parent.getObjGen()) != 0;
        if (goes && a.isIndirect())
            gone.insert(a.getObjGen());
        return goes;
    });
    for (const QPDFObjGen &id : gone) {
        QPDFObjectHandle a = pdf.getObject(id);
        taken.annotations.insert(id_of(a));
        if (QPDFObjectHandle key = a.getKey("/StructParent"); key.isInteger())
            taken.structure_keys[id_of(a)] = key.getIntValue();
    }
    if (kept.size() == std::size_t(annots.getArrayNItems()))
        return false;
    if (!drawing.empty()) {
        // The page's own content keeps to itself whatever state it leaves at its end (a
        // matrix, a clip), so that the appearances stand where their annotations stood.
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + drawing), false);
    }
    if (kept.empty())
        dict.removeKey("/Annots");
    else
        dict.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    return true;
}

// Flattens every page of the model; false when nothing changed.
bool flatten_model(ObjectModel &model) {
    QPDF &pdf = model.pdf();
    QPDFObjectHandle acro = model.root().getKey("/AcroForm");
    QPDFObjectHandle field_resources =
        acro.isDictionary() ? acro.getKey("/DR") : QPDFObjectHandle::newNull();
    TakenOff taken;
    std::set<QPDFObjGen> seen;
    bool changed = false;
    for (auto &page : listed_pages(pdf))
        if (!page.isIndirect() || seen.insert(page.getObjGen()).second)
            changed = flatten_page(pdf, page, field_resources, taken) || changed;
    // A flattened field is only a picture now; left in the form it would keep its value (what
    // was typed in) in the file, and a viewer would offer it for filling again on top of the
    // picture. A field that still has a widget somewhere stays.
    changed = drop_fields_of(model.root(), taken.widgets) || changed;
    // Nor may anything else keep what went in the file: a tagged form's structure tree refers
    // to each widget, a reply to the note it answers.
    std::erase_if(taken.annotations, [listed = listed_annotations(pdf)](const ObjectId &id) {
        return listed.count(id);
    });
    forget_annotations(pdf, taken.annotations, taken.structure_keys);
    return changed;
}

} // namespace

Status flatten_forms(OpenDocument &doc, const Library &lib, const EditCommand::FlattenForms &) {
    auto model = load_standing_object_model(doc);
    if (!model)
        return std::unexpected(std::move(model.error()));
    std::vector<std::uint64_t> to_look_at;
    bool anything = false;
    if (auto ok = guarded([&]() -> Status {
            anything = anything_to_flatten(model->pdf());
            if (anything)
                to_look_at = pages_without_looks(model->pdf());
            return {};
        });
        !ok)
        return std::unexpected(std::move(ok.error()).context(std::string(kModelLoadContext)));
    if (!anything)
        return {};

    if (!to_look_at.empty()) {
        // The viewer draws these annotations from a look it makes for them: PDFium makes it
        // while it draws the page (markup from its colour and points, fields from their values)
        // and keeps it in the document. That look is what gets flattened. A page that does not
        // draw keeps its annotations as they are.
        for (const std::uint64_t index : to_look_at)
            (void)render_page(doc, index, kLookScale);
        model = load_live_object_model(doc);
        if (!model)
            return std::unexpected(std::move(model.error()));
    }

    bool changed = false;
    if (auto ok = guarded([&]() -> Status {
            changed = flatten_model(*model);
            return {};
        });
        !ok)
        return std::unexpected(std::move(ok.error()).context("Formular flach machen"));
    if (!changed)
        return {};
    return reload_from_model(doc, lib, *model);
}

} // namespace engine
