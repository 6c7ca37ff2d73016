#include "app/prefs_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/utf8.hpp"
#include <fmt/format.h>

namespace app {
namespace {

// Characters that would be invisible or ambiguous in the stored text: written as \u{...}.
bool needs_code_point_escape(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr std::array<Range, 24> kRanges{{
        {0x0001, 0x001F},   {0x007F, 0x009F},    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
        {0x0300, 0x036F},   {0x1680, 0x1680},    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
        {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x206F},   {0x20D0, 0x20FF},
        {0x3000, 0x3000},   {0xE000, 0xF8FF},    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
        {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},    {0xFFFE, 0xFFFF},   {0xE0000, 0xE007F},
        {0xE0100, 0xE01EF}, {0xF0000, 0x10FFFF}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF},
    }};
    for (const auto &r : kRanges)
        if (c >= r.lo && c <= r.hi)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reader: the text is first parsed into a tree of values, then mapped onto the records.

struct Value {
    enum class Kind { Bool, Number, Text, Name, List, Tuple, Record, Map, Char };
    Kind kind = Kind::Bool;
    std::string text; // number literal, decoded text, name, or the record/tuple's type name
    bool boolean = false;
    std::vector<Value> items;                          // list, tuple, map (key, value, ...)
    std::vector<std::pair<std::string, Value>> fields; // record
    std::size_t pos = 0;
};

const char *kind_name(Value::Kind k) {
    switch (k) {
    case Value::Kind::Bool:
        return "ein Wahrheitswert";
    case Value::Kind::Number:
        return "eine Zahl";
    case Value::Kind::Text:
        return "ein Text";
    case Value::Kind::Name:
        return "ein Name";
    case Value::Kind::List:
        return "eine Liste";
    case Value::Kind::Tuple:
        return "ein Tupel";
    case Value::Kind::Record:
        return "ein Datensatz";
    case Value::Kind::Map:
        return "eine Zuordnung";
    case Value::Kind::Char:
        return "ein Zeichen";
    }
    return "ein Wert";
}

constexpr int kMaxDepth = 128;

// A stored text may be damaged: cut off by a crash, or overwritten from some point on. Records
// keep what they read before the damage: every field whose value was whole and followed by ','
// or ')', and a record inside one with what it kept in turn. Reading stops at the damage, since
// nothing after it can be trusted; any other value that it cuts (a list, a text, a number) is
// unreadable as a whole.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    engine::Result<Value> parse_document() {
        auto v = parse_value(0);
        if (!v || damage_)
            return v;
        auto st = skip_blank();
        if (!st)
            damage_ = st.error();
        else if (i_ != s_.size())
            damage_ = fail_at(i_, "Text nach dem Datensatz").error();
        return v;
    }

    // Where and how the text was damaged, when it was.
    const std::optional<engine::Error> &damage() const { return damage_; }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::optional<engine::Error> damage_;

    std::unexpected<engine::Error> fail_at(std::size_t pos, std::string_view what) const {
        std::size_t line = 1, col = 1;
        for (std::size_t k = 0; k < pos && k < s_.size(); ++k) {
            if (s_[k] == '\n')
                ++line, col = 1;
            else
                ++col;
        }
        return engine::fail("{}:{}: {}", line, col, what);
    }

