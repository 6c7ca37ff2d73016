// Object edits on pages with Type3 fonts: PDFium would lose Type3 text when it regenerates such a
// page, so the objects are read from PDFium, but the change is made on the content stream itself.
#include <algorithm>
#include <cmath>
#include <set>

#include "../cstream/cstream.hpp"
#include "edits.hpp"
#include "geometry.hpp"
#include "query_support.hpp"
#include "text_faces.hpp"

namespace engine {
namespace {

constexpr int kTypeText = 1;

std::unexpected<Error> no_object(std::uint64_t index) {
    return std::unexpected(
        pdfium_failure(fmt::format("PDFium: Objekt {} der Seite nicht gefunden", index)));
}

// What a replaced text is written like: the first text object among the targets, read before
// the edit made it invisible.
struct TextTemplate {
    TextLook look;
    // Where the object stands among the page's objects once the edit is made (the objects it
    // removes before it are gone), and whether its own font shows the new text.
    std::uint64_t index_after = 0;
    bool own_font = false;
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

// The targets of the edit read from the open page, with the paths checked.
// `new_text` is a ChangeText's text, for the template.
Status read_targets(pdf::FPDF_DOCUMENT doc, pdf::FPDF_PAGE page,
                    const std::vector<ObjectPath> &paths, const std::string *new_text,
                    Prepared &out) {
    const auto &p = pdf::api();
    std::set<std::uint64_t> removed; // the edit takes these off the page; text only goes invisible
    for (const auto &path : paths) {
        if (path.size() != 1)
            return fail(NESTED_OBJECT_REFUSAL);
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
        t.has_text_matrix = text && matrix;
        if (!text)
            removed.insert(path[0]);
        if (t.has_text_matrix && !out.text_template) {
            TextTemplate tt;
            tt.look = text_look(*obj);
            tt.index_after = path[0];
            const std::string_view shown =
                new_text && !only_white_space(*new_text) ? std::string_view(*new_text) : " ";
            tt.own_font = new_text && own_font_shows(doc, page, *obj, shown);
            out.text_template = tt;
        }
        out.targets.push_back(t);
    }
    if (out.text_template)
        out.text_template->index_after -=
            std::uint64_t(std::count_if(removed.begin(), removed.end(), [&](std::uint64_t i) {
                return i < out.text_template->index_after;
            }));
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
    const std::string *new_text = nullptr;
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
    } else if (auto *e = std::get_if<E::ChangeText>(&edit.kind)) {
        out.page = e->page;
        paths = &e->paths;
        new_text = &e->text;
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
    if (auto ok = read_targets(doc.document.handle(), page->get(), *paths, new_text, out); !ok)
        return std::unexpected(std::move(ok.error()));
    return out;
}

// The font of the replaced object in the reloaded document: the object the edit made
// invisible, where it is expected and as it was placed.
pdf::FPDF_FONT reloaded_font(pdf::FPDF_PAGE page, const TextTemplate &t) {
    const auto &p = pdf::api();
    if (t.index_after > std::uint64_t(INT32_MAX))
        return nullptr;
    pdf::FPDF_PAGEOBJECT obj = p.FPDFPage_GetObject(page, int(t.index_after));
    pdf::FS_MATRIX m{};
    if (!obj || p.FPDFPageObj_GetType(obj) != kTypeText || !p.FPDFPageObj_GetMatrix(obj, &m))
        return nullptr;
    const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f; };
    const auto &w = t.look.matrix;
    if (!near(m.a, w.a) || !near(m.b, w.b) || !near(m.c, w.c) || !near(m.d, w.d) ||
        !near(m.e, w.e) || !near(m.f, w.f))
        return nullptr;
    return p.FPDFTextObj_GetFont(obj);
}

// The replacement text of a ChangeText, written where the first replaced text object stood, in
// its own font when that shows the text, otherwise in the built-in face.
Status insert_replacement(OpenDocument &doc, std::uint64_t page_index, const TextTemplate &t,
                          const std::string &text) {
    const std::string shown = only_white_space(text) ? std::string(" ") : text;
    auto page = load_page(doc, page_index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    page->set_single_generation();
    pdf::FPDF_FONT own = t.own_font ? reloaded_font(page->get(), t) : nullptr;
    auto obj = own ? text_object_like(doc.document.handle(), own, t.look, shown)
                   : builtin_text_like(doc, t.look, shown);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    if (auto ok = page->insert(obj->release()); !ok)
        return ok;
    return page->generate();
}

} // namespace

Status edit_content_stream(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    auto prepared = prepare(doc, edit);
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto edited =
        cstream::edit_content_object(std::move(*bytes), prepared->page, prepared->count,
                                     std::move(prepared->targets), prepared->op, doc.password);
    if (!edited)
        return std::unexpected(std::move(edited.error()));
    if (auto ok = reload_from_bytes(doc, lib, std::move(*edited)); !ok)
        return ok;
    if (auto *e = std::get_if<EditCommand::ChangeText>(&edit.kind); e && prepared->text_template)
        return insert_replacement(doc, prepared->page, *prepared->text_template, e->text);
    return {};
}

} // namespace engine
