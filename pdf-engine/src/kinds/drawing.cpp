// Drawing and text insertion: new text, image and path objects on one page.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fonts/builtin_fonts.hpp"
#include "images/image_codec.hpp"
#include "kinds/edits.hpp"
#include "pdfium/bitmap.hpp"
#include "pdfium/geometry.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

constexpr int kFontTrueType = 2;
constexpr int kFillModeNone = 0;
constexpr int kFillModeWinding = 2;
constexpr int kLineCapRound = 1;
constexpr int kLineJoinRound = 1;
// The ellipse arcs' control factor; deliberately not the more common 0.5522848.
constexpr float kBezierArc = 0.55191499f;
constexpr float kPi = 3.1415927f;

Status set_fill(pdf::FPDF_PAGEOBJECT obj, Color c) {
    if (!pdf::api().FPDFPageObj_SetFillColor(obj, c.r, c.g, c.b, c.a))
        return pdfium_false("FPDFPageObj_SetFillColor");
    return {};
}

// Starts a path at (x, y) with its stroke and fill; the caller adds the segments.
Result<LooseObject> new_path(float x, float y, std::optional<Color> stroke, float width,
                             std::optional<Color> fill) {
    // The path is held in a LooseObject while it is built, so an early return on a failed call
    // does not leave a stray object. The caller gets it with one point and no segments, not yet on
    // a page.
    const auto &p = pdf::api();
    LooseObject obj(p.FPDFPageObj_CreateNewPath(x, y));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateNewPath");
    if (!p.FPDFPath_MoveTo(obj.get(), x, y))
        return pdfium_false("FPDFPath_MoveTo");
    if (stroke) {
        if (!p.FPDFPageObj_SetStrokeColor(obj.get(), stroke->r, stroke->g, stroke->b, stroke->a))
            return pdfium_false("FPDFPageObj_SetStrokeColor");
        if (!p.FPDFPageObj_SetStrokeWidth(obj.get(), width))
            return pdfium_false("FPDFPageObj_SetStrokeWidth");
    }
    // Without a fill the path keeps only its outline. Without a stroke too it would paint nothing,
    // so a caller passes at least one of the two to see a result.
    int mode = kFillModeNone;
    if (fill) {
        if (auto ok = set_fill(obj.get(), *fill); !ok)
            return std::unexpected(std::move(ok.error()));
        mode = kFillModeWinding;
    }
    // Colours and width alone do not make a path visible; the draw mode decides whether it is
    // filled, stroked or both.
    if (!p.FPDFPath_SetDrawMode(obj.get(), mode, stroke.has_value()))
        return pdfium_false("FPDFPath_SetDrawMode");
    return obj;
}

Status line_to(pdf::FPDF_PAGEOBJECT obj, Point pt) {
    if (!pdf::api().FPDFPath_LineTo(obj, pt.x, pt.y))
        return pdfium_false("FPDFPath_LineTo");
    return {};
}

Status close_path(pdf::FPDF_PAGEOBJECT obj) {
    if (!pdf::api().FPDFPath_Close(obj))
        return pdfium_false("FPDFPath_Close");
    return {};
}

// Hands the object to the page; from here on the page owns it.
Result<pdf::FPDF_PAGEOBJECT> insert_into(EditPage &page, LooseObject obj) {
    // The object is released before the insert, since two owners would free it twice. The raw
    // pointer is handed back so that a caller can still colour or turn the object, but must not
    // free it.
    pdf::FPDF_PAGEOBJECT raw = obj.release();
    if (auto ok = page.insert(raw); !ok)
        return std::unexpected(std::move(ok.error()));
    return raw;
}

// Lines split at each line feed (with a carriage return right before it); a last piece only
// counts when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The pieces are views into `text`, which has to outlive them. "a\r\n\nb\n" gives "a", "" and
    // "b": the empty line in the middle stays, the end after the last feed adds nothing. A
    // carriage return without a feed after it stays in its line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        // The test against `start` keeps an empty line from looking at the character before it.
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

