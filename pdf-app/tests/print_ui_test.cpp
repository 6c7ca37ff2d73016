#include <gtest/gtest.h>
#include <imgui.h>

#include "app/prefs.hpp"
#include "print_ui/print_dialog.hpp"
#include "print_ui/print_preview.hpp"
#include "print_ui/settings_column.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_printers.hpp"
#include "support/headless_gui.hpp"

using app::PrintSettings;
using print_ui::PrintDialogOutcome;

namespace {

// A headless GUI context for drawing the dialog without a window.
struct Gui {
    test::HeadlessGui gui{{1200, 900}};
    PrintDialogOutcome frame(print_ui::PrintDialogState &st, const print_ui::PrintDocView &view,
                             host::TextureStore &textures, std::vector<host::Event> events = {}) {
        ImGui::NewFrame();
        ImGui::Begin("dialog");
        host::Frame f;
        f.events = std::move(events);
        auto out = print_ui::show_print_dialog(f, host::light_palette(), st, view, textures);
        ImGui::End();
        ImGui::Render();
        return out;
    }
};

host::Event key(host::Key k, bool ctrl) {
    host::KeyEvent e;
    e.key = k;
    e.modifiers.ctrl = ctrl;
    return e;
}

struct Dialog {
    test::FakePrinters printers;
    test::FakeTextures textures;
    print_ui::PrintDialogState st;
    print_ui::PrintDocView view;
    Dialog() {
        printers.printers = {{"Office", true}, {"Laser", false}};
        st.system = &printers;
        st.printers = print::list_printers(printers);
        st.settings.printer = "Office";
        view.page_sizes.assign(3, {595.276f, 841.89f});
    }
};

const char *kind(const PrintDialogOutcome &o) {
    if (std::holds_alternative<PrintDialogOutcome::Start>(o.kind))
        return "start";
    if (std::holds_alternative<PrintDialogOutcome::Cancel>(o.kind))
        return "cancel";
    return "none";
}

} // namespace

TEST(PrintDialog, ButtonsAndKeys) {
    struct Case {
        const char *name;
        bool enabled, click, ctrl_enter, cancel, escape;
        const char *want;
    };
    const Case cases[] = {
        {"nothing", true, false, false, false, false, "none"},
        {"click", true, true, false, false, false, "start"},
        {"ctrl+enter", true, false, true, false, false, "start"},
        {"disabled: ctrl+enter does nothing", false, false, true, false, false, "none"},
        {"escape beats a start of the same frame", true, true, false, false, true, "cancel"},
        {"Abbrechen", true, false, false, true, false, "cancel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintSettings s;
        EXPECT_STREQ(kind(print_ui::button_outcome(c.enabled, c.click, c.ctrl_enter, c.cancel,
                                                   c.escape, s, {0})),
                     c.want);
    }
}

TEST(PrintDialog, FramesQueryStartAndCancel) {
    Gui gui;
    Dialog d;
    d.st.settings.copies = 0;
    d.st.settings.custom_scale = 5;
    d.st.settings.devmode = platform::Bytes{'x', '=', '1', '\n'};
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures)), "none");
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures)), "none");
    // One query for the key; out-of-range values brought into the controls' ranges.
    EXPECT_EQ(d.printers.queries, 1);
    EXPECT_EQ(d.st.settings.copies, 1u);
    EXPECT_EQ(d.st.settings.custom_scale, 10u);
    ASSERT_TRUE(d.st.metrics);

    // Ctrl+Enter starts with the settings record and the page list.
    auto start = gui.frame(d.st, d.view, d.textures, {key(host::Key::Enter, true)});
    auto *s = std::get_if<PrintDialogOutcome::Start>(&start.kind);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pages, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(s->settings.devmode, d.st.settings.devmode);
    // Enter without Ctrl does not print.
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures, {key(host::Key::Enter, false)})), "none");

    // A range that selects nothing disables printing.
    d.st.settings.pages = print::PageChoice::Range;
    d.st.settings.range = "7-9";
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures, {key(host::Key::Enter, true)})), "none");

    // Escape cancels, even together with Ctrl+Enter.
    d.st.settings.range = "2";
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures,
                                {key(host::Key::Enter, true), key(host::Key::Escape, false)})),
                 "cancel");

    // Another printer: its record dropped, one more query.
    print_ui::choose_printer(d.st.settings, "Laser");
    EXPECT_FALSE(d.st.settings.devmode);
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.printers.queries, 2);
    print_ui::choose_printer(d.st.settings, "Laser");
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.printers.queries, 2);
}

