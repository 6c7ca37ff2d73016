// The workspace's rows drawn in a window-less ImGui context with the program's fonts and theme,
// at the narrowest sizes the window and the side panels allow: every control stays inside.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "app/app.hpp"
#include "app/bar_actions.hpp"
#include "dialogs/text_entry.hpp"
#include "panels/bar_rules.hpp"
#include "panels/bars.hpp"
#include "panels/left_panel.hpp"
#include "panels/right_panel.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"
#include "support/scripted_dialogs.hpp"

namespace {

// One window of the given size at the origin, with the padding the frame gives the panel.
struct Panel {
    // Declared before the sizes because each panel brings its own ImGui context. The frames, the
    // hover tests and the id lookups below all work on that context.
    test::HeadlessGui gui;
    ImVec2 size;
    ImVec2 padding;
    float content_right = 0; // screen x of the content region's right edge

    // The initialisers read the parameter size, not the member of the same name, which is declared
    // after gui and not yet set when gui is built. The context is 40 points taller than the panel,
    // which leaves a strip below it.
    Panel(ImVec2 size, ImVec2 padding)
        : gui({size.x, size.y + 40}, true), size(size), padding(padding) {}

    // Draws one complete ImGui frame with body inside the window and refreshes content_right on
    // the way. That value is therefore valid only after the first call.
    void frame(const std::function<void()> &body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(size);
        // Begin reads the padding and border size for this window, so they are pushed before it.
        // They are popped before body runs, so that windows opened inside it, such as tooltips,
        // keep the theme's own values.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar(2);
        // The content region is given relative to the window, so its position is added to compare
        // it with the pointer. A panel 210 wide with a padding of 8 yields 202.
        content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        body();
        ImGui::End();
        ImGui::Render();
    }
    // ImGui hashes an id together with the id stack of the current window, so name has to run
    // between Begin and End of "panel". This frame draws nothing but the empty window.
    ImGuiID id_of(const std::function<ImGuiID()> &name) {
        ImGuiID id = 0;
        frame([&] { id = name(); });
        return id;
    }
    // HoveredId is set while the widgets are submitted and stays readable until the next NewFrame,
    // so it is checked after the frame. With id 0 the result means that nothing was hovered.
    bool hovers(ImGuiID id, ImVec2 at, const std::function<void()> &body) {
        ImGui::GetIO().MousePos = at;
        frame(body);
        return ImGui::GetCurrentContext()->HoveredId == id;
    }
    // The largest pointer x (whole points) that hovers the widget: first a row between y0 and
    // y1 where it is hovered, then that row point by point.
    std::optional<float> rightmost_hover(ImGuiID id, float y0, float y1, float step_y,
                                         const std::function<void()> &body) {
        // A coarse search: steps of 5 points across cannot jump over a widget at least 5 wide, and
        // step_y must not exceed the widget's height. Every probe costs a whole frame, so both
        // loops end at the first hit.
        std::optional<float> row;
        for (float y = y0; y < y1 && !row; y += step_y)
            for (float x = 0; x < size.x && !row; x += 5)
                if (hovers(id, {x, y}, body))
                    row = y;
        // Never hovered means not drawn, outside the window or fully covered. Callers assert on
        // this before they use the number.
        if (!row)
            return std::nullopt;
        // Walks the full row instead of stopping at the first miss, so the last point that hovers
        // wins even if something covers part of the widget.
        std::optional<float> found;
        for (float x = 0; x < size.x; x += 1)
            if (hovers(id, {x, *row}, body))
                found = x;
        return found;
    }
};

} // namespace

TEST(LayoutFit, ToolbarButtonWidth) {
    struct Case {
        float available, fixed;
        float width;
    };
    // The expected widths follow (available - fixed) / 27, rounded down and held between 26 and
    // 34. For 27 * 30 + 226 that is 836 / 27 = 30.96, so 30. For 400 it is 200 / 27 = 7.4, raised
    // to 26. A width that is not a number also ends at 26.
    const Case cases[] = {
        {1400, 200, 34}, // room to spare: the full width
        {27 * 34 + 200, 200, 34},
        {27 * 30 + 200, 200, 30},
        {27 * 30 + 226, 200, 30}, // whole points only
        {400, 200, 26},           // never narrower than the glyph and its margin
        {std::numeric_limits<float>::quiet_NaN(), 200, 26},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_FLOAT_EQ(panels::toolbar_button_width(c.available, c.fixed, 27), c.width);
    }
}

