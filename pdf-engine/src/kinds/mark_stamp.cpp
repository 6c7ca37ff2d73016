#include "kinds/mark_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// First: it sets up qpdf's pointer settings for the qpdf headers below.
#include "model/object_model.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/log.hpp"
#include "fonts/builtin_fonts.hpp"
#include "fonts/builtin_subset.hpp"
#include "kinds/edits.hpp"
#include "model/appended_update.hpp"
#include "queries/query_support.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {
namespace {

constexpr int kFontTrueType = 2;

// One character as PDFium's SetText takes it: a UTF-16 unit, or a surrogate pair.
using Char = std::u16string;

std::vector<Char> chars_of(std::string_view utf8) {
    const auto wide = utf8_to_utf16z(utf8);
    std::vector<Char> out;
    for (std::size_t i = 0; i + 1 < wide.size(); ++i) {
        const char16_t unit = char16_t(wide[i]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 2 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            out.push_back({unit, char16_t(wide[i + 1])});
            ++i;
        } else {
            out.push_back({unit});
        }
    }
    return out;
}

// PDF reads a real as a float: the shortest text of the float reads back as the same value.
std::string matrix_text(const pdf::FS_MATRIX &m) {
    return fmt::format("{} {} {} {} {} {}", real_text(m.a), real_text(m.b), real_text(m.c),
                       real_text(m.d), real_text(m.e), real_text(m.f));
}

bool ends_name(char c) {
    return std::string_view(" \t\r\n\f()<>[]{}/%").find(c) != std::string_view::npos;
}

// `text` with every name token `/from` written as `/to`.
std::string renamed(std::string text, const std::string &from, const std::string &to) {
    const std::string key = "/" + from;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        const std::size_t end = at + key.size();
        if (end < text.size() && !ends_name(text[end])) {
            at = end;
            continue;
        }
        text.replace(at + 1, from.size(), to);
        at += to.size() + 1;
    }
    return text;
}

// The text PDFium wrote for the scratch mark, cut where the matrix and the codes go.
struct Template {
    std::string head; // up to and with "BT "
    std::string mid;  // from " Tm" up to and with "[<"
    std::string tail; // from ">]"
    std::map<Char, std::string> codes;
    // Category ("/Font") -> names the content uses there, with the objects (in the target).
    std::map<std::string, std::map<std::string, QPDFObjectHandle>> resources;
};

struct Mark {
    std::string text;
    pdf::FS_MATRIX matrix{};
};

struct PageMarks {
    std::uint64_t index = 0;
    std::vector<Mark> marks;
};

// PDFium's box of a page: the array's four numbers, normalised; none for anything else.
std::optional<Rect> page_box(QPDFPageObjectHelper &page, const char *name) {
    QPDFObjectHandle box = page.getAttribute(name, false);
    if (!box.isArray() || box.getArrayNItems() != 4)
        return std::nullopt;
    float v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = box.getArrayItem(i);
        v[i] = item.isNumber() ? float(item.getNumericValue()) : 0.0f;
    }
    return normalized(Rect{v[0], v[1], v[2], v[3]});
}

