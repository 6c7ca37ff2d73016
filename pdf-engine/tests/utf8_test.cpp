// The one UTF-8 reader every part of the program uses: what counts as well-formed, what a
// reader makes of the rest, and the white-space trimming built on it.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/utf8.hpp"

namespace {

// Each ill-formed kind that one of the readers once treated on its own, next to the well-formed
// neighbours that must still pass.
TEST(Utf8, WellFormedAndLossyReading) {
    struct Case {
        const char *name;
        // Built with an explicit length where the text holds a zero byte: from a plain literal the
        // string would end at that zero, and the case would test "a" alone.
        std::string bytes;
        bool valid;
        // One U+FFFD stands for each rejected byte, not for each broken sequence. "x\xE2\x82"
        // keeps the x and turns the two leftover bytes into two replacements.
        std::string lossy;
        // Counts what the lossy reading yields, so a rejected byte counts as one character.
        // "\xE2\x82z" gives two for the bad bytes and one for the z, 3 in all.
        std::size_t chars;
    };
    // U+FFFD, the replacement character, in its own UTF-8 bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"empty", "", true, "", 0},
        {"ascii with a zero byte", std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
        {"two-byte", "\xC3\xBC", true, "\xC3\xBC", 1},
        {"three-byte", "\xE2\x82\xAC", true, "\xE2\x82\xAC", 1},
        {"four-byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1},
        {"largest scalar value", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1},
        {"stray continuation byte", "a\x80", false, "a" + fffd, 2},
        {"byte that starts nothing", "\xFFz", false, fffd + "z", 2},
        {"overlong two-byte", "\xC0\xAF", false, fffd + fffd, 2},
        {"overlong three-byte", "\xE0\x80\xAF", false, fffd + fffd + fffd, 3},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false, fffd + fffd + fffd + fffd, 4},
        {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd, 3},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd, 4},
        {"lead byte F5", "\xF5\x80\x80\x80", false, fffd + fffd + fffd + fffd, 4},
        {"cut off at the end", "x\xE2\x82", false, "x" + fffd + fffd, 3},
        {"cut off by the next character", "\xE2\x82z", false, fffd + fffd + "z", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(engine::lossy_utf8(c.bytes), c.lossy);
        // Whatever went in, the repaired text has to pass the strict check, so later code can rely
        // on it being well-formed.
        EXPECT_TRUE(engine::is_valid_utf8(engine::lossy_utf8(c.bytes)));
        EXPECT_EQ(engine::count_chars(c.bytes), c.chars);
    }
}

// A name from outside drawn in a label: control characters would break it into lines or hide
// in it; everything else is drawn as it is.
TEST(Utf8, VisibleTextShowsControlCharacters) {
    struct Case {
        const char *name;
        std::string text;
        // One U+FFFD for each control character, however many bytes it took: C2 85 is two bytes
        // but a single U+0085, so it gives one replacement, while "\r\t" gives two.
        std::string shown;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Some literals are split before the "b" because a hex escape takes in every hex digit that
    // follows: "\x85b" would be read as one escape that is too large for a char.
    const Case cases[] = {
        {"plain name", "Bericht 2026.pdf", "Bericht 2026.pdf"},
        {"line feed", "zwei\nzeilen.pdf", "zwei" + fffd + "zeilen.pdf"},
        {"carriage return and tab", "a\r\tb", "a" + fffd + fffd + "b"},
        {"zero byte and escape", std::string("a\0\x1B", 3), "a" + fffd + fffd},
        {"delete", "a\x7F", "a" + fffd},
        {"C1 control (next line)",
         "a\xC2\x85"
         "b",
         "a" + fffd + "b"},
        {"no-break space after the C1 block stays",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"umlauts and the euro sign stay", "\xC3\xBC\xE2\x82\xAC", "\xC3\xBC\xE2\x82\xAC"},
        {"line separator is no control character", "a\xE2\x80\xA8", "a\xE2\x80\xA8"},
        {"ill-formed byte", "a\xFF", "a" + fffd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::visible_text(c.text), c.shown);
    }
}

TEST(Utf8, DecodeGivesValueAndLength) {
    struct Case {
        const char *name;
        std::string bytes;
        // A byte offset, not a character index. Offset 1 in the euro sign's three bytes lands on
        // 82, which is reported as ill-formed; the decoder does not step back to the lead byte.
        std::size_t at;
        char32_t value;
        // Bytes to move on by. An ill-formed position gives 1 even when more bytes of the cut
        // sequence follow, which fits the one replacement per byte expected of the lossy reading.
        std::size_t length;
        // Tells a failed decode from a U+FFFD that is really encoded in the text, since the value
        // is the same in both.
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "ab", 1, U'b', 1, true},
        {"euro sign", "a\xE2\x82\xAC", 1, U'\u20AC', 3, true},
        {"emoji", "\xF0\x9F\x98\x80", 0, U'\U0001F600', 4, true},
        {"continuation byte in the middle", "\xE2\x82\xAC", 1, 0xFFFD, 1, false},
        {"cut sequence", "\xF0\x9F\x98", 0, 0xFFFD, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Utf8Char got = engine::decode_utf8(c.bytes, c.at);
        EXPECT_EQ(got.value, c.value);
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.valid, c.valid);
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char *name;
        std::string text;
        std::string trimmed;
        std::string trailing_trimmed;
    };
    // The edges of the set matter here: E2 80 8A is U+200A and goes, E2 80 8B is U+200B, one
    // further, and stays.
    const Case cases[] = {
        {"nothing to trim", "a b", "a b", "a b"},
        {"blanks and tabs", " \t a b \r\n", "a b", " \t a b"},
        {"no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x"},
        {"U+2000..U+200A, U+202F, U+205F", "\xE2\x80\x80\xE2\x80\x8Ay\xE2\x80\xAF\xE2\x81\x9F", "y",
         "\xE2\x80\x80\xE2\x80\x8Ay"},
        {"only white space", " \xE1\x9A\x80\xE2\x80\xA8 ", "", ""},
        {"zero-width space is no white space", "\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"},
        // A space hidden in an ill-formed sequence's bytes is still a space; the stray byte before
        // it is not.
        {"stray lead byte before a space", "z\xE2\xE2\x80\x80", "z\xE2", "z\xE2"},
        {"cut space at the end", "z\xE2\x80", "z\xE2\x80", "z\xE2\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::trim_unicode_space(c.text), c.trimmed);
        // Text is all white space exactly when trimming both ends leaves nothing, so the expected
        // answer follows from the trimmed column.
        EXPECT_EQ(engine::only_white_space(c.text), c.trimmed.empty());
        // The trailing trim changes its argument in place, so it works on a copy of the const
        // case.
        std::string t = c.text;
        engine::trim_trailing_white_space(t);
        EXPECT_EQ(t, c.trailing_trimmed);
    }
}

} // namespace
