// The stored preference text: the writer's exact forms, the reader's acceptance rules, and the
// round trip through the host's store.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "engine/log.hpp"
#include "host/store.hpp"

namespace {

using app::Prefs;

// The exact text of a default record. Other tests cut and edit this string by searching for pieces
// of it, so a changed default or field order has to be followed here and in those pieces.
const std::string kDefaults =
    "(dark:false,show_left:true,show_right:true,left_tab:Pages,recent:[],"
    "settings:(color:(230,57,70,255),highlight:(255,235,59,255),stroke_width:2.0,font_size:12.0,"
    "bold:false,fill:false,fill_color:(255,235,59,90),stamp_text:\"GEPRÜFT\",stamp_size:20.0,"
    "stamp_color:(230,57,70,255),note_text:\"\"),"
    "last_update_check:0,"
    "print:(printer:\"\",copies:1,collate:true,grayscale:false,pages:All,"
    "range:\"\",scaling:Fit,custom_scale:100,per_sheet:1,orientation:Auto,duplex:Default,"
    "reverse:false))";

// The defaults text with one piece replaced.
std::string with(const std::string &from, const std::string &to) {
    // Only the first occurrence is replaced. "color:(230,57,70,255)" also occurs inside
    // stamp_color, but the tool colour comes first in the text and is the one that changes.
    std::string s = kDefaults;
    auto pos = s.find(from);
    // A fatal assertion is not possible in a function that returns a value. A piece that is not
    // found is therefore reported here, and the text goes back unchanged.
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        s.replace(pos, from.size(), to);
    return s;
}

TEST(PrefsText, DefaultsGiveTheDocumentedLine) {
    EXPECT_EQ(app::serialize_prefs(Prefs{}), kDefaults);
    // Deterministic: the same record, the same text.
    EXPECT_EQ(app::serialize_prefs(Prefs{}), app::serialize_prefs(Prefs{}));
}

// Floats are written without an exponent, and whole numbers keep a ".0". 0.1f gives "0.1", the
// shortest digits that read back as the same float, not the longer decimal expansion of its binary
// value. The sign of zero and of NaN is kept.
TEST(PrefsText, FloatForms) {
    struct Case {
        float value;
        const char *text;
    };
    const Case cases[] = {
        {2.0f, "2.0"},
        {0.5f, "0.5"},
        {12.25f, "12.25"},
        {12.5f, "12.5"},
        {-3.0f, "-3.0"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1e-7f, "0.0000001"},
        {123456.7f, "123456.7"},
        {1e20f, "100000000000000000000.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::write_float(c.value), c.text);
    }
}

TEST(PrefsText, TextEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Two inputs need care in their spelling. The text with a zero byte gets an explicit length of
    // 3, or it would end after "x". The literal with A0 is split before "b", because b is a hex
    // digit and would be taken into the escape.
    const Case cases[] = {
        {"C:\\Users\\a.pdf", "\"C:\\\\Users\\\\a.pdf\""},
        {"it's", "\"it\\'s\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("x\0y", 3), "\"x\\0y\""},
        {"Größe ß", "\"Größe ß\""},
        {"\x01", "\"\\u{1}\""},
        {"a\xC2\xA0"
         "b",
         "\"a\\u{a0}b\""},
        {"\xE2\x80\xA8", "\"\\u{2028}\""},
        {"e\xCC\x81", "\"e\\u{301}\""},
        {"\xEE\x89\x96", "\"\\u{e256}\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(app::write_text(c.in), c.out);
    }
}

TEST(PrefsText, WriterFormsInTheRecord) {
    Prefs p;
    p.left_tab = panels::LeftTab::Search;
    p.print.duplex = print::Duplex::LongEdge;
    p.last_update_check = -42;
    p.settings.note_text = "zwei\nZeilen";
    p.settings.stroke_width = 0.5f;
    p.settings.font_size = 12.25f;
    p.recent = {"/tmp/ä b.pdf"};
    const auto text = app::serialize_prefs(p);
    EXPECT_NE(text.find("left_tab:Search,"), std::string::npos);
    EXPECT_NE(text.find("duplex:LongEdge,"), std::string::npos);
    EXPECT_NE(text.find("last_update_check:-42,"), std::string::npos);
    EXPECT_NE(text.find("note_text:\"zwei\\nZeilen\""), std::string::npos);
    EXPECT_NE(text.find("stroke_width:0.5,font_size:12.25,"), std::string::npos);
    EXPECT_NE(text.find("recent:[\"/tmp/ä b.pdf\"]"), std::string::npos);
    // The search starts at the bracket that closes the recent list, because the path inside it has
    // a blank of its own. After that point no text in this record contains one, so a hit would
    // come from the writer's punctuation.
    EXPECT_EQ(text.find(' ', text.find(']')), std::string::npos); // no blank outside texts
}

// A record whose texts need escapes and whose numbers sit at their extremes.
Prefs escapes_and_extremes() {
    Prefs p;
    p.dark = true;
    p.show_left = false;
    p.left_tab = panels::LeftTab::Bookmarks;
    p.recent = {"/a/b.pdf", "/c/it's \"x\".pdf", "/ü/ß\\n.pdf"};
    p.settings.color = {1, 2, 3, 4};
    p.settings.stroke_width = 0.1f;
    p.settings.stamp_size = std::numeric_limits<float>::infinity();
    p.settings.bold = true;
    p.settings.stamp_text = "ENTWURF \u2013 \u201Egeheim\u201C";
    p.settings.note_text = "a\tb\x01\xC2\xA0";
    p.last_update_check = std::numeric_limits<std::int64_t>::min();
    // In memory this is HP \\srv\p. Each backslash is doubled in the stored text, giving four and
    // then two.
    p.print.printer = "HP \\\\srv\\p";
    // The largest 32-bit unsigned value. Together with 255 for per_sheet and the smallest 64-bit
    // integer above, it sits on the edge of what the reader accepts; ReaderRules checks the values
    // just outside.
    p.print.copies = 4294967295u;
    p.print.per_sheet = 255;
    p.print.pages = print::PageChoice::Range;
    p.print.range = "1-3, 7";
    p.print.scaling = print::Scaling::ShrinkOnly;
    p.print.orientation = print::Orientation::Landscape;
    p.print.duplex = print::Duplex::ShortEdge;
    p.print.reverse = true;
    return p;
}

TEST(PrefsText, RoundTrip) {
    Prefs p = escapes_and_extremes();
    auto back = app::deserialize_prefs(app::serialize_prefs(p));
    ASSERT_TRUE(back) << back.error().full_text();
    EXPECT_EQ(*back, p);

    // NaN does not compare equal to itself, so comparing whole records would fail even after a
    // correct round trip. The field is checked with isnan instead.
    p.settings.font_size = std::numeric_limits<float>::quiet_NaN();
    back = app::deserialize_prefs(app::serialize_prefs(p));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::isnan(back->settings.font_size));
}

// deserialize_prefs is the strict reader: one fault anywhere refuses the whole text. The cases
// show where it is lenient all the same, with absent `print` and `last_update_check`, unknown
// keys, type names and comments.
TEST(PrefsText, ReaderRules) {
    struct Case {
        const char *name;
        std::string text;
        bool loads;
    };
    // Ends right after the settings, so the two parts that may be absent are both missing. It also
    // writes stroke_width as "2", which shows that a float field accepts a whole number.
    const std::string no_print_no_check =
        "(dark:true,show_left:true,show_right:false,left_tab:Pages,recent:[\"/x.pdf\"],"
        "settings:(color:(230,57,70,255),highlight:(255,235,59,255),stroke_width:2,"
        "font_size:12.0,bold:false,fill:false,fill_color:(255,235,59,90),stamp_text:\"S\","
        "stamp_size:20.0,stamp_color:(230,57,70,255),note_text:\"\"))";
    // Integers are checked against the width of their type, not for sense: per_sheet 3 and copies
    // 0 load, while 256 and 4294967296 are one too many for 8 and 32 bits. An unknown key is
    // skipped only if its value is well-formed. A type name before a record may be left out, but
    // when present it must be the right one.
    const Case cases[] = {
        {"defaults", kDefaults, true},
        {"missing print and last_update_check", no_print_no_check, true},
        {"missing dark", with("dark:false,", ""), false},
        {"missing note_text", with(",note_text:\"\"", ""), false},
        {"print without reverse", with(",reverse:false", ""), false},
        {"dark twice", with("dark:false,", "dark:false,dark:false,"), false},
        {"left_tab unknown", with("left_tab:Pages", "left_tab:Thumbnails"), false},
        {"left_tab other case", with("left_tab:Pages", "left_tab:pages"), false},
        {"left_tab quoted", with("left_tab:Pages", "left_tab:\"Pages\""), false},
        {"duplex unknown", with("duplex:Default", "duplex:Both"), false},
        {"colour with 3", with("color:(230,57,70,255)", "color:(230,57,70)"), false},
        {"colour with 5", with("color:(230,57,70,255)", "color:(230,57,70,255,1)"), false},
        {"colour in brackets", with("color:(230,57,70,255)", "color:[230,57,70,255]"), false},
        {"colour component 256", with("color:(230,57,70,255)", "color:(256,57,70,255)"), false},
        {"per_sheet 256", with("per_sheet:1", "per_sheet:256"), false},
        {"per_sheet 3", with("per_sheet:1", "per_sheet:3"), true},
        {"copies negative", with("copies:1", "copies:-1"), false},
        {"copies 0", with("copies:1", "copies:0"), true},
        {"custom_scale too wide", with("custom_scale:100", "custom_scale:4294967296"), false},
        {"last_update_check negative", with("last_update_check:0", "last_update_check:-5"), true},
        {"last_update_check too wide",
         with("last_update_check:0", "last_update_check:9223372036854775808"), false},
        {"integer with fraction", with("copies:1", "copies:1.0"), false},
        {"text where bool belongs", with("dark:false", "dark:\"false\""), false},
        {"number where bool belongs", with("dark:false", "dark:0"), false},
        {"list where record belongs", with("print:(", "print:["), false},
        {"unknown key, well-formed", with("dark:false,", "dark:false,zoom:[1,(a:2),\"x\",B],"),
         true},
        {"unknown key in settings", with("bold:false,", "bold:false,extra:Some(3),"), true},
        {"unknown key in print", with("reverse:false", "reverse:false,tray:{\"a\":1}"), true},
        {"unknown key, malformed", with("dark:false,", "dark:false,zoom:[1,,],"), false},
        {"type name Prefs", "Prefs" + kDefaults, true},
        {"other type name", "Settings" + kDefaults, false},
        {"type name ToolSettings inside", with("settings:(", "settings:ToolSettings("), true},
        {"type name PrintSettings inside", with("print:(", "print:PrintSettings("), true},
        {"wrong type name inside", with("print:(", "print:ToolSettings("), false},
        {"record in braces", "{" + kDefaults.substr(1, kDefaults.size() - 2) + "}", false},
        {"record by position", "(false,true,true,Pages,[])", false},
        {"trailing comment", kDefaults + " // saved\n/* end */ ", true},
        {"trailing text", kDefaults + " x", false},
        {"twelve recent paths",
         with("recent:[]", "recent:[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\","
                           "\"7\",\"8\",\"9\",\"10\",\"11\",\"12\"]"),
         true},
        {"negative stroke width", with("stroke_width:2.0", "stroke_width:-1"), true},
        {"empty text", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = app::deserialize_prefs(c.text);
        // The message matters only on a mismatch: it tells a text that loaded by mistake from one
        // refused for an unexpected reason.
        EXPECT_EQ(r.has_value(), c.loads) << (r ? std::string("loaded") : r.error().full_text());
    }
}

// ReaderRules only asks whether a text loads; this test looks at the values that come out,
// including those for parts the text does not contain.
TEST(PrefsText, ReaderValues) {
    const std::string text =
        "(dark:true,show_left:true,show_right:false,left_tab:Search,recent:[\"/x.pdf\",\"/y.pdf\"],"
        "settings:(color:(230,57,70,255),highlight:(255,235,59,255),stroke_width:2,"
        "font_size:12.0,bold:false,fill:false,fill_color:(255,235,59,90),stamp_text:\"S\","
        "stamp_size:20.0,stamp_color:(230,57,70,255),note_text:\"\"))";
    auto r = app::deserialize_prefs(text);
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_TRUE(r->dark);
    EXPECT_FALSE(r->show_right);
    EXPECT_EQ(r->left_tab, panels::LeftTab::Search);
    ASSERT_EQ(r->recent.size(), 2u);
    EXPECT_EQ(r->recent[1], "/y.pdf");
    EXPECT_EQ(r->settings.stroke_width, 2.0f);
    EXPECT_EQ(r->last_update_check, 0);
    // The text has no print part at all, so the whole group must equal a default-constructed one.
    EXPECT_EQ(r->print, app::PrintSettings{});

    // The fault names the first missing field in field order, and the bad enum name.
    auto missing = app::deserialize_prefs(with("show_left:true,show_right:true,", ""));
    // Both show_left and show_right were removed, but the message has to name show_left, the
    // earlier of the two.
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("show_left"), std::string::npos);
    auto bad = app::deserialize_prefs(with("left_tab:Pages", "left_tab:Thumbs"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("Thumbs"), std::string::npos);
    // "Bookmarks" does not occur in the text that was read, so it can only come from a list of the
    // valid names in the message.
    EXPECT_NE(bad.error().message().find("Bookmarks"), std::string::npos);
}

// A record in which every field differs from its default, so that a field that fell back to
// its default shows.
Prefs all_changed() {
    Prefs p;
    p.dark = true;
    p.show_left = false;
    p.show_right = false;
    p.left_tab = panels::LeftTab::Search;
    p.recent = {"/a/Bericht.pdf", "/b/Angebot.pdf"};
    // Filled by position: color, highlight, stroke_width, font_size, bold, fill, fill_color,
    // stamp_text, stamp_size, stamp_color, note_text. Swapping two members of the same type in the
    // struct, such as bold and fill, would still compile here and silently change which one is
    // set.
    p.settings = {{1, 2, 3, 4}, {5, 6, 7, 8},    3.5f,      14.0f, true,
                  true,         {9, 10, 11, 12}, "ENTWURF", 30.0f, {13, 14, 15, 16},
                  "Notiz"};
    p.last_update_check = 1700000000;
    p.print.printer = "Büro";
    p.print.copies = 3;
    p.print.collate = false;
    p.print.grayscale = true;
    p.print.pages = print::PageChoice::Range;
    p.print.range = "2-4";
    p.print.scaling = print::Scaling::Custom;
    p.print.custom_scale = 80;
    p.print.per_sheet = 4;
    p.print.orientation = print::Orientation::Landscape;
    p.print.duplex = print::Duplex::LongEdge;
    p.print.reverse = true;
    return p;
}

// Texts as this program has always written them: each reads back as its record, and the record
// is written again byte for byte, so that a stored file never changes form on its own.
TEST(PrefsText, StoredTextsReadAndWriteUnchanged) {
    // The enumeration names the other records leave out.
    Prefs last_names;
    // Negative zero compares equal to zero, so comparing records cannot show that the sign was
    // lost. Only the comparison of the written text can.
    last_names.settings.stroke_width = -0.0f;
    last_names.print.pages = print::PageChoice::Current;
    last_names.print.scaling = print::Scaling::Actual;
    last_names.print.orientation = print::Orientation::Portrait;
    last_names.print.duplex = print::Duplex::Simplex;

    struct Case {
        const char *name;
        Prefs record;
        std::string text;
    };
    // The expected texts are spelled out, not produced by the writer. If writer and reader changed
    // together, a plain round trip would still pass, but files stored earlier would no longer
    // match; these literals catch that.
    const Case cases[] = {
        {"defaults", Prefs{}, kDefaults},
        {"every field changed", all_changed(),
         "(dark:true,show_left:false,show_right:false,left_tab:Search,"
         "recent:[\"/a/Bericht.pdf\",\"/b/Angebot.pdf\"],settings:(color:(1,2,3,4),"
         "highlight:(5,6,7,8),stroke_width:3.5,font_size:14.0,bold:true,fill:true,"
         "fill_color:(9,10,11,12),stamp_text:\"ENTWURF\",stamp_size:30.0,"
         "stamp_color:(13,14,15,16),note_text:\"Notiz\"),last_update_check:1700000000,"
         "print:(printer:\"Büro\",copies:3,collate:false,grayscale:true,pages:Range,"
         "range:\"2-4\",scaling:Custom,custom_scale:80,per_sheet:4,orientation:Landscape,"
         "duplex:LongEdge,reverse:true))"},
        {"escapes and extremes", escapes_and_extremes(),
         "(dark:true,show_left:false,show_right:true,left_tab:Bookmarks,"
         "recent:[\"/a/b.pdf\",\"/c/it\\'s \\\"x\\\".pdf\",\"/ü/ß\\\\n.pdf\"],"
         "settings:(color:(1,2,3,4),highlight:(255,235,59,255),stroke_width:0.1,font_size:12.0,"
         "bold:true,fill:false,fill_color:(255,235,59,90),stamp_text:\"ENTWURF – „geheim“\","
         "stamp_size:inf,stamp_color:(230,57,70,255),note_text:\"a\\tb\\u{1}\\u{a0}\"),"
         "last_update_check:-9223372036854775808,print:(printer:\"HP \\\\\\\\srv\\\\p\","
         "copies:4294967295,collate:true,grayscale:false,pages:Range,range:\"1-3, 7\","
         "scaling:ShrinkOnly,custom_scale:100,per_sheet:255,orientation:Landscape,"
         "duplex:ShortEdge,reverse:true))"},
        {"the last enumeration names", last_names,
         "(dark:false,show_left:true,show_right:true,left_tab:Pages,recent:[],"
         "settings:(color:(230,57,70,255),highlight:(255,235,59,255),stroke_width:-0.0,"
         "font_size:12.0,bold:false,fill:false,fill_color:(255,235,59,90),"
         "stamp_text:\"GEPRÜFT\",stamp_size:20.0,stamp_color:(230,57,70,255),note_text:\"\"),"
         "last_update_check:0,print:(printer:\"\",copies:1,collate:true,grayscale:false,"
         "pages:Current,range:\"\",scaling:Actual,custom_scale:100,per_sheet:1,"
         "orientation:Portrait,duplex:Simplex,reverse:false))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::serialize_prefs(c.record), c.text);
        // read_prefs is the lenient reader. It returns the record together with a list of field
        // faults, so a successful result alone does not prove a faultless read, and the list has
        // to be checked as well.
        const auto read = app::read_prefs(c.text);
        ASSERT_TRUE(read) << read.error().full_text();
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(read->faults.empty()) << read->faults.front().message;
        EXPECT_EQ(read->prefs, c.record);
        EXPECT_EQ(app::serialize_prefs(read->prefs), c.text);
    }
}

// One value that cannot be read costs its own field only: it takes its default and is named,
// every other field keeps the stored value.
TEST(PrefsText, OneBadFieldCostsOnlyThatField) {
    // Starting from a record without default values makes both mistakes visible: a bad field that
    // was not reset, and a good field that was.
    const Prefs changed = all_changed();
    const std::string stored = app::serialize_prefs(changed);
    const Prefs defaults;
    // `from` and `to` edit the stored text, `fields` lists the expected fault names with a dotted
    // path for nested ones, and `reset` applies the same loss to the expected record.
    struct Case {
        const char *name;
        std::string from, to;
        std::vector<std::string> fields;
        std::function<void(Prefs &)> reset;
    };
    // A fault costs the smallest named field, not the part inside it: one number among the recent
    // paths empties the whole list, and a colour with three components loses all of them. In "a
    // number for settings" the old record becomes the value of the unknown key `former`, so the
    // rest of the text stays well-formed. A field that is both unreadable and repeated is named
    // once.
    const Case cases[] = {
        {"dark as a text",
         "dark:true",
         "dark:\"yes\"",
         {"dark"},
         [&](Prefs &p) { p.dark = defaults.dark; }},
        {"copies negative",
         "copies:3",
         "copies:-1",
         {"print.copies"},
         [&](Prefs &p) { p.print.copies = defaults.print.copies; }},
        {"per_sheet 300",
         "per_sheet:4",
         "per_sheet:300",
         {"print.per_sheet"},
         [&](Prefs &p) { p.print.per_sheet = defaults.print.per_sheet; }},
        {"left_tab unknown",
         "left_tab:Search",
         "left_tab:Thumbs",
         {"left_tab"},
         [&](Prefs &p) { p.left_tab = defaults.left_tab; }},
        {"show_right missing",
         "show_right:false,",
         "",
         {"show_right"},
         [&](Prefs &p) { p.show_right = defaults.show_right; }},
        {"show_left twice",
         "show_left:false,",
         "show_left:false,show_left:true,",
         {"show_left"},
         [&](Prefs &p) { p.show_left = defaults.show_left; }},
        {"colour with 3",
         "highlight:(5,6,7,8)",
         "highlight:(5,6,7)",
         {"settings.highlight"},
         [&](Prefs &p) { p.settings.highlight = defaults.settings.highlight; }},
        {"note_text missing",
         ",note_text:\"Notiz\"",
         "",
         {"settings.note_text"},
         [&](Prefs &p) { p.settings.note_text = defaults.settings.note_text; }},
        {"recent with a number",
         "\"/b/Angebot.pdf\"",
         "7",
         {"recent"},
         [&](Prefs &p) { p.recent = defaults.recent; }},
        {"last_update_check too wide",
         "last_update_check:1700000000",
         "last_update_check:9223372036854775808",
         {"last_update_check"},
         [&](Prefs &p) { p.last_update_check = defaults.last_update_check; }},
        {"a number for settings",
         "settings:(",
         "settings:7,former:(",
         {"settings"},
         [&](Prefs &p) { p.settings = defaults.settings; }},
        {"print named as another record",
         "print:(",
         "print:ToolSettings(",
         {"print"},
         [&](Prefs &p) { p.print = defaults.print; }},
        {"dark twice, the first unreadable",
         "dark:true,show_left:false",
         "dark:1,show_left:false,dark:false",
         {"dark"},
         [&](Prefs &p) { p.dark = defaults.dark; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = stored;
        const auto at = text.find(c.from);
        // Fatal, because replace() would throw at a position that was not found.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        const auto read = app::read_prefs(text);
        ASSERT_TRUE(read) << read.error().full_text();
        std::vector<std::string> named;
        for (const auto &f : read->faults)
            named.push_back(f.field);
        EXPECT_EQ(named, c.fields);
        // The expected record is the changed one with only this case's fields reset, so the
        // comparison below also covers each field that should have kept its value.
        Prefs want = changed;
        c.reset(want);
        EXPECT_EQ(read->prefs, want) << app::serialize_prefs(read->prefs);
        // The strict reader still refuses the text, naming the fault.
        const auto strict = app::deserialize_prefs(text);
        ASSERT_FALSE(strict);
        // Both readers must agree on the fault: the strict one reports the message that the
        // lenient one lists first.
        EXPECT_EQ(strict.error().message(), read->faults.front().message);
    }

    // Several bad fields: each named, in field order, each on its default.
    std::string text = stored;
    // The lengths 8 and 9 are those of "copies:3" and "dark:true". Both pieces are searched for
    // anew, so the first edit cannot shift the second.
    text.replace(text.find("copies:3"), 8, "copies:-1");
    text.replace(text.find("dark:true"), 9, "dark:\"yes\"");
    const auto read = app::read_prefs(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->faults.size(), 2u);
    EXPECT_EQ(read->faults[0].field, "dark");
    EXPECT_EQ(read->faults[1].field, "print.copies");
    // The message has to quote the offending value, not just name the field.
    EXPECT_NE(read->faults[1].message.find("-1"), std::string::npos) << read->faults[1].message;
    EXPECT_TRUE(read->prefs.show_right == changed.show_right &&
                read->prefs.print.printer == changed.print.printer);
}

// A text that is no record of ours is refused whole: nothing of it is used.
TEST(PrefsText, TextThatIsNoRecordIsRefusedWhole) {
    const std::string stored = app::serialize_prefs(all_changed());
    struct Case {
        const char *name;
        std::string text;
    };
    // The first text has an explicit length of 14, three raw bytes and the 11 characters of
    // "(dark:true)", because it contains a zero byte. "(dark" is refused since no field has begun
    // to take a value. A cut later on, as in "(dark:tr", counts as a damaged record instead.
    const Case cases[] = {
        {"bytes that are no text", std::string("\x9F\x00\xFE(dark:true)", 14)},
        {"cut before the first colon", "(dark"},
        {"empty", ""},
        {"another record's name", "Settings" + stored},
        {"a list", "[" + stored.substr(1, stored.size() - 2) + "]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(app::read_prefs(c.text));
    }
}

// A damaged text (cut off by a crash, overwritten from some point on, followed by foreign
// bytes) keeps every field that was whole before the damage; the fields it cuts or follows
// take their defaults, and the damage is told apart from a bad field.
TEST(PrefsText, DamagedTextKeepsWhatReadsBeforeTheDamage) {
    const Prefs changed = all_changed();
    const std::string stored = app::serialize_prefs(changed);
    const Prefs defaults;
    // Cuts directly behind the piece. Where the piece ends in the middle of a value, that value is
    // incomplete: "stroke_width:3" is what remains of 3.5.
    auto cut_after = [&](const std::string &piece) {
        const auto at = stored.find(piece);
        EXPECT_NE(at, std::string::npos) << piece;
        return stored.substr(0, at + piece.size());
    };
    // Drops everything from the piece to the end of the text and puts the junk in its place, so
    // the result can be shorter than the original.
    auto overwritten_from = [&](const std::string &piece, const std::string &junk) {
        std::string s = stored;
        const auto at = s.find(piece);
        EXPECT_NE(at, std::string::npos) << piece;
        s.replace(at, std::string::npos, junk);
        return s;
    };
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = stored;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    // The fields from `settings` on as their defaults (`print` and `last_update_check` may be
    // missing).
    auto from_settings = [&](Prefs &p) {
        p.settings = defaults.settings;
        p.last_update_check = defaults.last_update_check;
        p.print = defaults.print;
    };
    // `damaged` is about the structure of the text and is separate from the faults of single
    // fields. `reset` turns the full record into what should survive.
    struct Case {
        const char *name;
        std::string text;
        bool damaged;
        std::function<void(Prefs &)> reset;
    };
    // A negative number of copies is a bad value in a sound text, so it counts as a fault and not
    // as damage. Foreign bytes after the closing bracket are damage although no field is lost. A
    // malformed value of an unknown key at the front is damage too, and it costs every field after
    // it.
    const Case cases[] = {
        {"intact", stored, false, [](Prefs &) {}},
        {"field-level damage", replaced("copies:3,", "copies:-1,"), false,
         [&](Prefs &p) { p.print.copies = defaults.print.copies; }},
        {"cut inside a number of print", cut_after("copies:3"), true,
         [&](Prefs &p) {
             // The printer name was complete before the cut. The 3 of copies stands at the very
             // end, where more digits could have followed, so it is not kept.
             const auto printer = p.print.printer;
             p.print = defaults.print;
             p.print.printer = printer;
         }},
        {"cut inside a number of settings", cut_after("stroke_width:3"), true,
         [&](Prefs &p) {
             // Taking the remaining "3" as the stroke width would store a value the user never
             // chose. Only the two colours before it are whole.
             const auto kept = p.settings;
             from_settings(p);
             p.settings.color = kept.color;
             p.settings.highlight = kept.highlight;
         }},
        {"cut inside a text", cut_after("stamp_text:\"ENT"), true,
         [&](Prefs &p) {
             // Resets everything from the settings on, then puts the settings back and clears the
             // fields from stamp_text onwards. What stays is exactly the part before the cut, from
             // color to fill_color.
             const auto kept = p.settings;
             from_settings(p);
             p.settings = kept;
             p.settings.stamp_text = defaults.settings.stamp_text;
             p.settings.stamp_size = defaults.settings.stamp_size;
             p.settings.stamp_color = defaults.settings.stamp_color;
             p.settings.note_text = defaults.settings.note_text;
         }},
        {"cut inside the recent list", cut_after("\"/a/Bericht.pdf\","), true,
         [&](Prefs &p) {
             p.recent = {"/a/Bericht.pdf"}; // the path before the cut was whole
             from_settings(p);
         }},
        {"cut inside true", cut_after("dark:tr"), true, [&](Prefs &p) { p = defaults; }},
        {"cut after a field's comma", cut_after("dark:true,"), true,
         [&](Prefs &p) {
             // The comma proves that the value was complete, unlike in the case before, where only
             // "tr" was left.
             const bool dark = p.dark;
             p = defaults;
             p.dark = dark;
         }},
        {"overwritten with zero bytes", overwritten_from("settings:", std::string(40, '\0')), true,
         from_settings},
        {"foreign bytes after the record", stored + " x", true, [](Prefs &) {}},
        {"an unknown key with a malformed value first", "(zoom:[1,,]," + stored.substr(1), true,
         [&](Prefs &p) { p = defaults; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = app::read_prefs(c.text);
        ASSERT_TRUE(read) << read.error().full_text();
        // Damage is an optional text describing where reading stopped; it is printed here if its
        // presence does not match the case.
        EXPECT_EQ(read->damage.has_value(), c.damaged) << read->damage.value_or("");
        Prefs want = changed;
        c.reset(want);
        EXPECT_EQ(read->prefs, want) << app::serialize_prefs(read->prefs);
        // The strict reader refuses every damaged text.
        EXPECT_EQ(app::deserialize_prefs(c.text).has_value(), !c.damaged && read->faults.empty());
    }
}

TEST(PrefsStore, LoadAndStoreThroughTheStore) {
    host::Store store;
    EXPECT_FALSE(Prefs::load(store)); // nothing stored: defaults, no log line

    Prefs p;
    p.dark = true;
    p.recent = {"/a.pdf"};
    Prefs::store(store, "prefs", p);
    // The store holds the serialized text unchanged under the given key, which is the key load()
    // reads from.
    EXPECT_EQ(store.get("prefs"), app::serialize_prefs(p));
    auto back = Prefs::load(store);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    // A missing field takes its default, the others keep their values; a text cut short keeps
    // what came whole before the cut; a text that is no record gives nothing.
    store.set("prefs", app::serialize_prefs(p).replace(0, 11, "("));
    // The 11 characters replaced are "(dark:true,", so the stored text now begins with show_left
    // and has no dark field.
    back = Prefs::load(store);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->dark);
    EXPECT_EQ(back->recent, p.recent);
    // "false" is the last thing in this text, with nothing behind it to show that the value is
    // finished. show_left therefore takes its default, true, while dark was closed by its comma
    // and is kept.
    store.set("prefs", "(dark:true,show_left:false");
    back = Prefs::load(store);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->dark);
    EXPECT_TRUE(back->show_left);
    store.set("prefs", "dunkel");
    EXPECT_FALSE(Prefs::load(store));
}

// Collects the lines of the "lumora::app" logger.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Level and text of each message, in the order they were logged.
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;

  protected:
    // The payload is only a view that belongs to the logging call, so the characters are copied
    // into a string. base_sink holds its mutex while it calls this.
    void sink_it_(const spdlog::details::log_msg &msg) override {
        lines.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
    }
    // Nothing is buffered, so there is nothing to write out.
    void flush_() override {}
};

// An unreadable record falls back to the defaults, and the first save would replace the
// user's text for good: it is kept under "prefs.rejected" first, with a warning.
TEST(PrefsStore, UnreadableTextIsKeptBeforeTheFirstSave) {
    // `loaded` and `rejected` are independent: a partly readable text gives a record and is still
    // kept aside, while a text that is no record gives none.
    struct Case {
        const char *name;
        std::optional<std::string> stored;
        bool loaded;
        bool rejected;
        const char *named = ""; // the fields the warning names
    };
    // In "two bad fields" the 12 characters replaced are "(dark:false,". The semicolon in "für
    // dark;" shows that no other field is named, whereas the comma in "für show_right," shows that
    // a list follows. The first 40 characters of the defaults end in "show_right:tr", so dark and
    // show_left are whole and show_right is the first field lost.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, false},
        {"readable", app::serialize_prefs(Prefs{}), true, false},
        {"a required field missing", with("dark:false,", ""), true, true, "für dark;"},
        {"two bad fields", with("copies:1", "copies:-1").replace(0, 12, "(dark:\"yes\","), true,
         true, "für dark, print.copies;"},
        {"not the notation at all", std::string("dunkel=ja"), false, true},
        {"cut in its first line", kDefaults.substr(0, 40), true, true, "für show_right,"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<CaptureSink>();
        auto logger = engine::log::get(engine::log::kApp);
        // The logger is shared through its name, so the sink is added only around the call under
        // test and removed right after it. pop_back() relies on this sink still being the last
        // one.
        logger->sinks().push_back(sink);
        host::Store store;
        if (c.stored)
            store.set("prefs", *c.stored);
        const auto loaded = app::load_prefs_at_start(store);
        logger->sinks().pop_back();
        EXPECT_EQ(loaded.prefs.has_value(), c.loaded);
        EXPECT_EQ(loaded.reset, c.rejected); // the user is told exactly then
        // The original text is kept as it was stored. When nothing was rejected, the key must not
        // exist at all.
        EXPECT_EQ(store.get("prefs.rejected"), c.rejected ? c.stored : std::nullopt);
        // Counts only warnings, so a line of another level would not fail this check.
        const auto warnings = std::ranges::count_if(
            sink->lines, [](const auto &l) { return l.first == spdlog::level::warn; });
        EXPECT_EQ(warnings, c.rejected ? 1 : 0);
        if (c.rejected) {
            EXPECT_NE(sink->lines.back().second.find("prefs.rejected"), std::string::npos);
            EXPECT_NE(sink->lines.back().second.find(c.named), std::string::npos)
                << sink->lines.back().second;
            // The save that follows stores the defaults and leaves the kept text alone.
            Prefs::store(store, "prefs", loaded.prefs.value_or(Prefs{}));
            // Each rejected text is either an edited copy of the defaults or no record at all, so
            // the saved record must equal the defaults in every such case.
            EXPECT_EQ(store.get("prefs"), app::serialize_prefs(Prefs{}));
            EXPECT_EQ(store.get("prefs.rejected"), c.stored);
            // Writes the whole store out and reads it again, because a rejected text may contain
            // quotes or other characters the store's own format has to carry unharmed.
            const auto reread = host::Store::from_text(store.to_text());
            ASSERT_TRUE(reread);
            EXPECT_EQ(reread->get("prefs.rejected"), c.stored);
        }
    }
}

// A store file cut by a crash inside its preferences line keeps every recent file that was
// written whole before the cut, the first one included, and says so in the log in German.
TEST(PrefsStore, CutStoreKeepsEveryWholeRecentFile) {
    Prefs p;
    p.dark = true;
    // The names are chosen for the cuts below: the second has quotes, which are written as
    // escapes, and the third starts with Ü, which takes two bytes in UTF-8.
    const std::filesystem::path first = "/home/anna/Bericht.pdf",
                                second = "/home/anna/\"Angebot\" 2024.pdf",
                                third = "/home/anna/Übersicht.pdf";
    p.recent = {first, second, third};
    host::Store whole;
    whole.set("prefs", app::serialize_prefs(p));
    const std::string text = whole.to_text();
    // The store file up to `piece` (its first occurrence), and `extra` more bytes.
    auto cut_after = [&](const std::string &piece, std::ptrdiff_t extra = 0) {
        // Finds the first occurrence, so each piece must be unique up to the place it is meant
        // for. "anna/" followed by a backslash first appears in the second path, and "anna/"
        // followed by the byte C3 first appears in the third.
        const auto at = text.find(piece);
        EXPECT_NE(at, std::string::npos) << piece;
        return text.substr(0, at + piece.size() + std::size_t(extra));
    };
    using Paths = std::vector<std::filesystem::path>;
    struct Case {
        const char *name;
        std::string file;
        Paths recent;
    };
    // The closing quote is enough to make a path whole, with or without the comma behind it. A cut
    // behind a backslash or behind the first byte of Ü loses that one path and leaves those before
    // it. Once the last quote is written, cuts further on no longer touch the list.
    const Case cases[] = {
        {"before the list", cut_after("left_tab:Pa"), {}},
        {"inside the first path", cut_after("Beri"), {}},
        {"right after the first path", cut_after("Bericht.pdf\""), {first}},
        {"after its comma", cut_after("Bericht.pdf\","), {first}},
        {"inside an escape of the second path", cut_after("anna/\\"), {first}},
        {"inside the second path", cut_after("Angebot"), {first}},
        {"inside an umlaut of the third path", cut_after("anna/\xC3"), {first, second}},
        {"right after the last path", cut_after("Übersicht.pdf\""), {first, second, third}},
        {"after the list", cut_after("Übersicht.pdf\"]"), {first, second, third}},
        {"inside the tool settings", cut_after("stroke_width:"), {first, second, third}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file ends in the middle of a line, so it is read with the function for damaged files
        // and not with from_text.
        auto store = host::Store::from_damaged_text(c.file);
        auto sink = std::make_shared<CaptureSink>();
        auto logger = engine::log::get(engine::log::kApp);
        logger->sinks().push_back(sink);
        const auto loaded = app::load_prefs_at_start(store);
        logger->sinks().pop_back();
        ASSERT_TRUE(loaded.prefs);
        EXPECT_EQ(loaded.prefs->recent, c.recent);
        // The recent files may all have survived, but the fields behind the cut are back on their
        // defaults, so the user is told.
        EXPECT_TRUE(loaded.reset);
        // One line for the whole damage, not one for each lost field.
        ASSERT_EQ(sink->lines.size(), 1u);
        const std::string &line = sink->lines[0].second;
        EXPECT_TRUE(line.starts_with("Gespeicherte Einstellungen teilweise nicht lesbar, "
                                     "beschädigt ab "))
            << line;
        // The line includes a description of the damage; any of these words would mean that part
        // of it was left untranslated.
        for (const char *english : {"expected", "unclosed", "unexpected", "damaged", "defaults"})
            EXPECT_EQ(line.find(english), std::string::npos) << line;
    }
}

// A recent path that is not UTF-8 must not keep every later change from being stored: it is
// left out of the stored list only.
TEST(PrefsStore, PathThatIsNotTextIsLeftOutOnly) {
    Prefs p;
    p.dark = true;
    // The bytes FF and FE cannot occur in UTF-8, so the middle path has no form the stored text
    // could take.
    p.recent = {"/good/a.pdf", std::string("/bad/\xFF\xFE.pdf"), "/good/b.pdf"};
    std::vector<std::filesystem::path> skipped;
    // The optional second argument collects the paths left out. The result is still a complete
    // text with the remaining paths in their order.
    const auto text = app::serialize_prefs(p, &skipped);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0], p.recent[1]);
    EXPECT_NE(text.find("recent:[\"/good/a.pdf\",\"/good/b.pdf\"]"), std::string::npos);

    host::Store store;
    Prefs::store(store, "prefs", p);
    // Stores a second time, since the bad path is still in the record and must not block later
    // saves either.
    Prefs::store(store, "prefs", p);
    auto back = Prefs::load(store);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->dark);
    EXPECT_EQ(back->recent, (std::vector<std::filesystem::path>{"/good/a.pdf", "/good/b.pdf"}));
    // Leaving the path out happens while writing only, so the record passed in still has its three
    // entries.
    EXPECT_EQ(p.recent.size(), 3u); // the list in memory keeps it
}

} // namespace