    engine::Status skip_blank() {
        for (;;) {
            while (i_ < s_.size() &&
                   (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
                ++i_;
            if (s_.substr(i_, 2) == "//") {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
                continue;
            }
            if (s_.substr(i_, 2) == "/*") {
                const auto start = i_;
                int depth = 0;
                while (i_ < s_.size()) {
                    if (s_.substr(i_, 2) == "/*") {
                        ++depth, i_ += 2;
                    } else if (s_.substr(i_, 2) == "*/") {
                        i_ += 2;
                        if (--depth == 0)
                            break;
                    } else {
                        ++i_;
                    }
                }
                if (depth != 0)
                    return fail_at(start, "Kommentar nicht geschlossen");
                continue;
            }
            return {};
        }
    }

    static bool ident_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

    std::string_view read_ident() {
        const auto start = i_;
        while (i_ < s_.size() && ident_char(s_[i_]))
            ++i_;
        return s_.substr(start, i_ - start);
    }

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    engine::Result<Value> parse_value(int depth) {
        if (depth >= kMaxDepth)
            return fail_at(i_, "zu tief verschachtelt");
        if (auto st = skip_blank(); !st)
            return std::unexpected(st.error());
        if (i_ >= s_.size())
            return fail_at(i_, "der Text endet mitten im Wert");
        const char c = s_[i_];
        Value v;
        v.pos = i_;
        if (c == '"')
            return parse_text();
        if (c == '\'')
            return parse_char();
        if (c == '[')
            return parse_list(depth);
        if (c == '{')
            return parse_map(depth);
        if (c == '(')
            return parse_paren(depth, "");
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
            return parse_number();
        if (ident_start(c)) {
            const auto name = read_ident();
            if (name == "true" || name == "false") {
                v.kind = Value::Kind::Bool;
                v.boolean = name == "true";
                return v;
            }
            if (name == "inf" || name == "NaN") {
                v.kind = Value::Kind::Number;
                v.text = std::string(name);
                return v;
            }
            const auto save = i_;
            if (auto st = skip_blank(); !st)
                return std::unexpected(st.error());
            if (at('(')) {
                auto r = parse_paren(depth, std::string(name));
                if (r)
                    r->pos = v.pos;
                return r;
            }
            i_ = save;
            v.kind = Value::Kind::Name;
            v.text = std::string(name);
            return v;
        }
        return fail_at(i_, fmt::format("unerwartetes Zeichen '{}'", c));
    }

    engine::Result<Value> parse_number() {
        Value v;
        v.kind = Value::Kind::Number;
        v.pos = i_;
        const auto start = i_;
        if (at('-') || at('+'))
            ++i_;
        if (s_.substr(i_, 3) == "inf" || s_.substr(i_, 3) == "NaN") {
            i_ += 3;
            v.text = std::string(s_.substr(start, i_ - start));
            return v;
        }
        bool digits = false;
        while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '_'))
            ++i_, digits = true;
        if (at('.')) {
            ++i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, digits = true;
        }
        if (digits && (at('e') || at('E'))) {
            ++i_;
            if (at('-') || at('+'))
                ++i_;
            bool exp_digits = false;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
                ++i_, exp_digits = true;
            if (!exp_digits)
                return fail_at(start, "Zahl fehlerhaft");
        }
        if (!digits || (i_ < s_.size() && ident_char(s_[i_])))
            return fail_at(start, "Zahl fehlerhaft");
        for (char ch : s_.substr(start, i_ - start))
            if (ch != '_')
                v.text += ch;
        return v;
    }

