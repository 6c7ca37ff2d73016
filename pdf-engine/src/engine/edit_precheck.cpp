// Refusals that come before the undo snapshot: an edit that cannot work on this document is
// turned away without touching it.
//
// PDFium wipes Type3 text when it regenerates the content of a page that shows such a font, so
// object edits on those pages are refused until they are done on the content stream itself.
#include <set>
#include <string>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "edits.hpp"
#include "object_model.hpp"

namespace engine {
namespace {

// Forms inside forms are followed this deep.
constexpr int kMaxFormDepth = 8;

bool resources_show_type3(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen> &seen) {
    if (!resources.isDictionary() || depth > kMaxFormDepth)
        return false;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (fonts.isDictionary()) {
        for (const auto &key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3"))
                return true;
        }
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return false;
    for (const auto &key : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(key);
        if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            continue;
        if (x.isIndirect() && !seen.insert(x.getObjGen()).second)
            continue;
        if (resources_show_type3(x.getDict().getKey("/Resources"), depth + 1, seen))
            return true;
    }
    return false;
}

bool is_object_edit(const EditCommand &edit) {
    return std::holds_alternative<EditCommand::RemoveObjectsInArea>(edit.kind) ||
           std::holds_alternative<EditCommand::MoveObjects>(edit.kind) ||
           std::holds_alternative<EditCommand::DeleteObjects>(edit.kind) ||
           std::holds_alternative<EditCommand::ChangeText>(edit.kind);
}

std::uint64_t edit_page(const EditCommand &edit) {
    return std::visit(
        [](const auto &e) -> std::uint64_t {
            if constexpr (requires { e.page; })
                return e.page;
            else
                return 0;
        },
        edit.kind);
}

} // namespace

Result<bool> page_shows_type3_font(const OpenDocument &doc, std::uint64_t page) {
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto model = load_object_model(std::move(*bytes), kModelLoadContext, doc.password);
    if (!model)
        return std::unexpected(std::move(model.error()));
    bool found = false;
    auto ok = guarded([&]() -> Status {
        auto pages = QPDFPageDocumentHelper(model->pdf()).getAllPages();
        if (page >= pages.size())
            return {}; // the edit itself reports the missing page
        std::set<QPDFObjGen> seen;
        found = resources_show_type3(pages[page].getAttribute("/Resources", false), 0, seen);
        return {};
    });
    if (!ok)
        return std::unexpected(std::move(ok.error()).context(std::string(kModelLoadContext)));
    return found;
}

Status refuse_before_snapshot(const OpenDocument &doc, const EditCommand &edit) {
    if (!is_object_edit(edit))
        return {};
    auto type3 = page_shows_type3_font(doc, edit_page(edit));
    if (!type3)
        return std::unexpected(std::move(type3.error()));
    if (*type3)
        return fail(TYPE3_OBJECT_REFUSAL);
    return {};
}

} // namespace engine