bool empty_box(const Rect &r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// The frame as PDFium reads a page's boxes and turn: the crop box within the media box (a
// missing or empty media box is US Letter), /Rotate in whole quarter turns.
MarkFrame frame_from_tree(QPDFPageObjectHelper &page) {
    Rect media = page_box(page, "/MediaBox").value_or(Rect{});
    if (empty_box(media))
        media = Rect{0, 0, 612, 792};
    Rect box = page_box(page, "/CropBox").value_or(Rect{});
    if (empty_box(box)) {
        box = media;
    } else {
        box = Rect{std::fmax(box.x0, media.x0), std::fmax(box.y0, media.y0),
                   std::fmin(box.x1, media.x1), std::fmin(box.y1, media.y1)};
        if (box.x0 > box.x1 || box.y0 > box.y1)
            box = Rect{};
    }
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    int q = 0;
    if (rotate.isInteger())
        q = int(rotate.getIntValue() / 90 % 4);
    else if (rotate.isReal())
        q = int(static_cast<long long>(rotate.getNumericValue()) / 90 % 4);
    if (q < 0)
        q += 4;
    MarkFrame f;
    f.geometry.rotation = std::uint8_t(q);
    f.geometry.width = box.x1 - box.x0;
    f.geometry.height = box.y1 - box.y0;
    f.geometry.origin_x = box.x0;
    f.geometry.origin_y = box.y0;
    const bool across = q == 1 || q == 3;
    f.width = across ? f.geometry.height : f.geometry.width;
    f.height = across ? f.geometry.width : f.geometry.height;
    return f;
}

// The indirect objects `object` reaches (itself among them when it is one), each once, in the
// order they are first met.
void collect_reached(QPDFObjectHandle object, std::set<QPDFObjGen> &seen,
                     std::vector<QPDFObjectHandle> &out) {
    if (object.isIndirect()) {
        if (!seen.insert(object.getObjGen()).second)
            return;
        out.push_back(object);
    }
    if (object.isStream()) {
        collect_reached(object.getDict(), seen, out);
    } else if (object.isArray()) {
        for (auto &item : object.aitems())
            collect_reached(item, seen, out);
    } else if (object.isDictionary()) {
        for (auto &[key, item] : object.ditems())
            collect_reached(item, seen, out);
    }
}

// `object`'s value as PDF text, every indirect object in it written as a reference: under the
// number `numbers` gives it, or its own without them.
void append_value(QPDFObjectHandle object, const std::map<QPDFObjGen, int> *numbers, bool top,
                  std::string &out) {
    if (object.isIndirect() && !top) {
        out += numbers ? fmt::format("{} 0 R", numbers->at(object.getObjGen())) : object.unparse();
    } else if (object.isArray()) {
        out += "[";
        for (auto &item : object.aitems()) {
            append_value(item, numbers, false, out);
            out += " ";
        }
        out += "]";
    } else if (object.isDictionary()) {
        out += "<< ";
        for (auto &[key, item] : object.ditems()) {
            if (item.isNull())
                continue;
            out += QPDFObjectHandle::newName(key).unparse() + " ";
            append_value(item, numbers, false, out);
            out += " ";
        }
        out += ">>";
    } else {
        out += object.unparse();
    }
}

// One object written for an update, as it stands in its model (a stream with its stored bytes),
// referring to others as append_value does.
std::string update_body(QPDFObjectHandle object, const std::map<QPDFObjGen, int> *numbers) {
    std::string out;
    if (!object.isStream()) {
        append_value(object, numbers, true, out);
        return out;
    }
    auto data = object.getRawStreamData();
    out = "<< ";
    for (auto &[key, value] : object.getDict().ditems()) {
        if (key == "/Length" || value.isNull())
            continue;
        out += QPDFObjectHandle::newName(key).unparse() + " ";
        append_value(value, numbers, false, out);
        out += " ";
    }
    out += fmt::format("/Length {} >>\nstream\n", data->getSize());
    out.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    out += "\nendstream";
    return out;
}

constexpr int kTextObject = 1;

// The scratch document `doc` saved with `object` on a new first page, which PDFium writes.
Result<Bytes> saved_with_page_of(pdf::FPDF_DOCUMENT doc, LooseObject object) {
    const auto &p = pdf::api();
    PageHandle page(p.FPDFPage_New(doc, 0, 612, 792));
    if (!page)
        return pdfium_false("FPDFPage_New");
    p.FPDFPage_InsertObject(page.get(), object.release());
    if (!p.FPDFPage_GenerateContent(page.get()))
        return pdfium_false("FPDFPage_GenerateContent");
    page.reset();
    return save_to_bytes(doc);
}

// A scratch document holding the face, as PDFium writes it when it loads the face: one page
// with one text in it, through which the face is found again. Made once per face for the whole
// process; a stamper loads it instead of loading the face anew, so that the face is neither
// measured again nor compressed again each time the scratch document is written (it is stored
// compressed already).
Result<Bytes> face_scratch(MarkFace face) {
    static std::mutex mutex;
    static std::map<MarkFace, Bytes> made;
    std::lock_guard lock(mutex);
    if (auto at = made.find(face); at != made.end())
        return at->second;
    const auto &p = pdf::api();
    pdf::FPDF_DOCUMENT handle = p.FPDF_CreateNewDocument();
    if (!handle)
        return pdfium_false("FPDF_CreateNewDocument");
    PdfiumDocument doc(handle, nullptr);
    const auto bytes = face == MarkFace::Bold ? builtin_bold_face() : builtin_regular_face();
    pdf::FPDF_FONT font =
        p.FPDFText_LoadFont(handle, bytes.data(), std::uint32_t(bytes.size()), kFontTrueType, 1);
    if (!font)
        return pdfium_false("FPDFText_LoadFont (Liberation Sans)");
    struct CloseFont {
        pdf::FPDF_FONT font;
        ~CloseFont() { pdf::api().FPDFFont_Close(font); }
    } close_font{font};
    LooseObject obj(p.FPDFPageObj_CreateTextObj(handle, font, 12));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    const auto wide = utf8_to_utf16z("A");
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    auto saved = saved_with_page_of(handle, std::move(obj));
    if (!saved)
        return std::unexpected(std::move(saved.error()));
    return made.emplace(face, std::move(*saved)).first->second;
}

} // namespace