    engine::Status parse_escape(std::string &out) {
        // at the character after the backslash
        if (i_ >= s_.size())
            return fail_at(i_, "Escape-Folge unvollständig");
        const char e = s_[i_++];
        switch (e) {
        case '\\':
            out += '\\';
            return {};
        case '"':
            out += '"';
            return {};
        case '\'':
            out += '\'';
            return {};
        case 'n':
            out += '\n';
            return {};
        case 'r':
            out += '\r';
            return {};
        case 't':
            out += '\t';
            return {};
        case '0':
            out += '\0';
            return {};
        case 'x': {
            if (i_ + 2 > s_.size())
                return fail_at(i_, "Escape-Folge fehlerhaft");
            unsigned v = 0;
            auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 2, v, 16);
            if (r.ec != std::errc{} || r.ptr != s_.data() + i_ + 2 || v > 0x7F)
                return fail_at(i_, "Escape-Folge fehlerhaft");
            i_ += 2;
            out += static_cast<char>(v);
            return {};
        }
        case 'u': {
            if (!at('{'))
                return fail_at(i_, "Escape-Folge fehlerhaft");
            const auto close = s_.find('}', i_);
            if (close == std::string_view::npos || close == i_ + 1 || close - i_ > 7)
                return fail_at(i_, "Escape-Folge fehlerhaft");
            std::uint32_t v = 0;
            auto r = std::from_chars(s_.data() + i_ + 1, s_.data() + close, v, 16);
            if (r.ec != std::errc{} || r.ptr != s_.data() + close || v > 0x10FFFF ||
                (v >= 0xD800 && v <= 0xDFFF))
                return fail_at(i_, "Escape-Folge fehlerhaft");
            i_ = close + 1;
            engine::append_utf8(out, v);
            return {};
        }
        default:
            return fail_at(i_ - 1, "unbekannte Escape-Folge");
        }
    }

    engine::Result<Value> parse_text() {
        Value v;
        v.kind = Value::Kind::Text;
        v.pos = i_;
        ++i_; // opening quote
        for (;;) {
            if (i_ >= s_.size())
                return fail_at(v.pos, "Text nicht geschlossen");
            const char c = s_[i_];
            if (c == '"') {
                ++i_;
                break;
            }
            if (c == '\\') {
                ++i_;
                if (auto st = parse_escape(v.text); !st)
                    return std::unexpected(st.error());
                continue;
            }
            v.text += c;
            ++i_;
        }
        if (!engine::is_valid_utf8(v.text))
            return fail_at(v.pos, "Text ist kein UTF-8");
        return v;
    }

    engine::Result<Value> parse_char() {
        Value v;
        v.kind = Value::Kind::Char;
        v.pos = i_;
        ++i_;
        if (at('\\')) {
            ++i_;
            if (auto st = parse_escape(v.text); !st)
                return std::unexpected(st.error());
        } else {
            const auto c = i_ < s_.size() ? engine::decode_utf8(s_, i_) : engine::Utf8Char{};
            if (!c.valid || s_[i_] == '\'')
                return fail_at(v.pos, "Zeichen fehlerhaft");
            v.text = std::string(s_.substr(i_, c.length));
            i_ += c.length;
        }
        if (!at('\''))
            return fail_at(v.pos, "Zeichen fehlerhaft");
        ++i_;
        return v;
    }

    // The items of a list, tuple, map or record up to `close`, each read by `item`; a trailing
    // comma is allowed.
    template <class Item> engine::Status parse_items(char close, Item item) {
        for (;;) {
            if (auto st = skip_blank(); !st)
                return st;
            if (at(close)) {
                ++i_;
                return {};
            }
            if (auto st = item(); !st)
                return st;
            // A record inside it stopped at damage: so does this value, unreadable.
            if (damage_)
                return std::unexpected(*damage_);
            if (auto st = skip_blank(); !st)
                return st;
            if (at(',')) {
                ++i_;
                continue;
            }
            if (at(close)) {
                ++i_;
                return {};
            }
            return fail_at(i_, fmt::format("',' oder '{}' erwartet", close));
        }
    }

    // "[a, b, ...]" and the positional body of "( ... )".
    engine::Result<Value> parse_sequence(int depth, char close, Value::Kind kind) {
        Value v;
        v.kind = kind;
        v.pos = i_;
        ++i_; // opening bracket
        auto items = parse_items(close, [&]() -> engine::Status {
            auto item = parse_value(depth + 1);
            if (!item)
                return std::unexpected(item.error());
            v.items.push_back(std::move(*item));
            return {};
        });
        if (!items)
            return std::unexpected(items.error());
        return v;
    }

    // A value read to its own closing mark (quote, bracket, parenthesis) is whole wherever the
    // damage comes after it; a number, a name or true and false may have been cut short.
    static bool self_closed(const Value &v) {
        return v.kind != Value::Kind::Number && v.kind != Value::Kind::Name &&
               v.kind != Value::Kind::Bool;
    }

    // "[a, b, ...]". A list that the damage cuts keeps the items before it that were whole, as a
    // record keeps its fields: the recent files up to the one the cut went through. An item is
    // whole once the ',' or ']' after it is seen, or when it ends by its own closing mark (a
    // text's quote); a number or a name right before the damage may have been cut short.
    engine::Result<Value> parse_list(int depth) {
        Value v;
        v.kind = Value::Kind::List;
        v.pos = i_;
        ++i_; // opening bracket
        auto cut = [&](engine::Error why, bool last_whole) {
            if (!last_whole)
                v.items.pop_back();
            damage_ = std::move(why);
            return v;
        };
        for (;;) {
            if (auto st = skip_blank(); !st)
                return cut(st.error(), true);
            if (at(']')) {
                ++i_;
                return v;
            }
            auto item = parse_value(depth + 1);
            if (!item)
                return cut(item.error(), true);
            const bool whole = self_closed(*item);
            v.items.push_back(std::move(*item));
            // A record inside it stopped at damage: so does the list, with what that kept.
            if (damage_)
                return v;
            if (auto st = skip_blank(); !st)
                return cut(st.error(), whole);
            if (at(',')) {
                ++i_;
                continue;
            }
            if (at(']')) {
                ++i_;
                return v;
            }
            return cut(fail_at(i_, "',' oder ']' erwartet").error(), whole);
        }
    }

    engine::Result<Value> parse_map(int depth) {
        Value v;
        v.kind = Value::Kind::Map;
        v.pos = i_;
        ++i_;
        auto items = parse_items('}', [&]() -> engine::Status {
            auto key = parse_value(depth + 1);
            if (!key)
                return std::unexpected(key.error());
            if (auto st = skip_blank(); !st)
                return st;
            if (!at(':'))
                return fail_at(i_, "':' erwartet");
            ++i_;
            auto val = parse_value(depth + 1);
            if (!val)
                return std::unexpected(val.error());
            v.items.push_back(std::move(*key));
            v.items.push_back(std::move(*val));
            return {};
        });
        if (!items)
            return std::unexpected(items.error());
        return v;
    }

    // "(key: value, ...)" is a record, "(a, b)" a tuple; an optional type name stands before.
    engine::Result<Value> parse_paren(int depth, std::string name) {
        const auto open = i_;
        ++i_;
        if (auto st = skip_blank(); !st)
            return std::unexpected(st.error());
        // Look ahead: an identifier followed by ':' starts a record.
        const auto save = i_;
        bool is_record = false;
        if (i_ < s_.size() && ident_start(s_[i_])) {
            read_ident();
            if (auto st = skip_blank(); !st)
                return std::unexpected(st.error());
            is_record = at(':');
        }
        i_ = save;
        if (!is_record) {
            i_ = open;
            auto v = parse_sequence(depth, ')', Value::Kind::Tuple);
            if (v)
                v->text = std::move(name);
            return v;
        }
        Value v;
        v.kind = Value::Kind::Record;
        v.pos = open;
        v.text = std::move(name);
        if (auto st = parse_fields(depth, v); !st && !damage_)
            damage_ = st.error();
        return v;
    }

    // The fields of a record up to its ')'. A field is added once the ',' or ')' after its value
    // is seen, or when the value ended by its own closing mark (a text's quote, a list's
    // bracket): a number or a name cut short would otherwise pass for a whole one. A field whose
    // record stopped at damage is added as far as it was read.
    engine::Status parse_fields(int depth, Value &v) {
        for (;;) {
            if (auto st = skip_blank(); !st)
                return st;
            if (at(')')) {
                ++i_;
                return {};
            }
            if (i_ >= s_.size() || !ident_start(s_[i_]))
                return fail_at(i_, "Feldname erwartet");
            std::string key(read_ident());
            if (auto st = skip_blank(); !st)
                return st;
            if (!at(':'))
                return fail_at(i_, "':' erwartet");
            ++i_;
            auto val = parse_value(depth + 1);
            if (!val)
                return std::unexpected(val.error());
            if (damage_) {
                v.fields.emplace_back(std::move(key), std::move(*val));
                return {};
            }
            auto st = skip_blank();
            if (st && !at(',') && !at(')'))
                st = fail_at(i_, "',' oder ')' erwartet");
            if (!st) {
                if (self_closed(*val))
                    v.fields.emplace_back(std::move(key), std::move(*val));
                return st;
            }
            v.fields.emplace_back(std::move(key), std::move(*val));
            if (at(','))
                ++i_;
        }
    }
};

