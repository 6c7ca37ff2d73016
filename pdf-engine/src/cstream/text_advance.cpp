/*
 * Works out how far a text show moves the pen, from the widths its font declares. font_widths
 * condenses a PDF font dictionary into one FontWidths: composite fonts go through their CIDs and
 * encoding, simple ones through /Widths or, failing that, standard metrics. show_advance then
 * splits the show's strings into codes, looks up each width and adds the spacings. A font that
 * can't be measured gets a reason in its unknown field, which show_advance does not consult, so a
 * caller has to look there first.
 */
#include "cstream/text_advance.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "fonts/builtin_fonts.hpp"
#include "fonts/font_cmap.hpp"

namespace cstream {
namespace {

// Reads the bytes as one big-endian number, so 01 02 gives 258. Going through unsigned char keeps
// bytes from 0x80 up from turning negative. Four bytes fill the result; in a longer string the
// leading ones would be shifted out.
std::uint32_t code_value(const std::string &bytes) {
    std::uint32_t v = 0;
    for (unsigned char c : bytes)
        v = (v << 8) | c;
    return v;
}

// Keeps a missing or mistyped entry apart from a real 0, which is a valid width.
std::optional<double> number(QPDFObjectHandle o) {
    if (o.isNumber())
        return o.getNumericValue();
    return std::nullopt;
}

// /W of a CIDFont: "c [w1 w2 …]" gives the CIDs from c on their widths, "c1 c2 w" one width to
// the CIDs c1 to c2.
void read_cid_widths(QPDFObjectHandle w, std::map<std::uint32_t, double> &out) {
    // For example, "10 [500 600] 20 22 700" gives CID 10 the width 500, CID 11 the width 600, and
    // CIDs 20 to 22 the width 700. A malformed entry ends the reading, since nothing tells where
    // the next one starts; the widths read before it stay.
    if (!w.isArray())
        return;
    const int n = w.getArrayNItems();
    for (int i = 0; i < n;) {
        const auto first = number(w.getArrayItem(i));
        if (!first || *first < 0)
            return;
        const auto c = std::uint32_t(*first);
        QPDFObjectHandle next = w.getArrayItem(i + 1);
        if (next.isArray()) {
            const int m = next.getArrayNItems();
            // An element that is no number is passed over but still counts, so the widths after it
            // keep their CIDs.
            for (int k = 0; k < m; ++k)
                if (const auto v = number(next.getArrayItem(k)))
                    out[c + std::uint32_t(k)] = *v;
            i += 2;
            continue;
        }
        const auto last = number(next);
        const auto v = number(w.getArrayItem(i + 2));
        // The limit on the span keeps a damaged range from filling the map with an enormous number
        // of entries.
        if (!last || !v || *last < *first || *last - *first > 0xFFFF)
            return;
        for (auto k = c; k <= std::uint32_t(*last); ++k)
            out[k] = *v;
        i += 3;
    }
}

// An embedded CMap: its code space, its CIDs and its writing mode.
void read_cmap(QPDF &pdf, QPDFObjectHandle stream, FontWidths &out) {
    if (stream.getDict().getKey("/WMode").isInteger() &&
        stream.getDict().getKey("/WMode").getIntValue() == 1)
        out.vertical = true;
    // The ranges of the CMap it builds on are not read, so codes defined only there would be
    // measured wrongly. The font is marked unknown instead.
    if (!stream.getDict().getKey("/UseCMap").isNull()) {
        out.unknown = "Schrift mit einer Kodierung, die auf einer anderen aufbaut";
        return;
    }
    // qpdf throws when the stream's filters can't be decoded; font_widths catches that and reports
    // the font as unreadable.
    auto data = stream.getStreamData(qpdf_dl_generalized);
    // A CMap is written like a content stream, operands before their operator, so the same parser
    // serves. The count before a "begin" operator belongs to that operator, which leaves the "end"
    // operators with just the entries of their block.
    auto ops = parsed_operations(
        pdf, std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize()));
    if (!ops) {
        out.unknown = "Kodierung der Schrift nicht lesbar";
        return;
    }
    for (const auto &o : *ops) {
        std::vector<QPDFObjectHandle> v = o.operands; // qpdf reads through mutable handles
        if (o.op == "endcodespacerange") {
            // Low and high must have the same length, because code_length compares them byte by
            // byte and indexes both with the same position.
            for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                if (v[k].isString() && v[k + 1].isString() &&
                    v[k].getStringValue().size() == v[k + 1].getStringValue().size())
                    out.codespace.push_back({v[k].getStringValue(), v[k + 1].getStringValue()});
        } else if (o.op == "endcidrange") {
            // Triples of lowest code, highest code and the CID of the lowest. With <0020> <007E>
            // 1, cid_of later turns code 0x0041 into CID 1 + (0x41 - 0x20) = 34.
            for (std::size_t k = 0; k + 2 < v.size(); k += 3)
                if (v[k].isString() && v[k + 1].isString() && v[k + 2].isInteger() &&
                    v[k + 2].getIntValue() >= 0)
                    out.cids.push_back({v[k].getStringValue(), v[k + 1].getStringValue(),
                                        std::uint32_t(v[k + 2].getIntValue())});
        } else if (o.op == "endcidchar") {
            // A single code is stored as a range whose two ends are equal, so cid_of needs only
            // one kind of entry.
            for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                if (v[k].isString() && v[k + 1].isInteger() && v[k + 1].getIntValue() >= 0)
                    out.cids.push_back({v[k].getStringValue(), v[k].getStringValue(),
                                        std::uint32_t(v[k + 1].getIntValue())});
        } else if (o.op == "usecmap") {
            out.unknown = "Schrift mit einer Kodierung, die auf einer anderen aufbaut";
            return;
        } else if (o.op == "def" && v.size() == 2 && v[0].isName() && v[0].getName() == "/WMode" &&
                   v[1].isInteger()) {
            // A definition inside the CMap overrides the /WMode taken from the stream dictionary
            // above.
            out.vertical = v[1].getIntValue() == 1;
        }
    }
    // Without a code space code_length would cut every string into single bytes, and the sum would
    // be meaningless.
    if (out.codespace.empty())
        out.unknown = "Kodierung der Schrift ohne Coderaum";
}

FontWidths composite_widths(QPDF &pdf, QPDFObjectHandle font) {
    FontWidths out;
    out.composite = true;
    // The width PDF prescribes for CIDs missing from /W when the font has no /DW.
    out.default_width = 1000;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle cid_font = descendants.isArray() && descendants.getArrayNItems() > 0
                                    ? descendants.getArrayItem(0)
                                    : QPDFObjectHandle();
    if (!cid_font.isDictionary()) {
        out.unknown = "Schrift ohne CID-Schrift";
        return out;
    }
    if (const auto dw = number(cid_font.getKey("/DW")))
        out.default_width = *dw;
    read_cid_widths(cid_font.getKey("/W"), out.widths);
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        const std::string name = encoding.getName();
        out.vertical = name.ends_with("-V");
        // Both identity encodings use two-byte codes that are the CIDs themselves, so one range
        // over all byte pairs is enough and no CID table is needed. Other predefined encodings are
        // known here only by name, without their tables, and make the font unknown.
        if (name == "/Identity-H" || name == "/Identity-V") {
            out.identity = true;
            out.codespace.push_back({std::string(2, '\0'), std::string(2, '\xff')});
        } else {
            out.unknown = fmt::format("Schrift mit der Kodierung {}", name);
        }
    } else if (encoding.isStream()) {
        read_cmap(pdf, encoding, out);
    } else {
        out.unknown = "Schrift ohne Kodierung";
    }
    return out;
}

