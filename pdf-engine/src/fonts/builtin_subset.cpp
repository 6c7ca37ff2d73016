#include "fonts/builtin_subset.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "engine/log.hpp"
#include "fonts/builtin_fonts.hpp"
#include "fonts/font_subset.hpp"
#include "model/object_model.hpp"

namespace engine {
namespace {

constexpr std::string_view kLength1 = "/Length1";
// Enough for "/Length1" and the blank and digits after it.
constexpr std::size_t kWatchTail = 32;

std::array<std::span<const std::uint8_t>, 2> builtin_faces() {
    return {builtin_regular_face(), builtin_bold_face()};
}

bool is_blank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// Whether a /Length1 entry with a face's size starts in `text` before `limit`.
bool whole_face_entry(std::string_view text, std::size_t limit) {
    for (std::size_t at = text.find(kLength1); at != std::string_view::npos && at < limit;
         at = text.find(kLength1, at + 1)) {
        std::size_t i = at + kLength1.size();
        while (i < text.size() && is_blank(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == text.size() || end == i)
            continue; // no number, or one that may go on in the next block
        const std::string_view number = text.substr(i, end - i);
        for (const auto face : builtin_faces())
            if (number == std::to_string(face.size()))
                return true;
    }
    return false;
}

// qpdf complains (by throwing, for a value of no file) when a key is asked of something that is
// not a dictionary; damaged files hold such things anywhere.
QPDFObjectHandle key_of(QPDFObjectHandle dict, const std::string &key) {
    return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}
std::map<std::string, QPDFObjectHandle> entries_of(QPDFObjectHandle dict) {
    return dict.isDictionary() ? dict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>();
}

// ---- Which fonts are built-in faces ---------------------------------------------------------

// The FontFile2 stream of a font dictionary (through its descendant for a Type0 font).
QPDFObjectHandle font_file_of(QPDFObjectHandle font) {
    QPDFObjectHandle descriptor = key_of(font, "/FontDescriptor");
    QPDFObjectHandle descendants = key_of(font, "/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
        descriptor = key_of(descendants.getArrayItem(0), "/FontDescriptor");
    return key_of(descriptor, "/FontFile2");
}

// A Type0 font as PDFium makes it from a TrueType face: two-byte codes that are glyph numbers.
bool glyph_numbered_type0(QPDFObjectHandle font) {
    if (!font.getKey("/Subtype").isNameAndEquals("/Type0"))
        return false;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (!encoding.isNameAndEquals("/Identity-H") && !encoding.isNameAndEquals("/Identity-V"))
        return false;
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() != 1)
        return false;
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary() || !cid.getKey("/Subtype").isNameAndEquals("/CIDFontType2"))
        return false;
    QPDFObjectHandle map = cid.getKey("/CIDToGIDMap");
    return map.isNull() || map.isNameAndEquals("/Identity");
}

// Which built-in face the stream holds whole (index into builtin_faces()), if any.
std::optional<std::size_t> whole_face_in(QPDFObjectHandle file) {
    if (!file.isStream() || !file.isIndirect())
        return std::nullopt;
    QPDFObjectHandle length = file.getDict().getKey("/Length1");
    if (!length.isInteger())
        return std::nullopt;
    const auto faces = builtin_faces();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (length.getIntValue() != static_cast<long long>(faces[i].size()))
            continue;
        const DecodedData data = decode_stream_bounded(file, faces[i].size());
        if (data.complete && std::ranges::equal(data.data, faces[i]))
            return i;
    }
    return std::nullopt;
}

// ---- Where the faces are used -------------------------------------------------------------

// Forms inside forms are entered this deep; anything deeper leaves every face whole.
constexpr int kFormDepth = 16;

// The font a string is shown with: an indirect font dictionary, a direct one (never a built-in
// face), or not known (no Tf yet, or a name the resources do not hold).
using ShownFont = std::optional<QPDFObjGen>;

class Uses {
  public:
    // Every indirect font dictionary a scanned resource dictionary names.
    std::map<QPDFObjGen, QPDFObjectHandle> fonts;
    // The two-byte codes shown with each font, and with a font not known.
    std::map<QPDFObjGen, std::set<std::uint16_t>> shown;
    std::set<std::uint16_t> shown_unknown;
    // False once something could not be read: then every face stays whole.
    bool complete = true;

