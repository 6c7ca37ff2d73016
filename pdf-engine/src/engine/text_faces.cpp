#include "text_faces.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "engine/builtin_glyphs.hpp"
#include "engine/utf8.hpp"
#include "query_support.hpp"

namespace engine {
namespace {

// FontDescriptor weights from semi-bold up.
constexpr int kBoldWeight = 600;

std::string base_font_name(pdf::FPDF_FONT font) {
    const auto &p = pdf::api();
    const std::size_t size = p.FPDFFont_GetBaseFontName(font, nullptr, 0);
    if (size == 0)
        return {};
    std::string name(size, '\0');
    p.FPDFFont_GetBaseFontName(font, name.data(), size);
    name.resize(size - 1); // the closing NUL
    return name;
}

// "ABCDEF+Name"
bool subset_name(std::string_view name) {
    return name.size() > 7 && name[6] == '+' &&
           std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool bold_font(pdf::FPDF_FONT font) {
    if (!font)
        return false;
    if (pdf::api().FPDFFont_GetWeight(font) >= kBoldWeight)
        return true;
    std::string name = base_font_name(font);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char *heavy : {"bold", "black", "heavy", "semibold", "demi"})
        if (name.find(heavy) != std::string::npos)
            return true;
    return false;
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8(text, at);
        out.push_back(c.value);
        at += c.length;
    }
    return out;
}

// A text object inserted for a look and taken off the page again however the look ends.
class TrialObject {
  public:
    TrialObject(pdf::FPDF_PAGE page, LooseObject obj) : page_(page), obj_(std::move(obj)) {
        if (obj_) {
            pdf::api().FPDFPage_InsertObject(page_, obj_.get());
            on_page_ = true;
        }
    }
    ~TrialObject() {
        if (on_page_ && !pdf::api().FPDFPage_RemoveObject(page_, obj_.get()))
            (void)obj_.release(); // the page keeps it; destroying it would leave it dangling
    }
    TrialObject(const TrialObject &) = delete;
    TrialObject &operator=(const TrialObject &) = delete;
    bool on_page() const { return on_page_; }
    pdf::FPDF_PAGEOBJECT get() const { return obj_.get(); }

  private:
    pdf::FPDF_PAGE page_;
    LooseObject obj_;
    bool on_page_ = false;
};

} // namespace

TextLook text_look(pdf::FPDF_PAGEOBJECT obj) {
    const auto &p = pdf::api();
    TextLook look;
    pdf::FS_MATRIX m{};
    if (p.FPDFPageObj_GetMatrix(obj, &m))
        look.matrix = m;
    float size = 0;
    if (p.FPDFTextObj_GetFontSize(obj, &size) && size > 0)
        look.size = size;
    const auto colour = [](unsigned r, unsigned g, unsigned b, unsigned a) -> std::optional<Color> {
        if (r > 255 || g > 255 || b > 255 || a > 255)
            return std::nullopt;
        return Color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
    };
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (p.FPDFPageObj_GetFillColor(obj, &r, &g, &b, &a))
        look.fill = colour(r, g, b, a);
    if (p.FPDFPageObj_GetStrokeColor(obj, &r, &g, &b, &a))
        look.stroke = colour(r, g, b, a);
    look.render_mode = std::max(0, p.FPDFTextObj_GetTextRenderMode(obj));
    look.bold = bold_font(p.FPDFTextObj_GetFont(obj));
    return look;
}