// The name without its slash, or an empty string when there is none. A subset prefix stays on, so
// "ABCDEF+Helvetica" does not pass for a standard font in standard_widths.
std::string base_font(QPDFObjectHandle font) {
    QPDFObjectHandle base = font.getKey("/BaseFont");
    return base.isName() ? base.getName().substr(1) : std::string();
}

// The character of a WinAnsi code; 0 where the encoding has none.
char32_t win_ansi(unsigned char c) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (c < 32 || c == 127)
        return 0;
    // Only 0x80 to 0x9F need the table; the other codes are returned as their own character.
    return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

// The character of a code of the standard encoding, for its printable ASCII part; 0 elsewhere.
char32_t standard(unsigned char c) {
    if (c < 32 || c > 126)
        return 0;
    // In the standard encoding these two codes are the curly quotes, not the straight apostrophe
    // and the grave accent of ASCII.
    return c == 0x27 ? 0x2019 : c == 0x60 ? 0x2018 : c;
}

// Each character's advance in the built-in face, whose metrics are Helvetica's.
std::map<char32_t, double> builtin_advances(bool bold) {
    const auto face = bold ? engine::builtin_bold_face() : engine::builtin_regular_face();
    const auto advances = engine::glyph_advances(face);
    std::map<char32_t, double> out;
    if (advances.empty())
        return out;
    // A glyph number past the end of the table takes the last advance. The return on an empty
    // table above keeps size() - 1 from wrapping around.
    for (const auto &[c, glyph] : engine::unicode_glyphs(face))
        out[c] = std::round(advances[std::min<std::size_t>(glyph, advances.size() - 1)]);
    return out;
}

