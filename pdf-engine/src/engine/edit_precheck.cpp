// Where an object edit goes, decided before the undo snapshot: a page that uses a Type3 font is
// edited on its content stream (PDFium wipes Type3 text when it regenerates such a page), every
// other page through PDFium.
#include <algorithm>

#include "../unwrap/unwrap.hpp"
#include "edits.hpp"
#include "engine/builtin_glyphs.hpp"

namespace engine {
namespace {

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

Result<bool> page_shows_type3_font(const OpenDocument &doc, std::uint64_t page) {
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto subtypes = unwrap::page_font_subtypes(std::move(*bytes), page, doc.password);
    if (!subtypes)
        return std::unexpected(std::move(subtypes.error()));
    return std::find(subtypes->begin(), subtypes->end(), "Type3") != subtypes->end();
}

Result<EditRoute> route_edit(const OpenDocument &doc, const EditCommand &edit) {
    if (!is_object_edit(edit))
        return EditRoute::Dispatch;
    // A page outside the document is the page load's to report, as for every other edit.
    // The page load takes the index as a signed 32-bit number; the probe looks at that page.
    const auto page = static_cast<std::int32_t>(edit_page(edit));
    const int count = pdf::api().FPDF_GetPageCount(doc.document.handle());
    if (page < 0 || page >= count)
        return EditRoute::Dispatch;
    // A probe that fails does not send the edit to PDFium, which might wipe Type3 text.
    auto type3 = page_shows_type3_font(doc, std::uint64_t(page));
    if (!type3)
        return std::unexpected(std::move(type3.error()));
    return *type3 ? EditRoute::ContentStream : EditRoute::Dispatch;
}

} // namespace engine
