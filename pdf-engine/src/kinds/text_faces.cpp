/*
 * Builds the content stream operations that show a new text the way an existing text object looks.
 * text_look reads that look from PDFium, and replacement_operations takes it along with the page's
 * operations. It first tries to write the text in the font the old text names, which adds nothing
 * to the page's resources. If that font yields no codes for the text, PDFium draws it in the
 * built-in face on a scratch page, and the resulting operations, font and graphics state are
 * carried over under new names. In that case the caller also receives the scratch drawing's model
 * through `keep`.
 */
#include "kinds/text_faces.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/builtin_glyphs.hpp"
#include "engine/utf8.hpp"
#include "fonts/builtin_subset.hpp"
#include "fonts/embedded_glyphs.hpp"
#include "kinds/mark_stamp.hpp"
#include "kinds/page_resources.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

// FontDescriptor weights from semi-bold up.
constexpr int kBoldWeight = 600;

// PDFium is asked twice: first for the size, which counts the closing NUL, then for the bytes. For
// "Arial" the size is 6 and the result is cut back to 5 characters. A size of 0 gives an empty
// name.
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

bool bold_font(pdf::FPDF_FONT font) {
    if (!font)
        return false;
    // The weight decides first. The name is only searched when the weight is below 600, so a font
    // that reports no useful weight can still count as bold.
    if (pdf::api().FPDFFont_GetWeight(font) >= kBoldWeight)
        return true;
    std::string name = base_font_name(font);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // These match anywhere in the lowercased name, so a subset prefix or a style suffix does no
    // harm: "ABCDEF+Arial-BoldMT" is found through "bold".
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
        // The step is the length decode_utf8 reports, so that must be at least 1 for every input,
        // or the loop would not end.
        at += c.length;
    }
    return out;
}

std::array<double, 6> page_matrix(const pdf::FS_MATRIX &m) {
    return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// A text object of `text` in `font` of the document `doc`, looking as `look` says; on no page.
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
    // Without a fill, and likewise without a stroke below, the new object keeps the colour PDFium
    // gave it at creation.
    if (look.fill)
        p.FPDFPageObj_SetFillColor(obj.get(), look.fill->r, look.fill->g, look.fill->b,
                                   look.fill->a);
    if (look.stroke)
        p.FPDFPageObj_SetStrokeColor(obj.get(), look.stroke->r, look.stroke->g, look.stroke->b,
                                     look.stroke->a);
    p.FPDFTextObj_SetTextRenderMode(obj.get(), look.render_mode);
    return obj;
}

// The first name "Lt<name>", "Lt<name>_2", … that neither the resources nor the content use.
std::string free_name(QPDFObjectHandle resources, const std::string &category,
                      const std::string &name, const std::set<ResourceName> &used) {
    QPDFObjectHandle group =
        resources.isDictionary() ? resources.getKey(category) : QPDFObjectHandle::newNull();
    // A name the content uses is avoided even if the resources have no such entry, because adding
    // one would give that existing use a meaning. The loop ends because both sets of taken names
    // are finite.
    for (int n = 1;; ++n) {
        // substr(1) drops the slash of the incoming name: "/F1" becomes "/LtF1", and if that is
        // taken "/LtF1_2", then "/LtF1_3".
        std::string candidate = "/Lt" + name.substr(1) + (n == 1 ? "" : fmt::format("_{}", n));
        if (!(group.isDictionary() && group.hasKey(candidate)) &&
            !used.contains({category, candidate}))
            return candidate;
    }
}

// The glyphs a string of the built-in face shows: two bytes each, the glyph number.
void add_glyphs(const std::string &codes, std::set<std::uint16_t> &glyphs) {
    // The high byte comes first: 0x01 0x2C is glyph 300. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
        glyphs.insert(std::uint16_t((std::uint8_t(codes[i]) << 8) | std::uint8_t(codes[i + 1])));
}