// The records: one table of fields per record drives both the mapping of the value tree onto
// the record and the writing of the record.

engine::Error wrong_kind(const Value &v, std::string_view field, std::string_view expected) {
    return engine::Error::make("Feld `{}`: {} erwartet, gefunden: {}", field, expected,
                               kind_name(v.kind));
}

engine::Result<bool> as_bool(const Value &v, std::string_view field) {
    if (v.kind != Value::Kind::Bool)
        return std::unexpected(wrong_kind(v, field, "true oder false"));
    return v.boolean;
}

engine::Result<std::string> as_text(const Value &v, std::string_view field) {
    if (v.kind != Value::Kind::Text)
        return std::unexpected(wrong_kind(v, field, "ein Text"));
    return v.text;
}

// Whole numbers: no fraction, no exponent; never wrapped or clamped.
template <class T> engine::Result<T> as_integer(const Value &v, std::string_view field) {
    if (v.kind != Value::Kind::Number)
        return std::unexpected(wrong_kind(v, field, "eine ganze Zahl"));
    std::string_view t = v.text;
    if (t.find_first_of(".eEiN") != std::string_view::npos)
        return std::unexpected(
            engine::Error::make("Feld `{}`: ganze Zahl erwartet, gefunden: {}", field, t));
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty())
        return std::unexpected(
            engine::Error::make("Feld `{}`: ganze Zahl erwartet, gefunden: {}", field, v.text));
    T out{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    if (r.ec == std::errc::result_out_of_range ||
        (r.ec == std::errc{} && t.front() == '-' && std::is_unsigned_v<T>))
        return std::unexpected(
            engine::Error::make("Feld `{}`: {} liegt außerhalb des Wertebereichs", field, t));
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size())
        return std::unexpected(
            engine::Error::make("Feld `{}`: ganze Zahl erwartet, gefunden: {}", field, t));
    return out;
}

