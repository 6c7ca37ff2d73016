#include "fonts/embedded_glyphs.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include "engine/utf8.hpp"
#include "fonts/font_encodings.hpp"

namespace engine {
namespace {

// A font program larger than this is not read: no real face comes near it.
constexpr std::size_t kProgramLimit = std::size_t(64) << 20;
// A /ToUnicode map larger than this is not read.
constexpr std::size_t kMapLimit = std::size_t(4) << 20;
constexpr int kSymbolicFlag = 4;

bool is_dict(QPDFObjectHandle o) {
    return o.isDictionary();
}

std::optional<std::string> stream_bytes(QPDFObjectHandle stream, std::size_t limit) {
    if (!stream.isStream())
        return std::nullopt;
    auto decoded = decode_stream_bounded(stream, limit);
    if (!decoded.complete)
        return std::nullopt;
    return std::string(decoded.data.begin(), decoded.data.end());
}

std::optional<double> number(QPDFObjectHandle o) {
    if (!o.isNumber())
        return std::nullopt;
    return o.getNumericValue();
}

// ---- /ToUnicode ------------------------------------------------------------------------------

// What a /ToUnicode CMap says: codes of one or two bytes mapped to text, as single codes
// (bfchar) and ranges (bfrange).
class UnicodeMap {
  public:
    static UnicodeMap read(const std::string &data);

    // The text of a code of `length` bytes; nothing for a code the map leaves out.
    std::optional<std::u32string> text_of(std::uint32_t code, int length) const;
    // Every code of `length` bytes whose text is exactly `c`, lowest first.
    std::vector<std::uint32_t> codes_of(char32_t c, int length) const;