// A standard font without /Widths: readers take the advances from their own metrics of it.
// Courier's are its fixed pitch, Helvetica's those of the built-in face, for the codes its
// encoding names (WinAnsi, or the standard one; a /Differences table is not read).
bool standard_widths(QPDFObjectHandle font, FontWidths &out) {
    const std::string base = base_font(font);
    if (base.starts_with("Courier")) {
        // One width for every code, so the map stays empty and the default carries it. It replaces
        // a /MissingWidth read earlier.
        out.default_width = 600;
        return true;
    }
    if (!base.starts_with("Helvetica"))
        return false;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isDictionary()) {
        if (!encoding.getKey("/Differences").isNull())
            return false;
        encoding = encoding.getKey("/BaseEncoding");
    }
    const bool win = encoding.isName() && encoding.getName() == "/WinAnsiEncoding";
    // No encoding at all, or a dictionary without /BaseEncoding, counts as the standard one. Any
    // other encoding is declined, and the caller then marks the font unknown.
    if (!win && !encoding.isNull() &&
        !(encoding.isName() && encoding.getName() == "/StandardEncoding"))
        return false;
    // Built once, when the first Helvetica font gets this far, and shared by all later ones.
    static const auto regular = builtin_advances(false);
    static const auto bold = builtin_advances(true);
    const auto &advances = base.find("Bold") != std::string::npos ? bold : regular;
    if (advances.empty())
        return false;
    // Makes width_of report a code without an entry as unmeasurable instead of giving it the
    // default width. Under the standard encoding that concerns, for instance, every code above
    // 126.
    out.exact_codes = true;
    for (int code = 0; code < 256; ++code) {
        const char32_t c = win ? win_ansi(code) : standard(code);
        if (const auto it = advances.find(c); c != 0 && it != advances.end())
            out.widths[std::uint32_t(code)] = it->second;
    }
    return true;
}

} // namespace

namespace {

FontWidths read_font_widths(QPDF &pdf, QPDFObjectHandle font) {
    FontWidths out;
    if (!font.isDictionary()) {
        out.unknown = "fehlende Schrift";
        return out;
    }
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    const std::string kind = subtype.isName() ? subtype.getName() : "";
    if (kind == "/Type0")
        return composite_widths(pdf, font);
    if (kind == "/Type3") {
        QPDFObjectHandle m = font.getKey("/FontMatrix");
        // Type3 widths are in the font's own glyph space, and the first element of its matrix
        // scales them to text space: with 0.01, a width of 50 is half the font size.
        const auto a =
            m.isArray() && m.getArrayNItems() == 6 ? number(m.getArrayItem(0)) : std::nullopt;
        if (!a) {
            out.unknown = "Type3-Schrift ohne Schriftmatrix";
            return out;
        }
        out.scale = *a;
    }
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (descriptor.isDictionary())
        if (const auto missing = number(descriptor.getKey("/MissingWidth")))
            out.default_width = *missing;
    QPDFObjectHandle widths = font.getKey("/Widths");
    const auto first = number(font.getKey("/FirstChar"));
    // A Type3 font draws its own glyphs, so no standard metrics can stand in for its missing
    // widths.
    if (!widths.isArray() || !first) {
        if (kind == "/Type3" || !standard_widths(font, out))
            out.unknown = "Schrift ohne Breitenangaben";
        return out;
    }
    const int n = widths.getArrayNItems();
    // Element k belongs to code /FirstChar + k: with /FirstChar 32, element 33 is the width of
    // code 65. Negative codes are dropped before the conversion to unsigned, and elements that are
    // no numbers leave their code to the default width.
    for (int k = 0; k < n; ++k)
        if (const auto w = number(widths.getArrayItem(k)); w && *first + k >= 0)
            out.widths[std::uint32_t(*first + k)] = *w;
    return out;
}

} // namespace

FontWidths font_widths(QPDF &pdf, QPDFObjectHandle font) {
    // A damaged font only keeps its own shows from being replaced, not the page from an edit.
    try {
        return read_font_widths(pdf, font);
    } catch (const std::exception &) {
        // Starts from a fresh value, so nothing half read before the exception gets out.
        FontWidths out;
        out.unknown = "Schrift nicht lesbar";
        return out;
    }
}