engine::Result<float> as_float(const Value &v, std::string_view field) {
    if (v.kind != Value::Kind::Number)
        return std::unexpected(wrong_kind(v, field, "eine Zahl"));
    std::string_view t = v.text;
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t == "inf")
        return negative ? -INFINITY : INFINITY;
    if (t == "NaN")
        return negative ? -NAN : NAN;
    float out = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond float's range: the nearest float, as a float parser would round it.
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        out = static_cast<float>(d);
    } else if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) {
        return std::unexpected(
            engine::Error::make("Feld `{}`: Zahl erwartet, gefunden: {}", field, v.text));
    }
    return negative ? -out : out;
}

engine::Result<canvas::Color> as_color(const Value &v, std::string_view field) {
    if (v.kind != Value::Kind::Tuple || !v.text.empty())
        return std::unexpected(wrong_kind(v, field, "eine Farbe (r, g, b, a)"));
    if (v.items.size() != 4)
        return std::unexpected(engine::Error::make(
            "Feld `{}`: eine Farbe hat 4 Anteile, gefunden: {}", field, v.items.size()));
    canvas::Color c{};
    for (std::size_t k = 0; k < 4; ++k) {
        auto b = as_integer<std::uint8_t>(v.items[k], field);
        if (!b)
            return std::unexpected(b.error());
        c[k] = *b;
    }
    return c;
}

// The names an enumeration is stored under, in the order of its values.
constexpr std::array<const char *, 3> kLeftTabs{"Pages", "Bookmarks", "Search"};
constexpr std::array<const char *, 3> kPageChoices{"All", "Current", "Range"};
constexpr std::array<const char *, 4> kScalings{"Fit", "Actual", "ShrinkOnly", "Custom"};
constexpr std::array<const char *, 3> kOrientations{"Auto", "Portrait", "Landscape"};
constexpr std::array<const char *, 4> kDuplexes{"Default", "Simplex", "LongEdge", "ShortEdge"};

std::span<const char *const> names_of(panels::LeftTab) {
    return kLeftTabs;
}
std::span<const char *const> names_of(print::PageChoice) {
    return kPageChoices;
}
std::span<const char *const> names_of(print::Scaling) {
    return kScalings;
}
std::span<const char *const> names_of(print::Orientation) {
    return kOrientations;
}
std::span<const char *const> names_of(print::Duplex) {
    return kDuplexes;
}

