// Text written onto several pages at once: the invisible text layer over recognised words, a
// turned watermark in the middle of a page, and page numbers at one of six places.
//
// Everything is laid out in the displayed frame and then mapped into page space and turned with
// the page, like inserted text, so that a turned or cropped page gets its marks where the user
// sees them.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "kinds/edits.hpp"
#include "kinds/mark_stamp.hpp"
#include "pdfium/geometry.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

constexpr int kTextRenderInvisible = 3;

// The smallest and largest x and y of the object's turned corners.
std::optional<Rect> text_bounds(pdf::FPDF_PAGEOBJECT obj) {
    pdf::FS_QUADPOINTSF q{};
    if (!pdf::api().FPDFPageObj_GetRotatedBounds(obj, &q))
        return std::nullopt;
    return Rect{std::fmin(std::fmin(q.x1, q.x2), std::fmin(q.x3, q.x4)),
                std::fmin(std::fmin(q.y1, q.y2), std::fmin(q.y3, q.y4)),
                std::fmax(std::fmax(q.x1, q.x2), std::fmax(q.x3, q.x4)),
                std::fmax(std::fmax(q.y1, q.y2), std::fmax(q.y3, q.y4))};
}

// Where a word's line starts and how it runs, as displayed: its font size is the box's extent
// across the line, its length the extent along it, and its baseline lies a fifth of the size
// inside the box from the side the letters stand on.
struct WordLine {
    float size = 1, length = 0;
    Point start;
};

WordLine word_line(const Rect &box, std::uint8_t turn) {
    const float w = box.x1 - box.x0, h = box.y1 - box.y0;
    const bool across = turn % 2 != 0;
    WordLine l;
    l.size = std::fmax(across ? w : h, 1.0f);
    l.length = across ? h : w;
    const float inset = 0.2f * l.size;
    switch (turn % 4) {
    case 1: // reads downward, the letters standing on the left side
        l.start = {box.x0 + inset, box.y1};
        break;
    case 2: // upside down
        l.start = {box.x1, box.y1 - inset};
        break;
    case 3: // reads upward, the letters standing on the right side
        l.start = {box.x1 - inset, box.y0};
        break;
    default:
        l.start = {box.x0, box.y0 + inset};
    }
    return l;
}

// One invisible word stretched over its box as displayed, along its line.
Status add_layer_word(EditPage &page, const PageGeometry &g, pdf::FPDF_FONT font,
                      const OcrWord &word) {
    const auto &p = pdf::api();
    const Rect box = normalized(word.rect);
    const WordLine line = word_line(box, word.turn);
    const float size = line.size;
    LooseObject obj(p.FPDFPageObj_CreateTextObj(page.document(), font, size));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    const auto wide = utf8_to_utf16z(word.text);
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    if (!p.FPDFTextObj_SetTextRenderMode(obj.get(), kTextRenderInvisible))
        return pdfium_false("FPDFTextObj_SetTextRenderMode");
    if (const auto b = text_bounds(obj.get())) {
        const float w = b->x1 - b->x0;
        if (w > 0.5f)
            p.FPDFPageObj_Transform(obj.get(), double(line.length / w), 0, 0, 1, 0, 0);
    }
    const Point at = from_displayed(g, line.start);
    p.FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, at.x, at.y);
    // Turned with the page, so that it stands upright as displayed, then back by the word's own
    // turn (clockwise as displayed, so counter-clockwise turns the less).
    turn_with_page(obj.get(), std::uint8_t((g.rotation + 4 - word.turn % 4) % 4), at.x, at.y);
    return page.insert(obj.release());
}

// "{n}" becomes the page's number, then "{N}" the number of the last page.
std::string number_label(std::string format, std::int64_t n, std::int64_t last) {
    for (const auto &[key, value] : {std::pair{std::string("{n}"), std::to_string(n)},
                                     std::pair{std::string("{N}"), std::to_string(last)}}) {
        for (std::size_t at = format.find(key); at != std::string::npos;
             at = format.find(key, at + value.size()))
            format.replace(at, key.size(), value);
    }
    return format;
}

} // namespace

