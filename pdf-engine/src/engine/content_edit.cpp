// Object edits: the objects are read from PDFium, but the change is made on the content stream
// itself, since PDFium's regeneration of the page would lose what its page objects cannot hold.
#include <algorithm>

#include "../cstream/cstream.hpp"
#include "../unwrap/unwrap.hpp"
#include "edits.hpp"
#include "geometry.hpp"
#include "query_support.hpp"

namespace engine {
namespace {

constexpr int kTypeText = 1;

std::unexpected<Error> no_object(std::uint64_t index) {
    return std::unexpected(
        pdfium_failure(fmt::format("PDFium: Objekt {} der Seite nicht gefunden", index)));
}

// What a replaced text is written like: the first text object among the targets.
struct TextTemplate {
    std::uint64_t index = 0;
    float size = 0;
    bool colour_known = false;
    std::uint8_t r = 0, g = 0, b = 0;
    float x = 0, y = 0;
};

struct Prepared {
    std::uint64_t page = 0;
    std::uint64_t count = 0;
    std::vector<cstream::EditTarget> targets;
    cstream::ContentEditOp op;
    std::optional<TextTemplate> text_template;
};

Result<pdf::FPDF_PAGEOBJECT> object_at(pdf::FPDF_PAGE page, std::uint64_t index) {
    if (index > std::uint64_t(INT32_MAX))
        return no_object(index);
    pdf::FPDF_PAGEOBJECT obj = pdf::api().FPDFPage_GetObject(page, int(index));
    if (!obj)
        return no_object(index);
    return obj;
}

// What the kind makes of the paths it names: an empty one is refused or passed over, and every
// object must be a text object for a text change.
struct PathRules {
    bool empty_refused = true;
    bool text_only = false;
};

// The targets of the edit read from the open page, with the paths checked.
Status read_targets(pdf::FPDF_PAGE page, const std::vector<ObjectPath> &paths,
                    const PathRules &rules, Prepared &out) {
    const auto &p = pdf::api();
    for (const auto &path : paths) {
        if (path.empty() && rules.empty_refused)
            return fail("Leerer Objektpfad");
        if (path.size() >= 2)
            return fail(NESTED_OBJECT_REFUSAL);
    }
    for (const auto &path : paths) {
        if (path.empty())
            continue;
        auto obj = object_at(page, path[0]);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        cstream::EditTarget t;
        t.index = path[0];
        unsigned int r = 0, g = 0, b = 0, a = 0;
        if (p.FPDFPageObj_GetFillColor(*obj, &r, &g, &b, &a) && r <= 255 && g <= 255 && b <= 255 &&
            a <= 255) {
            t.colour_known = true;
            t.fill_r = std::uint8_t(r);
            t.fill_g = std::uint8_t(g);
            t.fill_b = std::uint8_t(b);
        }
        pdf::FS_MATRIX m{};
        const bool matrix = p.FPDFPageObj_GetMatrix(*obj, &m);
        if (matrix)
            t.matrix = {m.a, m.b, m.c, m.d, m.e, m.f};
        const bool text = p.FPDFPageObj_GetType(*obj) == kTypeText;
        if (rules.text_only && !text)
            return fail("Kein Textobjekt");
        t.has_text_matrix = text && matrix;
        if (t.has_text_matrix && !out.text_template) {
            float size = 0;
            if (!p.FPDFTextObj_GetFontSize(*obj, &size))
                size = 0;
            out.text_template = TextTemplate{
                path[0], size * m.d, t.colour_known, t.fill_r, t.fill_g, t.fill_b, m.e, m.f};
        }
        out.targets.push_back(t);
    }
    return {};
}

// Every top-level object wholly inside the area, as one-index paths from 0 upward.
Result<std::vector<ObjectPath>> objects_in_area(pdf::FPDF_PAGE page, const Rect &area) {
    const auto &p = pdf::api();
    std::vector<ObjectPath> paths;
    const int count = p.FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        auto obj = object_at(page, std::uint64_t(i));
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        const auto box = object_box(*obj);
        if (box && object_inside(*box, area))
            paths.push_back({std::uint64_t(i)});
    }
    if (paths.empty())
        return fail("Kein Objekt liegt vollständig im Bereich");
    return paths;
}

Result<Prepared> prepare(OpenDocument &doc, const EditCommand &edit) {
    Prepared out;
    out.op.op = cstream::ContentEditOp::Delete{};
    const std::vector<ObjectPath> *paths = nullptr;
    std::vector<ObjectPath> in_area;
    std::optional<Rect> area;
    std::optional<std::pair<float, float>> move;
    PathRules rules;
    using E = EditCommand;
    if (auto *e = std::get_if<E::RemoveObjectsInArea>(&edit.kind)) {
        out.page = e->page;
        area = e->rect;
    } else if (auto *e = std::get_if<E::MoveObjects>(&edit.kind)) {
        out.page = e->page;
        paths = &e->paths;
        move = std::pair{e->dx, e->dy};
    } else if (auto *e = std::get_if<E::DeleteObjects>(&edit.kind)) {
        out.page = e->page;
        paths = &e->paths;
        rules.empty_refused = false;
    } else if (auto *e = std::get_if<E::ChangeText>(&edit.kind)) {
        out.page = e->page;
        paths = &e->paths;
        rules.text_only = true;
    } else {
        return fail("Kommando nicht für Content-Stream-Bearbeitung vorgesehen");
    }

    auto page = load_page(doc, out.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    // The page PDFium loaded (its index taken as a signed 32-bit number) is the one edited.
    out.page = std::uint64_t(static_cast<std::int32_t>(out.page));
    const int count = pdf::api().FPDFPage_CountObjects(page->get());
    out.count = count > 0 ? std::uint64_t(count) : 0;
    const PageGeometry g = page_geometry(page->get());
    if (area) {
        auto found = objects_in_area(page->get(), rotate_rect(g, *area));
        if (!found)
            return std::unexpected(std::move(found.error()));
        in_area = std::move(*found);
        paths = &in_area;
    }
    if (move) {
        const Point a = from_displayed(g, {move->first, move->second});
        const Point o = from_displayed(g, {0, 0});
        out.op.op = cstream::ContentEditOp::Move{a.x - o.x, a.y - o.y};
    }
    if (auto ok = read_targets(page->get(), *paths, rules, out); !ok)
        return std::unexpected(std::move(ok.error()));
    return out;
}

// The face a replacement text is written in: the replaced object's own font, but the whole
// built-in face for a face cut down to the glyphs of the old text, and nothing (the regular
// built-in face at the old place) on a page with Type3 fonts, whose glyphs PDFium cannot write.
Result<pdf::FPDF_FONT> replacement_font(OpenDocument &doc, std::uint64_t page_index,
                                        pdf::FPDF_PAGEOBJECT old) {
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    // A probe that fails counts as a Type3 page: the built-in face draws on any page.
    auto subtypes = unwrap::page_font_subtypes(std::move(*bytes), page_index, doc.password);
    if (!subtypes || std::find(subtypes->begin(), subtypes->end(), "Type3") != subtypes->end())
        return nullptr;
    if (const auto bold = cut_face_of(old)) {
        auto fonts = document_fonts(doc);
        if (!fonts)
            return std::unexpected(std::move(fonts.error()));
        return *bold ? fonts->second : fonts->first;
    }
    return pdf::api().FPDFTextObj_GetFont(old);
}

// The replacement text of a ChangeText, written where the first replaced text object stands, in
// its matrix, size, colours and render mode, as the last object of the page. Made before the
// replaced objects leave the content, while the first of them still tells all this; PDFium writes
// the new object in a content stream of its own and leaves the others as they are. Gives the
// page's object count afterwards.
Result<std::uint64_t> insert_replacement(OpenDocument &doc, std::uint64_t page_index,
                                         const TextTemplate &t, const std::string &text) {
    const std::string shown = only_white_space(text) ? std::string(" ") : text;
    auto page = load_page(doc, page_index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    page->set_single_generation();
    const auto &p = pdf::api();
    auto old = object_at(page->get(), t.index);
    if (!old)
        return std::unexpected(std::move(old.error()));
    auto font = replacement_font(doc, page_index, *old);
    if (!font)
        return std::unexpected(std::move(font.error()));
    float size = 0;
    pdf::FS_MATRIX matrix{};
    if (*font && p.FPDFTextObj_GetFontSize(*old, &size) && p.FPDFPageObj_GetMatrix(*old, &matrix)) {
        LooseObject obj(p.FPDFPageObj_CreateTextObj(doc.document.handle(), *font, size));
        if (!obj)
            return pdfium_false("FPDFPageObj_CreateTextObj");
        const auto wide = utf8_to_utf16z(shown);
        if (!p.FPDFText_SetText(obj.get(), wide.data()))
            return pdfium_false("FPDFText_SetText");
        if (!p.FPDFPageObj_SetMatrix(obj.get(), &matrix))
            return pdfium_false("FPDFPageObj_SetMatrix");
        unsigned r = 0, g = 0, b = 0, a = 0;
        if (p.FPDFPageObj_GetFillColor(*old, &r, &g, &b, &a))
            p.FPDFPageObj_SetFillColor(obj.get(), r, g, b, a);
        if (p.FPDFPageObj_GetStrokeColor(*old, &r, &g, &b, &a))
            p.FPDFPageObj_SetStrokeColor(obj.get(), r, g, b, a);
        p.FPDFTextObj_SetTextRenderMode(obj.get(), p.FPDFTextObj_GetTextRenderMode(*old));
        if (auto ok = page->insert(obj.release()); !ok)
            return std::unexpected(std::move(ok.error()));
    } else {
        auto fonts = document_fonts(doc);
        if (!fonts)
            return std::unexpected(std::move(fonts.error()));
        auto obj = add_text_object(*page, t.x, t.y, shown, fonts->first, std::max(t.size, 1.0f));
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        if (t.colour_known && !p.FPDFPageObj_SetFillColor(*obj, t.r, t.g, t.b, 255))
            return pdfium_false("FPDFPageObj_SetFillColor");
    }
    if (auto ok = page->generate(); !ok)
        return std::unexpected(std::move(ok.error()));
    const int count = p.FPDFPage_CountObjects(page->get());
    return count > 0 ? std::uint64_t(count) : 0;
}

} // namespace

Status edit_content_stream(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    auto prepared = prepare(doc, edit);
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    if (const auto *change = std::get_if<EditCommand::ChangeText>(&edit.kind);
        change && prepared->text_template) {
        auto count =
            insert_replacement(doc, prepared->page, *prepared->text_template, change->text);
        if (!count)
            return std::unexpected(std::move(count.error()));
        prepared->count = *count;
    }
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto edited =
        cstream::edit_content_object(std::move(*bytes), prepared->page, prepared->count,
                                     std::move(prepared->targets), prepared->op, doc.password);
    if (!edited)
        return std::unexpected(std::move(edited.error()));
    return reload_from_bytes(doc, lib, std::move(*edited));
}

} // namespace engine