template <class E>
engine::Result<E> as_enum(const Value &v, std::string_view field,
                          std::span<const char *const> names) {
    std::string valid;
    for (std::size_t k = 0; k < names.size(); ++k)
        valid += fmt::format("{}`{}`", k ? ", " : "", names[k]);
    if (v.kind != Value::Kind::Name)
        return std::unexpected(
            engine::Error::make("Feld `{}`: einer der Namen {} erwartet, gefunden: {}", field,
                                valid, kind_name(v.kind)));
    for (std::size_t k = 0; k < names.size(); ++k)
        if (v.text == names[k])
            return static_cast<E>(k);
    return std::unexpected(engine::Error::make(
        "Feld `{}`: unbekannter Name `{}`, erwartet einer von {}", field, v.text, valid));
}

// The whole list or nothing: a list with one entry that is not a path is not the user's list.
engine::Result<std::vector<std::filesystem::path>> as_recent(const Value &v,
                                                             std::string_view field) {
    if (v.kind != Value::Kind::List)
        return std::unexpected(wrong_kind(v, field, "eine Liste von Pfaden"));
    std::vector<std::filesystem::path> out;
    for (const auto &item : v.items) {
        auto t = as_text(item, field);
        if (!t)
            return std::unexpected(t.error());
        out.emplace_back(std::move(*t));
    }
    return out;
}

template <class T> engine::Status take(engine::Result<T> r, T &out) {
    if (!r)
        return std::unexpected(r.error());
    out = std::move(*r);
    return {};
}

// A reading in progress: the fields that took their defaults, and the place ("print.") of the
// record being read.
struct Reading {
    std::vector<PrefsFault> &faults;
    std::string prefix;
};

// A writing in progress: where the recent paths that cannot be written go, when wanted.
struct Writing {
    std::vector<std::filesystem::path> *skipped = nullptr;
};

// One stored field of a record: its key, whether a missing key keeps the default without a
// fault, and how its member is read and written.
template <class Rec> struct Field {
    const char *key;
    bool optional;
    engine::Status (*read)(const Value &, std::string_view key, Rec &, Reading &);
    void (*write)(std::string &, const Rec &, Writing &);
};

// The stored form of a record: its type name and its fields in written order.
template <class Rec> struct RecordForm;

template <class Rec>
concept StoredRecord = requires {
    RecordForm<Rec>::fields;
};

template <class T>
concept WholeNumber = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <class T>
concept Enumeration = std::is_enum_v<T>;

// Each member type's reading and writing.

engine::Status read_value(const Value &v, std::string_view key, bool &out, Reading &) {
    return take(as_bool(v, key), out);
}
void write_value(std::string &out, bool value, Writing &) {
    out += value ? "true" : "false";
}

engine::Status read_value(const Value &v, std::string_view key, float &out, Reading &) {
    return take(as_float(v, key), out);
}
void write_value(std::string &out, float value, Writing &) {
    out += write_float(value);
}

template <WholeNumber T>
engine::Status read_value(const Value &v, std::string_view key, T &out, Reading &) {
    return take(as_integer<T>(v, key), out);
}
template <WholeNumber T> void write_value(std::string &out, T value, Writing &) {
    out += fmt::format("{}", +value); // `+`: a byte as its number
}

engine::Status read_value(const Value &v, std::string_view key, std::string &out, Reading &) {
    return take(as_text(v, key), out);
}
void write_value(std::string &out, const std::string &value, Writing &) {
    out += write_text(value);
}

engine::Status read_value(const Value &v, std::string_view key, canvas::Color &out, Reading &) {
    return take(as_color(v, key), out);
}
void write_value(std::string &out, const canvas::Color &c, Writing &) {
    out += fmt::format("({},{},{},{})", c[0], c[1], c[2], c[3]);
}

template <Enumeration E>
engine::Status read_value(const Value &v, std::string_view key, E &out, Reading &) {
    return take(as_enum<E>(v, key, names_of(E{})), out);
}
template <Enumeration E> void write_value(std::string &out, E value, Writing &) {
    out += names_of(E{})[static_cast<std::size_t>(value)];
}