struct MarkStamper::State {
    std::optional<ObjectModel> model;
    std::vector<QPDFPageObjectHelper> pages;
    bool tree_differs = false; // qpdf repaired the page tree: written whole
    std::optional<PageSizes> sizes;
    // The marks go on as an update of bytes that may be written as the file as they are: the
    // marked bytes may be too.
    bool base_writable = false;
    PdfiumDocument scratch;
    PageHandle face_page; // holds the face's text, and so the face
    pdf::FPDF_FONT font = nullptr;
    float size = 0;
    Color color;
    std::vector<PageMarks> marked; // in the order of the first mark of each page
    std::map<std::uint64_t, std::size_t> by_page;
    const OpenDocument *doc = nullptr;

    Result<Template> draw_template(QPDF *target, std::optional<ObjectModel> &drawn);
};

MarkStamper::MarkStamper(std::unique_ptr<State> state) : s_(std::move(state)) {}
MarkStamper::MarkStamper(MarkStamper &&) noexcept = default;
MarkStamper &MarkStamper::operator=(MarkStamper &&) noexcept = default;
MarkStamper::~MarkStamper() = default;

Result<FaceScratch> open_face_scratch(MarkFace face) {
    const auto &p = pdf::api();
    auto kit = face_scratch(face);
    if (!kit)
        return std::unexpected(std::move(kit.error()));
    auto scratch = load_pdfium_from_bytes(Library{}, std::move(*kit), std::nullopt);
    if (!scratch)
        return std::unexpected(std::move(scratch.error()));
    FaceScratch out;
    out.doc = std::move(*scratch);
    out.face_page = PageHandle(p.FPDF_LoadPage(out.doc.handle(), 0));
    pdf::FPDF_PAGEOBJECT held =
        out.face_page ? p.FPDFPage_GetObject(out.face_page.get(), 0) : nullptr;
    if (held && p.FPDFPageObj_GetType(held) == kTextObject)
        out.font = p.FPDFTextObj_GetFont(held);
    if (!out.font)
        return pdfium_false("FPDFText_LoadFont (Liberation Sans)");
    return out;
}

Result<ScratchDrawing> draw_in_scratch(pdf::FPDF_DOCUMENT scratch, LooseObject object,
                                       QPDF *target) {
    auto bytes = saved_with_page_of(scratch, std::move(object));
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    auto model = load_object_model(std::move(*bytes));
    if (!model)
        return std::unexpected(std::move(model.error()));
    ScratchDrawing out;
    out.model.emplace(std::move(*model));
    auto cut = guarded([&]() -> Status {
        QPDFPageObjectHelper scratch_page =
            QPDFPageDocumentHelper(out.model->pdf()).getAllPages()[0];
        QPDFObjectHandle contents = scratch_page.getObjectHandle().getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isArray())
            streams = contents.getArrayAsVector();
        else
            streams.push_back(contents);
        for (auto &stream : streams) {
            if (!stream.isStream())
                continue;
            auto data = stream.getStreamData(qpdf_dl_generalized);
            out.content.append(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
            out.content += '\n';
        }
        QPDFObjectHandle resources = scratch_page.getAttribute("/Resources", false);
        if (resources.isDictionary())
            for (auto &[category, names] : resources.ditems()) {
                if (!names.isDictionary())
                    continue;
                for (auto &[name, value] : names.ditems())
                    out.resources[category][name] =
                        target && value.isIndirect() ? target->copyForeignObject(value) : value;
            }
        return {};
    });
    if (!cut)
        return std::unexpected(std::move(cut.error()));
    return out;
}

