/*
 * Checks how script text becomes a list of steps and how steps and floats are written out as debug
 * text. Most tests go through `parse`, which collects the steps and the messages for rejected
 * lines side by side, and `dump`, which turns the steps into text that can be compared and read in
 * a failure. A rejected line costs a message and no more: the lines around it still count. The
 * expected messages and debug texts are exact, so a change to their wording or number format has
 * to be made here too.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "autotest/script.hpp"
#include "autotest/step.hpp"

using namespace autotest;
using namespace autotest::steps;

namespace {

struct Parsed {
    std::vector<AutotestStep> steps;
    std::vector<std::string> lines;
};

Parsed parse(std::string_view text) {
    Parsed p;
    p.steps = parse_script(text, [&](const std::string &l) { p.lines.push_back(l); });
    return p;
}

// Comparing texts rather than steps makes a mismatch readable, but it ties the parser tests to
// debug_text, which DebugTextOfEveryStep checks on its own.
std::vector<std::string> dump(const std::vector<AutotestStep> &steps) {
    std::vector<std::string> out;
    for (const auto &s : steps)
        out.push_back(debug_text(s));
    return out;
}

// Commands that take text keep the rest of the line, blanks and # included, so "text hello # x"
// has no comment in it. Commands without arguments ignore what follows, as in "quit now please".
TEST(AutotestScript, EveryCommand) {
    struct Case {
        const char *line;
        std::vector<std::string> steps; // debug texts; empty means rejected
    };
    const std::vector<std::string> click = {"Move([10.0 20.0])", "Wait(60)",
                                            "Down([10.0 20.0], Primary)", "Wait(60)",
                                            "Up([10.0 20.0], Primary)"};
    // A double click repeats press, wait and release after a pause of 80 ms, without a second
    // move: 5 + 4 = 9 steps.
    auto dbl = click;
    dbl.insert(dbl.end(),
               {"Wait(80)", "Down([10.0 20.0], Primary)", "Wait(60)", "Up([10.0 20.0], Primary)"});
    const std::vector<std::string> rclick = {"Move([10.0 20.0])", "Wait(60)",
                                             "Down([10.0 20.0], Secondary)", "Wait(60)",
                                             "Up([10.0 20.0], Secondary)"};
    const Case cases[] = {
        {"wait 500", {"Wait(500)"}},
        {"open /tmp/a b.pdf", {"Open(\"/tmp/a b.pdf\")"}},
        {"text hello # x", {"Text(\"hello # x\")"}},
        {"shot first", {"Shot(\"first\")"}},
        {"shot", {"Shot(\"\")"}},
        {"size 1200 800", {"Size(1200.0, 800.0)"}},
        {"key Enter", {"Key { key: Enter, ctrl: false, shift: false }"}},
        {"click 10 20", click},
        {"dblclick 10 20", dbl},
        {"rclick 10 20", rclick},
        {"wheel 300 400 -120", {"Wheel { pos: [300.0 400.0], dy: -120.0, ctrl: false }"}},
        {"cwheel 300 400 120", {"Wheel { pos: [300.0 400.0], dy: 120.0, ctrl: true }"}},
        {"pageclick 0 100 700", {"PageClick { page: 0, x: 100.0, y: 700.0, double: false }"}},
        {"pagedblclick 2 1.5 2", {"PageClick { page: 2, x: 1.5, y: 2.0, double: true }"}},
        {"pagedrag 1 10 20 30 40",
         {"PageDrag { page: 1, x1: 10.0, y1: 20.0, x2: 30.0, y2: 40.0 }"}},
        {"objclick Total", {"ObjClick { text: \"Total\", double: false }"}},
        {"objdblclick Sum me", {"ObjClick { text: \"Sum me\", double: true }"}},
        {"objdrag 10 20 Total", {"ObjDrag { text: \"Total\", dx: 10.0, dy: 20.0 }"}},
        {"ocr", {"Ocr"}},
        {"update", {"CheckUpdate"}},
        {"install-update", {"InstallUpdate"}},
        {"print", {"PrintDialog"}},
        {"print-go", {"PrintGo"}},
        {"quit", {"Quit"}},
        {"quit now please", {"Quit"}},
        {"ocr all", {"Ocr"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        auto p = parse(c.line);
        // Checked apart from the steps, since a line could give its steps and still be reported.
        EXPECT_TRUE(p.lines.empty());
        EXPECT_EQ(dump(p.steps), c.steps);
    }
}

// Command and key names depend on case, and a command must be followed by a blank, so "click" with
// a tab is not known. Numbers that are missing or malformed reject the whole line instead of being
// filled in.
TEST(AutotestScript, RejectedLines) {
    struct Case {
        const char *line;
        const char *shown; // the trimmed line as the message shows it
    };
    // The two largest waits fail for different reasons: 18446744073709551616 is 2^64 and does not
    // fit 64 bits, while the number one below it fits but is longer than an hour.
    const Case cases[] = {
        {"Click 10 20", "Click 10 20"},
        {"click", "click"},
        {"click\t10 20", "click\t10 20"},
        {"click 10", "click 10"},
        {"click 10 abc 20", "click 10 abc 20"},
        {"click 0x10 20", "click 0x10 20"},
        {"wait 250ms", "wait 250ms"},
        {"wait -1", "wait -1"},
        {"wait", "wait"},
        {"wait +", "wait +"},
        {"wait 18446744073709551616", "wait 18446744073709551616"},
        // Longer than an hour.
        {"wait 3600001", "wait 3600001"},
        {"wait 18446744073709551615", "wait 18446744073709551615"},
        {"  key ctrl+  ", "key ctrl+"},
        {"key shift+", "key shift+"},
        {"key Ctrl+S", "key Ctrl+S"},
        {"key CTRL+S", "key CTRL+S"},
        {"key enter", "key enter"},
        {"key", "key"},
        {"objdrag 10 20", "objdrag 10 20"},
        {"objdrag 10  20 Total", "objdrag 10  20 Total"},
        {"objdrag 10 x Total", "objdrag 10 x Total"},
        {"size 100", "size 100"},
        // Sides outside 200..8192 stop the window system or the frame rate.
        {"size -800 600", "size -800 600"},
        {"size 0 600", "size 0 600"},
        {"size 199.5 600", "size 199.5 600"},
        {"size 800 8192.5", "size 800 8192.5"},
        {"size 30000 30000", "size 30000 30000"},
        {"size NaN 600", "size NaN 600"},
        {"size INF -Infinity", "size INF -Infinity"},
        {"size 1e-50 -1e-50", "size 1e-50 -1e-50"},
        {"drag 1 2 3", "drag 1 2 3"},
        {"pagedrag 0 1 2 3", "pagedrag 0 1 2 3"},
        {"wheel 1 2", "wheel 1 2"},
        {"frobnicate", "frobnicate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The good line in front shows that a rejected line leaves earlier steps alone, and it
        // makes the reported line number 2.
        auto p = parse(std::string("wait 1\n") + c.line + "\n");
        EXPECT_EQ(dump(p.steps), std::vector<std::string>{"Wait(1)"});
        EXPECT_EQ(p.lines, std::vector<std::string>{
                               std::string("autotest: Zeile 2 unverständlich: ") + c.shown});
    }
}

// Page numbers are read as floats and brought into range: 1.9 is cut to 1, -3 and nan become 0,
// and 1e30 becomes the largest 64-bit value. A plain C++ cast of such out-of-range floats would be
// undefined.
TEST(AutotestScript, ArgumentForms) {
    struct Case {
        const char *line;
        std::string step; // empty: rejected
    };
    // Modifiers may come in any order and be repeated, and letters work in either case, but longer
    // names must match: Plus is a key, plus is not. In objdrag a single blank ends each number, so
    // a second blank before the text belongs to the text.
    const Case cases[] = {
        {"wait +250", "Wait(250)"},
        {"wait 0", "Wait(0)"},
        {"wait 3600000", "Wait(3600000)"},
        {"pageclick 1.9 100 200", "PageClick { page: 1, x: 100.0, y: 200.0, double: false }"},
        {"pageclick -3 100 200", "PageClick { page: 0, x: 100.0, y: 200.0, double: false }"},
        {"pageclick nan 1 2", "PageClick { page: 0, x: 1.0, y: 2.0, double: false }"},
        {"pageclick 1e30 1 2",
         "PageClick { page: 18446744073709551615, x: 1.0, y: 2.0, double: false }"},
        {"size 1e3\t2.5e2", "Size(1000.0, 250.0)"},
        {"size +200. 8192", "Size(200.0, 8192.0)"},
        {"key ctrl+shift+s", "Key { key: S, ctrl: true, shift: true }"},
        {"key shift+ctrl+ctrl+a", "Key { key: A, ctrl: true, shift: true }"},
        {"key ctrl+Z", "Key { key: Z, ctrl: true, shift: false }"},
        {"key f5", "Key { key: F5, ctrl: false, shift: false }"},
        {"key F20", "Key { key: F20, ctrl: false, shift: false }"},
        {"key 0", "Key { key: Num0, ctrl: false, shift: false }"},
        {"key ctrl+Plus", "Key { key: Plus, ctrl: true, shift: false }"},
        {"key ctrl+plus", ""},
        {"key ctrl+-", "Key { key: Minus, ctrl: true, shift: false }"},
        {"key PageDown", "Key { key: PageDown, ctrl: false, shift: false }"},
        {"key ArrowUp", "Key { key: ArrowUp, ctrl: false, shift: false }"},
        {"key Escape", "Key { key: Escape, ctrl: false, shift: false }"},
        // Five characters left after "ctrl+": reading stops and they are the key name.
        {"key ctrl+Space", "Key { key: Space, ctrl: true, shift: false }"},
        {"objdrag 10 20  Total", "ObjDrag { text: \" Total\", dx: 10.0, dy: 20.0 }"},
        {"objdrag -1.5 2 a b c", "ObjDrag { text: \"a b c\", dx: -1.5, dy: 2.0 }"},
        {"objclick", "ObjClick { text: \"\", double: false }"},
        {"open", "Open(\"\")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        auto p = parse(c.line);
        // An empty text marks a row that must give one message and no step.
        if (c.step.empty()) {
            EXPECT_EQ(p.lines.size(), 1u);
            EXPECT_TRUE(p.steps.empty());
            continue;
        }
        EXPECT_TRUE(p.lines.empty());
        EXPECT_EQ(dump(p.steps), std::vector<std::string>{c.step});
    }
}

TEST(AutotestScript, LinesCommentsAndLineEnds) {
    const std::string lf = "# a comment\n\n   # indented comment\nclick 10 20 # note\nbogus\n"
                           "wait 5\nClick 1 2\nquit";
    std::string crlf_text;
    // The same text with Windows line ends. The expected messages are the same, so no \r may be
    // left at the end of a rejected line.
    for (char ch : lf)
        crlf_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::vector<std::string> rejected = {"autotest: Zeile 5 unverständlich: bogus",
                                               "autotest: Zeile 7 unverständlich: Click 1 2"};
    const std::string &crlf = crlf_text;
    // Pointers rather than copies, so that the address can tell which text is running and name it
    // in the trace.
    for (const std::string *text : {&lf, &crlf}) {
        SCOPED_TRACE(text == &lf ? "LF" : "CRLF");
        auto p = parse(*text);
        EXPECT_EQ(p.lines, rejected);
        // The last line has no line end and must still be read as quit.
        ASSERT_EQ(p.steps.size(), 7u); // click (5), wait, quit
        EXPECT_EQ(debug_text(p.steps[0]), "Move([10.0 20.0])");
        EXPECT_EQ(debug_text(p.steps[5]), "Wait(5)");
        EXPECT_EQ(debug_text(p.steps[6]), "Quit");
    }
}

// The parser does not skip a byte order mark. It becomes part of the first word, so even a comment
// is rejected, as the line no longer begins with #. The following lines are not affected.
TEST(AutotestScript, ByteOrderMarkRejectsFirstLine) {
    struct Case {
        const char *first;
    };
    for (const Case c : {Case{"quit"}, Case{"# comment"}}) {
        SCOPED_TRACE(c.first);
        auto p = parse(std::string("\xEF\xBB\xBF") + c.first + "\nwait 1\n");
        EXPECT_EQ(p.lines, std::vector<std::string>{"autotest: Zeile 1 unverständlich: "
                                                    "\xEF\xBB\xBF" +
                                                    std::string(c.first)});
        EXPECT_EQ(dump(p.steps), std::vector<std::string>{"Wait(1)"});
    }
}

// A drag is 25 steps: move, wait, press, wait, then ten pairs of move and wait, then the release.
// With the 5 steps of the click that makes 30.
TEST(AutotestScript, Expansions) {
    auto p = parse("drag 0 0 100 0\nclick 5 5\n");
    ASSERT_EQ(p.steps.size(), 30u);
    const auto d = dump(p.steps);
    EXPECT_EQ(d[0], "Move([0.0 0.0])");
    EXPECT_EQ(d[1], "Wait(60)");
    EXPECT_EQ(d[2], "Down([0.0 0.0], Primary)");
    EXPECT_EQ(d[3], "Wait(60)");
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        // The pair for k sits at 2 + 2k and 3 + 2k, after the four opening steps: k = 1 is at 4
        // and 5 with x = 10, k = 10 at 22 and 23 with x = 100. The release follows at 24.
        EXPECT_EQ(d[2 + 2 * k], "Move([" + std::to_string(10 * k) + ".0 0.0])");
        EXPECT_EQ(d[3 + 2 * k], "Wait(30)");
    }
    EXPECT_EQ(d[24], "Up([100.0 0.0], Primary)");

    EXPECT_EQ(click_steps(1, 2, false).size(), 5u);
    EXPECT_EQ(click_steps(1, 2, true).size(), 9u);
    EXPECT_EQ(drag_steps(0, 0, 1, 1).size(), 25u);
    // Each point is p1 + (p2 - p1) * (k / 10), all in 32-bit floats.
    const auto steps = drag_steps(0.5f, 0, 1.7f, 0);
    // Index 8 is the move for k = 3. The comparison is exact, so the expected value has to use the
    // same order of float operations; a rearranged formula could differ in the last bit.
    EXPECT_EQ(std::get<Move>(steps[8]).pos.x, 0.5f + (1.7f - 0.5f) * (3.0f / 10.0f));
}

TEST(AutotestScript, DebugTextOfEveryStep) {
    struct Case {
        AutotestStep step;
        const char *text;
    };
    // Positions are rounded to one decimal, with ties going to the even digit: 0.25 gives 0.2,
    // 1.25 gives 1.2 and 2.75 gives 2.8, while -0.04 keeps its sign as -0.0. Sizes, offsets and
    // page points keep their full value. The text with \0z ends at the NUL, because it is built
    // from a C string, so z is not expected.
    const Case cases[] = {
        {Wait{500}, "Wait(500)"},
        {Open{"C:\\docs\\a \"b\".pdf"}, R"(Open("C:\\docs\\a \"b\".pdf"))"},
        {steps::Key{host::Key::S, true, false}, "Key { key: S, ctrl: true, shift: false }"},
        {steps::Key{host::Key::Num7, false, true}, "Key { key: Num7, ctrl: false, shift: true }"},
        {Text{"a\tb\nc\r\\\"'\x01\x7f\0z"}, R"(Text("a\tb\nc\r\\\"'\u{1}\u{7f}"))"},
        {Text{"Grüße – ok"}, "Text(\"Grüße – ok\")"},
        {Move{{120, 80}}, "Move([120.0 80.0])"},
        {Move{{0.25f, -0.04f}}, "Move([0.2 -0.0])"},
        {Down{{120, 80}, Button::Primary}, "Down([120.0 80.0], Primary)"},
        {Up{{1.25f, 2.75f}, Button::Secondary}, "Up([1.2 2.8], Secondary)"},
        {Wheel{{1, 2}, -0.5f, true}, "Wheel { pos: [1.0 2.0], dy: -0.5, ctrl: true }"},
        {Shot{"a/b"}, "Shot(\"a/b\")"},
        {Size{1440, 920.5f}, "Size(1440.0, 920.5)"},
        {Ocr{}, "Ocr"},
        {CheckUpdate{}, "CheckUpdate"},
        {InstallUpdate{}, "InstallUpdate"},
        {PrintDialog{}, "PrintDialog"},
        {PrintGo{}, "PrintGo"},
        {PageClick{0, 100, 700, false}, "PageClick { page: 0, x: 100.0, y: 700.0, double: false }"},
        {PageDrag{3, 0.1f, 1e16f, 1e-5f, -2.5e-7f},
         "PageDrag { page: 3, x1: 0.1, y1: 1e16, x2: 1e-5, y2: -2.5e-7 }"},
        {ObjClick{"Total", true}, "ObjClick { text: \"Total\", double: true }"},
        {ObjDrag{"x", 10, -50}, "ObjDrag { text: \"x\", dx: 10.0, dy: -50.0 }"},
        {Quit{}, "Quit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_text(c.step), c.text);
    }
}

// A float is written with the fewest digits that still read back as the same value, and whole
// numbers get ".0". From 0.0001 up to but not including 1e16 the plain form is used, outside that
// range the exponent form: 0.00009999 becomes 9.999e-5. Zero stays plain and keeps its sign.
TEST(AutotestScript, DebugFloats) {
    struct Case {
        float value;
        const char *text;
    };
    const Case cases[] = {
        {100.0f, "100.0"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {-3.25f, "-3.25"},
        {0.0001f, "0.0001"},
        {0.00009999f, "9.999e-5"},
        {1e-5f, "1e-5"},
        {1e16f, "1e16"},
        {1.5e17f, "1.5e17"},
        {9.999999e15f, "9999999000000000.0"},
        {16777216.0f, "16777216.0"},
        {123456.79f, "123456.79"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_float(c.value), c.text);
    }
}

// The first `count` words are taken and those that are not numbers are left out, so a bad word
// still uses up its place: "1 x 2" with a count of 2 looks at 1 and x and gives just 1. Callers
// notice bad input by the short result.
TEST(AutotestScript, ParseNumbers) {
    struct Case {
        const char *args;
        std::size_t count;
        std::vector<float> values;
    };
    // The forms 0x1p3 and nan(1) are accepted by C's strtof but not here. In those rows the 1 in
    // the result is the second word.
    const Case cases[] = {
        {"1 2", 2, {1, 2}},
        {"1 2 3 junk", 2, {1, 2}},
        {"1 x 2", 2, {1}},
        {" \t1\t\t2  ", 2, {1, 2}},
        {"1", 2, {1}},
        {"", 2, {}},
        {"-.5 +1e2", 2, {-0.5f, 100}},
        {"0x1p3 1", 2, {1}},
        {"nan(1) 1", 2, {1}},
        {"1e 1", 2, {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(parse_numbers(c.args, c.count), c.values);
    }
}

// A script with no usable line is not an error for the parser: it gives an empty list and one
// message per line.
TEST(AutotestScript, EveryLineRejectedGivesNoSteps) {
    auto p = parse("a\nb\n");
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(p.lines.size(), 2u);
}

} // namespace