Status add_text_layer(OpenDocument &doc, const EditCommand::AddTextLayer &e) {
    auto fonts = document_fonts(doc);
    if (!fonts)
        return std::unexpected(std::move(fonts.error()));
    for (const auto &entry : e.pages) {
        auto page = load_page(doc, entry.page);
        if (!page)
            return std::unexpected(std::move(page.error()));
        const PageGeometry g = page_geometry(page->get());
        page->set_single_generation();
        for (const auto &word : entry.words) {
            if (auto ok = add_layer_word(*page, g, fonts->first, word); !ok)
                return ok;
        }
        if (auto ok = page->generate(); !ok)
            return ok;
    }
    return {};
}

Status add_watermark(OpenDocument &doc, const Library &lib, const EditCommand::Watermark &e) {
    if (e.pages.empty())
        return {};
    auto stamper = MarkStamper::start(doc, MarkFace::Bold, e.size, e.color);
    if (!stamper)
        return std::unexpected(std::move(stamper.error()));
    const float theta = e.angle * 0.017453292f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const auto &p = pdf::api();
    for (const std::uint64_t index : e.pages) {
        auto frame = stamper->frame(index);
        if (!frame)
            return std::unexpected(std::move(frame.error()));
        const PageGeometry &g = frame->geometry;
        auto obj = stamper->text_object(e.text);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        p.FPDFPageObj_Transform(obj->get(), c, s, -s, c, 0, 0);
        turn_with_page(obj->get(), g.rotation, 0, 0);
        if (const auto b = text_bounds(obj->get())) {
            const Point centre = from_displayed(g, {frame->width / 2, frame->height / 2});
            p.FPDFPageObj_Transform(obj->get(), 1, 0, 0, 1, centre.x - (b->x0 + b->x1) / 2,
                                    centre.y - (b->y0 + b->y1) / 2);
        }
        stamper->place(index, e.text, obj->get());
    }
    return stamper->finish(doc, lib);
}

Status add_page_numbers(OpenDocument &doc, const Library &lib, const EditCommand::PageNumbers &e) {
    if (e.pages.empty())
        return {};
    auto stamper = MarkStamper::start(doc, MarkFace::Regular, e.size, Color{0, 0, 0, 255});
    if (!stamper)
        return std::unexpected(std::move(stamper.error()));
    const auto &p = pdf::api();
    const std::int64_t count = p.FPDF_GetPageCount(doc.document.handle());
    const std::int64_t last = e.start + count - 1;
    for (std::size_t i = 0; i < e.pages.size(); ++i) {
        auto frame = stamper->frame(e.pages[i]);
        if (!frame)
            return std::unexpected(std::move(frame.error()));
        const PageGeometry &g = frame->geometry;
        const std::string label = number_label(e.format, e.start + std::int64_t(i), last);
        auto obj = stamper->text_object(label);
        if (!obj)
            return std::unexpected(std::move(obj.error()));
        float tw = 3 * e.size, th = e.size;
        if (const auto b = text_bounds(obj->get())) {
            tw = b->x1 - b->x0;
            th = b->y1 - b->y0;
        }
        const auto code = std::to_underlying(e.position);
        const int column = code % 3;
        const float x = column == 0   ? e.margin
                        : column == 1 ? (frame->width - tw) / 2
                                      : frame->width - tw - e.margin;
        const float y = code <= 2 ? e.margin : frame->height - e.margin - th;
        const Point at = from_displayed(g, {x, y});
        p.FPDFPageObj_Transform(obj->get(), 1, 0, 0, 1, at.x, at.y);
        turn_with_page(obj->get(), g.rotation, at.x, at.y);
        stamper->place(e.pages[i], label, obj->get());
    }
    return stamper->finish(doc, lib);
}

} // namespace engine
