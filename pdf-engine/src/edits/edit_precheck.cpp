// Where an edit goes, decided before the undo snapshot: every object edit is made on the page's
// content stream, where only the edited objects' operations change. PDFium's regeneration of a
// page writes every operation of it anew from what its page objects hold, and loses what they
// cannot hold: inline images, soft masks, shadings, the spacing of text (TJ adjustments), the
// resources of forms that draw with the page's, and all Type3 text.
#include "edits/dispatch.hpp"
#include "engine/builtin_glyphs.hpp"
#include "kinds/edits.hpp"

namespace engine {
namespace {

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

Status refuse_unusable_input(const EditCommand &edit) {
    // PDFium cannot set an empty text; the user should hear why, not PDFium's call.
    if (const auto *e = std::get_if<EditCommand::PageNumbers>(&edit.kind); e && e->format.empty())
        return fail("Vorlage ist leer");
    // A character the face has no glyph for would show as a box and be lost from the text.
    if (const auto *e = std::get_if<EditCommand::InsertText>(&edit.kind))
        if (const auto missing = builtin_face_lacks(e->text, e->bold); !missing.empty())
            return fail(lacking_glyphs_message(missing));
    return {};
}

Result<EditRoute> route_edit(const OpenDocument &doc, const EditCommand &edit) {
    if (!edit.traits().object_edit())
        return EditRoute::Dispatch;
    // A page outside the document is the page load's to report, as for every other edit.
    const auto page = static_cast<std::int32_t>(edit_page(edit));
    const int count = pdf::api().FPDF_GetPageCount(doc.document.handle());
    if (page < 0 || page >= count)
        return EditRoute::Dispatch;
    return EditRoute::ContentStream;
}

} // namespace engine