std::map<std::string, FontWidths> resource_fonts(QPDF &pdf, QPDFObjectHandle resources) {
    std::map<std::string, FontWidths> out;
    if (!resources.isDictionary())
        return out;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary())
        return out;
    // qpdf's keys carry the slash; dropping it matches the names kept in ContentObject::font.
    for (const auto &key : fonts.getKeys())
        out[key.substr(1)] = font_widths(pdf, fonts.getKey(key));
    return out;
}

namespace {

// The length of the code that starts at `at`: the code-space range that takes its bytes, else
// one byte.
std::size_t code_length(const FontWidths &font, const std::string &s, std::size_t at) {
    // Shorter codes are tried first, and each byte has to lie within its own bounds. In a range
    // <8140> to <9FFC> the code 0x8230 is not inside, although the number lies between the two,
    // because 0x30 is below 0x40. The fallback of one byte also covers a code cut off by the end
    // of the string, and guarantees that string_advance moves on.
    for (std::size_t len = 1; len <= 4 && at + len <= s.size(); ++len)
        for (const auto &r : font.codespace) {
            if (r.low.size() != len)
                continue;
            bool inside = true;
            for (std::size_t k = 0; k < len && inside; ++k) {
                const auto c = static_cast<unsigned char>(s[at + k]);
                inside = c >= static_cast<unsigned char>(r.low[k]) &&
                         c <= static_cast<unsigned char>(r.high[k]);
            }
            if (inside)
                return len;
        }
    return 1;
}

std::uint32_t cid_of(const FontWidths &font, const std::string &code) {
    if (font.identity)
        return code_value(code);
    const std::uint32_t v = code_value(code);
    // The first range that fits wins. The length must match too, since <20> and <0020> are
    // different codes of equal value. A code no range covers becomes CID 0, the undefined glyph,
    // and is measured with that glyph's width.
    for (const auto &r : font.cids)
        if (r.low.size() == code.size() && v >= code_value(r.low) && v <= code_value(r.high))
            return r.cid + (v - code_value(r.low));
    return 0;
}

std::optional<double> width_of(const FontWidths &font, std::uint32_t key) {
    const auto it = font.widths.find(key);
    if (it != font.widths.end())
        return it->second;
    if (font.exact_codes)
        return std::nullopt;
    return font.default_width;
}

// Adds up the string in text space, before any horizontal scaling, which is not applied here. At
// size 12, a width of 500 with a scale of 0.001 and a character spacing of 0.5 adds 6.5. A single
// code without a known width voids the whole sum, since a partial one would misplace the text that
// follows.
std::optional<double> string_advance(const FontWidths &font, const std::string &s,
                                     const ShowSpacing &sp) {
    double tx = 0;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t len = font.composite ? code_length(font, s, at) : 1;
        const std::string code = s.substr(at, len);
        const auto w = font.composite ? width_of(font, cid_of(font, code))
                                      : width_of(font, static_cast<unsigned char>(code[0]));
        if (!w)
            return std::nullopt;
        tx += *w * font.scale * sp.font_size + sp.char_spacing;
        // PDF applies word spacing only to the one-byte code 32. The two-byte code 0x0020 of a
        // composite font gets none.
        if (len == 1 && code[0] == ' ')
            tx += sp.word_spacing;
        at += len;
    }
    return tx;
}

} // namespace

// An operation with no string to show advances by 0, while nullopt means that the advance can't be
// told.
std::optional<double> show_advance(const FontWidths &font, const Operation &show,
                                   const ShowSpacing &spacing) {
    if (show.operands.empty())
        return 0;
    QPDFObjectHandle last = show.operands.back();
    // The string is the last operand of Tj, ' and ". The two spacings that come before it in " are
    // not read here, so the spacing passed in must already include them.
    if (show.op != "TJ")
        return last.isString() ? string_advance(font, last.getStringValue(), spacing) : 0;
    QPDFObjectHandle array = show.operands[0];
    if (!array.isArray())
        return 0;
    double tx = 0;
    for (auto &item : array.aitems()) {
        if (item.isString()) {
            const auto part = string_advance(font, item.getStringValue(), spacing);
            if (!part)
                return std::nullopt;
            tx += *part;
        } else if (item.isNumber())
            tx -= item.getNumericValue() / 1000 * spacing.font_size;
    }
    return tx;
}

} // namespace cstream