// The text in the built-in face: PDFium draws it on a scratch page, and that content goes onto
// the page with the font and graphics state it names, under names of the page's own.
Result<cstream::Operations> in_builtin_face(const TextLook &look, std::string_view text, QPDF &pdf,
                                            QPDFObjectHandle page, const cstream::Operations &ops,
                                            std::optional<ObjectModel> &keep) {
    // Checked before anything is opened or drawn, so text the face cannot show fails with a
    // message listing what is missing.
    if (const auto missing = builtin_face_lacks(text, look.bold); !missing.empty())
        return fail(lacking_glyphs_message(missing));
    auto scratch = open_face_scratch(look.bold ? MarkFace::Bold : MarkFace::Regular);
    if (!scratch)
        return std::unexpected(std::move(scratch.error()));
    auto obj = text_object_like(scratch->doc.handle(), scratch->font, look, text);
    if (!obj)
        return std::unexpected(std::move(obj.error()));
    auto drawn = draw_in_scratch(scratch->doc.handle(), std::move(*obj), &pdf);
    if (!drawn)
        return std::unexpected(std::move(drawn.error()));
    // The caller owns the model from here on, so it outlives this call. Failures above leave
    // `keep` untouched; failures below leave it set.
    keep = std::move(drawn->model);

    auto made = cstream::operations_from_bytes(pdf, drawn->content);
    if (!made)
        return std::unexpected(std::move(made.error()).context("Text der eingebauten Schrift"));
    // `false` asks qpdf not to copy shared resources: they are only read here, inherited ones
    // included.
    const QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    const std::set<ResourceName> used = resource_names_used(ops);
    std::map<ResourceName, std::string> renamed;
    std::vector<std::pair<ResourceName, QPDFObjectHandle>> entries;
    for (const auto &[category, names] : drawn->resources)
        for (const auto &[name, value] : names) {
            const std::string to = free_name(resources, category, name, used);
            renamed[{category, name}] = to;
            entries.push_back({{category, to}, value});
        }
    std::set<std::uint16_t> glyphs;
    for (auto &o : *made) {
        // Both operators take the resource name as their first operand. Only these two are
        // rewritten, so a drawing that used another category would need its operator added here.
        const char *category = o.op == "Tf" ? "/Font" : o.op == "gs" ? "/ExtGState" : nullptr;
        if (category && !o.operands.empty() && o.operands[0].isName())
            if (auto to = renamed.find({category, o.operands[0].getName()}); to != renamed.end())
                o.operands[0] = QPDFObjectHandle::newName(to->second);
        // Tj carries one string, TJ an array of strings and spacing numbers; the numbers show no
        // glyph and are skipped.
        if ((o.op == "Tj" || o.op == "TJ") && !o.operands.empty()) {
            QPDFObjectHandle shown = o.operands[0];
            if (shown.isString())
                add_glyphs(shown.getStringValue(), glyphs);
            else if (shown.isArray())
                for (auto item : shown.aitems())
                    if (item.isString())
                        add_glyphs(item.getStringValue(), glyphs);
        }
    }
    // The face goes in cut down to the glyphs of the text, as a save would write it: the copy
    // serves this text alone.
    if (auto fonts = drawn->resources.find("/Font"); fonts != drawn->resources.end())
        for (const auto &[name, font] : fonts->second)
            if (auto cut = cut_builtin_font(font, glyphs); !cut)
                return std::unexpected(std::move(cut.error()).context("Eingebaute Schrift"));
    // This comes after the last step that can fail, so an error return never leaves half the
    // entries on the page. The operations returned below rely on these names.
    put_page_resources(page, entries);
    return std::move(*made);
}

} // namespace

// A getter that fails leaves the default TextLook has for that field, so the result can always be
// used.
TextLook text_look(pdf::FPDF_PAGEOBJECT obj) {
    const auto &p = pdf::api();
    TextLook look;
    pdf::FS_MATRIX m{};
    if (p.FPDFPageObj_GetMatrix(obj, &m))
        look.matrix = m;
    float size = 0;
    if (p.FPDFTextObj_GetFontSize(obj, &size) && size > 0)
        look.size = size;
    // A component above 255 means no colour at all, since narrowing it to a byte would wrap: 256
    // would turn into 0.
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
    // PDFium reports an unknown mode as -1, which becomes 0, plain filling.
    look.render_mode = std::max(0, p.FPDFTextObj_GetTextRenderMode(obj));
    look.bold = bold_font(p.FPDFTextObj_GetFont(obj));
    return look;
}

Result<cstream::Operations> replacement_operations(const TextLook &look, std::string_view text,
                                                   QPDF &pdf, QPDFObjectHandle page,
                                                   const cstream::Operations &ops,
                                                   const cstream::ContentObject &show,
                                                   bool colour_kept,
                                                   std::optional<ObjectModel> &keep) {
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    QPDFObjectHandle fonts =
        resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    // show.font holds the name without its slash, so "F1" is looked up as "/F1".
    if (show.font && fonts.isDictionary())
        if (auto codes = embedded_glyph_codes(fonts.getKey("/" + *show.font), code_points(text))) {
            // Set only if the caller says the old colour does not carry over and the look has one.
            // Alpha is left out, as PDF colour operators take no opacity.
            std::optional<std::array<std::uint8_t, 3>> fill;
            if (!colour_kept && look.fill)
                fill = std::array{look.fill->r, look.fill->g, look.fill->b};
            return cstream::text_object_operations(
                show, page_matrix(look.matrix), fill,
                cstream::Operation{{QPDFObjectHandle::newString(*codes)}, "Tj", {}});
        }
    // `show` and `colour_kept` play no part here: position and colours come from `look` alone.
    return in_builtin_face(look, text, pdf, page, ops, keep);
}

} // namespace engine