// Two head lines from the tip `to`, pointing back along the shaft.
Status arrow_head(EditPage &page, Point from, Point to, Color color, float width, float min_len,
                  float spread) {
    // The angle from `from` to `to` plus half a turn looks back from the tip along the shaft. If
    // both points are the same, atan2 gives 0 and the head lies to the left of the tip.
    const float phi = std::atan2(to.y - from.y, to.x - from.x) + kPi;
    // The head grows with the line but keeps a minimum: with min_len 9, a width of 2 gives 9 and
    // not 8, a width of 3 gives 12.
    const float len = std::fmax(4.0f * width, min_len);
    for (const float delta : {-spread, spread}) {
        const float ex = to.x + len * std::cos(phi + delta);
        const float ey = to.y + len * std::sin(phi + delta);
        if (auto ok = add_line_object(page, to.x, to.y, ex, ey, color, width); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    return {};
}

// Makes an image object that is not yet placed: PDF images fill the unit square, so the caller has
// to scale it to its rectangle and move it there before it goes on the page.
Result<LooseObject> image_object(pdf::FPDF_DOCUMENT doc, const RgbaImage &img) {
    const auto &p = pdf::api();
    LooseObject obj(p.FPDFPageObj_NewImageObj(doc));
    if (!obj)
        return pdfium_false("FPDFPageObj_NewImageObj");
    // With a null buffer and a stride of 0, PDFium allocates the pixels and chooses the row length
    // itself.
    BitmapHandle bmp(
        p.FPDFBitmap_CreateEx(int(img.width), int(img.height), pdf::FPDFBitmap_BGRA, nullptr, 0));
    if (!bmp)
        return pdfium_false("FPDFBitmap_CreateEx");
    if (!copy_rgba_into_bgra(img, bmp.get()))
        return pdfium_false("FPDFBitmap_GetBuffer");
    // No loaded pages are named here, as the object is new and no page shows it yet.
    if (!p.FPDFImageObj_SetBitmap(nullptr, 0, obj.get(), bmp.get()))
        return pdfium_false("FPDFImageObj_SetBitmap");
    return obj;
}

} // namespace

// Loads the regular and the bold face on first use and keeps them with the document, so later
// insertions share one pair instead of embedding the faces again. The first of the pair is
// regular, the second bold.
Result<std::pair<pdf::FPDF_FONT, pdf::FPDF_FONT>> document_fonts(OpenDocument &doc) {
    if (const auto &kept = doc.document.fonts())
        return *kept;
    const auto &p = pdf::api();
    const auto regular = builtin_regular_face();
    const auto bold = builtin_bold_face();
    // The last argument asks for a CID font, which can address more glyphs than the 256 codes of a
    // simple font.
    pdf::FPDF_FONT r = p.FPDFText_LoadFont(doc.document.handle(), regular.data(),
                                           std::uint32_t(regular.size()), kFontTrueType, 1);
    if (!r)
        return pdfium_false("FPDFText_LoadFont (Liberation Sans)");
    pdf::FPDF_FONT b = p.FPDFText_LoadFont(doc.document.handle(), bold.data(),
                                           std::uint32_t(bold.size()), kFontTrueType, 1);
    // Only a complete pair is kept. If the bold face fails, the regular one is closed again and
    // the next call starts afresh.
    if (!b) {
        p.FPDFFont_Close(r);
        return pdfium_false("FPDFText_LoadFont (Liberation Sans Bold)");
    }
    doc.document.keep_fonts({r, b});
    return DocumentFonts{r, b};
}

// Puts one line of text on the page with its baseline starting at (x, y) in page coordinates.
// Colour and rotation are left to the caller, who applies them through the returned pointer after
// the insert.
Result<pdf::FPDF_PAGEOBJECT> add_text_object(EditPage &page, float x, float y,
                                             std::string_view text, pdf::FPDF_FONT font,
                                             float size) {
    const auto &p = pdf::api();
    LooseObject obj(p.FPDFPageObj_CreateTextObj(page.document(), font, size));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    // PDFium takes the text as UTF-16 without a length, so it has to end in a zero.
    const auto wide = utf8_to_utf16z(text);
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    p.FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x, y);
    return insert_into(page, std::move(obj));
}