engine::Status read_value(const Value &v, std::string_view key,
                          std::vector<std::filesystem::path> &out, Reading &) {
    return take(as_recent(v, key), out);
}
void write_value(std::string &out, const std::vector<std::filesystem::path> &paths,
                 Writing &writing) {
    out += "[";
    bool first = true;
    for (const auto &path : paths) {
        const auto &native = path.native();
        if (!engine::is_valid_utf8(native)) {
            if (writing.skipped)
                writing.skipped->push_back(path);
            continue;
        }
        if (!first)
            out += ",";
        first = false;
        out += write_text(native);
    }
    out += "]";
}

template <StoredRecord Rec>
engine::Status read_record(const Value &v, std::string_view field, Rec &rec, Reading &reading);
template <StoredRecord Rec> void write_record(std::string &out, const Rec &rec, Writing &writing);

// A record inside a record: its faults are named under the outer key ("print.copies").
template <StoredRecord Rec>
engine::Status read_value(const Value &v, std::string_view key, Rec &out, Reading &reading) {
    Reading inner{reading.faults, fmt::format("{}{}.", reading.prefix, key)};
    return read_record(v, key, out, inner);
}
template <StoredRecord Rec> void write_value(std::string &out, const Rec &rec, Writing &writing) {
    write_record(out, rec, writing);
}

template <class M> struct MemberOf;
template <class T, class C> struct MemberOf<T C::*> { using Record = C; };

// The row of the member `Member` stored under `key`.
template <auto Member, class Rec = typename MemberOf<decltype(Member)>::Record>
constexpr Field<Rec> field(const char *key, bool optional = false) {
    return {key, optional,
            [](const Value &v, std::string_view k, Rec &rec, Reading &reading) {
                return read_value(v, k, rec.*Member, reading);
            },
            [](std::string &out, const Rec &rec, Writing &writing) {
                write_value(out, rec.*Member, writing);
            }};
}

template <> struct RecordForm<ToolSettings> {
    static constexpr std::string_view type_name = "ToolSettings";
    static constexpr std::array fields{
        field<&ToolSettings::color>("color"),
        field<&ToolSettings::highlight>("highlight"),
        field<&ToolSettings::stroke_width>("stroke_width"),
        field<&ToolSettings::font_size>("font_size"),
        field<&ToolSettings::bold>("bold"),
        field<&ToolSettings::fill>("fill"),
        field<&ToolSettings::fill_color>("fill_color"),
        field<&ToolSettings::stamp_text>("stamp_text"),
        field<&ToolSettings::stamp_size>("stamp_size"),
        field<&ToolSettings::stamp_color>("stamp_color"),
        field<&ToolSettings::note_text>("note_text"),
    };
};

// The driver's settings block (devmode) is not stored.
template <> struct RecordForm<PrintSettings> {
    static constexpr std::string_view type_name = "PrintSettings";
    static constexpr std::array fields{
        field<&PrintSettings::printer>("printer"),
        field<&PrintSettings::copies>("copies"),
        field<&PrintSettings::collate>("collate"),
        field<&PrintSettings::grayscale>("grayscale"),
        field<&PrintSettings::pages>("pages"),
        field<&PrintSettings::range>("range"),
        field<&PrintSettings::scaling>("scaling"),
        field<&PrintSettings::custom_scale>("custom_scale"),
        field<&PrintSettings::per_sheet>("per_sheet"),
        field<&PrintSettings::orientation>("orientation"),
        field<&PrintSettings::duplex>("duplex"),
        field<&PrintSettings::reverse>("reverse"),
    };
};

// The last two fields came later: a record written before them still reads without a fault.
template <> struct RecordForm<Prefs> {
    static constexpr std::string_view type_name = "Prefs";
    static constexpr std::array fields{
        field<&Prefs::dark>("dark"),
        field<&Prefs::show_left>("show_left"),
        field<&Prefs::show_right>("show_right"),
        field<&Prefs::left_tab>("left_tab"),
        field<&Prefs::recent>("recent"),
        field<&Prefs::settings>("settings"),
        field<&Prefs::last_update_check>("last_update_check", true),
        field<&Prefs::print>("print", true),
    };
};