TEST(PrintDialog, PropertiesPanel) {
    Gui gui;
    Dialog d;
    d.printers.offered.media = {"iso_a4_210x297mm", "na_letter_8.5x11in"};
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.printers.queries, 1);

    // "Abbrechen" leaves everything as it was: no new query.
    print_ui::open_properties(d.st);
    ASSERT_TRUE(d.st.properties);
    d.st.properties.reset();
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.printers.queries, 1);
    EXPECT_FALSE(d.st.settings.devmode);

    // OK: the edited record, and a query even if its checksum were the same.
    print_ui::open_properties(d.st);
    d.st.properties->record.set("media", "na_letter_8.5x11in");
    print_ui::accept_properties(d.st);
    ASSERT_TRUE(d.st.settings.devmode);
    EXPECT_NE(test::text_of(*d.st.settings.devmode).find("media=na_letter_8.5x11in"),
              std::string::npos);
    EXPECT_TRUE(d.st.caps_key.empty());
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.printers.queries, 2);

    // Escape with the panel open closes the panel, not the dialog.
    print_ui::open_properties(d.st);
    EXPECT_STREQ(kind(gui.frame(d.st, d.view, d.textures, {key(host::Key::Escape, false)})),
                 "none");
    EXPECT_FALSE(d.st.properties);

    // A printer that cannot be opened: its message in caps_error, the facts kept.
    d.st.settings.printer = "Gone";
    print_ui::open_properties(d.st);
    EXPECT_FALSE(d.st.properties);
    EXPECT_EQ(d.st.caps_error, "Drucker „Gone“ öffnen: nicht gefunden");
}

TEST(PrintDialog, PreviewThumbnails) {
    Gui gui;
    Dialog d;
    test::FakeEngine fake;
    d.view.engine = &fake.handle();
    d.view.doc = 5;
    d.st.settings.per_sheet = 2;
    gui.frame(d.st, d.view, d.textures);
    // One request at a time, for the shown sheet's first page.
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    auto *t = test::as<engine::EngineCommand::Thumbnail>(cmds[0]);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->page, 0u);
    EXPECT_EQ(t->longest_side, 480u);
    gui.frame(d.st, d.view, d.textures);
    EXPECT_TRUE(fake.take().empty());
    // Its reply becomes "print-prev-0"; then the sheet's second page is asked for.
    t->reply.send(test::bitmap(4, 6));
    gui.frame(d.st, d.view, d.textures);
    EXPECT_EQ(d.textures.names, std::vector<std::string>{"print-prev-0"});
    cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    auto *t2 = test::as<engine::EngineCommand::Thumbnail>(cmds[0]);
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->page, 1u);
    // A failed reply is dropped and asked for again.
    t2->reply.send(engine::fail("kaputt"));
    gui.frame(d.st, d.view, d.textures);
    gui.frame(d.st, d.view, d.textures);
    cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(test::as<engine::EngineCommand::Thumbnail>(cmds[0])->page, 1u);
}

TEST(PrintPreview, Layout) {
    print::PrinterMetrics landscape_printer;
    landscape_printer.paper_width_mm = 297;
    landscape_printer.paper_height_mm = 210;
    landscape_printer.offset_x_mm = 10;
    landscape_printer.offset_y_mm = 5;
    landscape_printer.printable_width_mm = 277;
    landscape_printer.printable_height_mm = 200;
    landscape_printer.landscape = true;
    const print_ui::PreviewRect area{0, 0, 300, 380};
    const std::vector<std::pair<float, float>> a4{{595.276f, 841.89f}};

    // Portrait on a landscape printer setting: upright paper, every pair swapped.
    PrintSettings portrait;
    portrait.orientation = print::Orientation::Portrait;
    auto lay = print_ui::preview_layout(area, landscape_printer, {0}, portrait, a4);
    EXPECT_FALSE(lay.landscape);
    EXPECT_LT(lay.paper.w, lay.paper.h);
    const float s = lay.paper.w / 210;
    EXPECT_NEAR(lay.paper.h, 297 * s, 0.01);
    EXPECT_NEAR(lay.printable.x - lay.paper.x, 5 * s, 0.01);
    EXPECT_NEAR(lay.printable.y - lay.paper.y, 10 * s, 0.01);
    EXPECT_NEAR(lay.printable.w, 200 * s, 0.01);
    // Scale: the inner area 268 × 348 holds 210 × 297 mm.
    EXPECT_NEAR(s, std::min(268.0f / 210, 348.0f / 297), 1e-4);

    // Actual size of a page larger than its cell reaches beyond it.
    PrintSettings actual;
    actual.scaling = print::Scaling::Actual;
    actual.per_sheet = 4;
    lay = print_ui::preview_layout(area, landscape_printer, {0}, actual, {{1190.55f, 1683.78f}});
    ASSERT_EQ(lay.pages.size(), 1u);
    EXPECT_GT(lay.pages[0].w, lay.cells[0].w);

    // Custom 0 draws at 1 %.
    PrintSettings custom;
    custom.scaling = print::Scaling::Custom;
    custom.custom_scale = 0;
    lay = print_ui::preview_layout(area, landscape_printer, {0}, custom, a4);
    const float scale = lay.paper.w / (lay.landscape ? 297.0f : 210.0f);
    EXPECT_NEAR(lay.pages[0].w, 595.276f / 72 * 25.4f * scale * 0.01f, 1e-3);

    // A page beyond the sizes is laid out as A4; the cells stop at the sheet's pages.
    PrintSettings two;
    two.per_sheet = 2;
    lay = print_ui::preview_layout(area, landscape_printer, {7}, two, {});
    EXPECT_TRUE(lay.landscape);
    EXPECT_EQ(lay.pages.size(), 1u);

    struct Nav {
        std::uint64_t index;
        std::size_t sheets, want;
    };
    for (const auto &n : {Nav{9, 3, 2}, Nav{0, 0, 0}, Nav{1, 5, 1}})
        EXPECT_EQ(print_ui::shown_sheet(n.index, n.sheets), n.want);
}