Result<MarkStamper> MarkStamper::start(OpenDocument &doc, MarkFace face, float size, Color color) {
    auto s = std::make_unique<State>();
    s->doc = &doc;
    s->size = size;
    s->color = color;
    auto scratch = open_face_scratch(face);
    if (!scratch)
        return std::unexpected(std::move(scratch.error()));
    s->scratch = std::move(scratch->doc);
    s->face_page = std::move(scratch->face_page);
    s->font = scratch->font;

    // The marks change no page's size: the sizes the snapshot knew stay right.
    if (doc.snapshot_is_current && !doc.undo.empty() && !doc.undo.back().page_sizes.empty())
        s->sizes = doc.undo.back().page_sizes;
    s->base_writable = doc.snapshot_is_current && !doc.undo.empty() && doc.undo.back().writable;
    auto model = load_standing_object_model(doc);
    if (!model)
        return std::unexpected(std::move(model.error()));
    s->model.emplace(std::move(*model));
    auto read = guarded([&]() -> Status {
        s->pages = QPDFPageDocumentHelper(s->model->pdf()).getAllPages();
        s->tree_differs = s->model->pdf().anyWarnings();
        return {};
    });
    if (!read)
        return std::unexpected(std::move(read.error()).context(std::string(kModelLoadContext)));
    return MarkStamper(std::move(s));
}

Result<MarkFrame> MarkStamper::frame(std::uint64_t index) {
    const auto &p = pdf::api();
    pdf::FPDF_DOCUMENT handle = s_->doc->document.handle();
    const int count = p.FPDF_GetPageCount(handle);
    if (index >= std::uint64_t(std::max(count, 0)) || index >= s_->pages.size()) {
        auto page = open_page(handle, index); // the page-access error
        if (!page)
            return std::unexpected(std::move(page.error()));
        return std::unexpected(page_not_found_error(index));
    }
    std::optional<MarkFrame> f;
    if (auto ok = guarded([&]() -> Status {
            f = frame_from_tree(s_->pages[index]);
            return {};
        });
        !ok)
        return std::unexpected(std::move(ok.error()));
    // Where PDFium reads the page otherwise than the tree says, PDFium's own reading counts.
    pdf::FS_SIZEF shown{};
    if (p.FPDF_GetPageSizeByIndexF(handle, int(index), &shown) && shown.width == f->width &&
        shown.height == f->height)
        return *f;
    auto page = open_page(handle, index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    return MarkFrame{page_geometry(page->get()), p.FPDF_GetPageWidthF(page->get()),
                     p.FPDF_GetPageHeightF(page->get())};
}

Result<LooseObject> MarkStamper::text_object(std::string_view text) {
    const auto &p = pdf::api();
    LooseObject obj(p.FPDFPageObj_CreateTextObj(s_->scratch.handle(), s_->font, s_->size));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    const auto wide = utf8_to_utf16z(text);
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    return obj;
}

void MarkStamper::place(std::uint64_t index, std::string_view text, pdf::FPDF_PAGEOBJECT object) {
    Mark mark{std::string(text), {}};
    if (!pdf::api().FPDFPageObj_GetMatrix(object, &mark.matrix))
        mark.matrix = {1, 0, 0, 1, 0, 0};
    auto [at, fresh] = s_->by_page.try_emplace(index, s_->marked.size());
    if (fresh)
        s_->marked.push_back({index, {}});
    s_->marked[at->second].marks.push_back(std::move(mark));
}

// PDFium writes one text object holding every character the marks use, on a scratch page; its
// content is cut into the pieces around the matrix and the codes, and its resources are copied
// into `target` (when given; otherwise they stay the scratch document's). `drawn` keeps the
// scratch document's model, which the copies read from.
Result<Template> MarkStamper::State::draw_template(QPDF *target,
                                                   std::optional<ObjectModel> &drawn) {
    const auto &p = pdf::api();
    std::vector<Char> alphabet;
    std::set<Char> seen;
    for (const auto &page : marked)
        for (const auto &mark : page.marks)
            for (auto &c : chars_of(mark.text))
                if (seen.insert(c).second)
                    alphabet.push_back(c);
    std::u16string all;
    for (const auto &c : alphabet)
        all += c;
    std::vector<pdf::FPDF_WCHAR> wide(all.begin(), all.end());
    wide.push_back(0);

    LooseObject obj(p.FPDFPageObj_CreateTextObj(scratch.handle(), font, size));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    if (!p.FPDFPageObj_SetFillColor(obj.get(), color.r, color.g, color.b, color.a))
        return pdfium_false("FPDFPageObj_SetFillColor");
    // Away from the origin: PDFium leaves out the matrix of a text that stands there.
    p.FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, 1, 1);
    auto drawing = draw_in_scratch(scratch.handle(), std::move(obj), target);
    if (!drawing)
        return std::unexpected(std::move(drawing.error()));

    Template t;
    const std::string content = std::move(drawing->content);
    t.resources = std::move(drawing->resources);
    drawn = std::move(drawing->model);
    const std::size_t bt = content.find("BT ");
    const std::size_t tm = bt == std::string::npos ? bt : content.find(" Tm", bt);
    const std::size_t open = tm == std::string::npos ? tm : content.find("[<", tm);
    const std::size_t close = open == std::string::npos ? open : content.find(">]", open);
    const std::size_t codes_at = open + 2;
    if (close == std::string::npos || (close - codes_at) != 4 * alphabet.size())
        return std::unexpected(Error("Text des Stempels nicht lesbar"));
    t.head = content.substr(0, bt + 3);
    t.mid = content.substr(tm, codes_at - tm);
    t.tail = content.substr(close);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t.codes[alphabet[i]] = content.substr(codes_at + 4 * i, 4);
    return t;
}