    void page(QPDFObjectHandle page) {
        QPDFObjectHandle resources = inherited(page, "/Resources");
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isStream() || contents.isArray())
            content(contents, resources, std::nullopt, 0);
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            return;
        for (auto annot : annots.aitems()) {
            if (!annot.isDictionary())
                continue;
            QPDFObjectHandle ap = annot.getKey("/AP");
            if (!ap.isDictionary())
                continue;
            for (const char *state : {"/N", "/R", "/D"}) {
                QPDFObjectHandle look = ap.getKey(state);
                if (look.isStream())
                    form(look, QPDFObjectHandle::newNull(), std::nullopt, 1);
                else if (look.isDictionary())
                    for (auto &[name, each] : entries_of(look))
                        if (each.isStream())
                            form(each, QPDFObjectHandle::newNull(), std::nullopt, 1);
            }
        }
    }

    // A form XObject (or appearance stream) drawn with `font` current, under `outer` resources
    // when it has none of its own.
    void form(QPDFObjectHandle stream, QPDFObjectHandle outer, ShownFont font, int depth) {
        if (!stream.isStream())
            return;
        QPDFObjectHandle own = stream.getDict().getKey("/Resources");
        // The same form drawn again with the same font shows the same codes (unless it takes
        // its fonts from wherever it is drawn).
        const auto key = std::make_pair(stream.getObjGen(), font);
        if (own.isDictionary() && stream.isIndirect() && !forms_done_.insert(key).second)
            return;
        content(stream, own.isDictionary() ? own : outer, font, depth);
    }

    void show(const ShownFont &font, const std::string &codes) {
        auto &into = font ? shown[*font] : shown_unknown;
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
            into.insert(std::uint16_t((std::uint8_t(codes[i]) << 8) | std::uint8_t(codes[i + 1])));
    }

    ShownFont font_named(QPDFObjectHandle resources, const std::string &name) {
        QPDFObjectHandle font = key_of(key_of(resources, "/Font"), name);
        if (!font.isDictionary())
            return std::nullopt;
        return font.isIndirect() ? font.getObjGen() : QPDFObjGen();
    }

    void content(QPDFObjectHandle streams, QPDFObjectHandle resources, ShownFont font, int depth);

  private:
    // Whether the font dictionary draws with a built-in face embedded whole.
    bool whole_face_font(QPDFObjectHandle font) {
        QPDFObjectHandle file = font_file_of(font);
        if (!file.isStream())
            return false;
        const auto [at, fresh] = whole_.try_emplace(file.getObjGen(), false);
        if (fresh)
            at->second = whole_face_in(file).has_value();
        return at->second;
    }