TEST(LayoutFit, ToolbarViewGroupInsideTheWindow) {
    for (float width : {980.0f, 1120.0f, 1920.0f}) {
        SCOPED_TRACE(width);
        Panel p({width, 44}, {8, 6});
        app::App app;
        app.prefs.show_left = true;
        host::Frame frame;
        auto body = [&] { app::toolbar_panel(app, frame); };
        struct Button {
            const char *hover;
            char32_t glyph;
        };
        // The id is hashed from the whole string, the glyph and the text after "##", although only
        // the glyph is shown. Both must match the toolbar's own label exactly, or the button is
        // never found.
        const Button buttons[] = {{"Design wechseln", 0xE330},
                                  {"Eigenschaften ein/aus", 0xE434},
                                  {"Seitenleiste ein/aus", 0xEC24},
                                  {"Verkleinern", 0xE30E},
                                  {"Öffnen (Strg+O)", 0xE256}};
        for (const auto &b : buttons) {
            SCOPED_TRACE(b.hover);
            const ImGuiID id = p.id_of(
                [&] { return ImGui::GetID((panels::glyph(b.glyph) + "##" + b.hover).c_str()); });
            // The range 22 to 23 with step 1 tests a single row, the middle of the 44-point bar.
            const auto right = p.rightmost_hover(id, 22, 23, 1, body);
            ASSERT_TRUE(right) << "not inside the window";
            // A widget's right edge does not hover itself, hence the strict comparison. At width
            // 980 content_right is 972, so the last hovering point may be 971 at most.
            EXPECT_LT(*right, p.content_right);
        }
    }
}

