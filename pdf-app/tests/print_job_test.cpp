/*
 * Checks printing at three levels: the arithmetic that places a page on a sheet, the conversion of
 * pixel rows and sheet settings, and whole jobs run against a fake engine and a recording printer.
 * The job tests fill a FakePrinters and a PrintSettings, spawn the job, read its events through
 * all_events up to the final one, and then inspect what the printer recorded. Renderer plays the
 * engine's part with a fixed bitmap, so colours and target rectangles can be worked out
 * beforehand. The events have to be drained before the recorded documents are read, because the
 * job runs while the test goes on.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "print/print_job.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_printers.hpp"

using app::PrintSettings;
using engine::EngineCommand;
using print::PrintJobEvent;

namespace {

// Waits for every event of the job, up to its final one.
std::vector<PrintJobEvent> all_events(engine::Receiver<PrintJobEvent> &rx) {
    std::vector<PrintJobEvent> out;
    // An empty result from recv() ends the loop too, so a job that stops without a final event
    // still returns here. The list is then empty or ends in a Progress, which final_text shows as
    // "(none)" or "(progress)".
    while (auto e = rx.recv()) {
        out.push_back(std::move(*e));
        // Looks at the stored copy, since *e has already been moved from. Progress is the one kind
        // that lets the loop go on.
        if (!std::holds_alternative<PrintJobEvent::Progress>(out.back().kind))
            break;
    }
    return out;
}

// Turns the last event into one string, so that success and failure compare alike and a mismatch
// prints the job's own message. Six printed sheets give "Done 6". The empty list is caught first
// because back() on it is undefined.
std::string final_text(const std::vector<PrintJobEvent> &events) {
    if (events.empty())
        return "(none)";
    if (auto *d = std::get_if<PrintJobEvent::Done>(&events.back().kind))
        return fmt::format("Done {}", d->sheets);
    if (auto *f = std::get_if<PrintJobEvent::Failed>(&events.back().kind))
        return "Failed " + f->text;
    return "(progress)";
}

// Answers every render with a 2 × 2 bitmap of one colour and notes the requested scale.
struct Renderer {
    test::FakeEngine engine;
    // Guards renders, which the engine's callback fills while the job is running.
    std::mutex mutex;
    // Page and scale of the requests in the order they arrived, failed ones included.
    std::vector<std::pair<std::uint64_t, float>> renders;
    // With an error given, each render is answered by that error instead of a bitmap. The callback
    // keeps this, so a started Renderer must stay at its address.
    void start(std::optional<std::string> error = std::nullopt) {
        engine.respond([this, error](EngineCommand &c) {
            if (auto *r = test::as<EngineCommand::RenderPage>(c)) {
                {
                    // The inner block releases the lock before the reply goes out, so the job
                    // never continues while the callback still holds it.
                    std::lock_guard lock(mutex);
                    renders.emplace_back(r->page, r->scale);
                }
                if (error) {
                    r->reply.send(engine::fail(*error));
                    return;
                }
                // Four equal RGBA pixels. The alpha of 7 is there to be dropped: blending it would
                // change the 200, 100, 50 that PlacesAndConvertsPages expects at the printer.
                engine::PageBitmap b{
                    {200, 100, 50, 7, 200, 100, 50, 7, 200, 100, 50, 7, 200, 100, 50, 7}, 2, 2};
                r->reply.send(std::move(b));
            }
        });
    }
};

} // namespace

TEST(PrintJob, Placement) {
    struct Case {
        const char *name;
        // The part of the sheet given to the page, as fractions. On 1000 × 500 pixels, {0.51, 0,
        // 0.49, 1} starts at x 510 and is 490 wide and 500 high; a square page fitted into it is
        // 490 × 490 and sits at y (500 − 490) / 2 = 5.
        print::SheetCell cell;
        // The area the cell's fractions refer to, in device pixels, whereas w and h below are the
        // page's size in points.
        double pw, ph;
        float w, h;
        std::uint32_t dx, dy;
        print::Scaling scaling;
        // Percent, for Scaling::Custom. 0 is raised to 1: 720 points at 100 dpi are 1000 pixels, 1
        // % of them is 10, and centring in 600 gives 295. The render scale does not go down as
        // far: 10 / 720 would be 0.014, but 0.05 is the lowest expected here.
        std::uint32_t custom;
        print::Placement want;
    };
    const float a4w = 595.276f, a4h = 841.89f;
    // Fit and ShrinkOnly differ on small pages. 72 × 36 points at 100 dpi are 100 × 50 pixels; Fit
    // enlarges them six times to 600 × 300 at y 150, while ShrinkOnly leaves the size and centres
    // it at 250, 275. With 200 × 100 dpi a square inch is 200 × 100 pixels, so filling 1200 × 600
    // keeps it square on paper, and the render scale follows the finer axis: 1200 / 72.
    const Case cases[] = {
        // Drawn at the device's size, but rendered no larger than 4200 px on the longer side.
        {"A4 actual at 600 dpi",
         {0, 0, 1, 1},
         4961,
         7016,
         a4w,
         a4h,
         600,
         600,
         print::Scaling::Actual,
         100,
         {4200.0f / a4h, 0, 0, 4961, 7016}},
        {"small page fitted is enlarged",
         {0, 0, 1, 1},
         600,
         600,
         72,
         36,
         100,
         100,
         print::Scaling::Fit,
         100,
         {600.0f / 72, 0, 150, 600, 300}},
        {"shrink only keeps a small page",
         {0, 0, 1, 1},
         600,
         600,
         72,
         36,
         100,
         100,
         print::Scaling::ShrinkOnly,
         100,
         {100.0f / 72, 250, 275, 100, 50}},
        {"custom 0 prints at 1 %",
         {0, 0, 1, 1},
         600,
         600,
         720,
         720,
         100,
         100,
         print::Scaling::Custom,
         0,
         {0.05f, 295, 295, 10, 10}},
        {"second cell of two side by side",
         {0.51f, 0, 0.49f, 1},
         1000,
         500,
         72,
         72,
         100,
         100,
         print::Scaling::Fit,
         100,
         {490.0f / 72, 510, 5, 490, 490}},
        {"different resolutions keep proportions on paper",
         {0, 0, 1, 1},
         1200,
         600,
         72,
         72,
         200,
         100,
         print::Scaling::Fit,
         100,
         {1200.0f / 72, 0, 0, 1200, 600}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p =
            print::place_page(c.cell, c.pw, c.ph, c.w, c.h, c.dx, c.dy, c.scaling, c.custom);
        // The scale is a float quotient and gets a tolerance; the rectangle is in whole device
        // pixels and has to match exactly.
        EXPECT_NEAR(p.render_scale, c.want.render_scale, 1e-4);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.w, c.want.w);
        EXPECT_EQ(p.h, c.want.h);
    }
    // 600 dpi: 8.33 pixels per point would be the device's size; the render stays at 4.99.
    const auto a4 = print::place_page({0, 0, 1, 1}, 4961, 7016, a4w, a4h, 600, 600,
                                      print::Scaling::Actual, 100);
    EXPECT_NEAR(a4.render_scale, 4.99, 0.01);
}

TEST(PrintJob, Pixels) {
    // Two RGBA pixels with alpha 0 and 128. Neither alpha may affect the result: the first pixel
    // still comes out as 10, 20, 30.
    const std::vector<std::uint8_t> px{10, 20, 30, 0, 255, 0, 0, 128};
    // The caller provides the room: three bytes per pixel in colour, one in grey.
    std::vector<std::uint8_t> colour(6), grey(2);
    platform::pack_row(px.data(), 2, false, colour.data());
    EXPECT_EQ(colour, (std::vector<std::uint8_t>{10, 20, 30, 255, 0, 0}));
    platform::pack_row(px.data(), 2, true, grey.data());
    // (299·10 + 587·20 + 114·30) / 1000 = 18; (299·255) / 1000 = 76.
    EXPECT_EQ(grey, (std::vector<std::uint8_t>{18, 76}));
}

TEST(PrintJob, SheetSettings) {
    struct Case {
        const char *name;
        std::string base;
        bool landscape, grayscale;
        print::Duplex duplex;
        std::string want;
    };
    // orientation-requested is 3 for upright and 4 for landscape. Duplex::Default writes no sides
    // entry, which leaves the choice to the printer. Grey only replaces a print-color-mode that
    // the record already has and adds none. copies ends up as 1 even from 4, since the job repeats
    // the sheets itself and the printer would otherwise multiply them again.
    const Case cases[] = {
        {"portrait, printer's duplex", "media=iso_a4_210x297mm\ncopies=4\n", false, false,
         print::Duplex::Default, "media=iso_a4_210x297mm\norientation-requested=3\ncopies=1\n"},
        {"landscape long edge grey", "print-color-mode=color\n", true, true,
         print::Duplex::LongEdge,
         "orientation-requested=4\nsides=two-sided-long-edge\nprint-color-mode=monochrome\n"
         "copies=1\n"},
        {"grey on a printer without colour mode leaves the record alone", "", false, true,
         print::Duplex::ShortEdge,
         "orientation-requested=3\nsides=two-sided-short-edge\ncopies=1\n"},
        {"simplex", "", false, false, print::Duplex::Simplex,
         "orientation-requested=3\nsides=one-sided\ncopies=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings s;
        s.grayscale = c.grayscale;
        s.duplex = c.duplex;
        EXPECT_EQ(test::text_of(print::write_sheet_settings(
                      platform::Bytes(c.base.begin(), c.base.end()), c.landscape, s)),
                  c.want);
    }
}

TEST(PrintJob, IntoARecordingPrinter) {
    struct Case {
        const char *name;
        std::vector<std::pair<float, float>> sizes;
        std::vector<std::uint64_t> pages;
        std::function<void(PrintSettings &)> settings;
        std::vector<std::vector<std::uint64_t>> sheets; // pages rendered per sheet
        std::vector<bool> landscape;
        // Number of images drawn on each sheet: two pages on a sheet are two separate images, and
        // a half-filled last sheet has one.
        std::vector<std::size_t> images;
    };
    const std::pair<float, float> up{595.276f, 841.89f}, wide{841.89f, 595.276f};
    // Sheets are listed as they leave the printer, so copies appear as repeated entries, and their
    // pages are rendered anew each time: three copies of two pages are six renders. Auto
    // orientation looks at each sheet by itself for single pages, and for two upright pages it
    // turns the sheet so that they fit side by side.
    const Case cases[] = {
        {"three collated copies of two pages",
         {up, up},
         {0, 1},
         [](PrintSettings &s) { s.copies = 3; },
         {{0}, {1}, {0}, {1}, {0}, {1}},
         {false, false, false, false, false, false},
         {1, 1, 1, 1, 1, 1}},
        {"uncollated reversed",
         {up, up},
         {0, 1},
         [](PrintSettings &s) {
             s.copies = 2;
             s.collate = false;
             s.reverse = true;
         },
         {{1}, {1}, {0}, {0}},
         {false, false, false, false},
         {1, 1, 1, 1}},
        {"auto turns a wide page's sheet",
         {up, wide},
         {0, 1},
         [](PrintSettings &) {},
         {{0}, {1}},
         {false, true},
         {1, 1}},
        {"portrait stays portrait",
         {up, wide},
         {0, 1},
         [](PrintSettings &s) { s.orientation = print::Orientation::Portrait; },
         {{0}, {1}},
         {false, false},
         {1, 1}},
        {"two upright pages side by side on a landscape sheet",
         {up, up, up},
         {0, 1, 2},
         [](PrintSettings &s) { s.per_sheet = 2; },
         {{0, 1}, {2}},
         {true, true},
         {2, 1}},
        {"two wide pages one above the other on a portrait sheet",
         {wide, wide},
         {0, 1},
         [](PrintSettings &s) { s.per_sheet = 2; },
         {{0, 1}},
         {false},
         {2}},
        {"a page beyond the sizes is laid out as A4",
         {},
         {5},
         [](PrintSettings &) {},
         {{5}},
         {false},
         {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePrinters system;
        system.printers = {{"Office", true}};
        system.caps["Office"] = test::FakePrinters::a4(72);
        Renderer renderer;
        renderer.start();
        PrintSettings s;
        s.printer = "Office";
        // Runs on top of the defaults, so a case names just the settings it is about.
        c.settings(s);
        auto rx = print::spawn_print_job(renderer.engine.handle(), 4, "Vertrag.pdf", c.pages,
                                         c.sizes, s, system);
        const auto events = all_events(rx);
        const std::size_t n = c.sheets.size();
        EXPECT_EQ(final_text(events), fmt::format("Done {}", n));
        // One Progress per sheet plus the final event. Stopping here on a mismatch keeps the loop
        // below from indexing past the end.
        ASSERT_EQ(events.size(), n + 1);
        for (std::size_t k = 0; k < n; ++k) {
            const auto *p = std::get_if<PrintJobEvent::Progress>(&events[k].kind);
            ASSERT_TRUE(p);
            // done counts from 0 and is the number of sheets before the current one: with six
            // sheets it goes from 0 to 5, and completion is told by Done alone.
            EXPECT_EQ(p->done, k);
            EXPECT_EQ(p->total, n);
        }
        // renders is read below without its mutex, so the engine has to be stopped before that.
        renderer.engine.stop();
        ASSERT_EQ(system.documents.size(), 1u);
        const auto &doc = *system.documents[0];
        EXPECT_EQ(doc.title, "lumora – Vertrag.pdf");
        EXPECT_TRUE(doc.finished);
        EXPECT_FALSE(doc.aborted);
        ASSERT_EQ(doc.sheets.size(), n);
        std::vector<std::uint64_t> rendered;
        for (const auto &[page, scale] : renderer.renders)
            rendered.push_back(page);
        std::vector<std::uint64_t> want_rendered;
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(doc.sheets[k].landscape, c.landscape[k]) << "sheet " << k;
            EXPECT_EQ(doc.sheets[k].images.size(), c.images[k]) << "sheet " << k;
            EXPECT_NE(doc.sheets[k].record.find("copies=1\n"), std::string::npos);
            // Joins the sheets into one list, which checks the render order across sheet borders
            // as well as within a sheet.
            want_rendered.insert(want_rendered.end(), c.sheets[k].begin(), c.sheets[k].end());
        }
        EXPECT_EQ(rendered, want_rendered);
    }
}

TEST(PrintJob, PlacesAndConvertsPages) {
    test::FakePrinters system;
    system.printers = {{"Office", true}};
    system.caps["Office"] = test::FakePrinters::a4(72); // 595 × 842 device pixels
    struct Case {
        const char *name;
        bool grayscale;
        std::uint8_t per_sheet;
        std::vector<test::DrawnImage> want;
    };
    const Case cases[] = {
        // RGBA (200, 100, 50, 7) lands as RGB, or in grey: 124. The page fitted into 595 × 842
        // pixels is 595 × 841.5 (just below the half).
        {"colour", false, 1, {{2, 2, 0, 0, 595, 841, 200, 100, 50}}},
        {"grey", true, 1, {{2, 2, 0, 0, 595, 841, 124, 124, 124}}},
        // Landscape sheet 842 × 595: cells of 412.6 × 595 from x 0 and 429.4, each page
        // 412.6 × 583.5 centred in its cell.
        {"two per sheet",
         false,
         2,
         {{2, 2, 0, 6, 413, 584, 200, 100, 50}, {2, 2, 429, 6, 413, 584, 200, 100, 50}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The printer is shared by the cases, so documents of the previous case must go before
        // exactly one is expected below.
        system.documents.clear();
        Renderer renderer;
        renderer.start();
        PrintSettings s;
        s.printer = "Office";
        s.grayscale = c.grayscale;
        s.per_sheet = c.per_sheet;
        auto rx = print::spawn_print_job(renderer.engine.handle(), 1, "a.pdf", {0, 1},
                                         {{595.276f, 841.89f}, {595.276f, 841.89f}}, s, system);
        // Compares the first four letters only, because the sheet count differs: two pages are two
        // sheets one by one, but a single sheet with two per sheet.
        EXPECT_EQ(final_text(all_events(rx)).substr(0, 4), "Done");
        renderer.engine.stop();
        ASSERT_EQ(system.documents.size(), 1u);
        const auto &sheet = system.documents[0]->sheets.at(0);
        ASSERT_EQ(sheet.images.size(), c.want.size());
        // Rectangles are rounded to whole pixels: a page 583.5 high in a 595 high cell starts at
        // (595 − 583.5) / 2 = 5.75, which becomes 6.
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const auto &g = sheet.images[i], &w = c.want[i];
            EXPECT_EQ(std::tie(g.width, g.height, g.x, g.y, g.w, g.h),
                      std::tie(w.width, w.height, w.x, w.y, w.w, w.h));
            // Grey is compared as three equal values: (299·200 + 587·100 + 114·50) / 1000 = 124.
            EXPECT_EQ(std::tie(g.r, g.g, g.b), std::tie(w.r, w.g, w.b));
        }
    }
}

TEST(PrintJob, Failures) {
    enum class Engine { Renders, Fails, Gone };
    struct Case {
        const char *name;
        std::string printer;
        std::vector<std::uint64_t> pages;
        Engine engine;
        // Counts draws from 0, so 1 refuses the second page, which the message calls "Seite 2"; −1
        // refuses none.
        int fail_draw_on;
        std::string want;
        // started tells whether a document was begun at the printer. An unknown printer or an
        // empty page list fails before that and leaves nothing to abort; a later failure must
        // abort the document and not finish it.
        bool started, aborted;
    };
    const Case cases[] = {
        {"unknown printer",
         "Gone",
         {0},
         Engine::Renders,
         -1,
         "Failed Drucker „Gone“ öffnen: nicht gefunden",
         false,
         false},
        {"no pages after the printer was opened",
         "Office",
         {},
         Engine::Renders,
         -1,
         "Failed Keine Seiten gewählt",
         false,
         false},
        {"engine error unchanged",
         "Office",
         {0},
         Engine::Fails,
         -1,
         "Failed Dokument 3 nicht geöffnet",
         true,
         true},
        {"engine gone",
         "Office",
         {0},
         Engine::Gone,
         -1,
         "Failed Render-Thread beendet",
         true,
         true},
        {"drawing refused",
         "Office",
         {0, 1},
         Engine::Renders,
         1,
         "Failed Seite 2 konnte nicht auf den Drucker gezeichnet werden",
         true,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakePrinters system;
        system.printers = {{"Office", true}};
        system.fail_draw_on = c.fail_draw_on;
        PrintSettings s;
        s.printer = c.printer;
        engine::Receiver<PrintJobEvent> rx;
        if (c.engine == Engine::Gone) {
            auto [tx, cmds] = engine::make_channel<engine::EngineCommand>();
            engine::EngineHandle handle(tx);
            // Closed before the job starts, so that its first render request meets an engine that
            // has ended. Nobody reads cmds, so an open channel would leave the request without an
            // answer.
            cmds.close();
            rx = print::spawn_print_job(handle, 3, "a.pdf", c.pages, {}, s, system);
            EXPECT_EQ(final_text(all_events(rx)), c.want);
        } else {
            // This Renderer lives only to the end of the block, so the events are drained inside
            // it, while the engine can still answer.
            Renderer renderer;
            renderer.start(c.engine == Engine::Fails
                               ? std::optional<std::string>("Dokument 3 nicht geöffnet")
                               : std::nullopt);
            rx = print::spawn_print_job(renderer.engine.handle(), 3, "a.pdf", c.pages, {}, s,
                                        system);
            EXPECT_EQ(final_text(all_events(rx)), c.want);
        }
        ASSERT_EQ(system.documents.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(system.documents[0]->aborted, c.aborted);
            EXPECT_FALSE(system.documents[0]->finished);
        }
    }
}

TEST(PrintJob, OutputFileFromTheEnvironment) {
    struct Case {
        const char *value;
        std::optional<std::filesystem::path> want;
    };
    // Unset and blank both mean no file. Blanks are only looked at for that test, not trimmed: "
    // /tmp/x.pdf" keeps its leading space.
    const Case cases[] = {
        {nullptr, std::nullopt}, {"   ", std::nullopt}, {" /tmp/x.pdf", " /tmp/x.pdf"}};
    for (const auto &c : cases) {
        if (c.value)
            setenv("LUMORA_PRINT_TO_FILE", c.value, 1);
        else
            unsetenv("LUMORA_PRINT_TO_FILE");
        EXPECT_EQ(print::print_to_file(), c.want);
    }
    // The environment belongs to the whole process; a value left behind would reach the tests that
    // run afterwards.
    unsetenv("LUMORA_PRINT_TO_FILE");
}
