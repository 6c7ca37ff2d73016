/*
 * Turns script text into a flat list of steps. parse_script cuts the text into lines, trims them,
 * skips blank lines and those starting with '#', and hands the rest to parse_line, which picks a
 * branch by keyword and returns one or more steps, or nothing. A rejected line goes to the sink
 * with its number, and parsing carries on with the next one. Numbers are checked by hand before or
 * instead of the library conversion, so that trailing text and overflow are handled explicitly. No
 * state is kept between calls.
 */
#include "autotest/script.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace autotest {
namespace {

// Length of the Unicode white-space character at text[i], or 0.
std::size_t space_len(std::string_view text, std::size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and match
    // none of the comparisons below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    // Reads past the end come back as 0, which no test below accepts, so a sequence cut off at the
    // end of the text does not count as white space.
    auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0))
        return 2;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80)
        return 3;
    // These are U+2000 to U+200A, the line and paragraph separators U+2028 and U+2029, and the
    // narrow no-break space U+202F. The zero-width space U+200B lies just outside the range and
    // stays part of a word.
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F)
        return 3;
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80)
        return 3;
    return 0;
}

// Length of the white-space character that ends at text[end - 1], or 0.
std::size_t space_len_before(std::string_view text, std::size_t end) {
    // White space here is one to three bytes long. A candidate start counts only if the character
    // found there is exactly as long as the distance to end; otherwise it would end elsewhere.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_len(text, end - len) == len)
            return len;
    }
    return 0;
}

// The result is a view into s, so it lives no longer than the text behind it. Text made of white
// space alone gives an empty view, and the second loop stops at begin so the two ends cannot
// cross.
std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto n = space_len(s, begin);
        if (n == 0)
            break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto n = space_len_before(s, end);
        if (n == 0)
            break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// The pieces are views into s and never empty: runs of white space count as one separator, and