    // Whether content under `resources`, drawn with `font` current, can show anything in a
    // whole built-in face: through its fonts, the one it inherits, or a form it draws (which
    // inherits `font` or one of those fonts).
    bool may_draw_whole_face(QPDFObjectHandle resources, const ShownFont &font) {
        if (font)
            if (auto found = fonts.find(*font);
                found != fonts.end() && whole_face_font(found->second))
                return true;
        return resources_may_draw(resources, 0);
    }
    bool resources_may_draw(QPDFObjectHandle resources, int depth) {
        if (!resources.isDictionary())
            return false;
        if (depth > kFormDepth)
            return true;
        const bool indirect = resources.isIndirect();
        if (indirect) {
            // A dictionary being looked at counts as drawing (a cycle ends, and its content is
            // read, where the walk's own guards stop it).
            const auto [at, fresh] = may_draw_.try_emplace(resources.getObjGen(), true);
            if (!fresh)
                return at->second;
        }
        bool may = false;
        for (auto &[name, each] : entries_of(resources.getKey("/Font")))
            may = may || whole_face_font(each);
        for (auto &[name, each] : entries_of(resources.getKey("/XObject"))) {
            if (may)
                break;
            if (!each.isStream() || !each.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                continue;
            // A form without resources of its own uses these, looked at already.
            QPDFObjectHandle own = each.getDict().getKey("/Resources");
            may = own.isDictionary() && resources_may_draw(own, depth + 1);
        }
        if (indirect)
            may_draw_[resources.getObjGen()] = may;
        return may;
    }

    static QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string &key) {
        std::set<QPDFObjGen> seen;
        for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent")) {
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
                break;
            QPDFObjectHandle value = node.getKey(key);
            if (!value.isNull())
                return value;
        }
        return QPDFObjectHandle::newNull();
    }

    // What a resource dictionary brings besides its fonts: tiling patterns, Type3 glyphs and
    // soft-mask groups, each read once.
    void resources_met(QPDFObjectHandle resources, int depth) {
        if (!resources.isDictionary())
            return;
        if (resources.isIndirect() && !resources_done_.insert(resources.getObjGen()).second)
            return;
        // A page's own dictionary is met again through each Type3 glyph drawn with it: read
        // more than once, the walk would grow with every glyph at every level.
        if (!resources.isIndirect()) {
            for (const auto &met : direct_resources_done_)
                if (met.isSameObjectAs(resources))
                    return;
            direct_resources_done_.push_back(resources);
        }
        for (auto &[name, font] : entries_of(resources.getKey("/Font"))) {
            if (!font.isDictionary())
                continue;
            if (font.isIndirect())
                fonts.emplace(font.getObjGen(), font);
            if (font.getKey("/Subtype").isNameAndEquals("/Type3")) {
                QPDFObjectHandle own = font.getKey("/Resources");
                for (auto &[glyph, proc] : entries_of(font.getKey("/CharProcs")))
                    form_once(proc, own.isDictionary() ? own : resources, depth + 1);
            }
        }
        for (auto &[name, pattern] : entries_of(resources.getKey("/Pattern")))
            if (pattern.isStream())
                form_once(pattern, QPDFObjectHandle::newNull(), depth + 1);
        for (auto &[name, state] : entries_of(resources.getKey("/ExtGState")))
            form_once(key_of(key_of(state, "/SMask"), "/G"), resources, depth + 1);
    }
    void form_once(QPDFObjectHandle stream, QPDFObjectHandle outer, int depth) {
        form(stream, outer, std::nullopt, depth);
    }

    std::set<std::pair<QPDFObjGen, ShownFont>> forms_done_;
    std::set<QPDFObjGen> resources_done_;
    std::vector<QPDFObjectHandle> direct_resources_done_;
    std::map<QPDFObjGen, bool> whole_;    // by font file: a built-in face embedded whole
    std::map<QPDFObjGen, bool> may_draw_; // by resource dictionary
};

// Follows one content stream (or array of them): the font state through q/Q and Tf, the codes
// of the text operators, and the forms it draws.
class TextOperators final : public QPDFObjectHandle::ParserCallbacks {
  public:
    TextOperators(Uses &uses, QPDFObjectHandle resources, ShownFont font, int depth)
        : uses_(uses), resources_(resources), font_(font), depth_(depth) {}

    void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
        if (!obj.isOperator()) {
            operands_.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "q") {
            saved_.push_back(font_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                font_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "Tf" && operands_.size() >= 2) {
            QPDFObjectHandle name = operands_[operands_.size() - 2];
            font_ = name.isName() ? uses_.font_named(resources_, name.getName()) : std::nullopt;
        } else if ((op == "Tj" || op == "'" || op == "\"") && !operands_.empty()) {
            if (operands_.back().isString())
                uses_.show(font_, operands_.back().getStringValue());
        } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
            for (auto item : operands_.back().aitems())
                if (item.isString())
                    uses_.show(font_, item.getStringValue());
        } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
            QPDFObjectHandle xobject =
                key_of(key_of(resources_, "/XObject"), operands_.back().getName());
            if (xobject.isStream() && xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                uses_.form(xobject, resources_, font_, depth_ + 1);
        }
        operands_.clear();
    }
    void handleEOF() override {}

  private:
    Uses &uses_;
    QPDFObjectHandle resources_;
    ShownFont font_;
    int depth_;
    std::vector<ShownFont> saved_;
    std::vector<QPDFObjectHandle> operands_;
};

