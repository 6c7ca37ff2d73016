// Object edits through PDFium: erasing by area, moving and deleting a page's top-level objects.
// A text change is made on the content stream only.
//
// Objects inside Form XObjects are refused: PDFium neither writes a form child's change back
// into the form's stream nor removes a child without breaking the other pages that share the
// form. The user dissolves the groups first, which lifts the children onto the page.
#include <algorithm>
#include <cmath>

#include "builtin_subset.hpp"
#include "edits.hpp"
#include "geometry.hpp"
#include "query_support.hpp"

namespace engine {
namespace {

constexpr int kTypeText = 1;
constexpr int kTypeImage = 3;

std::unexpected<Error> no_such_object(std::uint64_t index) {
    return std::unexpected(
        pdfium_failure(fmt::format("PDFium: Objekt {} der Seite nicht gefunden", index)));
}

// The top-level object at `index`, checked against the page's object count.
Result<pdf::FPDF_PAGEOBJECT> top_object(pdf::FPDF_PAGE page, std::uint64_t index) {
    const auto &p = pdf::api();
    const int count = p.FPDFPage_CountObjects(page);
    if (count <= 0 || index >= std::uint64_t(count))
        return no_such_object(index);
    pdf::FPDF_PAGEOBJECT obj = p.FPDFPage_GetObject(page, int(index));
    if (!obj)
        return no_such_object(index);
    return obj;
}

// Takes the top-level object at `index` off the page and destroys it.
Status remove_top_object(pdf::FPDF_PAGE page, std::uint64_t index) {
    auto obj = top_object(page, index);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    const auto &p = pdf::api();
    if (!p.FPDFPage_RemoveObject(page, *obj))
        return pdfium_false("FPDFPage_RemoveObject");
    p.FPDFPageObj_Destroy(*obj);
    return {};
}

// Every path must name a top-level object; an empty one is refused where `empty_refused`.
Status check_paths(const std::vector<ObjectPath> &paths, bool empty_refused) {
    for (const auto &path : paths) {
        if (path.empty()) {
            if (empty_refused)
                return fail("Leerer Objektpfad");
            continue;
        }
        if (path.size() >= 2)
            return fail(NESTED_OBJECT_REFUSAL);
    }
    return {};
}

} // namespace

// The object's box in page space: the turned corners for text and images, the plain bounds for
// the rest.
std::optional<Rect> object_box(pdf::FPDF_PAGEOBJECT obj) {
    const auto &p = pdf::api();
    const int type = p.FPDFPageObj_GetType(obj);
    if (type == kTypeText || type == kTypeImage) {
        pdf::FS_QUADPOINTSF q{};
        if (!p.FPDFPageObj_GetRotatedBounds(obj, &q))
            return std::nullopt;
        const float xs[] = {q.x1, q.x2, q.x3, q.x4};
        const float ys[] = {q.y1, q.y2, q.y3, q.y4};
        Rect r{xs[0], ys[0], xs[0], ys[0]};
        for (int i = 0; i < 4; ++i) {
            // A NaN corner must not vanish in a min/max: the whole box then counts as outside.
            if (std::isnan(xs[i]) || std::isnan(ys[i]))
                return Rect{std::nanf(""), std::nanf(""), std::nanf(""), std::nanf("")};
            r = Rect{std::fmin(r.x0, xs[i]), std::fmin(r.y0, ys[i]), std::fmax(r.x1, xs[i]),
                     std::fmax(r.y1, ys[i])};
        }
        return r;
    }
    float l = 0, b = 0, rt = 0, t = 0;
    if (!p.FPDFPageObj_GetBounds(obj, &l, &b, &rt, &t))
        return std::nullopt;
    if (std::isnan(l) || std::isnan(b) || std::isnan(rt) || std::isnan(t))
        return Rect{std::nanf(""), std::nanf(""), std::nanf(""), std::nanf("")};
    return Rect{std::fmin(l, rt), std::fmin(b, t), std::fmax(l, rt), std::fmax(b, t)};
}

// Comparisons with NaN are false, so a NaN box counts as outside.
bool object_inside(const Rect &box, const Rect &area) {
    return box.x0 >= area.x0 && box.x1 <= area.x1 && box.y0 >= area.y0 && box.y1 <= area.y1;
}

Status remove_objects_in_area(OpenDocument &doc, const EditCommand::RemoveObjectsInArea &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    page->set_single_generation();
    const Rect area = rotate_rect(g, e.rect);
    const auto &p = pdf::api();

    std::vector<std::uint64_t> hits; // descending
    for (int i = p.FPDFPage_CountObjects(page->get()) - 1; i >= 0; --i) {
        pdf::FPDF_PAGEOBJECT obj = p.FPDFPage_GetObject(page->get(), i);
        if (!obj)
            continue;
        const auto box = object_box(obj);
        if (box && object_inside(*box, area))
            hits.push_back(std::uint64_t(i));
    }
    if (hits.empty())
        return fail("Kein Objekt liegt vollständig im Bereich");
    for (const std::uint64_t i : hits) {
        if (auto ok = remove_top_object(page->get(), i); !ok)
            return ok;
    }
    return page->generate();
}

Status move_objects(OpenDocument &doc, const EditCommand::MoveObjects &e) {
    if (auto ok = check_paths(e.paths, true); !ok)
        return ok;
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    page->set_single_generation();
    const Point a = from_displayed(g, {e.dx, e.dy});
    const Point o = from_displayed(g, {0, 0});
    const double dx = double(a.x - o.x);
    const double dy = double(a.y - o.y);
    for (const auto &path : e.paths) {
        auto obj = top_object(page->get(), path[0]);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        pdf::api().FPDFPageObj_Transform(*obj, 1, 0, 0, 1, dx, dy);
    }
    return page->generate();
}

Status delete_objects(OpenDocument &doc, const EditCommand::DeleteObjects &e) {
    if (auto ok = check_paths(e.paths, false); !ok)
        return ok;
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    page->set_single_generation();
    std::vector<std::uint64_t> tops;
    for (const auto &path : e.paths) {
        if (path.size() == 1)
            tops.push_back(path[0]);
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (auto ok = remove_top_object(page->get(), *it); !ok)
            return ok;
    }
    return page->generate();
}

// Whether the text object is set in a built-in face that a saved file carried cut down: true
// for the bold face, false for the regular one.
std::optional<bool> cut_face_of(pdf::FPDF_PAGEOBJECT obj) {
    const auto &p = pdf::api();
    pdf::FPDF_FONT font = p.FPDFTextObj_GetFont(obj);
    if (!font)
        return std::nullopt;
    const std::size_t size = p.FPDFFont_GetBaseFontName(font, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::string name(size, '\0');
    p.FPDFFont_GetBaseFontName(font, name.data(), size);
    name.resize(size - 1); // the closing NUL
    return cut_builtin_face(name);
}

// A text change on a page of the document is made on its content stream (route_edit sends it
// there, where the font is chosen for the new text); one comes here only for a page outside the
// document, which the page load refuses.
Status change_text(OpenDocument &doc, const EditCommand::ChangeText &e) {
    if (auto ok = check_paths(e.paths, true); !ok)
        return ok;
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    return fail("Kommando nur für Content-Stream-Bearbeitung vorgesehen");
}

} // namespace engine
