/*
 * Tests of the logic behind the print dialog, without a window. Option text is applied over given
 * settings, the start state picks an installed printer, and capabilities are queried from a fake
 * system and kept under a key. The remaining tests turn a page choice into page indexes and check
 * the texts shown to the user. Environment variables are process-wide, so a guard sets them for
 * one scope and puts the old state back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "print_ui/dialog_state.hpp"
#include "support/fake_printers.hpp"

using app::PrintSettings;

namespace {

// Sets or unsets one environment variable for the test's lifetime.
class EnvVar {
  public:
    EnvVar(const char *name, const char *value) : name_(name) {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once the variable changes.
        if (const char *old = std::getenv(name))
            old_ = old;
        // Null means the variable is absent, which is different from being set to an empty text.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        // A variable that did not exist before is removed again, not left behind empty.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
    const char *name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(PrintOptions, FromTheEnvironmentText) {
    // The last field edits a copy of the starting settings, so a row names only what its text
    // should change.
    struct Case {
        const char *name;
        const char *text;
        std::function<void(PrintSettings &)> want;
    };
    // A number that does not fit resets its field to 1 instead of keeping the earlier value: with
    // copies=3,copies=x the copies go from 7 to 3 to 1. The same happens to 4294967296, one more
    // than 32 bits can hold, and to 300 for the 8-bit sheet count. Numbers that do fit are taken
    // as they are, even 0 copies or 3 per sheet.
    const Case cases[] = {
        {"blanks do not matter", " copies = 3 , duplex=long",
         [](PrintSettings &s) {
             s.copies = 3;
             s.duplex = print::Duplex::LongEdge;
         }},
        {"a later piece wins even when it does not fit", "copies=3,copies=x",
         [](PrintSettings &s) { s.copies = 1; }},
        {"plus sign", "copies=+2", [](PrintSettings &s) { s.copies = 2; }},
        {"minus", "copies=5,copies=-1", [](PrintSettings &s) { s.copies = 1; }},
        {"empty number", "copies=5,copies=", [](PrintSettings &s) { s.copies = 1; }},
        {"fraction", "copies=2.5", [](PrintSettings &s) { s.copies = 1; }},
        {"beyond 32 bits", "copies=4294967296", [](PrintSettings &s) { s.copies = 1; }},
        {"copies 0 stays", "copies=0", [](PrintSettings &s) { s.copies = 0; }},
        {"per sheet beyond 8 bits", "per_sheet=300", [](PrintSettings &s) { s.per_sheet = 1; }},
        {"per sheet 3 stays", "per_sheet=3", [](PrintSettings &s) { s.per_sheet = 3; }},
        {"scale 0 stays and scaling is kept", "scale=0",
         [](PrintSettings &s) { s.custom_scale = 0; }},
        {"scaling custom", "scale=150,scaling=custom",
         [](PrintSettings &s) {
             // The scale and the scaling mode are separate: a scale alone does not switch the mode
             // to custom.
             s.custom_scale = 150;
             s.scaling = print::Scaling::Custom;
         }},
        {"flags", "collate=TRUE,reverse=1,grayscale=true",
         [](PrintSettings &s) {
             // Flags are case-sensitive too: 1 and true turn one on, while TRUE turns it off.
             s.collate = false;
             s.reverse = true;
             s.grayscale = true;
         }},
        {"collate=yes is false", "collate=yes", [](PrintSettings &s) { s.collate = false; }},
        {"words are case-sensitive", "duplex=Long,orientation=Landscape,scaling=Actual",
         [](PrintSettings &s) {
             // Words that match no known spelling end at these values.
             s.duplex = print::Duplex::Default;
             s.orientation = print::Orientation::Auto;
             s.scaling = print::Scaling::Fit;
         }},
        {"words", "duplex=short,orientation=landscape,scaling=shrink",
         [](PrintSettings &s) {
             s.duplex = print::Duplex::ShortEdge;
             s.orientation = print::Orientation::Landscape;
             s.scaling = print::Scaling::ShrinkOnly;
         }},
        {"empty pages value", "pages=",
         [](PrintSettings &s) {
             s.pages = print::PageChoice::Range;
             s.range = "";
         }},
        {"a range cannot hold a comma", "pages= 1-3,7",
         [](PrintSettings &s) {
             // The text is cut at commas before the keys are read. That leaves "pages= 1-3", whose
             // blank is trimmed, and a lone 7, which has no equals sign and is dropped.
             s.pages = print::PageChoice::Range;
             s.range = "1-3";
         }},
        {"pieces without = and unknown keys are skipped", "reverse,colour=1,,",
         [](PrintSettings &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings got;
        got.copies = 7; // shows that a piece did or did not touch copies
        // Both sides start with the same 7 copies, so comparing whole settings also catches a
        // skipped piece that changed something.
        PrintSettings want = got;
        c.want(want);
        print_ui::apply_print_opts(got, c.text);
        EXPECT_EQ(got, want);
    }
}

TEST(PrintDialogState, ChoosesAnInstalledPrinter) {
    // The last field tells whether the driver record survives. It does only when the chosen
    // printer is the stored one, since a record belongs to its printer.
    struct Case {
        const char *name;
        std::vector<platform::SystemPrinter> printers;
        std::string stored;
        const char *env_printer;
        std::string want;
        bool keeps_record;
    };
    // The default is listed second, so taking the default and taking the first entry give
    // different results.
    const std::vector<platform::SystemPrinter> two{{"Office", false}, {"Laser", true}};
    // In the row without a default, b comes before a in the input and a is still chosen, so the
    // order handed in does not decide. The variable must match an installed name exactly, blanks
    // and letter case included; otherwise the stored choice stands.
    const Case cases[] = {
        {"stored printer still installed keeps its record", two, "Office", nullptr, "Office", true},
        {"vanished printer becomes the default, record dropped", two, "Gone", nullptr, "Laser",
         false},
        {"no default: the first listed", {{"b", false}, {"a", false}}, "Gone", nullptr, "a", false},
        {"LUMORA_PRINTER names an installed one", two, "Laser", "Office", "Office", false},
        {"LUMORA_PRINTER with a trailing blank is ignored", two, "Laser", "Office ", "Laser", true},
        {"LUMORA_PRINTER in other letter case is ignored", two, "Laser", "office", "Laser", true},
        {"no printer installed", {}, "Office", nullptr, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar env_printer("LUMORA_PRINTER", c.env_printer);
        // Options from the surrounding environment must not alter the settings under test.
        EnvVar env_opts("LUMORA_PRINT_OPTS", nullptr);
        test::FakePrinters system;
        system.printers = c.printers;
        PrintSettings stored;
        stored.printer = c.stored;
        stored.devmode = platform::Bytes{'x', '=', '1'};
        auto st = print_ui::init_print_dialog(stored, system);
        EXPECT_EQ(st.settings.printer, c.want);
        EXPECT_EQ(st.settings.devmode.has_value(), c.keeps_record);
        EXPECT_EQ(st.printers.size(), c.printers.size());
        // An empty key means nothing has been queried yet, so the first refresh will ask the
        // printer.
        EXPECT_TRUE(st.caps_key.empty());
        EXPECT_FALSE(st.metrics || st.caps_error || st.pending_preview);
        EXPECT_EQ(st.sheet_index, 0u);
    }
}

TEST(PrintDialogState, ReadsTheOptionsEachTimeItOpens) {
    EnvVar env_printer("LUMORA_PRINTER", nullptr);
    test::FakePrinters system;
    system.printers = {{"Office", true}};
    {
        // This guard ends with the block, so the variable is restored before the next one sets it.
        EnvVar env_opts("LUMORA_PRINT_OPTS", "copies=3,per_sheet=2");
        auto st = print_ui::init_print_dialog(PrintSettings{}, system);
        EXPECT_EQ(st.settings.copies, 3u);
        EXPECT_EQ(st.settings.per_sheet, 2);
    }
    EnvVar env_opts("LUMORA_PRINT_OPTS", "copies=4");
    auto st = print_ui::init_print_dialog(PrintSettings{}, system);
    EXPECT_EQ(st.settings.copies, 4u);
    // Back at 1 although the first opening had 2: each opening starts from the settings passed in
    // and reads the variable anew.
    EXPECT_EQ(st.settings.per_sheet, 1);
}

// Follows one state through a series of refreshes. The return value tells whether the printer was
// asked, and the running query count proves it.
TEST(PrintDialogState, QueriesOncePerKey) {
    test::FakePrinters system;
    system.printers = {{"Office", true}, {"Laser", false}};
    system.caps_failure["Laser"] = "kein Papier";
    print_ui::PrintDialogState st;
    st.system = &system;
    st.printers = print::list_printers(system);
    st.settings.printer = "Office";

    EXPECT_TRUE(print_ui::refresh_capabilities(st));
    // The key joins the printer name with a number for the driver record, which is 0 when there is
    // no record.
    EXPECT_EQ(st.caps_key, "Office#0");
    ASSERT_TRUE(st.metrics);
    EXPECT_FALSE(st.caps_error);
    EXPECT_FALSE(print_ui::refresh_capabilities(st));
    EXPECT_EQ(system.queries, 1);

    // Same bytes sum and length: same key, no query, until "Eigenschaften …" empties the key.
    st.settings.devmode = platform::Bytes{1, 2};
    // A different record changes the key, so the printer is asked again although its name is the
    // same.
    EXPECT_TRUE(print_ui::refresh_capabilities(st));
    EXPECT_EQ(st.caps_key, "Office#1");
    st.settings.devmode = platform::Bytes{2, 1};
    EXPECT_FALSE(print_ui::refresh_capabilities(st));
    st.caps_key.clear();
    EXPECT_TRUE(print_ui::refresh_capabilities(st));
    // The three queries are the first one, the one for the new record and the one after the key
    // was emptied.
    EXPECT_EQ(system.queries, 3);

    // A failing printer keeps its failure until the key changes.
    st.settings.printer = "Laser";
    st.settings.devmode.reset();
    // True although the query fails: it was made, and the old metrics are cleared in favour of the
    // error text.
    EXPECT_TRUE(print_ui::refresh_capabilities(st));
    EXPECT_FALSE(st.metrics);
    EXPECT_EQ(st.caps_error, "kein Papier");
    // The failure is kept under its key like a success, so a broken printer is not asked again on
    // every refresh.
    EXPECT_FALSE(print_ui::refresh_capabilities(st));
    EXPECT_EQ(system.queries, 4);

    st.settings.printer.clear();
    // Without a printer there is nothing to ask: the count stays at 4, yet the error text is
    // replaced.
    EXPECT_FALSE(print_ui::refresh_capabilities(st));
    EXPECT_EQ(st.caps_error, "Kein Drucker installiert");
    EXPECT_EQ(system.queries, 4);
}

TEST(PrintDialogState, PageList) {
    struct Case {
        const char *name;
        print::PageChoice choice;
        std::string range;
        std::uint64_t count, current;
        std::vector<std::uint64_t> want;
    };
    // Range text counts pages from 1 and the result from 0, so "1-3, 7" becomes 0, 1, 2, 6. A
    // current page past the end is pulled back to the last one, 9 of 3 pages giving index 2, and a
    // document without pages still gives index 0. A range wholly outside the document gives an
    // empty list.
    const Case cases[] = {
        {"all", print::PageChoice::All, "", 3, 1, {0, 1, 2}},
        {"current", print::PageChoice::Current, "", 3, 1, {1}},
        {"current beyond the last page", print::PageChoice::Current, "", 3, 9, {2}},
        {"current of no pages", print::PageChoice::Current, "", 0, 4, {0}},
        {"range", print::PageChoice::Range, "1-3, 7", 10, 0, {0, 1, 2, 6}},
        {"range that selects nothing", print::PageChoice::Range, "20-30", 10, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings s;
        s.pages = c.choice;
        s.range = c.range;
        EXPECT_EQ(print_ui::selected_pages(s, c.count, c.current), c.want);
    }
}

TEST(PrintDialogState, Texts) {
    print::PrinterMetrics m;
    m.form_name = "A4";
    // Sizes are rounded to whole millimetres: 209.9 becomes 210 and 297.2 becomes 297.
    m.paper_width_mm = 209.9f;
    m.paper_height_mm = 297.2f;
    m.dpi_x = 600;
    m.color = true;
    m.duplex = true;
    EXPECT_EQ(print_ui::capability_line(m), "A4 · 210 × 297 mm · 600 dpi · Farbe · Duplex");
    // An empty form name drops its part together with the separator, so the line starts with the
    // size.
    m.form_name.clear();
    m.paper_width_mm = 210.5f; // a half goes to the even neighbour
    m.color = false;
    m.duplex = false;
    EXPECT_EQ(print_ui::capability_line(m), "210 × 297 mm · 600 dpi · Schwarzweiß");

    struct Case {
        // The sheets are those of one copy; the text shows them multiplied by the copies.
        std::size_t pages, sheets;
        std::uint32_t copies;
        const char *want;
    };
    // Three sheets in three copies are shown as 9. Zero copies count as one, and the bracket
    // appears only from two copies on, even when there are no sheets.
    const Case cases[] = {
        {5, 3, 3, "5 Seiten · 9 Blatt (3 Kopien)"},
        {1, 1, 1, "1 Seiten · 1 Blatt"},
        {1, 1, 0, "1 Seiten · 1 Blatt"},
        {0, 0, 2, "0 Seiten · 0 Blatt (2 Kopien)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print_ui::sheet_summary(c.pages, c.sheets, c.copies), c.want);
}
