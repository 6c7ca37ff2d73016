// Object edits: the objects are read from PDFium, but the change is made on the content stream
// itself, since PDFium's regeneration of the page would lose what its page objects cannot hold.
#include <algorithm>

#include "cstream/cstream.hpp"
#include "kinds/edits.hpp"
#include "kinds/text_faces.hpp"
#include "pdfium/geometry.hpp"
#include "queries/query_support.hpp"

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
    TextLook look;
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
        if (t.has_text_matrix && !out.text_template)
            out.text_template = TextTemplate{path[0], text_look(*obj)};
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

// A ChangeText's new text, set where the first replaced text object stood, in its matrix,
// size, colours and render mode (one blank for a text of white space only). It is written into the
// content along with the removal of the old text, as PDFium's writer of the page would lose what
// its page objects cannot hold. `keep` holds what the new text's face is read from until then.
cstream::Replacement replacement_of(const TextTemplate &t, const std::string &text,
                                    std::optional<ObjectModel> &keep) {
    const std::string shown = only_white_space(text) ? std::string(" ") : text;
    return {t.index, [look = t.look, shown,
                      &keep](QPDF &pdf, QPDFObjectHandle page, const cstream::Operations &ops,
                             const cstream::ContentObject &show, bool colour_kept) {
                return replacement_operations(look, shown, pdf, page, ops, show, colour_kept, keep);
            }};
}

} // namespace

Status edit_content_stream(OpenDocument &doc, const Library &lib, const EditCommand &edit) {
    auto prepared = prepare(doc, edit);
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    std::optional<ObjectModel> face_source;
    std::optional<cstream::Replacement> replacement;
    if (const auto *change = std::get_if<EditCommand::ChangeText>(&edit.kind);
        change && prepared->text_template)
        replacement = replacement_of(*prepared->text_template, change->text, face_source);
    auto bytes = save_to_bytes(doc.document.handle());
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto edited = cstream::edit_content_object(std::move(*bytes), prepared->page, prepared->count,
                                               std::move(prepared->targets), prepared->op,
                                               doc.password, replacement ? &*replacement : nullptr);
    if (!edited)
        return std::unexpected(std::move(edited.error()));
    return reload_from_bytes(doc, lib, std::move(*edited));
}

} // namespace engine