// One record, field by field: checks its form and its type name (a fault there is returned:
// the record as a whole is then unreadable), then reads each known key's value into its
// member. A key that is missing (and not optional), given twice, or whose value cannot be read
// is a fault of that field alone: it is added to the faults under the record's place + key and
// the member keeps its default. Unknown keys are skipped (their values were well-formed to get
// here).
template <StoredRecord Rec>
engine::Status read_record(const Value &v, std::string_view field, Rec &rec, Reading &reading) {
    constexpr std::string_view type_name = RecordForm<Rec>::type_name;
    if (v.kind != Value::Kind::Record) {
        if (v.kind == Value::Kind::Tuple && v.items.empty() &&
            (v.text.empty() || v.text == type_name)) {
            // "()" : a record without any field; every required field is then missing.
        } else {
            return std::unexpected(engine::Error::make("{}: Datensatz `{}` erwartet, gefunden: {}",
                                                       field, type_name, kind_name(v.kind)));
        }
    }
    if (!v.text.empty() && v.text != type_name)
        return std::unexpected(engine::Error::make("{}: Datensatz `{}` erwartet, gefunden: `{}`",
                                                   field, type_name, v.text));
    for (const auto &f : RecordForm<Rec>::fields) {
        const Value *value = nullptr;
        int count = 0;
        for (const auto &[key, x] : v.fields) {
            if (key == f.key) {
                value = &x;
                ++count;
            }
        }
        std::optional<engine::Error> fault;
        if (count == 0) {
            if (!f.optional)
                fault = engine::Error::make("Feld `{}` fehlt", f.key);
        } else if (count > 1) {
            // Neither value can be taken for the one the user meant.
            fault = engine::Error::make("Feld `{}` doppelt", f.key);
        } else if (auto st = f.read(*value, f.key, rec, reading); !st) {
            fault = std::move(st.error());
        }
        if (fault)
            reading.faults.push_back({reading.prefix + f.key, fault->full_text()});
    }
    return {};
}

// "(key:value,...)" in field order, without blanks.
template <StoredRecord Rec> void write_record(std::string &out, const Rec &rec, Writing &writing) {
    out += "(";
    bool first = true;
    for (const auto &f : RecordForm<Rec>::fields) {
        if (!first)
            out += ",";
        first = false;
        out += f.key;
        out += ":";
        f.write(out, rec, writing);
    }
    out += ")";
}

} // namespace

std::string write_float(float value) {
    if (std::isnan(value))
        return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest digits that read back as the same float, placed without an exponent.
    std::array<char, 64> buf{};
    auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    const int point = exponent + 1; // digits before the decimal point
    const int n = static_cast<int>(digits.size());
    if (digits == "0") {
        out += "0.0";
    } else if (point >= n) {
        out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    } else if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string write_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const engine::Utf8Char c = engine::decode_utf8(text, i);
        const std::size_t len = c.length;
        if (!c.valid) {
            // Not UTF-8: stored as the replacement character, so that the text reads back.
            out += "\xEF\xBF\xBD";
            i += 1;
            continue;
        }
        switch (c.value) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (needs_code_point_escape(c.value))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
            else
                out.append(text.substr(i, len));
        }
        i += len;
    }
    out += "\"";
    return out;
}

std::string serialize_prefs(const Prefs &p, std::vector<std::filesystem::path> *skipped) {
    std::string out;
    Writing writing{skipped};
    write_record(out, p, writing);
    return out;
}

engine::Result<PrefsReading> read_prefs(std::string_view text) {
    Parser parser(text);
    auto tree = parser.parse_document();
    if (!tree)
        return std::unexpected(tree.error());
    PrefsReading out;
    if (parser.damage())
        out.damage = parser.damage()->full_text();
    Reading reading{out.faults, ""};
    if (auto st = read_record(*tree, "prefs", out.prefs, reading); !st)
        return std::unexpected(st.error());
    out.prefs.print.devmode.reset();
    return out;
}

engine::Result<Prefs> deserialize_prefs(std::string_view text) {
    auto read = read_prefs(text);
    if (!read)
        return std::unexpected(read.error());
    if (read->damage)
        return engine::fail("{}", *read->damage);
    if (!read->faults.empty())
        return engine::fail("{}", read->faults.front().message);
    return std::move(read->prefs);
}

} // namespace app
