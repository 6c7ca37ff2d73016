// After a redaction: resources no remaining content names leave the document.
//
// Producers often give all pages one Resources dictionary (shared, or inherited from the page
// tree), and their forms and annotation appearances name the same dictionary. The redacted
// page's pictures, forms and fonts would stay reachable through it, and go along when another
// page is exported. So every page, every form, tiling pattern, Type3 font and soft mask it
// paints, and every annotation appearance gets a Resources dictionary of its own that holds only
// the names its content uses; what no content names is then unreachable and the rewrite drops
// it.
#include <map>
#include <optional>
#include <set>
#include <string>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "cstream/content_ops.hpp"
#include "kinds/redact.hpp"

namespace engine {
namespace {

// Forms painting forms are followed this deep; deeper ones keep every name.
constexpr int kMaxNesting = 32;
// A content stream is read for its names up to this many decoded bytes.
constexpr std::size_t kContentLimit = std::size_t(256) << 20;

// The names a content uses. Nothing (nullopt) when it cannot be read to its end: then any name
// may be in use, and nothing is taken away.
using Names = std::optional<std::set<std::string>>;

// The categories whose entries the content names; /ProcSet and the like stay as they are.
constexpr const char *kNamedCategories[] = {"/Font",    "/XObject", "/ExtGState", "/ColorSpace",
                                            "/Pattern", "/Shading", "/Properties"};

// Colour spaces that apply to device colours without being named.
bool applies_unnamed(const std::string &category, const std::string &key) {
    return category == "/ColorSpace" &&
           (key == "/DefaultGray" || key == "/DefaultRGB" || key == "/DefaultCMYK");
}

// Every name among the operands: the resource names, and some that are none (tags,
// colour-space families), which only keep a little more.
std::set<std::string> operand_names(const cstream::Operations &ops) {
    std::set<std::string> out;
    for (const auto &o : ops)
        for (QPDFObjectHandle v : o.operands)
            if (v.isName())
                out.insert(v.getName());
    return out;
}

Names stream_names(QPDF &pdf, QPDFObjectHandle stream) {
    auto data = decode_stream_bounded(stream, kContentLimit);
    if (!data.complete)
        return std::nullopt;
    auto ops = cstream::operations_from_bytes(pdf, std::string(data.data.begin(), data.data.end()));
    if (!ops)
        return std::nullopt;
    return operand_names(*ops);
}

enum class Holder { Page, Stream, Type3Font };

// What paints with resources of its own, reached through one resource entry.
std::optional<std::pair<QPDFObjectHandle, Holder>> painted_by(const std::string &category,
                                                              QPDFObjectHandle value) {
    if (category == "/XObject" && value.isStream() &&
        value.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
        return std::pair{value, Holder::Stream};
    if (category == "/Pattern" && value.isStream())
        return std::pair{value, Holder::Stream};
    if (category == "/Font" && value.isDictionary() &&
        value.getKey("/Subtype").isNameAndEquals("/Type3"))
        return std::pair{value, Holder::Type3Font};
    if (category == "/ExtGState" && value.isDictionary()) {
        QPDFObjectHandle mask = value.getKey("/SMask");
        if (mask.isDictionary() && mask.getKey("/G").isStream())
            return std::pair{mask.getKey("/G"), Holder::Stream};
    }
    return std::nullopt;
}

bool provides(QPDFObjectHandle resources, const std::string &name) {
    for (const char *category : kNamedCategories) {
        QPDFObjectHandle group = resources.getKey(category);
        if (group.isDictionary() && group.hasKey(name))
            return true;
    }
    return false;
}

class UnusedResources {
  public:
    explicit UnusedResources(QPDF &pdf) : pdf_(pdf) {}

    // Gives `holder` resources of its own with only the names its content (and what that
    // paints) uses, and returns the names it uses that its resources lack: those come from
    // whatever paints it (PDFium looks them up in the page's resources). `extra` are names
    // something drawn with the holder's resources needs (a page's annotation appearances).
    Names visit(QPDFObjectHandle holder, Holder kind, const Names &extra, int depth) {
        if (!holder.isIndirect())
            return visit_once(holder, kind, extra, depth);
        const QPDFObjGen id = holder.getObjGen();
        if (auto at = done_.find(id); at != done_.end())
            return at->second;
        done_[id] = std::set<std::string>(); // a form that paints itself adds no name
        Names out = visit_once(holder, kind, extra, depth);
        done_[id] = out;
        return out;
    }

  private:
    Names content_names(QPDFObjectHandle holder, Holder kind) {
        switch (kind) {
        case Holder::Page: {
            auto ops = cstream::page_operations(holder);
            if (!ops)
                return std::nullopt;
            return operand_names(*ops);
        }
        case Holder::Stream:
            return stream_names(pdf_, holder);
        case Holder::Type3Font: {
            std::set<std::string> out;
            QPDFObjectHandle procs = holder.getKey("/CharProcs");
            if (!procs.isDictionary())
                return out;
            for (const auto &key : procs.getKeys()) {
                QPDFObjectHandle proc = procs.getKey(key);
                if (!proc.isStream())
                    continue;
                auto names = stream_names(pdf_, proc);
                if (!names)
                    return std::nullopt;
                out.merge(*names);
            }
            return out;
        }
        }
        return std::nullopt;
    }

    Names visit_once(QPDFObjectHandle holder, Holder kind, const Names &extra, int depth) {
        QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
        QPDFObjectHandle resources = dict.getKey("/Resources");
        Names used = depth > kMaxNesting ? std::nullopt : content_names(holder, kind);
        if (used && extra)
            used->insert(extra->begin(), extra->end());
        else
            used.reset();
        if (!resources.isDictionary())
            return used; // it draws with the resources of whatever paints it

        // What the used entries paint may need names from here too: until no new one turns up.
        // With the names unknown, every entry is followed, so that it still gets its own
        // resources cut down.
        std::set<std::pair<std::string, std::string>> followed;
        bool all_known = bool(used);
        for (bool grew = true; grew;) {
            grew = false;
            for (const char *category : kNamedCategories) {
                QPDFObjectHandle group = resources.getKey(category);
                if (!group.isDictionary())
                    continue;
                for (const auto &key : group.getKeys()) {
                    if ((used && !used->count(key)) || !followed.emplace(category, key).second)
                        continue;
                    auto painted = painted_by(category, group.getKey(key));
                    if (!painted)
                        continue;
                    Names needs =
                        visit(painted->first, painted->second, std::set<std::string>(), depth + 1);
                    if (!needs) {
                        all_known = false;
                        continue;
                    }
                    if (used)
                        for (const auto &name : *needs)
                            grew = used->insert(name).second || grew;
                }
            }
        }
        if (!all_known || !used)
            return std::nullopt;

        QPDFObjectHandle own = resources.shallowCopy();
        for (const char *category : kNamedCategories) {
            QPDFObjectHandle group = own.getKey(category);
            if (!group.isDictionary())
                continue;
            QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
            for (const auto &key : group.getKeys())
                if (used->count(key) || applies_unnamed(category, key))
                    kept.replaceKey(key, group.getKey(key));
            own.replaceKey(category, kept);
        }
        dict.replaceKey("/Resources", own);

        std::set<std::string> lacking;
        for (const auto &name : *used)
            if (!provides(own, name))
                lacking.insert(name);
        return lacking;
    }

    QPDF &pdf_;
    std::map<QPDFObjGen, Names> done_;
};

} // namespace

void drop_unused_resources(ObjectModel &model) {
    QPDFPageDocumentHelper pages(model.pdf());
    // Inherited resources become the pages' own, so that no page tree node keeps them.
    pages.pushInheritedAttributesToPage();
    UnusedResources pass(model.pdf());
    for (auto &page : pages.getAllPages()) {
        QPDFObjectHandle p = page.getObjectHandle();
        // Appearances take the names they lack from the page's resources.
        Names extra = std::set<std::string>();
        QPDFObjectHandle annots = p.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            QPDFObjectHandle ap = annot.isDictionary() ? annot.getKey("/AP") : annot;
            if (!ap.isDictionary())
                continue;
            for (const char *state : {"/N", "/R", "/D"}) {
                QPDFObjectHandle look = ap.getKey(state);
                std::vector<QPDFObjectHandle> streams;
                if (look.isStream())
                    streams.push_back(look);
                else if (look.isDictionary())
                    for (const auto &key : look.getKeys())
                        if (look.getKey(key).isStream())
                            streams.push_back(look.getKey(key));
                for (auto &s : streams) {
                    Names needs = pass.visit(s, Holder::Stream, std::set<std::string>(), 1);
                    if (needs && extra)
                        extra->insert(needs->begin(), needs->end());
                    else
                        extra.reset();
                }
            }
        }
        pass.visit(p, Holder::Page, extra, 0);
    }
}

} // namespace engine