TEST(LayoutFit, LeftPanelRowsAtTheDefaultWidth) {
    test::FakeEngine fake;
    app::DocumentTab tab(1, test::summary_of(12, "/t/a.pdf"));
    tab.selected_pages = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tab.search.query = "Wort";
    tab.search.searched = "Wort";
    // The modulo keeps the last value below 12, the count given to summary_of, and spreads the 120
    // hits evenly, ten to each value. The current hit, 99, lies inside the list.
    for (std::uint64_t i = 0; i < 120; ++i)
        tab.search.hits.push_back({{{10, 10, 40, 20}}, "Wort", i % 12});
    tab.search.current = 99;
    std::vector<canvas::CanvasAction> actions;
    bool focus = false;
    struct Case {
        const char *name;
        panels::LeftTab view;
        std::function<ImGuiID()> id;
    };
    // The ids are lambdas because GetID needs a current window, which exists only once id_of has
    // opened the panel.
    const Case cases[] = {
        {"Auswahl aufheben", panels::LeftTab::Pages,
         [] { return ImGui::GetID("Auswahl aufheben"); }},
        {"next hit", panels::LeftTab::Search,
         [] { return ImGui::GetID((panels::glyph(0xE136) + "##next-hit").c_str()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Panel p({210, 260}, {8, 4});
        // The case is const, so the panel works on a copy. It stands outside body and thus lasts
        // over the frames of this case without reaching the next one.
        panels::LeftTab view = c.view;
        auto body = [&] {
            panels::left_panel(tab, nullptr, host::palette(false), view, focus, actions);
        };
        const ImGuiID id = p.id_of(c.id);
        // Rows are probed every 3 points from top to bottom, since the height at which the control
        // lands depends on what is drawn above it.
        const auto right = p.rightmost_hover(id, 2, 260, 3, body);
        ASSERT_TRUE(right) << "not drawn in the panel";
        EXPECT_LT(*right, p.content_right) << "cut at the panel's edge";
    }
}

TEST(LayoutFit, AnnotationDeleteButtonInsideItsCard) {
    test::FakeEngine fake;
    test::ScriptedDialogs dialogs;
    app::DocumentTab tab{1, test::summary_of(2, "/t/a.pdf")};
    tab.annotations[0] = {{0, "Text", {10, 10, 30, 30}, "Eine Notiz", false}};
    app::ToolSettings settings;
    canvas::CanvasState canvas;
    panels::FormFieldBuffers form_buffers;
    panels::MetadataBuffers metadata;
    bool pad = false;
    std::vector<canvas::CanvasAction> actions;
    // Tall enough to show the card without scrolling, as the window has no scroll bar. In the
    // worst case the search draws 350 rows of 56 probes, 19600 frames.
    Panel p({280, 1400}, {10, 4});
    // The state objects live outside body, so the same ones are handed to every frame. Only the
    // bundle of arguments is built anew.
    auto body = [&] {
        panels::RightPanelArgs args{tab,
                                    nullptr,
                                    host::palette(false),
                                    canvas::Tool::Select,
                                    settings,
                                    canvas,
                                    form_buffers,
                                    metadata,
                                    pad,
                                    dialogs,
                                    actions};
        panels::properties_panel(args);
    };
    // The button's label is a bare glyph, so its id depends on the scope pushed around it.
    // PushID(0) repeats that scope, and it must be popped before the frame ends.
    const ImGuiID id = p.id_of([] {
        ImGui::PushID(0);
        const ImGuiID id = ImGui::GetID(panels::glyph(0xE4A6).c_str());
        ImGui::PopID();
        return id;
    });
    const auto right = p.rightmost_hover(id, 2, 1400, 4, body);
    ASSERT_TRUE(right);
    // The card's margin is 8 points; its border lies at the content's right edge.
    EXPECT_LT(*right, p.content_right - 8);
}

TEST(LayoutFit, TextEntryStaysOnScreen) {
    struct Case {
        const char *name;
        engine::Point wanted, at;
    };
    // The furthest allowed corner is display minus size: 980 - 356 = 624 across and 700 - 240 =
    // 460 down. Positions beyond it are pulled back to these values, negative ones raised to 0.
    const engine::Point size{356, 240}, display{980, 700};
    const Case cases[] = {
        {"room enough", {300, 200}, {300, 200}},
        {"near the right edge", {900, 200}, {624, 200}},
        {"near the bottom", {300, 650}, {300, 460}},
        {"in the corner", {979, 699}, {624, 460}},
        {"off the left", {-20, -5}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialogs::text_entry_on_screen(c.wanted, size, display), c.at);
    }
    // A display smaller than the window keeps its top-left corner on screen.
    EXPECT_EQ(dialogs::text_entry_on_screen({100, 100}, size, {300, 200}), (engine::Point{0, 0}));
}

// The hover text of a toolbar button stands below the row, so it never covers the zoom
// percentage beside it, wherever on the button the pointer rests.
TEST(LayoutFit, ToolbarHoverTextLeavesTheZoomFieldFree) {
    Panel p({1280, 44}, {8, 6});
    app::App app;
    host::Frame frame;
    auto body = [&] { app::toolbar_panel(app, frame); };
    // The percentage shown is part of the hashed label, so this id holds only while the zoom
    // stands at 100 percent.
    const ImGuiID zoom =
        p.id_of([&] { return ImGui::GetID((panels::percent_text(1.0f) + "##zoom").c_str()); });
    // Where the zoom field is: every point that hovers it.
    std::optional<ImRect> field;
    for (float y = 0; y < 44; y += 2)
        for (float x = 900; x < 1280; x += 2)
            if (p.hovers(zoom, {x, y}, body)) {
                if (!field)
                    field = ImRect({x, y}, {x, y});
                // Each probe stands for a cell of 2 by 2 points, so the far corner of the cell is
                // added. Probes hovering from 1000 to 1058 give a field from 1000 to 1060.
                field->Add(ImVec2{x + 2, y + 2});
            }
    ASSERT_TRUE(field);
    struct Case {
        const char *hover;
        char32_t glyph;
    };
    const Case cases[] = {{"Verkleinern", 0xE30E}, {"Vergrößern", 0xE310}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hover);
        const ImGuiID id = p.id_of(
            [&] { return ImGui::GetID((panels::glyph(c.glyph) + "##" + c.hover).c_str()); });
        const auto right = p.rightmost_hover(id, 7, 8, 1, body); // the button's top edge
        ASSERT_TRUE(right);
        // Two places on the same button, its last point and one 20 points to the left. Buttons are
        // at least 26 wide, so the second is still on it.
        for (float x : {*right, *right - 20}) {
            SCOPED_TRACE(x);
            // Parks the pointer below the panel, where nothing hovers, so that the tooltip of the
            // previous round is gone and its delay starts afresh. The result is not needed.
            p.hovers(0, {500, 300}, body);
            for (int i = 0; i < 40; ++i) // rests beyond the tooltip delay
                p.hovers(id, {x, 7}, body);
            // This is ImGui's internal name for its first tooltip window. The window object
            // outlives the tooltip, so Active is checked to know that it was drawn in this frame.
            const ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
            ASSERT_TRUE(tip && tip->Active) << "no hover text";
            // Overlaps is strict, so a tooltip that merely touches the field's edge still passes.
            EXPECT_FALSE(tip->Rect().Overlaps(*field))
                << "hover text at " << tip->Pos.x << "," << tip->Pos.y << " covers the field";
        }
    }
}