void Uses::content(QPDFObjectHandle streams, QPDFObjectHandle resources, ShownFont font,
                   int depth) {
    if (depth > kFormDepth) {
        complete = false;
        return;
    }
    resources_met(resources, depth);
    if (!may_draw_whole_face(resources, font))
        return; // most pages of a long document: no text of this program on them
    TextOperators ops(*this, resources, font, depth);
    try {
        QPDFObjectHandle::parseContentStream(streams, &ops);
    } catch (const std::exception &) {
        complete = false; // content that does not read may show anything
    }
}

// ---- Cutting down ---------------------------------------------------------------------------

// The widths of `cid`'s glyphs in `glyphs` only, as a /W array.
QPDFObjectHandle widths_of(QPDFObjectHandle w, const std::set<std::uint16_t> &glyphs) {
    std::map<long long, QPDFObjectHandle> width;
    const int n = w.isArray() ? w.getArrayNItems() : 0;
    for (int i = 0; i + 1 < n;) {
        QPDFObjectHandle first = w.getArrayItem(i), second = w.getArrayItem(i + 1);
        if (!first.isInteger())
            break;
        const long long c = first.getIntValue();
        if (c < 0)
            break;
        if (second.isArray()) {
            for (int k = 0; k < second.getArrayNItems(); ++k)
                if (c + k <= 0xFFFF && glyphs.contains(std::uint16_t(c + k)))
                    width[c + k] = second.getArrayItem(k);
            i += 2;
        } else if (i + 2 < n && second.isInteger()) {
            for (long long k = c; k <= second.getIntValue() && k <= 0xFFFF; ++k)
                if (glyphs.contains(std::uint16_t(k)))
                    width[k] = w.getArrayItem(i + 2);
            i += 3;
        } else {
            break;
        }
    }
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    QPDFObjectHandle run;
    long long next = -1;
    for (auto &[c, value] : width) {
        if (c != next) {
            out.appendItem(QPDFObjectHandle::newInteger(c));
            run = out.appendItemAndGetNew(QPDFObjectHandle::newArray());
        }
        run.appendItem(value);
        next = c + 1;
    }
    return out;
}

// ---- The ToUnicode map of the kept glyphs ---------------------------------------------------

// The hex strings and brackets of a CMap's bfchar and bfrange sections, in order; every other
// token is kept as a word.
struct CMapToken {
    bool hex = false;
    std::string text; // the bytes of a hex string, else the word
};

std::optional<std::vector<CMapToken>> cmap_tokens(std::string_view cmap) {
    std::vector<CMapToken> out;
    for (std::size_t i = 0; i < cmap.size();) {
        const char c = cmap[i];
        if (is_blank(c)) {
            ++i;
        } else if (cmap.substr(i, 2) == "<<" || cmap.substr(i, 2) == ">>") {
            out.push_back({false, std::string(cmap.substr(i, 2))});
            i += 2;
        } else if (c == '(') {
            const std::size_t end = cmap.find(')', i);
            if (end == std::string_view::npos)
                return std::nullopt;
            out.push_back({false, std::string(cmap.substr(i, end + 1 - i))});
            i = end + 1;
        } else if (c == '<') {
            const std::size_t end = cmap.find('>', i);
            if (end == std::string_view::npos)
                return std::nullopt;
            std::string digits;
            for (char d : cmap.substr(i + 1, end - i - 1))
                if (std::isxdigit(static_cast<unsigned char>(d)))
                    digits += d;
            if (digits.size() % 2)
                return std::nullopt;
            CMapToken t{true, {}};
            for (std::size_t k = 0; k < digits.size(); k += 2)
                t.text += char(std::stoi(digits.substr(k, 2), nullptr, 16));
            out.push_back(std::move(t));
            i = end + 1;
        } else if (c == '[' || c == ']') {
            out.push_back({false, std::string(1, c)});
            ++i;
        } else {
            std::size_t end = i + 1;
            while (end < cmap.size() && !is_blank(cmap[end]) && cmap[end] != '<' &&
                   cmap[end] != '>' && cmap[end] != '[' && cmap[end] != ']' && cmap[end] != '(')
                ++end;
            out.push_back({false, std::string(cmap.substr(i, end - i))});
            i = end;
        }
    }
    return out;
}

