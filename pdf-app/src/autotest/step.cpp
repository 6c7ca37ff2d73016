/*
 * Builds the step sequences for clicks and drags and renders steps as readable text. The click and
 * drag builders turn one gesture into moves, presses, releases and the waits between them, whose
 * order is the order of the gesture. debug_text picks a format by the type held in the step and
 * leaves floats, strings, points and buttons to the small helpers. All functions work on their
 * arguments alone.
 */
#include "autotest/step.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace autotest {
namespace {

// Points are shown with one fixed decimal, so 12.34 prints as 12.3; debug_float, used for the
// other numbers, keeps every digit needed to tell values apart.
std::string debug_point(Point p) {
    auto one = [](float v) -> std::string {
        if (std::isnan(v))
            return "NaN";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
        std::string s = buf;
        // Large magnitudes need more room than the stack buffer.
        if (s.size() >= sizeof buf - 1)
            s = fmt::format("{:.1f}", v);
        return s;
    };
    return "[" + one(p.x) + " " + one(p.y) + "]";
}

std::string debug_bool(bool b) {
    return b ? "true" : "false";
}

std::string debug_button(Button b) {
    return b == Button::Primary ? "Primary" : "Secondary";
}

// Decodes one UTF-8 sequence at text[i]; the text is known to be valid UTF-8.
char32_t decode_at(std::string_view text, std::size_t &i) {
    // The lead byte gives the length, and i is moved past the whole sequence, so the caller can
    // loop on it. For C3 A9 the length is 2 and the result (0x03 << 6) | 0x29 = 0xE9.
    const auto c = static_cast<unsigned char>(text[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Falls back to a single byte rather than reading past the end.
    if (i + static_cast<std::size_t>(len) > text.size())
        len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

} // namespace

std::string debug_float(float v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // Negative zero compares equal to zero, so only signbit can tell the two apart. Zero also has
    // to leave here, as it would otherwise count as below 1e-4 and print with an exponent.
    if (v == 0)
        return std::signbit(v) ? "-0.0" : "0.0";

    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // float. The scientific form gives digits and exponent separately, and the code below places
    // the point itself: 123.456 arrives as "1.23456e+02" and becomes the digits "123456" with
    // exponent 2.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exp = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // from_chars accepts a minus but no plus, so with "+02" left as it is exp would stay 0.
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    std::string out = negative ? "-" : "";
    const float mag = std::fabs(v);
    // Very large and very small values keep an exponent, without plus sign or padding: 1.5e-05
    // prints as "1.5e-5". The limit 1e-4 itself is still written out, as 0.0001.
    if (mag >= 1e16f || mag < 1e-4f) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "e" + std::to_string(exp);
        return out;
    }
    if (exp >= 0) {
        // An exponent of 2 means three digits before the point. Shorter digits are filled up with
        // zeros, so 100 with the single digit "1" becomes "100.0"; longer ones are split, so
        // "123456" becomes "123.456".
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out += digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    } else {
        // One zero fewer than the exponent goes between the point and the digits: 0.05 has the
        // digit "5" and exponent -2, giving "0." + "0" + "5".
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out;
}

// Needs valid UTF-8, since decode_at does not check its input. The quotes are part of the result.
std::string debug_string(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        // Remembers where the character began, so a printable one can be copied as its original
        // bytes instead of being encoded again.
        const std::size_t start = i;
        const char32_t cp = decode_at(text, i);
        switch (cp) {
        case U'\0':
            out += "\\0";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        default:
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
            else
                out += text.substr(start, i - start);
        }
    }
    out += "\"";
    return out;
}

// Chooses the format at compile time from the type in the step. The final branch takes whatever no
// earlier one names, so a step type added later needs its own branch before it, or it would print
// as "Quit" without a compile error. Doubled braces appear only in the fmt strings, where a single
// one would open a placeholder.
std::string debug_text(const AutotestStep &step) {
    using namespace steps;
    auto f = debug_float;
    return std::visit(
        [&](const auto &s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Wait>)
                return fmt::format("Wait({})", s.ms);
            else if constexpr (std::is_same_v<T, Open>)
                return "Open(" + debug_string(s.path.string()) + ")";
            else if constexpr (std::is_same_v<T, steps::Key>)
                return fmt::format("Key {{ key: {}, ctrl: {}, shift: {} }}",
                                   host::key_debug_name(s.key), debug_bool(s.ctrl),
                                   debug_bool(s.shift));
            else if constexpr (std::is_same_v<T, Text>)
                return "Text(" + debug_string(s.text) + ")";
            else if constexpr (std::is_same_v<T, Move>)
                return "Move(" + debug_point(s.pos) + ")";
            else if constexpr (std::is_same_v<T, Down>)
                return "Down(" + debug_point(s.pos) + ", " + debug_button(s.button) + ")";
            else if constexpr (std::is_same_v<T, Up>)
                return "Up(" + debug_point(s.pos) + ", " + debug_button(s.button) + ")";
            else if constexpr (std::is_same_v<T, Wheel>)
                return "Wheel { pos: " + debug_point(s.pos) + ", dy: " + f(s.dy) +
                       ", ctrl: " + debug_bool(s.ctrl) + " }";
            else if constexpr (std::is_same_v<T, Shot>)
                return "Shot(" + debug_string(s.name) + ")";
            else if constexpr (std::is_same_v<T, Size>)
                return "Size(" + f(s.width) + ", " + f(s.height) + ")";
            else if constexpr (std::is_same_v<T, Ocr>)
                return "Ocr";
            else if constexpr (std::is_same_v<T, CheckUpdate>)
                return "CheckUpdate";
            else if constexpr (std::is_same_v<T, InstallUpdate>)
                return "InstallUpdate";
            else if constexpr (std::is_same_v<T, PrintDialog>)
                return "PrintDialog";
            else if constexpr (std::is_same_v<T, PrintGo>)
                return "PrintGo";
            else if constexpr (std::is_same_v<T, PageClick>)
                return fmt::format("PageClick {{ page: {}, x: {}, y: {}, double: {} }}", s.page,
                                   f(s.x), f(s.y), debug_bool(s.double_click));
            else if constexpr (std::is_same_v<T, PageDrag>)
                return fmt::format("PageDrag {{ page: {}, x1: {}, y1: {}, x2: {}, y2: {} }}",
                                   s.page, f(s.x1), f(s.y1), f(s.x2), f(s.y2));
            else if constexpr (std::is_same_v<T, ObjClick>)
                return "ObjClick { text: " + debug_string(s.text) +
                       ", double: " + debug_bool(s.double_click) + " }";
            else if constexpr (std::is_same_v<T, ObjDrag>)
                return "ObjDrag { text: " + debug_string(s.text) + ", dx: " + f(s.dx) +
                       ", dy: " + f(s.dy) + " }";
            else
                return "Quit";
        },
        step);
}

// The pointer is moved to the spot before the press, and the waits keep move, press and release
// apart. A double click adds a second press and release at the same spot without another move; its
// press is due 60 + 80 = 140 ms after the first.
std::vector<AutotestStep> button_click_steps(Point p, Button b, bool double_click) {
    using namespace steps;
    std::vector<AutotestStep> out{Move{p}, Wait{60}, Down{p, b}, Wait{60}, Up{p, b}};
    if (double_click) {
        out.insert(out.end(), {Wait{80}, Down{p, b}, Wait{60}, Up{p, b}});
    }
    return out;
}

std::vector<AutotestStep> click_steps(float x, float y, bool double_click) {
    return button_click_steps(Point{x, y}, Button::Primary, double_click);
}

// Ten evenly spaced moves with the button held, each followed by 30 ms, so the drag passes through
// points in between: from 0 to 100 it stops at 10, 20 and so on. That makes 25 steps and 420 ms of
// waiting.
std::vector<AutotestStep> drag_steps(float x1, float y1, float x2, float y2) {
    using namespace steps;
    const Point p1{x1, y1};
    std::vector<AutotestStep> out{Move{p1}, Wait{60}, Down{p1, Button::Primary}, Wait{60}};
    for (int k = 1; k <= 10; ++k) {
        const float t = static_cast<float>(k) / 10.0f;
        const float x = x1 + (x2 - x1) * t;
        const float y = y1 + (y2 - y1) * t;
        out.push_back(Move{Point{x, y}});
        out.push_back(Wait{30});
    }
    // Releases at the given end point itself, since the last computed move may differ from it by
    // float rounding.
    out.push_back(Up{Point{x2, y2}, Button::Primary});
    return out;
}

} // namespace autotest
