// The page-object list.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "pdfium/geometry.hpp"
#include "queries/queries.hpp"
#include "queries/query_support.hpp"

namespace engine {

// Neighbouring text objects that continue a line are shown as one entry, so that a click picks
// a word or a line rather than a single glyph run. All distances scale with the font size s.
inline constexpr float MERGE_SIZE_DEFAULT = 10.0f;
// Raises very small or zero font sizes to 1 so that the scaled limits don't shrink to nothing:
// size 0 still allows gaps below 0.9 points. The default of 10 applies when an entry has no size
// at all.
inline constexpr float MERGE_SIZE_MIN = 1.0f;
// A negative gap is an overlap. At 12 points, gaps strictly between -3.6 and 10.8 continue the
// line.
inline constexpr float MERGE_GAP_MIN = -0.3f;            // × s
inline constexpr float MERGE_GAP_MAX = 0.9f;             // × s
// Compared with the difference of the boxes' y0 edges, not with true baselines: at 12 points they
// may differ by less than 4.2.
inline constexpr float MERGE_BASELINE_TOLERANCE = 0.35f; // × s
// An absolute difference, not scaled, so 12.0 and 12.1 merge while 12.0 and 12.5 do not.
inline constexpr float MERGE_SIZE_TOLERANCE = 0.15f;     // points
// A gap wider than this stands for a missing space: more than 2.64 points at size 12.
inline constexpr float MERGE_SPACE_GAP = 0.22f;          // × s

// Forms are opened at most this deep (a path holds at most MAX_FORM_DEPTH + 1 indices), and not
// at all when they claim more children than MAX_FORM_CHILDREN: a form that draws itself or a
// damaged count must not hold the engine thread.
inline constexpr std::size_t MAX_FORM_DEPTH = 3;
inline constexpr unsigned MAX_FORM_CHILDREN = 50000;

// `path` holds the indices from the page down to the object. `matrix` leads from the object's
// container to page space and is empty for an object directly on the page. `out` is only appended
// to.
void collect_page_object(pdf::FPDF_PAGE page, const PageGeometry &g, pdf::FPDF_TEXTPAGE text_page,
                         const ObjectTexts *texts, pdf::FPDF_PAGEOBJECT object,
                         const ObjectPath &path, const std::optional<pdf::FS_MATRIX> &matrix,
                         std::size_t depth, std::vector<PageObjectInfo> &out);

namespace {

constexpr int kTypeText = 1;
constexpr int kTypeImage = 3;
constexpr int kTypeForm = 5;

// The variable only has to exist; its value is not looked at, so "0" switches the trace on too.
bool verbose() {
    return std::getenv("LUMORA_AUTOTEST_VERBOSE") != nullptr;
}

PageObjectKind object_kind(int type) {
    switch (type) {
    case 1:
        return PageObjectKind::Text;
    case 2:
        return PageObjectKind::Path;
    case 3:
        return PageObjectKind::Image;
    case 4:
        return PageObjectKind::Shading;
    case 5:
        return PageObjectKind::Form;
    default:
        return PageObjectKind::Other;
    }
}

// The smallest box around the points; a NaN coordinate gives way to the others.
Rect box_around(const Point *pts, std::size_t n) {
    // Reads the first point without a check, so `n` must be at least 1.
    Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (std::size_t i = 1; i < n; ++i) {
        r.x0 = std::fmin(r.x0, pts[i].x);
        r.y0 = std::fmin(r.y0, pts[i].y);
        r.x1 = std::fmax(r.x1, pts[i].x);
        r.y1 = std::fmax(r.y1, pts[i].y);
    }
    return r;
}

// With a = d = 2, b = c = 0, e = 10 and f = 5, the point (3, 4) becomes (16, 13).
Point apply(const pdf::FS_MATRIX &m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// First `first`, then `then`.
pdf::FS_MATRIX compose(const pdf::FS_MATRIX &first, const pdf::FS_MATRIX &then) {
    const auto &f = first;
    const auto &m = then;
    // The order matters. Scaling by 2 and then moving by 10 takes x = 3 to 16; the other way round
    // it would be 26.
    return {m.a * f.a + m.c * f.b, m.b * f.a + m.d * f.b,       m.a * f.c + m.c * f.d,
            m.b * f.c + m.d * f.d, m.a * f.e + m.c * f.f + m.e, m.b * f.e + m.d * f.f + m.f};
}

// The box is in the space of the object's container; collect_page_object maps it further. Text and
// images are measured by their rotated corners, which are then enclosed in an upright box; other
// types give their plain bounds. Nothing means PDFium had no bounds.
std::optional<Rect> object_box(pdf::FPDF_PAGEOBJECT object, int type) {
    const auto &p = pdf::api();
    if (type == kTypeText || type == kTypeImage) {
        pdf::FS_QUADPOINTSF q{};
        if (!p.FPDFPageObj_GetRotatedBounds(object, &q))
            return std::nullopt;
        const Point pts[] = {{q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x4, q.y4}};
        return box_around(pts, 4);
    }
    float left = 0, bottom = 0, right = 0, top = 0;
    if (!p.FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top))
        return std::nullopt;
    // Going through box_around also puts the edges in order should PDFium hand them out swapped.
    const Point pts[] = {{left, bottom}, {right, top}};
    return box_around(pts, 2);
}

// The slower way to an object's text, used when there is no ObjectTexts. Without a text page it
// loads one of its own, which `own` must keep open until the text has been fetched. Text that
// can't be read becomes an empty string.
std::string object_text(pdf::FPDF_PAGE page, pdf::FPDF_TEXTPAGE text_page,
                        pdf::FPDF_PAGEOBJECT object) {
    const auto &p = pdf::api();
    TextPageHandle own;
    if (!text_page) {
        own.reset(p.FPDFText_LoadPage(page));
        text_page = own.get();
    }
    return fetch_wide_text([&](pdf::FPDF_WCHAR *buf, unsigned long len) {
               return p.FPDFTextObj_GetText(object, text_page, buf, len);
           })
        .value_or(std::string{});
}

// One object's text while the characters go by. PDFium reads an object's text off the page's
// character list: the object's own characters; one space for a space right after them that
// belongs to something else; a line break before a character on another baseline when some
// other character, not a space, came between.
struct TextRun {
    std::u32string text;
    // Starts at 0 and changes only when the break test in ObjectTexts succeeds, not with each
    // character.
    float line_y = 0;
    bool after_own = false; // the character before was the object's own
    bool line_feed = false; // another character, not a space, came since
    std::size_t next = 0;   // the character after the object's last one so far
};

// Stands for FPDF_WCHAR text as PDFium hands it out: characters beyond the basic plane as
// surrogate pairs.
std::string utf8_of(const std::u32string &text) {
    std::vector<pdf::FPDF_WCHAR> units;
    units.reserve(text.size());
    for (const char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the
            // lower ten 0xDE00.
            units.push_back(pdf::FPDF_WCHAR(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(pdf::FPDF_WCHAR(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(pdf::FPDF_WCHAR(c));
        }
    }
    // A lone surrogate makes the conversion fail, and the whole text becomes empty, as it does for
    // text read through object_text.
    return utf16_to_utf8(units.data(), units.size()).value_or(std::string{});
}

// Compares all indices but the last: {4, 0} and {4, 7} lie in the same form, {4, 0} and {5, 0} do
// not, and any two top-level objects share the page. The paths must not be empty, or `end() - 1`
// is invalid.
bool same_container(const ObjectPath &a, const ObjectPath &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end() - 1, b.begin());
}

// Each entry is compared only with the last one in `out`, so just neighbours in drawing order
// merge, and the work stays linear. That last entry may already be several objects joined
// together.
std::vector<PageObjectInfo> merge_text_runs(std::vector<PageObjectInfo> entries) {
    std::vector<PageObjectInfo> out;
    out.reserve(entries.size());
    for (auto &e : entries) {
        if (!out.empty()) {
            PageObjectInfo &l = out.back();
            const float s =
                e.font_size ? std::fmax(*e.font_size, MERGE_SIZE_MIN) : MERGE_SIZE_DEFAULT;
            // Measured from the right edge of everything merged so far. At size 12, with l ending
            // at 100 and e starting at 103, the gap of 3 lies within the limits and is above 2.64,
            // so the texts are joined with a space.
            const float gap = e.rect.x0 - l.rect.x1;
            const bool both_text = e.kind == PageObjectKind::Text && l.kind == PageObjectKind::Text;
            // A NaN coordinate makes its comparison false, so such an entry stays on its own.
            if (both_text && same_container(l.first_path, e.first_path) &&
                gap > MERGE_GAP_MIN * s && gap < MERGE_GAP_MAX * s &&
                std::fabs(l.rect.y0 - e.rect.y0) < MERGE_BASELINE_TOLERANCE * s &&
                std::fabs(l.font_size.value_or(0) - e.font_size.value_or(0)) <
                    MERGE_SIZE_TOLERANCE) {
                l.rect = Rect{std::fmin(l.rect.x0, e.rect.x0), std::fmin(l.rect.y0, e.rect.y0),
                              std::fmax(l.rect.x1, e.rect.x1), std::fmax(l.rect.y1, e.rect.y1)};
                if (l.text && e.text) {
                    // A space already present on either side of the seam is enough; adding another
                    // would double it.
                    const bool l_ends_space = !l.text->empty() && l.text->back() == ' ';
                    const bool e_starts_space = !e.text->empty() && e.text->front() == ' ';
                    if (gap > MERGE_SPACE_GAP * s && !l_ends_space && !e_starts_space)
                        *l.text += ' ';
                    *l.text += *e.text;
                }
                // first_path stays that of the first object, while member_paths collects every
                // object the entry stands for, in drawing order.
                l.member_paths.insert(l.member_paths.end(), e.member_paths.begin(),
                                      e.member_paths.end());
                continue;
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

// Reads all characters once into arrays, then goes through them a second time and adds each to the
// run of its owner. A run looks at what lies between its own characters only when its next one
// turns up.
ObjectTexts::ObjectTexts(pdf::FPDF_TEXTPAGE text_page) {
    const auto &p = pdf::api();
    const std::size_t n = std::size_t(std::max(0, p.FPDFText_CountChars(text_page)));
    std::vector<char32_t> unicode(n);
    std::vector<pdf::FPDF_PAGEOBJECT> owner(n);
    // A running count, so that one subtraction tells whether a stretch holds anything but spaces:
    // "a b" gives 0, 1, 1, 2. Without it, widely scattered runs would scan the same characters
    // again and again.
    std::vector<std::size_t> others_before(n + 1, 0); // characters other than a space
    for (std::size_t i = 0; i < n; ++i) {
        unicode[i] = char32_t(p.FPDFText_GetUnicode(text_page, int(i)));
        owner[i] = p.FPDFText_GetTextObject(text_page, int(i));
        others_before[i + 1] = others_before[i] + (unicode[i] != U' ');
    }
    // Characters [from, to) belong to something else than the run's object.
    auto pass_others = [&](TextRun &run, std::size_t from, std::size_t to) {
        // Nothing lies between two adjacent characters of the object, and after_own must then stay
        // set.
        if (from >= to)
            return;
        // Only the first character after the object's own can add a space. It is dealt with here
        // and stepped over, so it isn't counted again in the check below.
        if (run.after_own) {
            run.after_own = false;
            if (unicode[from] == U' ')
                run.text += U' ';
            else
                run.line_feed = true;
            ++from;
        }
        if (others_before[to] > others_before[from])
            run.line_feed = true;
    };
    std::unordered_map<pdf::FPDF_PAGEOBJECT, TextRun> runs;
    for (std::size_t i = 0; i < n; ++i) {
        // A character without an object starts no run, but it still counts as foreign to the runs
        // that pass over it.
        if (!owner[i])
            continue;
        // A new run starts with `next` at 0, so its first character passes over everything before
        // it on the page. That may set line_feed, but no break is written while the text is empty.
        TextRun &run = runs[owner[i]];
        pass_others(run, run.next, i);
        double x = 0, y = 0;
        p.FPDFText_GetCharOrigin(text_page, int(i), &x, &y);
        const float origin_y = float(y);
        // Any difference in height counts, but only after another object's non-space character.
        // "ab" at 700, foreign text, then "cd" at 688 gives "ab", a line break and "cd".
        if (std::fabs(run.line_y - origin_y) > 0 && !run.after_own && run.line_feed) {
            run.line_y = origin_y;
            if (!run.text.empty())
                run.text += U"\r\n";
        }
        run.after_own = true;
        run.line_feed = false;
        // A character with code 0 adds no text, yet it counts as the object's own and moves `next`
        // on.
        if (unicode[i])
            run.text += unicode[i];
        run.next = i + 1;
    }
    texts_.reserve(runs.size());
    for (auto &[object, run] : runs) {
        // Covers what follows the object's last character, so a space directly behind it is still
        // added.
        pass_others(run, run.next, n);
        texts_.emplace(object, utf8_of(run.text));
    }
}

std::string ObjectTexts::text(pdf::FPDF_PAGEOBJECT object) const {
    const auto found = texts_.find(object);
    return found == texts_.end() ? std::string{} : found->second;
}

// Appends the object's own entry first and then, for a form, those of its children, so a form
// precedes its content in the list. An object that isn't listed, or has no box, is left out
// without an error; a form without a box is still opened.
void collect_page_object(pdf::FPDF_PAGE page, const PageGeometry &g, pdf::FPDF_TEXTPAGE text_page,
                         const ObjectTexts *texts, pdf::FPDF_PAGEOBJECT object,
                         const ObjectPath &path, const std::optional<pdf::FS_MATRIX> &matrix,
                         std::size_t depth, std::vector<PageObjectInfo> &out) {
    const auto &p = pdf::api();
    const int type = p.FPDFPageObj_GetType(object);
    bool listed = true;
    if (type == kTypeText) {
        const int mode = p.FPDFTextObj_GetTextRenderMode(object);
        listed = mode != 3 && mode != 7; // invisible, clip only
    }
    if (listed) {
        if (auto box = object_box(object, type)) {
            if (matrix) {
                // All four corners are needed. Turned by 45 degrees, the corners (0, 0) and (10,
                // 10) of a square land on the same x, and a box around those two alone would have
                // no width.
                const Point pts[] = {
                    apply(*matrix, {box->x0, box->y0}), apply(*matrix, {box->x1, box->y0}),
                    apply(*matrix, {box->x0, box->y1}), apply(*matrix, {box->x1, box->y1})};
                *box = box_around(pts, 4);
            }
            PageObjectInfo info;
            info.first_path = path;
            info.member_paths = {path};
            info.kind = object_kind(type);
            // The displayed frame comes last, since it expects page space, which nested objects
            // reach only through the matrix above.
            info.rect = to_displayed(g, *box);
            if (type == kTypeText) {
                info.text = texts ? texts->text(object) : object_text(page, text_page, object);
                float size = 0;
                info.font_size = p.FPDFTextObj_GetFontSize(object, &size) ? size : 0.0f;
            }
            out.push_back(std::move(info));
        }
    }
    // Forms at depth 0, 1 and 2 are opened. A form at depth 3 is listed itself, but its children
    // are not.
    if (type != kTypeForm || depth >= MAX_FORM_DEPTH)
        return;
    pdf::FS_MATRIX own{1, 0, 0, 1, 0, 0};
    // If the matrix can't be read, the identity is set again in case the failed call wrote into
    // it; the children are then placed as if the form had none.
    if (!p.FPDFPageObj_GetMatrix(object, &own))
        own = pdf::FS_MATRIX{1, 0, 0, 1, 0, 0};
    // The form's own matrix applies first, then that of its container, which takes the children's
    // coordinates out to page space one level at a time.
    const pdf::FS_MATRIX composed = matrix ? compose(own, *matrix) : own;
    const int n = p.FPDFFormObj_CountObjects(object);
    // The cast also catches a failure count: -1 becomes 4294967295 and is over the limit.
    if (unsigned(n) > MAX_FORM_CHILDREN)
        return;
    for (int j = 0; j < n; ++j) {
        pdf::FPDF_PAGEOBJECT child = p.FPDFFormObj_GetObject(object, (unsigned long)j);
        // A missing child is skipped, and the others keep their PDFium index in the path.
        if (!child)
            continue;
        ObjectPath child_path = path;
        child_path.push_back(std::uint64_t(j));
        collect_page_object(page, g, text_page, texts, child, child_path, composed, depth + 1, out);
    }
}

Result<std::vector<PageObjectInfo>> page_objects(const OpenDocument &doc, std::uint64_t index) {
    const bool trace = verbose();
    if (trace)
        std::fprintf(stderr, "engine: page_objects(%llu) begin\n", (unsigned long long)index);
    auto page = query_page(doc, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry((*page)->page());
    const auto &p = pdf::api();
    auto text_page = (*page)->text();
    // A page whose text can't be loaded is still listed; the texts are then fetched object by
    // object through object_text.
    pdf::FPDF_TEXTPAGE text = text_page ? *text_page : nullptr;
    std::optional<ObjectTexts> texts;
    if (text)
        texts.emplace(text);

    std::vector<PageObjectInfo> entries;
    const int n = p.FPDFPage_CountObjects((*page)->page());
    for (int i = 0; i < n; ++i) {
        pdf::FPDF_PAGEOBJECT object = p.FPDFPage_GetObject((*page)->page(), i);
        // Stricter than inside a form: one missing top-level object fails the whole query.
        if (!object)
            return std::unexpected(pdfium_failure("PDFium: Seitenobjekt nicht verfügbar"));
        collect_page_object((*page)->page(), g, text, texts ? &*texts : nullptr, object,
                            ObjectPath{std::uint64_t(i)}, std::nullopt, 0, entries);
    }
    if (trace)
        std::fprintf(stderr, "engine: page_objects(%llu) end, %zu objects\n",
                     (unsigned long long)index, entries.size());

    auto merged = merge_text_runs(std::move(entries));
    // Trimming has to wait until after the merge, because a trailing space tells merge_text_runs
    // that the seam needs none.
    for (auto &e : merged)
        if (e.text)
            trim_trailing_white_space(*e.text);
    return merged;
}

} // namespace engine