  private:
    struct Range {
        std::uint32_t low = 0, high = 0;
        int length = 1;
        std::u32string first;              // the text of `low`; its last character counts up
        std::vector<std::u32string> texts; // or one text per code
    };
    std::vector<Range> ranges_;
};

std::u32string from_utf16be(const std::string &bytes) {
    std::u32string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = (char32_t(std::uint8_t(bytes[i])) << 8) | std::uint8_t(bytes[i + 1]);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low =
                (char32_t(std::uint8_t(bytes[i + 2])) << 8) | std::uint8_t(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.push_back(unit);
    }
    return out;
}

// The tokens of a CMap that matter here: hex strings (as their bytes), the brackets of arrays,
// and keywords; names, literal strings, dictionaries and comments are passed over.
struct Token {
    enum Kind { Hex, Open, Close, Word, End } kind = End;
    std::string value;
};

class CMapTokens {
  public:
    explicit CMapTokens(const std::string &data) : d_(data) {}
    Token next() {
        while (at_ < d_.size()) {
            const char c = d_[at_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (c == '%') {
                while (at_ < d_.size() && d_[at_] != '\n' && d_[at_] != '\r')
                    ++at_;
            } else if (c == '<' && at_ + 1 < d_.size() && d_[at_ + 1] == '<') {
                at_ += 2;
            } else if (c == '>' && at_ + 1 < d_.size() && d_[at_ + 1] == '>') {
                at_ += 2;
            } else if (c == '<') {
                return hex();
            } else if (c == '[' || c == ']') {
                ++at_;
                return {c == '[' ? Token::Open : Token::Close, {}};
            } else if (c == '(') {
                skip_string();
            } else {
                const std::size_t start = at_;
                ++at_;
                while (at_ < d_.size() && !delimiter(d_[at_]))
                    ++at_;
                if (c != '/')
                    return {Token::Word, d_.substr(start, at_ - start)};
            }
        }
        return {};
    }

  private:
    static bool delimiter(char c) {
        return std::isspace(static_cast<unsigned char>(c)) ||
               std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
    }
    Token hex() {
        ++at_;
        std::string bytes;
        int half = -1;
        for (; at_ < d_.size() && d_[at_] != '>'; ++at_) {
            const char c = d_[at_];
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            if (v < 0)
                continue;
            if (half < 0) {
                half = v;
            } else {
                bytes.push_back(char(half * 16 + v));
                half = -1;
            }
        }
        if (half >= 0)
            bytes.push_back(char(half * 16));
        ++at_;
        return {Token::Hex, bytes};
    }
    void skip_string() {
        int depth = 0;
        for (; at_ < d_.size(); ++at_) {
            const char c = d_[at_];
            if (c == '\\')
                ++at_;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0) {
                ++at_;
                return;
            }
        }
    }
    const std::string &d_;
    std::size_t at_ = 0;
};

std::uint32_t code_value(const std::string &bytes) {
    std::uint32_t v = 0;
    for (const char c : bytes)
        v = (v << 8) | std::uint8_t(c);
    return v;
}

UnicodeMap UnicodeMap::read(const std::string &data) {
    UnicodeMap map;
    CMapTokens tokens(data);
    enum class In { Nothing, Chars, Ranges } in = In::Nothing;
    std::vector<Token> pending;
    for (Token t = tokens.next(); t.kind != Token::End; t = tokens.next()) {
        if (t.kind == Token::Word) {
            in = t.value == "beginbfchar"     ? In::Chars
                 : t.value == "beginbfrange"  ? In::Ranges
                 : t.value.starts_with("end") ? In::Nothing
                                              : in;
            pending.clear();
            continue;
        }
        if (in == In::Nothing)
            continue;
        if (in == In::Chars) {
            pending.push_back(t);
            if (pending.size() == 2) {
                const auto &src = pending[0].value;
                if (pending[0].kind == Token::Hex && pending[1].kind == Token::Hex &&
                    (src.size() == 1 || src.size() == 2)) {
                    const std::uint32_t code = code_value(src);
                    map.ranges_.push_back(
                        {code, code, int(src.size()), from_utf16be(pending[1].value), {}});
                }
                pending.clear();
            }
            continue;
        }
        // A range: low, high, then a text or an array of texts.
        if (pending.size() < 2) {
            pending.push_back(t);
            continue;
        }
        const auto &low = pending[0].value, &high = pending[1].value;
        const bool usable = pending[0].kind == Token::Hex && pending[1].kind == Token::Hex &&
                            low.size() == high.size() && (low.size() == 1 || low.size() == 2) &&
                            code_value(low) <= code_value(high);
        Range r{code_value(low), code_value(high), int(low.size()), {}, {}};
        if (t.kind == Token::Open) {
            for (Token item = tokens.next(); item.kind == Token::Hex; item = tokens.next())
                r.texts.push_back(from_utf16be(item.value));
        } else if (t.kind == Token::Hex) {
            r.first = from_utf16be(t.value);
        }
        if (usable && (!r.first.empty() || !r.texts.empty()))
            map.ranges_.push_back(std::move(r));
        pending.clear();
    }
    return map;
}

std::optional<std::u32string> UnicodeMap::text_of(std::uint32_t code, int length) const {
    // The last entry for a code wins, as readers let a later line override an earlier one.
    for (auto r = ranges_.rbegin(); r != ranges_.rend(); ++r) {
        if (r->length != length || code < r->low || code > r->high)
            continue;
        const std::uint32_t offset = code - r->low;
        if (!r->texts.empty())
            return offset < r->texts.size() ? std::optional(r->texts[offset]) : std::nullopt;
        std::u32string text = r->first;
        if (!text.empty())
            text.back() += offset;
        return text;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> UnicodeMap::codes_of(char32_t c, int length) const {
    std::vector<std::uint32_t> out;
    for (const Range &r : ranges_) {
        if (r.length != length)
            continue;
        if (!r.texts.empty()) {
            for (std::size_t i = 0; i < r.texts.size() && r.low + i <= r.high; ++i)
                if (r.texts[i] == std::u32string(1, c))
                    out.push_back(r.low + std::uint32_t(i));
        } else if (r.first.size() == 1 && c >= r.first[0] && c - r.first[0] <= r.high - r.low) {
            out.push_back(r.low + (c - r.first[0]));
        }
    }
    std::sort(out.begin(), out.end());
    // Only codes that still read back as `c` after every later entry.
    std::erase_if(
        out, [&](std::uint32_t code) { return text_of(code, length) != std::u32string(1, c); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// ---- The font program ------------------------------------------------------------------------

struct FreeTypeLibrary {
    FT_Library lib = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
    }
    ~FreeTypeLibrary() {
        if (lib)
            FT_Done_FreeType(lib);
    }
    FreeTypeLibrary(const FreeTypeLibrary &) = delete;
    FreeTypeLibrary &operator=(const FreeTypeLibrary &) = delete;
};

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The embedded program of a font descriptor, loaded by FreeType.
class Program {
  public:
    // Nothing when the descriptor embeds no program or FreeType cannot read it.
    static std::unique_ptr<Program> load(FT_Library lib, QPDFObjectHandle descriptor) {
        if (!lib || !is_dict(descriptor))
            return nullptr;
        std::optional<std::string> data;
        for (const char *key : {"/FontFile2", "/FontFile3", "/FontFile"})
            if (descriptor.hasKey(key)) {
                data = stream_bytes(descriptor.getKey(key), kProgramLimit);
                break;
            }
        if (!data || data->empty())
            return nullptr;
        auto p = std::unique_ptr<Program>(new Program);
        p->data_ = std::move(*data);
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte *>(p->data_.data()),
                               FT_Long(p->data_.size()), 0, &face) != 0)
            return nullptr;
        p->face_.reset(face);
        return p;
    }

    FT_Face face() const { return face_.get(); }
    bool sfnt() const { return FT_IS_SFNT(face_.get()); }
    FT_UInt glyph_count() const { return FT_UInt(face_->num_glyphs); }

    FT_UInt by_name(std::string_view name) const {
        if (name.empty() || !FT_HAS_GLYPH_NAMES(face_.get()))
            return 0;
        const std::string z(name);
        return FT_Get_Name_Index(face_.get(), z.c_str());
    }
    std::string name_of(FT_UInt gid) const {
        char name[128] = {};
        if (!FT_HAS_GLYPH_NAMES(face_.get()) || FT_Get_Glyph_Name(face_.get(), gid, name, 127))
            return {};
        return name;
    }
    // The glyph of `code` in the first character map that has one of `encodings`.
    FT_UInt by_map(std::initializer_list<FT_Encoding> encodings, FT_ULong code) const {
        for (const FT_Encoding e : encodings)
            for (int i = 0; i < face_->num_charmaps; ++i)
                if (face_->charmaps[i]->encoding == e &&
                    FT_Set_Charmap(face_.get(), face_->charmaps[i]) == 0)
                    return FT_Get_Char_Index(face_.get(), code);
        return 0;
    }
    // The character the Unicode map gives the glyph (for a Type1 or CFF program, the one its
    // glyph name stands for in FreeType's glyph list).
    std::optional<char32_t> character_of(FT_UInt gid) const {
        if (!characters_) {
            characters_.emplace();
            for (int i = 0; i < face_->num_charmaps; ++i)
                if (face_->charmaps[i]->encoding == FT_ENCODING_UNICODE &&
                    FT_Set_Charmap(face_.get(), face_->charmaps[i]) == 0) {
                    FT_UInt g = 0;
                    for (FT_ULong c = FT_Get_First_Char(face_.get(), &g); g != 0;
                         c = FT_Get_Next_Char(face_.get(), c, &g))
                        characters_->try_emplace(g, char32_t(c));
                    break;
                }
        }
        const auto found = characters_->find(gid);
        return found == characters_->end() ? std::nullopt : std::optional(found->second);
    }
    bool has_map(FT_Encoding e) const {
        for (int i = 0; i < face_->num_charmaps; ++i)
            if (face_->charmaps[i]->encoding == e)
                return true;
        return false;
    }
    // A glyph that draws something: a subset keeps the glyphs it did not need, if at all, empty.
    bool draws(FT_UInt gid) const {
        if (gid == 0 || gid >= glyph_count())
            return false;
        if (FT_Load_Glyph(face_.get(), gid,
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return false;
        return face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
               face_->glyph->outline.n_contours > 0;
    }

  private:
    Program() = default;
    std::string data_; // FreeType reads the face from here as long as it lives
    std::unique_ptr<FT_FaceRec_, FaceCloser> face_;
    mutable std::optional<std::map<FT_UInt, char32_t>> characters_;
};

// ---- Simple fonts ----------------------------------------------------------------------------

struct SimpleFont {
    std::array<std::string, 256> differences;
    std::optional<BaseEncoding> base; // none: the program's own encoding
    bool truetype = false;            // glyphs found by character map rather than by name
    std::optional<UnicodeMap> to_unicode;
    QPDFObjectHandle font;
};

// Width of a code as the font gives it; none when the font gives no widths at all.
std::optional<double> simple_width(QPDFObjectHandle font, QPDFObjectHandle descriptor, int code) {
    QPDFObjectHandle widths = font.getKey("/Widths");
    if (!widths.isArray())
        return std::nullopt;
    const auto first = number(font.getKey("/FirstChar")).value_or(0);
    const int at = code - int(first);
    if (at >= 0 && at < widths.getArrayNItems())
        return number(widths.getArrayItem(at)).value_or(0);
    return is_dict(descriptor) ? number(descriptor.getKey("/MissingWidth")).value_or(0) : 0;
}

std::optional<BaseEncoding> base_named(QPDFObjectHandle name) {
    if (!name.isName())
        return std::nullopt;
    const std::string n = name.getName();
    if (n == "/WinAnsiEncoding")
        return BaseEncoding::WinAnsi;
    if (n == "/MacRomanEncoding")
        return BaseEncoding::MacRoman;
    if (n == "/StandardEncoding")
        return BaseEncoding::Standard;
    return std::nullopt;
}

// The encoding of a simple font; nothing for one not read here.
std::optional<SimpleFont> simple_font(QPDFObjectHandle font, bool truetype, bool symbolic) {
    SimpleFont f;
    f.font = font;
    f.truetype = truetype;
    // Without an encoding of its own a TrueType face is read by the standard names, unless it
    // is symbolic; a Type1 or CFF program then brings its own.
    if (truetype && !symbolic)
        f.base = BaseEncoding::Standard;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        f.base = base_named(encoding);
        if (!f.base)
            return std::nullopt;
    } else if (is_dict(encoding)) {
        if (encoding.hasKey("/BaseEncoding")) {
            f.base = base_named(encoding.getKey("/BaseEncoding"));
            if (!f.base)
                return std::nullopt;
        }
        QPDFObjectHandle diffs = encoding.getKey("/Differences");
        if (diffs.isArray()) {
            int code = -1;
            for (auto item : diffs.aitems()) {
                if (item.isInteger())
                    code = int(item.getIntValue());
                else if (item.isName() && code >= 0 && code < 256)
                    f.differences[std::size_t(code++)] = item.getName().substr(1);
            }
        }
    } else if (!encoding.isNull()) {
        return std::nullopt;
    }
    if (font.hasKey("/ToUnicode")) {
        auto data = stream_bytes(font.getKey("/ToUnicode"), kMapLimit);
        if (!data)
            return std::nullopt;
        f.to_unicode = UnicodeMap::read(*data);
    }
    return f;
}

// What one code of a simple font shows: its glyph in the program and the character it reads as.
struct CodeGlyph {
    FT_UInt gid = 0;
    std::optional<char32_t> reads_as;
    std::string name; // the glyph name the encoding gives the code, if any
};

CodeGlyph code_glyph(const SimpleFont &f, const Program &p, std::uint8_t code) {
    CodeGlyph out;
    out.name = f.differences[code];
    if (out.name.empty() && f.base)
        out.name = std::string(encoding_glyph_name(*f.base, code));
    const auto named = glyph_name_unicode(out.name);
    if (f.truetype) {
        // As readers map a TrueType face: the character of the name through a Unicode map,
        // then a symbol map by code, a Macintosh map by code, and last the glyph names.
        if (named)
            out.gid = p.by_map({FT_ENCODING_UNICODE}, *named);
        if (out.gid == 0 && p.has_map(FT_ENCODING_MS_SYMBOL)) {
            out.gid = p.by_map({FT_ENCODING_MS_SYMBOL}, 0xF000 + code);
            if (out.gid == 0)
                out.gid = p.by_map({FT_ENCODING_MS_SYMBOL}, code);
        }
        if (out.gid == 0) {
            const auto mac =
                out.name.empty() ? std::optional<std::uint8_t>(code) : mac_roman_code(out.name);
            if (mac)
                out.gid = p.by_map({FT_ENCODING_APPLE_ROMAN}, *mac);
        }
        if (out.gid == 0)
            out.gid = p.by_name(out.name);
    } else if (!out.name.empty()) {
        out.gid = p.by_name(out.name);
    } else {
        out.gid = p.by_map({FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD,
                            FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_LATIN_1},
                           code);
        out.name = p.name_of(out.gid);
    }
    std::optional<std::u32string> mapped;
    if (f.to_unicode)
        mapped = f.to_unicode->text_of(code, 1);
    if (mapped) {
        if (mapped->size() == 1)
            out.reads_as = (*mapped)[0];
    } else if (const auto by_name = glyph_name_unicode(out.name)) {
        out.reads_as = *by_name;
    } else if (!f.truetype && out.gid != 0) {
        // A name outside the Latin set: the character FreeType's glyph list gives it.
        out.reads_as = p.character_of(out.gid);
    }
    return out;
}

std::optional<std::string> simple_codes(QPDFObjectHandle font, QPDFObjectHandle descriptor,
                                        const Program &program, bool truetype,
                                        std::u32string_view text) {
    const auto flags = number(descriptor.getKey("/Flags")).value_or(0);
    const bool symbolic = (std::int64_t(flags) & kSymbolicFlag) != 0;
    auto f = simple_font(font, truetype, symbolic);
    if (!f)
        return std::nullopt;
    std::array<std::optional<CodeGlyph>, 256> glyphs;
    auto glyph_of = [&](int code) -> const CodeGlyph & {
        auto &g = glyphs[std::size_t(code)];
        if (!g)
            g = code_glyph(*f, program, std::uint8_t(code));
        return *g;
    };
    std::map<char32_t, char> chosen;
    std::string out;
    for (const char32_t c : text) {
        if (auto known = chosen.find(c); known != chosen.end()) {
            out.push_back(known->second);
            continue;
        }
        std::optional<int> found;
        for (int code = 0; code < 256 && !found; ++code) {
            const CodeGlyph &g = glyph_of(code);
            if (g.reads_as != c || !(simple_width(font, descriptor, code).value_or(1) > 0))
                continue;
            if (is_unicode_space(c) || program.draws(g.gid))
                found = code;
        }
        if (!found)
            return std::nullopt;
        chosen[c] = char(*found);
        out.push_back(char(*found));
    }
    return out;
}

// ---- Type0 fonts -----------------------------------------------------------------------------

// The width of a CID from /W, or /DW (1000 when absent).
double cid_width(QPDFObjectHandle cid_font, std::uint32_t cid) {
    QPDFObjectHandle w = cid_font.getKey("/W");
    if (w.isArray()) {
        const int n = w.getArrayNItems();
        for (int i = 0; i + 1 < n;) {
            const auto first = number(w.getArrayItem(i));
            QPDFObjectHandle next = w.getArrayItem(i + 1);
            if (!first)
                break;
            if (next.isArray()) {
                const auto at = double(cid) - *first;
                if (at >= 0 && at < next.getArrayNItems())
                    return number(next.getArrayItem(int(at))).value_or(0);
                i += 2;
            } else if (i + 2 < n) {
                const auto last = number(next);
                if (last && cid >= *first && cid <= *last)
                    return number(w.getArrayItem(i + 2)).value_or(0);
                i += 3;
            } else {
                break;
            }
        }
    }
    return number(cid_font.getKey("/DW")).value_or(1000);
}

std::optional<std::string> type0_codes(QPDFObjectHandle font, std::u32string_view text,
                                       FT_Library lib) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!encoding.isName() ||
        (encoding.getName() != "/Identity-H" && encoding.getName() != "/Identity-V"))
        return std::nullopt;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1)
        return std::nullopt;
    QPDFObjectHandle cid_font = descendants.getArrayItem(0);
    if (!is_dict(cid_font))
        return std::nullopt;
    // Without a map to Unicode, no reader can tell what a new code reads as.
    auto map_data = stream_bytes(font.getKey("/ToUnicode"), kMapLimit);
    if (!map_data)
        return std::nullopt;
    const UnicodeMap map = UnicodeMap::read(*map_data);
    auto program = Program::load(lib, cid_font.getKey("/FontDescriptor"));
    if (!program)
        return std::nullopt;

    // CID to glyph: /CIDToGIDMap for TrueType, the CFF program's charset for a CID-keyed one.
    std::optional<std::string> gid_map;
    std::map<std::uint32_t, FT_UInt> cff_gids;
    bool cff_cid_keyed = false;
    if (program->sfnt() && !FT_IS_CID_KEYED(program->face())) {
        QPDFObjectHandle m = cid_font.getKey("/CIDToGIDMap");
        if (m.isStream()) {
            gid_map = stream_bytes(m, kProgramLimit);
            if (!gid_map)
                return std::nullopt;
        }
    } else {
        FT_Bool keyed = 0;
        if (FT_Get_CID_Is_Internally_CID_Keyed(program->face(), &keyed) == 0 && keyed) {
            cff_cid_keyed = true;
            for (FT_UInt gid = 0; gid < program->glyph_count(); ++gid) {
                FT_UInt cid = 0;
                if (FT_Get_CID_From_Glyph_Index(program->face(), gid, &cid) == 0)
                    cff_gids.emplace(cid, gid);
            }
        }
    }
    auto gid_of = [&](std::uint32_t cid) -> FT_UInt {
        if (gid_map) {
            const std::size_t at = std::size_t(cid) * 2;
            return at + 1 < gid_map->size() ? FT_UInt((std::uint8_t((*gid_map)[at]) << 8) |
                                                      std::uint8_t((*gid_map)[at + 1]))
                                            : 0;
        }
        if (cff_cid_keyed) {
            const auto found = cff_gids.find(cid);
            return found == cff_gids.end() ? 0 : found->second;
        }
        return cid;
    };

    std::string out;
    for (const char32_t c : text) {
        std::optional<std::uint32_t> found;
        for (const std::uint32_t cid : map.codes_of(c, 2)) {
            if (!(cid_width(cid_font, cid) > 0))
                continue;
            if (is_unicode_space(c) || program->draws(gid_of(cid))) {
                found = cid;
                break;
            }
        }
        if (!found)
            return std::nullopt;
        out.push_back(char(*found >> 8));
        out.push_back(char(*found & 0xFF));
    }
    return out;
}

} // namespace

std::optional<std::string> embedded_glyph_codes(QPDFObjectHandle font, std::u32string_view text) {
    try {
        if (!is_dict(font))
            return std::nullopt;
        FreeTypeLibrary freetype;
        const std::string subtype =
            font.getKey("/Subtype").isName() ? font.getKey("/Subtype").getName() : "";
        if (subtype == "/Type0")
            return type0_codes(font, text, freetype.lib);
        if (subtype != "/Type1" && subtype != "/MMType1" && subtype != "/TrueType")
            return std::nullopt; // Type3 glyphs are procedures of the file, not a program
        QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
        auto program = Program::load(freetype.lib, descriptor);
        if (!program)
            return std::nullopt;
        const bool truetype = subtype == "/TrueType" || descriptor.hasKey("/FontFile2");
        return simple_codes(font, descriptor, *program, truetype, text);
    } catch (const std::exception &) {
        return std::nullopt; // a damaged font: nothing is known of its glyphs
    }
}

} // namespace engine
