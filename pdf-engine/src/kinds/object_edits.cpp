// What the object edits read from PDFium's page objects: their boxes. The edits themselves are
// made on the content stream.
#include <cmath>

#include "kinds/edits.hpp"

namespace engine {
namespace {

constexpr int kTypeText = 1;
constexpr int kTypeImage = 3;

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

} // namespace engine