// leading or trailing ones add nothing.
std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size()) {
            const auto n = space_len(s, i);
            if (n == 0)
                break;
            i += n;
        }
        const std::size_t start = i;
        // Going byte by byte is enough in valid UTF-8, because a continuation byte cannot be
        // mistaken for the start of a white-space character.
        while (i < s.size() && space_len(s, i) == 0)
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Only a is folded to lower case, and only its ASCII letters, so b has to be passed in lower case
// already.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal floating-point text with optional sign and exponent, or inf/infinity/nan in any case.
std::optional<float> parse_float(std::string_view s) {
    // The sign is taken off here and put back on the result at the end, so the scan below sees
    // digits only. A second sign, as in "+-5", finds no digit and is rejected.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (iequals(s, "inf") || iequals(s, "infinity"))
        return negative ? -std::numeric_limits<float>::infinity()
                        : std::numeric_limits<float>::infinity();
    if (iequals(s, "nan"))
        return std::numeric_limits<float>::quiet_NaN();

    // This scan checks the whole form before any conversion. "5." and ".5" pass, while "." and
    // "e5" fail for want of a mantissa digit, "1e" for want of an exponent digit, and "10px" for
    // what is left over.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0)
        return std::nullopt;
    const std::size_t mantissa_end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++exp_digits;
        if (exp_digits == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    // from_chars wants an exponent without "+", so strip it.
    std::string text(s);
    if (const auto e = text.find_first_of("eE");
        e != std::string::npos && e + 1 < text.size() && text[e + 1] == '+')
        text.erase(e + 1, 1);
    float value = 0;
    // Conversion does not depend on the locale, so the decimal sign is a point on every system.
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide by the decimal magnitude.
        long long magnitude = 0;
        std::size_t first = std::string::npos;
        // Finds the first significant digit. mantissa_end was measured in s but holds for text
        // too, since the only character erased comes after the mantissa.
        for (std::size_t k = 0; k < mantissa_end; ++k) {
            if (is_digit(text[k]) && text[k] != '0') {
                first = k;
                break;
            }
        }
        const auto point = text.find('.');
        const std::size_t point_pos = point == std::string::npos ? mantissa_end : point;
        // The magnitude is the number of digits before the point, or minus the number of zeros
        // right after it: 123.4 gives 3, 0.001 gives -2. The exponent is added next, so "1e39"
        // ends at 1 + 39 = 40 and becomes infinity, while "1e-50" ends at -49 and becomes 0.
        if (first != std::string::npos)
            magnitude = first < point_pos ? static_cast<long long>(point_pos - first)
                                          : -static_cast<long long>(first - point_pos - 1);
        if (const auto e = text.find_first_of("eE"); e != std::string::npos) {
            std::string_view exp_text(text.data() + e + 1, text.size() - e - 1);
            bool exp_negative = false;
            if (!exp_text.empty() && exp_text.front() == '-') {
                exp_negative = true;
                exp_text.remove_prefix(1);
            }
            long long exp = 0;
            for (char c : exp_text) {
                exp = exp * 10 + (c - '0');
                // Stopping here keeps a very long exponent from overflowing exp.
                if (exp > 1'000'000)
                    break;
            }
            magnitude += exp_negative ? -exp : exp;
        }
        value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// An unsigned 64-bit decimal: optional "+", then digits only.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (!is_digit(c))
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because an unsigned overflow would wrap silently. With the
        // maximum 18446744073709551615 and a last digit of 5, value may be at most
        // 1844674407370955161; one more and the number is rejected.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// Converting a NaN, negative or too large float to an integer is undefined, so those cases are
// settled before the cast. Fractions are cut off: 2.7 gives page 2, -1 gives 0 and infinity gives
// the largest value.
std::size_t to_page(float v) {
    if (std::isnan(v) || v <= 0)
        return 0;
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    // 2^64 is exact as a float; every float below it fits.
    if (v >= 18446744073709551616.0f)
        return max;
    return static_cast<std::size_t>(v);
}

std::optional<steps::Key> parse_key(std::string_view s) {
    steps::Key key;
    // Strips modifiers from the front in either order, and repeats do no harm: "ctrl+shift+a" sets
    // both flags and leaves "a". The prefixes must be lower case. Anything else ends the loop and
    // is taken as the key name.
    while (s.size() >= 5) {
        if (s.starts_with("ctrl+")) {
            key.ctrl = true;
            s.remove_prefix(5);
        } else if (s.size() == 5) {
            break;
        } else if (s.starts_with("shift+")) {
            key.shift = true;
            s.remove_prefix(6);
        } else {
            break;
        }
    }
    auto found = host::key_from_name(s);
    // The name is tried as written first, so a name with lower-case letters in it can match
    // exactly; only then is it tried again in ASCII upper case.
    if (!found) {
        std::string upper(s);
        for (char &c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        found = host::key_from_name(upper);
    }
    if (!found)
        return std::nullopt;
    key.key = *found;
    return key;
}

// A window side the host can set and still draw at a usable frame rate; zero, negative or NaN
// sizes abort inside the window system.
constexpr float kSmallestSide = 200;
// Both bounds are inclusive. A NaN fails either comparison and infinity fails the upper one, so
// neither gets through although parse_float accepts both.
constexpr float kLargestSide = 8192;
bool window_side_ok(float v) {
    return v >= kSmallestSide && v <= kLargestSide;
}

// A pause longer than an hour is a typing error, not a test.
constexpr std::uint64_t kLongestWaitMs = 60 * 60 * 1000;

// Demands exactly count numbers among the first count pieces. For a count of 2, "10 20 30" gives
// 10 and 20 and ignores the rest, while "10 x 20" is rejected because "x" takes the second place.
std::optional<std::vector<float>> numbers(std::string_view args, std::size_t count) {
    auto values = parse_numbers(args, count);
    if (values.size() != count)
        return std::nullopt;
    return values;
}

// The steps of one trimmed, non-empty, non-comment line; nothing when it is rejected.
std::optional<std::vector<AutotestStep>> parse_line(std::string_view line) {
    using namespace steps;
    // Only a space ends the keyword, and without one the whole line is the keyword. The arguments
    // are trimmed, so text steps lose white space at their ends but keep it inside.
    const auto blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    const std::string_view args =
        blank == std::string_view::npos ? std::string_view{} : trim(line.substr(blank + 1));
    using Steps = std::vector<AutotestStep>;

    if (keyword == "wait") {
        // An hour exactly, 3600000, is still accepted. Signs other than "+", fractions and empty
        // arguments fail in parse_u64.
        if (auto ms = parse_u64(args); ms && *ms <= kLongestWaitMs)
            return Steps{Wait{*ms}};
        return std::nullopt;
    }
    // The free-text commands here accept an empty argument, so "open", "text" or "shot" alone on a
    // line still gives a step.
    if (keyword == "open")
        return Steps{Open{std::filesystem::path(std::string(args))}};
    if (keyword == "text")
        return Steps{Text{std::string(args)}};
    if (keyword == "shot")
        return Steps{Shot{std::string(args)}};
    if (keyword == "size") {
        if (auto n = numbers(args, 2); n && window_side_ok((*n)[0]) && window_side_ok((*n)[1]))
            return Steps{Size{(*n)[0], (*n)[1]}};
        return std::nullopt;
    }
    if (keyword == "key") {
        if (auto k = parse_key(args))
            return Steps{*k};
        return std::nullopt;
    }
    if (keyword == "click" || keyword == "dblclick" || keyword == "rclick") {
        auto n = numbers(args, 2);
        if (!n)
            return std::nullopt;
        const Button b = keyword == "rclick" ? Button::Secondary : Button::Primary;
        // One line becomes several steps here: five for a single click, nine for a double one. The
        // index of a step is therefore not its line number.
        return button_click_steps(Point{(*n)[0], (*n)[1]}, b, keyword == "dblclick");
    }
    if (keyword == "drag") {
        if (auto n = numbers(args, 4))
            return drag_steps((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
        return std::nullopt;
    }
    if (keyword == "wheel" || keyword == "cwheel") {
        if (auto n = numbers(args, 3))
            return Steps{Wheel{Point{(*n)[0], (*n)[1]}, (*n)[2], keyword == "cwheel"}};
        return std::nullopt;
    }
    if (keyword == "pageclick" || keyword == "pagedblclick") {
        // The page travels as a float like the coordinates and is turned into an index only here;
        // whether such a page exists is not checked at this point.
        if (auto n = numbers(args, 3))
            return Steps{PageClick{to_page((*n)[0]), (*n)[1], (*n)[2], keyword == "pagedblclick"}};
        return std::nullopt;
    }
    if (keyword == "pagedrag") {
        if (auto n = numbers(args, 5))
            return Steps{PageDrag{to_page((*n)[0]), (*n)[1], (*n)[2], (*n)[3], (*n)[4]}};
        return std::nullopt;
    }
    if (keyword == "objclick" || keyword == "objdblclick")
        return Steps{ObjClick{std::string(args), keyword == "objdblclick"}};
    if (keyword == "objdrag") {
        // The text may contain spaces, so only the first two are separators: "10 -5 Total sum"
        // gives dx 10, dy -5 and the text "Total sum". Two spaces between the numbers leave an
        // empty dy, and the line is rejected.
        const auto first = args.find(' ');
        if (first == std::string_view::npos)
            return std::nullopt;
        const auto second = args.find(' ', first + 1);
        if (second == std::string_view::npos)
            return std::nullopt;
        const auto dx = parse_float(args.substr(0, first));
        const auto dy = parse_float(args.substr(first + 1, second - first - 1));
        if (!dx || !dy)
            return std::nullopt;
        return Steps{ObjDrag{std::string(args.substr(second + 1)), *dx, *dy}};
    }
    if (keyword == "ocr")
        return Steps{Ocr{}};
    if (keyword == "update")
        return Steps{CheckUpdate{}};
    if (keyword == "install-update")
        return Steps{InstallUpdate{}};
    if (keyword == "print")
        return Steps{PrintDialog{}};
    if (keyword == "print-go")
        return Steps{PrintGo{}};
    if (keyword == "quit")
        return Steps{Quit{}};
    return std::nullopt;
}

} // namespace

void write_stderr_line(const std::string &line) {
    // One write for the line and its end, so that a log line written meanwhile by another thread
    // (to standard output, which a test may send to the same file) cannot land inside it. A
    // failed write has nowhere to be reported; the run goes on.
    std::string whole = line;
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

std::vector<float> parse_numbers(std::string_view args, std::size_t count) {
    std::vector<float> out;
    auto pieces = split_whitespace(args);
    // Cutting before parsing is what makes a bad piece count: it is dropped below without a later
    // piece moving up, so the result comes out shorter than count.
    if (pieces.size() > count)
        pieces.resize(count);
    for (auto piece : pieces) {
        if (auto v = parse_float(piece))
            out.push_back(*v);
    }
    return out;
}

std::vector<AutotestStep> parse_script(std::string_view text, const LineSink &sink) {
    std::vector<AutotestStep> out;
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view raw;
        // The last line may lack its line feed. A line feed at the very end does not open another,
        // empty line, since pos then equals the size and the loop ends.
        if (end == std::string_view::npos) {
            raw = text.substr(pos);
            pos = text.size();
        } else {
            raw = text.substr(pos, end - pos);
            if (!raw.empty() && raw.back() == '\r')
                raw.remove_suffix(1);
            pos = end + 1;
        }
        // Counted before blank and comment lines are skipped, so the number reported matches the
        // one an editor shows.
        ++number;
        const auto line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (auto steps = parse_line(line)) {
            out.insert(out.end(), std::make_move_iterator(steps->begin()),
                       std::make_move_iterator(steps->end()));
        } else {
            sink(fmt::format("autotest: Zeile {} unverständlich: {}", number, line));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms and those above 0xF4 only
        // values past U+10FFFF, so they fall through to the rejection along with stray
        // continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads all len bytes without further bounds
        // checks.
        if (i + len > text.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not settle these cases: E0 80 80 decodes to 0 and is overlong,
        // ED A0 80 gives the surrogate U+D800, and F4 90 80 80 gives 0x110000, beyond the last
        // code point.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace autotest