// Turns an object by `q` quarter turns counter-clockwise about (x, y), which offsets the page's
// clockwise rotation. The object must already stand at its place, because the turn is applied on
// top of its present matrix.
void turn_with_page(pdf::FPDF_PAGEOBJECT object, std::uint8_t q, float x, float y) {
    if (q == 0)
        return;
    const float theta = float(q) * 90.0f * 0.017453292f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The last two values hold the anchor still. For q = 1, c is about 0 and s is 1, so they are x
    // + y and y - x; the point (x, y) then goes to (-y + x + y, x + y - x), which is (x, y) again.
    pdf::api().FPDFPageObj_Transform(object, c, s, -s, c, x - x * c + y * s, y - x * s - y * c);
}

Result<pdf::FPDF_PAGEOBJECT> add_line_object(EditPage &page, float x1, float y1, float x2, float y2,
                                             Color color, float width) {
    auto obj = new_path(x1, y1, color, width, std::nullopt);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    if (auto ok = line_to(obj->get(), {x2, y2}); !ok)
        return std::unexpected(std::move(ok.error()));
    return insert_into(page, std::move(*obj));
}

Result<pdf::FPDF_PAGEOBJECT> add_rect_object(EditPage &page, const Rect &r,
                                             std::optional<Color> stroke, float width,
                                             std::optional<Color> fill) {
    auto obj = new_path(r.x0, r.y0, stroke, width, fill);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    // new_path has set the corner (x0, y0), so three more corners are enough; closing the path
    // draws the fourth side and gives the last corner a proper join instead of two line ends.
    for (const Point pt : {Point{r.x0, r.y1}, Point{r.x1, r.y1}, Point{r.x1, r.y0}}) {
        if (auto ok = line_to(obj->get(), pt); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = close_path(obj->get()); !ok)
        return std::unexpected(std::move(ok.error()));
    return insert_into(page, std::move(*obj));
}

Result<pdf::FPDF_PAGEOBJECT> add_ellipse_object(EditPage &page, const Rect &r,
                                                std::optional<Color> stroke, float width,
                                                std::optional<Color> fill) {
    // The ellipse touches the box on all four sides and starts at its leftmost point. For a box
    // from (0, 0) to (200, 100), rx is 100, ry is 50 and the centre is (100, 50), so the first arc
    // runs from (0, 50) with control points near (0, 77.6) and (44.8, 100) to the top at (100,
    // 100).
    const float rx = (r.x1 - r.x0) / 2;
    const float ry = (r.y1 - r.y0) / 2;
    const float cx = r.x0 + rx;
    const float cy = r.y0 + ry;
    const float k = kBezierArc;
    auto obj = new_path(cx - rx, cy, stroke, width, fill);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    // Each row is two control points and an end point. An arc begins where the one before it
    // ended, so the order of the rows (left to top, right, bottom and back to left) matters.
    const float arcs[4][6] = {
        {cx - rx, cy + k * ry, cx - k * rx, cy + ry, cx, cy + ry},
        {cx + k * rx, cy + ry, cx + rx, cy + k * ry, cx + rx, cy},
        {cx + rx, cy - k * ry, cx + k * rx, cy - ry, cx, cy - ry},
        {cx - k * rx, cy - ry, cx - rx, cy - k * ry, cx - rx, cy},
    };
    for (const auto &a : arcs) {
        if (!pdf::api().FPDFPath_BezierTo(obj->get(), a[0], a[1], a[2], a[3], a[4], a[5]))
            return pdfium_false("FPDFPath_BezierTo");
    }
    if (auto ok = close_path(obj->get()); !ok)
        return std::unexpected(std::move(ok.error()));
    return insert_into(page, std::move(*obj));
}

Status insert_text(OpenDocument &doc, const EditCommand::InsertText &e) {
    auto fonts = document_fonts(doc);
    if (!fonts)
        return std::unexpected(std::move(fonts.error()));
    const pdf::FPDF_FONT face = e.bold ? fonts->second : fonts->first;
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    // Set before the first insert: the objects are still coloured and turned after they are on the
    // page, so the content is written once, by generate() at the end.
    page->set_single_generation();
    const auto lines = split_lines(e.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are stepped down in displayed coordinates and only then mapped to the page, so
        // they run downward for the reader on a turned page too. Size 10 at y 700 gives baselines
        // at 700, 688 and 676.
        const float yi = e.y - float(i) * 1.2f * e.size;
        const Point at = from_displayed(g, {e.x, yi});
        // An empty line is written as one blank so that its text object is not empty; the spacing
        // comes from the index, not from this blank.
        const std::string_view line = lines[i].empty() ? std::string_view(" ") : lines[i];
        auto obj = add_text_object(*page, at.x, at.y, line, face, e.size);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        if (auto ok = set_fill(*obj, e.color); !ok)
            return ok;
        // The turn is about the line's own start, the same point the text was just placed at.
        turn_with_page(*obj, g.rotation, at.x, at.y);
    }
    return page->generate();
}

Status insert_image(OpenDocument &doc, const EditCommand::InsertImage &e) {
    // Decoding comes before the page is loaded, so unreadable image data fails without touching
    // the page.
    auto img = with_context(decode_image_bytes(e.data), "Bild dekodieren");
    if (!img)
        return std::unexpected(std::move(img.error()));
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    // The rectangle is in page space from here on, so on a quarter-turned page w is the height the
    // reader sees and h the width.
    const Rect r = rotate_rect(g, e.rect);
    const float w = r.x1 - r.x0;
    const float h = r.y1 - r.y0;
    auto obj = image_object(doc.document.handle(), *img);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    const auto &p = pdf::api();
    // On a turned page the picture is turned with it, so that it stands upright as displayed
    // and fills the rectangle without being stretched across.
    switch (g.rotation) {
    // The unit square's bottom edge goes up the right side of the rectangle: (0, 0) lands on (x1,
    // y0), (1, 0) on (x1, y1) and (0, 1) on (x0, y0).
    case 1:
        p.FPDFPageObj_Transform(obj->get(), 0, h, -w, 0, r.x1, r.y0);
        break;
    // Both axes are reversed, so the picture starts at the upper right corner and extends left and
    // down from it.
    case 2:
        p.FPDFPageObj_Transform(obj->get(), -w, 0, 0, -h, r.x1, r.y1);
        break;
    // The mirror case of a quarter turn: the picture's bottom edge goes down the left side, from
    // (x0, y1) to (x0, y0).
    case 3:
        p.FPDFPageObj_Transform(obj->get(), 0, -h, w, 0, r.x0, r.y1);
        break;
    default:
        // Scaling has to come before the shift. The other way round the offset would be scaled as
        // well, and an x0 of 50 with a width of 200 would end up at 10000.
        p.FPDFPageObj_Transform(obj->get(), w, 0, 0, h, 0, 0);
        p.FPDFPageObj_Transform(obj->get(), 1, 0, 0, 1, r.x0, r.y0);
        break;
    }
    // No generate() follows here, so the object's matrix has to be final before this insert.
    if (auto ok = insert_into(*page, std::move(*obj)); !ok)
        return std::unexpected(std::move(ok.error()));
    return {};
}

Status draw_freehand(OpenDocument &doc, const EditCommand::Freehand &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    page->set_single_generation();
    const auto &p = pdf::api();
    for (const auto &stroke : e.strokes) {
        if (stroke.empty())
            continue;
        // A single point has no segment to stroke, so it becomes a filled circle without outline
        // whose diameter is the pen width: width 4 at (10, 10) fills the box from 8 to 12.
        if (stroke.size() == 1) {
            const Point c = from_displayed(g, stroke.front());
            const float rad = e.width / 2;
            auto dot = add_ellipse_object(*page, Rect{c.x - rad, c.y - rad, c.x + rad, c.y + rad},
                                          std::nullopt, 0, e.color);
            if (!dot)
                return std::unexpected(std::move(dot.error()));
            continue;
        }
        const Point first = from_displayed(g, stroke.front());
        auto obj = new_path(first.x, first.y, e.color, e.width, std::nullopt);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        // Point 0 is already the start of the path. The path stays open, so the last point is not
        // joined back to the first.
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            if (auto ok = line_to(obj->get(), from_displayed(g, stroke[i])); !ok)
                return ok;
        }
        // Round caps and joins make stroke ends match the single-point dots and keep sharp turns
        // from growing spikes.
        if (!p.FPDFPageObj_SetLineCap(obj->get(), kLineCapRound))
            return pdfium_false("FPDFPageObj_SetLineCap");
        if (!p.FPDFPageObj_SetLineJoin(obj->get(), kLineJoinRound))
            return pdfium_false("FPDFPageObj_SetLineJoin");
        if (auto ok = insert_into(*page, std::move(*obj)); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    return page->generate();
}

Status draw_shape(OpenDocument &doc, const EditCommand::Shape &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    const Point p1 = from_displayed(g, e.from);
    const Point p2 = from_displayed(g, e.to);
    // The two points may be any opposite corners, and mapping to a turned page can swap them
    // again, so the box is put in order after the mapping. The ellipse needs this for radii that
    // are not negative.
    const Rect box = normalized(Rect{p1.x, p1.y, p2.x, p2.y});
    auto obj = e.kind == ShapeKind::Rectangle
                   ? add_rect_object(*page, box, e.color, e.width, e.fill)
                   : add_ellipse_object(*page, box, e.color, e.width, e.fill);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    return {};
}

Status draw_line(OpenDocument &doc, const EditCommand::Line &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    // An arrow adds two more line objects to the shaft, and the content is written once for all of
    // them.
    page->set_single_generation();
    const Point p1 = from_displayed(g, e.from);
    const Point p2 = from_displayed(g, e.to);
    if (auto ok = add_line_object(*page, p1.x, p1.y, p2.x, p2.y, e.color, e.width); !ok)
        return std::unexpected(std::move(ok.error()));
    if (e.arrow) {
        // The head is built from the mapped points, so it follows the shaft on a turned page. Its
        // lines are at least 9 units long and stand 0.45 radians, about 26 degrees, to either
        // side.
        if (auto ok = arrow_head(*page, p1, p2, e.color, e.width, 9.0f, 0.45f); !ok)
            return ok;
    }
    return page->generate();
}

Status place_stamp(OpenDocument &doc, const EditCommand::Stamp &e) {
    auto fonts = document_fonts(doc);
    if (!fonts)
        return std::unexpected(std::move(fonts.error()));
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    const PageGeometry g = page_geometry(page->get());
    page->set_single_generation();
    const float s = e.size;
    const float x = e.position.x, y = e.position.y;
    // No text measurement: a fixed estimate of the average glyph width of the bold face.
    const float tw = float(count_chars(e.text)) * s * 0.62f;
    const Rect frame = rotate_rect(g, Rect{x, y - 0.5f * s, x + tw + s, y + 1.5f * s});
    if (auto ok = add_rect_object(*page, frame, e.color, 0.12f * s, std::nullopt); !ok)
        return std::unexpected(std::move(ok.error()));
    // The text starts half its size inside the frame. The frame was mapped as a rectangle while
    // the text is turned below about this point, which keeps the two together on a turned page.
    const Point at = from_displayed(g, {x + 0.5f * s, y});
    auto obj = add_text_object(*page, at.x, at.y, e.text, fonts->second, s);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    if (auto ok = set_fill(*obj, e.color); !ok)
        return ok;
    turn_with_page(*obj, g.rotation, at.x, at.y);
    return page->generate();
}

} // namespace engine
