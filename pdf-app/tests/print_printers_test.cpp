/*
 * Checks how the system's printers become the list shown to the user and how a printer's device
 * facts and settings record become metrics in millimetres. The tests feed list_printers,
 * printer_metrics and PrinterRecord with fixed input, and query_printer_metrics with a
 * FakePrinters that counts its queries. The record is plain text with one key=value per line, and
 * it decides form name, orientation, colour and duplex, while the sizes come from the device
 * facts.
 */
#include <gtest/gtest.h>

#include "print/printers.hpp"
#include "support/fake_printers.hpp"

namespace {

// Marks the default printer with a star, so that one string list checks order and default flag
// together.
std::vector<std::string> names(const std::vector<print::PrinterEntry> &list) {
    std::vector<std::string> out;
    for (const auto &p : list)
        out.push_back(p.name + (p.is_default ? "*" : ""));
    return out;
}

} // namespace

TEST(Printers, ListOrder) {
    struct Case {
        const char *name;
        std::vector<platform::SystemPrinter> system;
        std::vector<std::string> want;
    };
    // The order is default first, then by lower-cased name, with ties left as the system gave
    // them. Lower-cased names are not sorted by dictionary rules: "ärger" comes after "zebra". In
    // the last case the skipped name was the default, so no entry carries the star.
    const Case cases[] = {
        {"none", {}, {}},
        {"default first, then by lower case",
         {{"Alpha", false}, {"beta", true}, {"alpha2", false}},
         {"beta*", "Alpha", "alpha2"}},
        {"equal in lower case keep the system's order",
         {{"laser", false}, {"Laser", false}},
         {"laser", "Laser"}},
        {"equal in lower case keep the system's order, other way",
         {{"Laser", false}, {"laser", false}},
         {"Laser", "laser"}},
        {"no default", {{"b", false}, {"a", false}}, {"a", "b"}},
        {"prefix first", {{"Druckerei", false}, {"Drucker", false}}, {"Drucker", "Druckerei"}},
        {"umlauts lower-cased", {{"Zebra", false}, {"Ärger", false}}, {"Zebra", "Ärger"}},
        {"names that are not UTF-8 or empty are skipped",
         {{"ok", false}, {"bad\xff", true}, {"", false}},
         {"ok"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePrinters system;
        system.printers = c.system;
        EXPECT_EQ(names(print::list_printers(system)), c.want);
    }
}

TEST(Printers, MetricsFromDeviceFacts) {
    struct Case {
        const char *name;
        platform::DeviceCaps caps;
        std::string record;
        print::PrinterMetrics want;
    };
    // A Letter sheet at 600 dpi: 5100 / 600 · 25.4 = 215.9 mm wide, and the offset of 150 pixels
    // is 6.35 mm.
    platform::DeviceCaps letter;
    letter.dpi_x = letter.dpi_y = 600;
    letter.physical_width = 5100;
    letter.physical_height = 6600;
    letter.offset_x = 150;
    letter.offset_y = 0;
    letter.printable_width = 4800;
    letter.printable_height = 6600;
    letter.num_colors = 2;
    // With the resolution taken as 1, each pixel counts as a whole inch, so the width becomes 5100
    // · 25.4 mm. It also avoids a division by zero.
    platform::DeviceCaps zero_dpi = letter;
    zero_dpi.dpi_x = 0;
    zero_dpi.dpi_y = 1;
    // duplex is true as soon as the record has a sides entry, even "one-sided": it tells that the
    // printer can, not that it will. num_colors is 2 throughout, yet print-color-mode=color still
    // makes color true. Without a media entry the form name stays empty.
    const Case cases[] = {
        {"600 dpi printable area",
         letter,
         "media=na_letter_8.5x11in\norientation-requested=3\nsides=one-sided\n",
         {"Letter", 215.9f, 279.4f, 6.35f, 0, 203.2f, 279.4f, 600, 600, false, false, true}},
        {"resolution below 2 counts as 1, colour from the record",
         zero_dpi,
         "orientation-requested=4\nprint-color-mode=color\n",
         {"", 5100 * 25.4f, 6600 * 25.4f, 150 * 25.4f, 0, 4800 * 25.4f, 6600 * 25.4f, 1, 1, true,
          true, false}},
        {"monochrome mode in the record",
         letter,
         "print-color-mode=monochrome\n",
         {"", 215.9f, 279.4f, 6.35f, 0, 203.2f, 279.4f, 600, 600, false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto m =
            print::printer_metrics(c.caps, platform::Bytes(c.record.begin(), c.record.end()));
        EXPECT_EQ(m.form_name, c.want.form_name);
        EXPECT_NEAR(m.paper_width_mm, c.want.paper_width_mm, 0.01);
        EXPECT_NEAR(m.paper_height_mm, c.want.paper_height_mm, 0.01);
        EXPECT_NEAR(m.offset_x_mm, c.want.offset_x_mm, 0.01);
        EXPECT_NEAR(m.offset_y_mm, c.want.offset_y_mm, 0.01);
        EXPECT_NEAR(m.printable_width_mm, c.want.printable_width_mm, 0.01);
        EXPECT_NEAR(m.printable_height_mm, c.want.printable_height_mm, 0.01);
        EXPECT_EQ(m.dpi_x, c.want.dpi_x);
        EXPECT_EQ(m.dpi_y, c.want.dpi_y);
        EXPECT_EQ(m.landscape, c.want.landscape);
        EXPECT_EQ(m.color, c.want.color);
        EXPECT_EQ(m.duplex, c.want.duplex);
    }
}

TEST(Printers, RecordKeepsItsOrderAndLastValue) {
    const std::string text =
        "copies=3\nmedia=iso_a5_148x210mm\nnot a line\nmedia=iso_a4_210x297mm\n"
        "finishings=4\n";
    // Of two media lines the last one wins, and a line without "=" is dropped. The output does not
    // follow the input: copies came first but is written after media and sides, and the newly set
    // sides lands between them.
    auto r = platform::PrinterRecord::parse(platform::Bytes(text.begin(), text.end()));
    r.set("sides", "two-sided-long-edge");
    EXPECT_EQ(test::text_of(r.bytes()),
              "media=iso_a4_210x297mm\nsides=two-sided-long-edge\ncopies=3\nfinishings=4\n");
    EXPECT_EQ(platform::form_name_of("iso_a4_210x297mm"), "A4");
    // An unknown medium keeps its own name instead of becoming empty.
    EXPECT_EQ(platform::form_name_of("custom_99x99mm"), "custom_99x99mm");
}

TEST(Printers, QueryOpensThePrinterFirst) {
    test::FakePrinters system;
    system.printers = {{"Office", true}};
    auto m = print::query_printer_metrics(system, "Gone", std::nullopt);
    // Ends the test on a success, because error() below needs a failed result.
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().full_text(), "Drucker „Gone“ öffnen: nicht gefunden");
    // The failure comes from opening the printer, so its facts were never asked for.
    EXPECT_EQ(system.queries, 0);
    auto ok = print::query_printer_metrics(system, "Office", std::nullopt);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->form_name, "A4");
    EXPECT_EQ(ok->dpi_x, 600u);
    EXPECT_TRUE(ok->duplex);
}