std::uint32_t code_of(const std::string &bytes) {
    std::uint32_t v = 0;
    for (char b : bytes)
        v = (v << 8) | std::uint8_t(b);
    return v;
}

// `dst` + `offset`, counted as one number over its bytes (as PDFium writes its ranges).
std::string advanced(std::string dst, std::uint32_t offset) {
    for (std::size_t i = dst.size(); i-- > 0 && offset;) {
        const std::uint32_t sum = std::uint8_t(dst[i]) + (offset & 0xFF);
        dst[i] = char(sum & 0xFF);
        offset = (offset >> 8) + (sum >> 8);
    }
    return dst;
}

std::string hex(const std::string &bytes) {
    std::string out = "<";
    for (char b : bytes)
        out += fmt::format("{:02X}", std::uint8_t(b));
    return out + ">";
}

// The text of each kept code that `cmap` (a ToUnicode CMap with two-byte codes) maps; nullopt
// when it holds anything this does not read.
std::optional<std::map<std::uint16_t, std::string>>
kept_mappings(std::string_view cmap, const std::set<std::uint16_t> &glyphs) {
    const auto tokens = cmap_tokens(cmap);
    if (!tokens)
        return std::nullopt;
    std::map<std::uint16_t, std::string> out;
    enum class Section { none, chars, ranges } section = Section::none;
    const auto &t = *tokens;
    for (std::size_t i = 0; i < t.size();) {
        if (!t[i].hex) {
            if (t[i].text == "beginbfchar")
                section = Section::chars;
            else if (t[i].text == "beginbfrange")
                section = Section::ranges;
            else if (t[i].text == "endbfchar" || t[i].text == "endbfrange")
                section = Section::none;
            else if (section != Section::none &&
                     !std::isdigit(static_cast<unsigned char>(t[i].text[0])))
                return std::nullopt;
            ++i;
            continue;
        }
        if (section == Section::none || t[i].text.size() != 2) {
            if (section != Section::none)
                return std::nullopt;
            ++i;
            continue;
        }
        const std::uint32_t lo = code_of(t[i].text);
        if (section == Section::chars) {
            if (i + 1 >= t.size() || !t[i + 1].hex)
                return std::nullopt;
            if (glyphs.contains(std::uint16_t(lo)))
                out[std::uint16_t(lo)] = t[i + 1].text;
            i += 2;
            continue;
        }
        if (i + 2 >= t.size() || !t[i + 1].hex || t[i + 1].text.size() != 2)
            return std::nullopt;
        const std::uint32_t hi = code_of(t[i + 1].text);
        if (t[i + 2].hex) {
            for (std::uint32_t c = lo; c <= hi; ++c)
                if (glyphs.contains(std::uint16_t(c)))
                    out[std::uint16_t(c)] = advanced(t[i + 2].text, c - lo);
            i += 3;
        } else if (t[i + 2].text == "[") {
            std::size_t k = i + 3;
            for (std::uint32_t c = lo; k < t.size() && t[k].hex; ++c, ++k)
                if (c <= hi && glyphs.contains(std::uint16_t(c)))
                    out[std::uint16_t(c)] = t[k].text;
            if (k >= t.size() || t[k].text != "]")
                return std::nullopt;
            i = k + 1;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string unicode_cmap(const std::map<std::uint16_t, std::string> &mappings) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo\n<</Registry (Adobe)\n/Ordering (UCS)\n/Supplement 0\n>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = mappings.begin();
    while (it != mappings.end()) {
        std::string block;
        int n = 0;
        for (; it != mappings.end() && n < 100; ++it, ++n)
            block += fmt::format("<{:04X}> {}\n", it->first, hex(it->second));
        out += fmt::format("{} beginbfchar\n{}endbfchar\n", n, block);
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The font's ToUnicode map cut down to the kept glyphs; left as it is when it does not read.
void cut_unicode_map(QPDFObjectHandle font, const std::set<std::uint16_t> &glyphs) {
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (!map.isStream())
        return;
    constexpr std::size_t kLongestMap = 4 << 20;
    const DecodedData data = decode_stream_bounded(map, kLongestMap);
    if (!data.complete)
        return;
    const auto kept = kept_mappings(
        std::string_view(reinterpret_cast<const char *>(data.data.data()), data.data.size()),
        glyphs);
    if (!kept)
        return;
    font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&map.getQPDF(), unicode_cmap(*kept)));
}

// "ABCDEF": six capitals that follow from the kept glyphs, so that two cuts of one face differ.
std::string subset_tag(const std::set<std::uint16_t> &glyphs, std::size_t face) {
    std::uint64_t h = 1469598103934665603ull ^ face;
    for (std::uint16_t g : glyphs)
        h = (h ^ g) * 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += char('A' + h % 26);
    return tag;
}

// "ABCDEF+..."
bool has_subset_tag(std::string_view name) {
    if (name.size() < 7 || name[6] != '+')
        return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

void tag_name(QPDFObjectHandle dict, const char *key, const std::string &tag) {
    QPDFObjectHandle name = dict.getKey(key);
    if (name.isName() && !has_subset_tag(std::string_view(name.getName()).substr(1)))
        dict.replaceKey(key, QPDFObjectHandle::newName("/" + tag + "+" + name.getName().substr(1)));
}

struct Cut {
    std::size_t face = 0;
    std::vector<QPDFObjectHandle> fonts; // the Type0 fonts drawing with it
    bool shared = false;                 // also used by something not read here
};

// Cuts the face `face` in the FontFile2 stream `file` down to `glyphs`, and the entries of the
// Type0 fonts drawing with it to match.
Status cut_face(QPDFObjectHandle file, std::size_t face, const std::vector<QPDFObjectHandle> &fonts,
                const std::set<std::uint16_t> &glyphs) {
    const auto whole = builtin_faces()[face];
    auto data = subset_truetype(
        std::string_view(reinterpret_cast<const char *>(whole.data()), whole.size()), glyphs);
    if (!data)
        return std::unexpected(std::move(data.error()));
    const auto size = static_cast<long long>(data->size());
    file.replaceStreamData(std::move(*data), QPDFObjectHandle::newNull(),
                           QPDFObjectHandle::newNull());
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(size));
    const std::string tag = subset_tag(glyphs, face);
    for (auto font : fonts) {
        QPDFObjectHandle cid = font.getKey("/DescendantFonts").getArrayItem(0);
        cid.replaceKey("/W", widths_of(cid.getKey("/W"), glyphs));
        cut_unicode_map(font, glyphs);
        tag_name(font, "/BaseFont", tag);
        tag_name(cid, "/BaseFont", tag);
        tag_name(cid.getKey("/FontDescriptor"), "/FontName", tag);
    }
    return {};
}

// Cuts down the faces it can; `cut_any` tells whether it did.
Status cut_down(QPDF &pdf, bool &cut_any) {
    Uses uses;
    for (auto &page : pdf.getAllPages())
        uses.page(page);
    if (!uses.complete)
        return {};

    std::map<QPDFObjGen, Cut> cuts; // by FontFile2 stream
    std::set<QPDFObjGen> not_whole;
    auto face_of = [&](QPDFObjectHandle file) -> std::optional<std::size_t> {
        if (!file.isStream() || not_whole.contains(file.getObjGen()))
            return std::nullopt;
        if (auto found = cuts.find(file.getObjGen()); found != cuts.end())
            return found->second.face;
        auto face = whole_face_in(file);
        if (!face)
            not_whole.insert(file.getObjGen());
        return face;
    };
    for (auto &[og, font] : uses.fonts) {
        QPDFObjectHandle file = font_file_of(font);
        const auto face = face_of(file);
        if (!face)
            continue;
        Cut &cut = cuts[file.getObjGen()];
        cut.face = *face;
        if (glyph_numbered_type0(font))
            cut.fonts.push_back(font);
        else
            cut.shared = true; // codes that are not glyph numbers: not read here
    }
    // Form fields may draw new values with the default resources' fonts.
    QPDFObjectHandle dr = key_of(key_of(pdf.getRoot(), "/AcroForm"), "/DR");
    for (auto &[name, font] : entries_of(key_of(dr, "/Font"))) {
        QPDFObjectHandle file = font_file_of(font);
        if (auto found = cuts.find(file.getObjGen()); file.isStream() && found != cuts.end())
            found->second.shared = true;
    }

    for (auto &[og, cut] : cuts) {
        if (cut.shared || cut.fonts.empty())
            continue;
        std::set<std::uint16_t> glyphs = uses.shown_unknown;
        for (auto &font : cut.fonts)
            if (auto found = uses.shown.find(font.getObjGen()); found != uses.shown.end())
                glyphs.insert(found->second.begin(), found->second.end());
        if (auto ok = cut_face(pdf.getObject(og), cut.face, cut.fonts, glyphs); !ok)
            return ok;
        cut_any = true;
    }
    return {};
}

} // namespace

void WholeFaceWatch::feed(const void *data, std::size_t size) {
    if (seen_ || size == 0)
        return;
    const std::string_view block(static_cast<const char *>(data), size);
    // An entry that starts in the kept tail may end in this block.
    std::string joined = tail_;
    joined.append(block.substr(0, std::min(size, kWatchTail)));
    seen_ = whole_face_entry(joined, tail_.size()) || whole_face_entry(block, block.size());
    tail_.append(block.substr(size > kWatchTail ? size - kWatchTail : 0));
    if (tail_.size() > kWatchTail)
        tail_.erase(0, tail_.size() - kWatchTail);
}

Result<bool> cut_builtin_font(QPDFObjectHandle font, const std::set<std::uint16_t> &glyphs) {
    std::optional<bool> cut;
    auto ok = guarded([&]() -> Status {
        cut = false;
        if (!glyph_numbered_type0(font))
            return {};
        QPDFObjectHandle file = font_file_of(font);
        const auto face = whole_face_in(file);
        if (!face)
            return {};
        if (auto done = cut_face(file, *face, {font}, glyphs); !done)
            return done;
        cut = true;
        return {};
    });
    if (!ok)
        return std::unexpected(std::move(ok.error()));
    return *cut;
}

bool holds_whole_builtin_face(std::string_view bytes) {
    return whole_face_entry(bytes, bytes.size());
}

bool subset_builtin_faces(Bytes &saved, const std::optional<std::string> &password) {
    auto model = load_object_model(saved, kModelLoadContext, password);
    if (!model) {
        log::get(log::kEngine)->warn("Schriften verkleinern: {}", model.error().full_text());
        return false;
    }
    bool cut = false;
    if (auto ok = guarded([&] { return cut_down(model->pdf(), cut); }); !ok) {
        log::get(log::kEngine)->warn("Schriften verkleinern: {}", ok.error().full_text());
        return false;
    }
    if (!cut)
        return false; // PDFium's file as it wrote it
    auto written = write_object_model(*model);
    if (!written) {
        log::get(log::kEngine)->warn("Schriften verkleinern: {}", written.error().full_text());
        return false;
    }
    saved = std::move(*written);
    return true;
}

} // namespace engine