Status MarkStamper::finish(OpenDocument &doc, const Library &lib) {
    State &s = *s_;
    if (s.marked.empty())
        return {};
    QPDF &pdf = s.model->pdf();
    std::optional<ObjectModel> drawn;
    std::vector<QPDFObjectHandle> changed;
    std::vector<UpdatedObject> written; // numbered here, not by qpdf
    bool whole = s.tree_differs;
    auto attach = guarded([&]() -> Status {
        whole = whole || pdf.isEncrypted();
        // A file written whole takes the resources and the marks' streams as qpdf's own objects.
        // An update numbers them itself, after everything the file holds, and writes them
        // straight from their text: the first object qpdf numbers makes it parse every object
        // of the file, which for a long one costs more than all the marks.
        auto drawn_template = s.draw_template(whole ? &pdf : nullptr, drawn);
        if (!drawn_template)
            return std::unexpected(std::move(drawn_template.error()));
        Template t = std::move(*drawn_template);
        // The face goes in cut down to the glyphs of the marks, as a save would write it: the
        // copy serves the marks alone, and so neither the snapshots nor the save carry the
        // whole face.
        std::set<std::uint16_t> glyphs;
        for (const auto &[c, code] : t.codes)
            glyphs.insert(std::uint16_t(std::stoul(code, nullptr, 16)));
        if (auto fonts = t.resources.find("/Font"); fonts != t.resources.end())
            for (const auto &[name, font] : fonts->second)
                if (auto cut = cut_builtin_font(font, glyphs); !cut)
                    log::get(log::kEngine)
                        ->warn("Schrift des Stempels nicht verkleinert: {}",
                               cut.error().full_text());
        // An object the update writes from its text, as the model refers to it: a stand-in
        // under its number (a reference qpdf cannot resolve reads as null, and a dictionary
        // leaves a null out).
        auto written_as = [&](const QPDFObjGen &og) {
            pdf.replaceObject(og, QPDFObjectHandle::newDictionary());
            return pdf.getObject(og);
        };
        int next_free = 0;
        if (!whole) {
            next_free = pdf.getTrailer().getKey("/Size").isInteger()
                            ? pdf.getTrailer().getKey("/Size").getIntValueAsInt()
                            : 0;
            const auto table = pdf.getXRefTable();
            if (!table.empty())
                next_free = std::max(next_free, table.rbegin()->first.getObj() + 1);
            next_free = std::max(next_free, 1);
            // The scratch document's objects the resources reach, under numbers of the file.
            std::set<QPDFObjGen> seen;
            std::vector<QPDFObjectHandle> reached;
            for (auto &[category, names] : t.resources)
                for (auto &[name, value] : names) {
                    if (!value.isIndirect()) {
                        // Stored as an object of its own, so that the page names it by number.
                        QPDFObjectHandle own = drawn->pdf().makeIndirectObject(value);
                        value = own;
                    }
                    collect_reached(value, seen, reached);
                }
            std::map<QPDFObjGen, int> numbers;
            for (auto &object : reached)
                numbers.emplace(object.getObjGen(), next_free++);
            for (auto &object : reached)
                written.push_back(
                    {QPDFObjGen(numbers.at(object.getObjGen()), 0), update_body(object, &numbers)});
            for (auto &[category, names] : t.resources)
                for (auto &[name, value] : names)
                    value = written_as(QPDFObjGen(numbers.at(value.getObjGen()), 0));
        }
        auto new_stream = [&](const std::string &text) {
            if (whole)
                return QPDFObjectHandle::newStream(&pdf, text);
            const QPDFObjGen og(next_free++, 0);
            written.push_back(
                {og, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", text.size(), text)});
            return written_as(og);
        };
        QPDFObjectHandle save_state = new_stream("q\n");
        for (const auto &page_marks : s.marked) {
            QPDFPageObjectHelper &page = s.pages[page_marks.index];
            QPDFObjectHandle dict = page.getObjectHandle();
            QPDFObjectHandle old = page.getAttribute("/Resources", false);
            QPDFObjectHandle own =
                old.isDictionary() ? old.shallowCopy() : QPDFObjectHandle::newDictionary();
            // Names the page's resources do not hold in any of the categories, the same
            // suffix for all of them.
            std::string suffix;
            for (int n = 1;; ++n) {
                suffix = n == 1 ? "" : fmt::format("_{}", n);
                bool free = true;
                for (const auto &[category, names] : t.resources) {
                    QPDFObjectHandle group = own.getKey(category);
                    for (const auto &[name, value] : names)
                        free = free && !(group.isDictionary() &&
                                         group.hasKey("/Lm" + name.substr(1) + suffix));
                }
                if (free)
                    break;
            }
            std::string head = t.head, mid = t.mid, tail = t.tail;
            for (const auto &[category, names] : t.resources) {
                QPDFObjectHandle group = own.getKey(category);
                QPDFObjectHandle copy =
                    group.isDictionary() ? group.shallowCopy() : QPDFObjectHandle::newDictionary();
                for (const auto &[name, value] : names) {
                    const std::string to = "Lm" + name.substr(1) + suffix;
                    copy.replaceKey("/" + to, value);
                    head = renamed(std::move(head), name.substr(1), to);
                    mid = renamed(std::move(mid), name.substr(1), to);
                    tail = renamed(std::move(tail), name.substr(1), to);
                }
                own.replaceKey(category, copy);
            }
            dict.replaceKey("/Resources", own);

            // The page's own content goes inside a q … Q of its own, so that whatever state it
            // leaves at its end (a matrix, a clip) does not move or cut the marks.
            QPDFObjectHandle contents = dict.getKey("/Contents");
            QPDFObjectHandle streams = QPDFObjectHandle::newArray();
            streams.appendItem(save_state);
            if (contents.isArray()) {
                for (auto &item : contents.aitems())
                    streams.appendItem(item);
            } else if (contents.isStream()) {
                streams.appendItem(contents);
            }
            bool first = true;
            for (const auto &mark : page_marks.marks) {
                std::string text = (first ? "Q\n" : "") + head + matrix_text(mark.matrix) + mid;
                first = false;
                for (const auto &c : chars_of(mark.text))
                    text += t.codes.at(c);
                text += tail;
                streams.appendItem(new_stream(text));
            }
            dict.replaceKey("/Contents", streams);
            changed.push_back(dict);
        }
        return {};
    });
    if (!attach)
        return std::unexpected(std::move(attach.error()).context("Seiten beschriften"));

    Result<Bytes> bytes = Bytes{};
    if (whole) {
        bytes = write_object_model(*s.model);
    } else {
        std::optional<std::string> update;
        auto listed = guarded([&]() -> Status {
            std::vector<UpdatedObject> objects;
            for (auto &object : changed)
                objects.push_back({object.getObjGen(), update_body(object, nullptr)});
            for (auto &object : written)
                objects.push_back(std::move(object));
            auto text = update_text(s.model->bytes(), pdf, objects);
            if (!text)
                return std::unexpected(std::move(text.error()));
            update = std::move(*text);
            return {};
        });
        if (!listed)
            return std::unexpected(std::move(listed.error()).context("Seiten beschriften"));
        bytes = std::move(*s.model).release_with(*update);
        s.model.reset();
    }
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    if (auto ok = reload_from_bytes(doc, lib, std::move(*bytes)); !ok)
        return ok;
    if (!whole && s.base_writable)
        doc.document.mark_loaded_bytes_writable();
    if (s.sizes)
        doc.page_sizes = std::move(s.sizes);
    return {};
}

} // namespace engine