bool own_font_shows(pdf::FPDF_DOCUMENT doc, pdf::FPDF_PAGE page, pdf::FPDF_PAGEOBJECT obj,
                    std::string_view text) {
    const auto &p = pdf::api();
    pdf::FPDF_FONT font = p.FPDFTextObj_GetFont(obj);
    if (!font)
        return false;
    float size = 0;
    if (!p.FPDFTextObj_GetFontSize(obj, &size) || !(size > 0))
        size = 12;
    const std::u32string wanted = code_points(text);
    std::set<char32_t> drawn; // the characters that need a glyph
    for (const char32_t c : wanted)
        if (!is_unicode_space(c))
            drawn.insert(c);
    // An empty outline is what a cut-down face keeps of a glyph its file did not need; no
    // outline at all is a character the font does not map.
    for (const char32_t c : drawn) {
        pdf::FPDF_GLYPHPATH path = p.FPDFFont_GetGlyphPath(font, std::uint32_t(c), size);
        if (!path || p.FPDFGlyphPath_CountGlyphSegments(path) <= 0)
            return false;
    }

    // The text set in the font, read back off the page beside what the page draws in it. It
    // stands apart from the object, so that the text page does not drop it as a copy of it.
    LooseObject made(p.FPDFPageObj_CreateTextObj(doc, font, size));
    if (!made)
        return false;
    const auto wide = utf8_to_utf16z(text);
    if (!p.FPDFText_SetText(made.get(), wide.data()))
        return false;
    p.FPDFPageObj_Transform(made.get(), 1, 0, 0, 1, 0, -4.0 * double(size));
    TrialObject trial(page, std::move(made));
    if (!trial.on_page())
        return false;
    TextPageHandle text_page(p.FPDFText_LoadPage(page));
    if (!text_page)
        return false;
    std::u32string read;
    std::set<char32_t> on_page; // drawn in the font by the page's own text
    for (int i = 0, n = p.FPDFText_CountChars(text_page.get()); i < n; ++i) {
        if (p.FPDFText_IsGenerated(text_page.get(), i) == 1)
            continue;
        pdf::FPDF_PAGEOBJECT of = p.FPDFText_GetTextObject(text_page.get(), i);
        const char32_t c = p.FPDFText_GetUnicode(text_page.get(), i);
        if (of == trial.get())
            read.push_back(c);
        else if (of && p.FPDFTextObj_GetFont(of) == font)
            on_page.insert(c);
    }
    auto significant = [](const std::u32string &s) {
        std::u32string out;
        for (const char32_t c : s)
            if (!is_unicode_space(c))
                out.push_back(c);
        return out;
    };
    // White space may come back as the text page lays it out; every other character must come
    // back as itself, in order.
    if (significant(read) != significant(wanted))
        return false;
    if (p.FPDFFont_GetIsEmbedded(font) == 1 && subset_name(base_font_name(font)))
        return std::ranges::all_of(drawn, [&](char32_t c) { return on_page.contains(c); });
    return true;
}

Result<LooseObject> text_object_like(pdf::FPDF_DOCUMENT doc, pdf::FPDF_FONT font,
                                     const TextLook &look, std::string_view text) {
    const auto &p = pdf::api();
    LooseObject obj(p.FPDFPageObj_CreateTextObj(doc, font, look.size));
    if (!obj)
        return pdfium_false("FPDFPageObj_CreateTextObj");
    const auto wide = utf8_to_utf16z(text);
    if (!p.FPDFText_SetText(obj.get(), wide.data()))
        return pdfium_false("FPDFText_SetText");
    if (!p.FPDFPageObj_SetMatrix(obj.get(), &look.matrix))
        return pdfium_false("FPDFPageObj_SetMatrix");
    if (look.fill)
        p.FPDFPageObj_SetFillColor(obj.get(), look.fill->r, look.fill->g, look.fill->b,
                                   look.fill->a);
    if (look.stroke)
        p.FPDFPageObj_SetStrokeColor(obj.get(), look.stroke->r, look.stroke->g, look.stroke->b,
                                     look.stroke->a);
    p.FPDFTextObj_SetTextRenderMode(obj.get(), look.render_mode);
    return obj;
}

Result<LooseObject> builtin_text_like(OpenDocument &doc, const TextLook &look,
                                      std::string_view text) {
    if (const auto missing = builtin_face_lacks(text, look.bold); !missing.empty())
        return fail(lacking_glyphs_message(missing));
    auto fonts = document_fonts(doc);
    if (!fonts)
        return std::unexpected(std::move(fonts.error()));
    return text_object_like(doc.document.handle(), look.bold ? fonts->second : fonts->first, look,
                            text);
}

} // namespace engine
