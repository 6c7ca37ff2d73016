// The side panels drawn in a window-less ImGui context, driven by a scripted pointer and keys.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "host/imgui_input.hpp"
#include "panels/left_panel.hpp"
#include "panels/right_panel.hpp"
#include "panels/thumbnail_menu.hpp"
#include "panels/widgets.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"
#include "support/scripted_dialogs.hpp"

using engine::EngineCommand;

namespace {

struct Gui {
    test::HeadlessGui gui{{400, 1400}};
    Gui() { host::map_imgui_keys(ImGui::GetIO()); }

    // One frame with `body` inside a window at the origin without padding or spacing.
    void frame(const std::function<void()> &body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 1400});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::Render();
    }
    void mouse(ImVec2 p, bool down) {
        ImGui::GetIO().MousePos = p;
        ImGui::GetIO().MouseDown[0] = down;
    }
    // The id of a widget as the body's code names it, from inside the window.
    ImGuiID id_of(const std::function<ImGuiID()> &name) {
        ImGuiID id = 0;
        frame([&] { id = name(); });
        return id;
    }
    // Moves the pointer over the window until the widget is hovered; its point, if found.
    std::optional<ImVec2> find(ImGuiID id, const std::function<void()> &body) {
        for (float y = 2; y < 1400; y += 3)
            for (float x : {6.0f, 40.0f, 120.0f}) {
                mouse({x, y}, false);
                frame(body);
                if (ImGui::GetCurrentContext()->HoveredId == id)
                    return ImVec2{x, y};
            }
        return std::nullopt;
    }
    // The same inside one window (a popup, say), whose own id stack names the widget.
    std::optional<ImVec2> find_in(ImGuiWindow *window, const char *label,
                                  const std::function<void()> &body) {
        const ImGuiID id = window->GetID(label);
        const ImRect r = window->Rect();
        for (float y = r.Min.y + 1; y < r.Max.y; y += 3) {
            const ImVec2 p{r.Min.x + r.GetWidth() / 2, y};
            mouse(p, false);
            frame(body);
            if (ImGui::GetCurrentContext()->HoveredId == id)
                return p;
        }
        return std::nullopt;
    }
    void rclick(ImVec2 p, const std::function<void()> &body) {
        mouse(p, false);
        frame(body);
        ImGui::GetIO().MouseDown[1] = true;
        frame(body);
        ImGui::GetIO().MouseDown[1] = false;
        frame(body);
    }
    void click(ImVec2 p, const std::function<void()> &body) {
        mouse(p, false);
        frame(body);
        mouse(p, true);
        frame(body);
        mouse(p, false);
        frame(body);
    }
};

TEST(PanelsUi, ThumbnailDragAndDropYieldsTheMove) {
    Gui gui;
    test::FakeEngine fake;
    app::DocumentTab tab(1, test::summary_of(5, "/t/a.pdf", 600, 300));
    tab.opening = false; // the canvas has laid the tab out: its thumbnails may be asked for
    std::vector<canvas::CanvasAction> actions;
    const host::Palette &pal = host::palette(false);
    auto body = [&] { panels::thumbnails_tab(tab, &fake.handle(), pal, 1.0f, actions); };
    gui.frame(body);
    // Rows: list width 292 (300 − 8), picture 276 wide and 138 high, 30 more for the number.
    const float pitch = 138 + 30;
    auto centre = [&](int page) { return ImVec2{100, pitch * page + pitch / 2}; };
    gui.mouse(centre(0), false);
    gui.frame(body);
    gui.mouse(centre(0), true);
    gui.frame(body);
    for (int step = 1; step <= 12; ++step) {
        const float t = step / 12.0f;
        gui.mouse({100, centre(0).y + t * (centre(2).y - centre(0).y)}, true);
        gui.frame(body);
    }
    EXPECT_TRUE(actions.empty());
    gui.mouse(centre(2), false);
    gui.frame(body);
    gui.frame(body);
    ASSERT_EQ(actions.size(), 1u);
    auto *e = actions[0].get<canvas::CanvasAction::Edit>();
    ASSERT_NE(e, nullptr);
    auto *m = std::get_if<engine::EditCommand::MovePages>(&e->edit.kind);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pages, std::vector<std::uint64_t>{0});
    EXPECT_EQ(m->target, 3u);
    // The drag was no click: the selection and the view did not change.
    EXPECT_TRUE(tab.selected_pages.empty());
    EXPECT_FALSE(tab.goto_page);

    // A plain click selects the page and goes to it, without a move.
    actions.clear();
    gui.click(centre(1), body);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(tab.selected_pages, std::set<std::uint64_t>{1});
    EXPECT_EQ(tab.goto_page, 1u);
    // Every visible page was asked for once.
    std::size_t thumbs = 0;
    for (auto &c : fake.take())
        thumbs += test::as<EngineCommand::Thumbnail>(c) != nullptr;
    EXPECT_EQ(thumbs, 5u);
}

TEST(PanelsUi, ThumbnailMenuActsOnTheSelectionOrTheClickedPage) {
    using Item = panels::ThumbnailMenuItem;
    struct Case {
        const char *name;
        std::set<std::uint64_t> selected;
        int page;
        Item item;
        // The pages of the edit the entry appends; none when the entry is disabled.
        std::optional<std::vector<std::uint64_t>> pages;
    };
    const Case cases[] = {
        {"outside the selection", {1, 2, 3}, 0, Item::RotateRight, {{0}}},
        {"inside the selection", {1, 2, 3}, 2, Item::RotateRight, {{1, 2, 3}}},
        {"left, no selection", {}, 4, Item::RotateLeft, {{4}}},
        {"delete all but one", {0, 1, 2, 3}, 1, Item::Delete, {{0, 1, 2, 3}}},
        {"delete every page", {0, 1, 2, 3, 4}, 1, Item::Delete, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Gui gui;
        app::DocumentTab tab(1, test::summary_of(5, "/t/a.pdf", 600, 300));
        tab.selected_pages = c.selected;
        std::vector<canvas::CanvasAction> actions;
        auto body = [&] {
            panels::thumbnails_tab(tab, nullptr, host::palette(false), 1.0f, actions);
        };
        const float pitch = 138 + 30;
        gui.rclick({100, pitch * c.page + pitch / 2}, body);
        const ImGuiContext &g = *ImGui::GetCurrentContext();
        ASSERT_EQ(g.OpenPopupStack.Size, 1);
        ImGuiWindow *popup = g.OpenPopupStack[0].Window;
        ASSERT_NE(popup, nullptr);
        gui.frame(body); // the popup takes its size
        const std::string label = panels::thumbnail_menu_label(c.item);
        auto at = gui.find_in(popup, label.c_str(), body);
        ASSERT_TRUE(at);
        gui.click(*at, body);
        gui.frame(body);
        // A right click neither selects nor navigates.
        EXPECT_EQ(tab.selected_pages, c.selected);
        EXPECT_FALSE(tab.goto_page);
        if (!c.pages) {
            EXPECT_TRUE(actions.empty());
            continue;
        }
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0); // the menu closed
        ASSERT_EQ(actions.size(), 1u);
        auto *e = actions[0].get<canvas::CanvasAction::Edit>();
        ASSERT_NE(e, nullptr);
        if (c.item == Item::Delete) {
            auto *d = std::get_if<engine::EditCommand::DeletePages>(&e->edit.kind);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->pages, *c.pages);
        } else {
            auto *r = std::get_if<engine::EditCommand::RotatePages>(&e->edit.kind);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->pages, *c.pages);
            EXPECT_EQ(r->quarter_turns, c.item == Item::RotateLeft ? -1 : 1);
        }
    }
}

// The current page's tile stands on the raised surface colour; a dragged tile leaves the list
// and follows the pointer, centred on it.
TEST(PanelsUi, ThumbnailTileFillAndTheDraggedTile) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        Gui gui;
        app::DocumentTab tab(1, test::summary_of(3, "/t/a.pdf", 600, 300));
        tab.current_page = 1;
        std::vector<canvas::CanvasAction> actions;
        const host::Palette &pal = host::palette(dark);
        auto body = [&] { panels::thumbnails_tab(tab, nullptr, pal, 1.0f, actions); };
        gui.frame(body);
        const float pitch = 138 + 30;
        const ImDrawList &list = *ImGui::FindWindowByName("test")->DrawList;
        const host::Rgba raised = dark ? host::Rgba{51, 59, 68} : host::Rgba{238, 241, 245};
        auto fill = test::colour_bounds(list, raised.u32());
        ASSERT_TRUE(fill);
        EXPECT_NEAR(fill->Min.y, pitch, 1.0f);
        EXPECT_NEAR(fill->Max.y, pitch + 6 + 138 + 4 + ImGui::GetTextLineHeight() + 6, 1.0f);
        EXPECT_NEAR(fill->Min.x, 0, 1.0f);
        EXPECT_NEAR(fill->Max.x, 292, 1.0f);

        // Page 1 dragged down by 60 points: its picture (white, 276 × 138) is centred on the
        // pointer, drawn above everything, and the list keeps only its gap.
        const ImVec2 from{100, pitch * 1.5f};
        gui.mouse(from, false);
        gui.frame(body);
        gui.mouse(from, true);
        gui.frame(body);
        const ImVec2 to{140, from.y + 60};
        for (int step = 1; step <= 6; ++step) {
            gui.mouse({from.x + (to.x - from.x) * step / 6, from.y + (to.y - from.y) * step / 6},
                      true);
            gui.frame(body);
        }
        auto *fg = ImGui::GetForegroundDrawList();
        auto page = test::colour_bounds(*fg, IM_COL32_WHITE);
        ASSERT_TRUE(page);
        // The row is 292 × 168, the picture 6 points in from its top left corner.
        EXPECT_NEAR(page->Min.x, to.x - 146 + 6, 1.0f);
        EXPECT_NEAR(page->Min.y, to.y - 84 + 6, 1.0f);
        EXPECT_NEAR(page->GetWidth(), 276, 1.0f);
        EXPECT_NEAR(page->GetHeight(), 138, 1.0f);
        EXPECT_FALSE(test::colour_bounds(*ImGui::FindWindowByName("test")->DrawList, raised.u32()));
        gui.mouse(to, false);
        gui.frame(body);
    }
}

// A hover text waits until the pointer has rested on its item for 0.35 s, and asks for the
// frame in which it is due.
TEST(PanelsUi, HoverTextWaitsForTheTooltipDelay) {
    Gui gui;
    auto body = [&] {
        ImGui::Button("Knopf", {80, 30});
        if (ImGui::IsItemHovered())
            panels::hover_text("Hilfe");
    };
    auto tooltip_shown = [] {
        ImGuiWindow *w = ImGui::FindWindowByName("##Tooltip_00");
        return w && w->Active;
    };
    gui.mouse({500, 500}, false);
    gui.frame(body);
    gui.mouse({40, 15}, false);
    int shown_at = -1;
    std::optional<std::chrono::milliseconds> first_wait, wait_when_shown;
    for (int f = 1; f <= 40 && shown_at < 0; ++f) {
        gui.frame(body);
        const auto wait = panels::take_hover_repaint();
        if (f == 1)
            first_wait = wait;
        if (tooltip_shown()) {
            shown_at = f;
            wait_when_shown = wait;
            // Laid out in this frame, drawn in the next: that frame is asked for at once.
            EXPECT_TRUE(ImGui::FindWindowByName("##Tooltip_00")->Hidden);
        }
    }
    // Frames of 1/60 s: hovered from the first frame on, due 21 frames (0.35 s) later.
    EXPECT_EQ(shown_at, 22);
    ASSERT_TRUE(first_wait);
    EXPECT_NEAR(first_wait->count(), 350, 1);
    ASSERT_TRUE(wait_when_shown);
    EXPECT_EQ(wait_when_shown->count(), 0);
    gui.frame(body);
    EXPECT_FALSE(ImGui::FindWindowByName("##Tooltip_00")->Hidden);
    EXPECT_FALSE(panels::take_hover_repaint()); // nothing waits once shown
    // Leaving the item starts the wait afresh.
    gui.mouse({200, 500}, false);
    gui.frame(body);
    gui.mouse({40, 15}, false);
    gui.frame(body);
    EXPECT_FALSE(tooltip_shown());
}

// A toolbar button held down shows its icon in the colour on the accent fill.
TEST(PanelsUi, HeldIconButtonShowsItsIconOnAccent) {
    Gui gui;
    const host::Palette &pal = host::palette(true);
    const panels::IconButtonColours colours{pal.text, pal.accent, pal.on_accent};
    auto body = [&] { panels::icon_button(colours, "A", "Knopf", true, false); };
    gui.mouse({200, 200}, false);
    gui.frame(body);
    const ImDrawList &list = *ImGui::FindWindowByName("test")->DrawList;
    gui.mouse({10, 10}, false);
    gui.frame(body);
    EXPECT_FALSE(test::colour_bounds(list, pal.on_accent.u32()));
    EXPECT_TRUE(test::colour_bounds(list, pal.text.u32()));
    gui.mouse({10, 10}, true);
    gui.frame(body);
    gui.frame(body);
    EXPECT_TRUE(test::colour_bounds(list, pal.on_accent.u32()));
    EXPECT_FALSE(test::colour_bounds(list, pal.text.u32()));
    gui.mouse({10, 10}, false);
    gui.frame(body);
}

// An open popup casts its shadow around and below itself, never over its own content.
TEST(PanelsUi, PopupShadowLiesAroundThePopupNotOnIt) {
    Gui gui;
    const host::Rgba colour{0, 0, 0, 0x23};
    auto body = [&] {
        if (ImGui::Button("Menü", {80, 30}))
            ImGui::OpenPopup("menu");
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("Eintrag");
            ImGui::EndPopup();
        }
        panels::draw_popup_shadows(colour);
    };
    gui.click({40, 15}, body);
    gui.mouse({250, 600}, false);
    gui.frame(body);
    gui.frame(body);
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ImGuiWindow *popup = g.OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    const ImRect r = popup->Rect();
    const ImDrawList &list = *popup->DrawList;
    const ImU32 layer = IM_COL32(0, 0, 0, 9); // 0x23 in four layers
    auto shadow = test::colour_bounds(list, layer);
    ASSERT_TRUE(shadow);
    EXPECT_GT(shadow->Max.y, r.Max.y + 4);
    EXPECT_LT(shadow->Min.x, r.Min.x);
    EXPECT_GT(shadow->Max.x, r.Max.x);
    int shadow_cmds = 0;
    for (const ImDrawCmd &cmd : list.CmdBuffer) {
        bool is_shadow = false;
        for (unsigned i = 0; i < cmd.ElemCount; ++i)
            is_shadow |=
                list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i]].col == layer;
        if (!is_shadow)
            continue;
        ++shadow_cmds;
        const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
        const bool overlaps = clip.Min.x < r.Max.x && clip.Max.x > r.Min.x &&
                              clip.Min.y < r.Max.y && clip.Max.y > r.Min.y;
        EXPECT_FALSE(overlaps);
    }
    EXPECT_EQ(shadow_cmds, 4);
}

TEST(PanelsUi, EnterInTheSearchFieldSearchesAndKeepsTheFocus) {
    Gui gui;
    test::FakeEngine fake;
    app::DocumentTab tab(1, test::summary_of(3, "/t/a.pdf"));
    panels::LeftTab left = panels::LeftTab::Search;
    bool focus = true;
    std::vector<canvas::CanvasAction> actions;
    const host::Palette &pal = host::palette(false);
    ImGuiID field = 0;
    auto body = [&] { panels::left_panel(tab, &fake.handle(), pal, left, focus, actions); };
    gui.frame(body); // takes the focus request
    EXPECT_FALSE(focus);
    gui.frame(body);
    field = ImGui::GetActiveID();
    ASSERT_NE(field, 0u);
    ImGui::GetIO().AddInputCharactersUTF8("Wort");
    gui.frame(body);
    EXPECT_EQ(tab.search.query, "Wort");
    EXPECT_TRUE(fake.take().empty()); // typing alone sends nothing
    const int enter = host::imgui_key_index(host::Key::Enter);
    ImGui::GetIO().KeysDown[enter] = true;
    gui.frame(body);
    ImGui::GetIO().KeysDown[enter] = false;
    gui.frame(body);
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    auto *s = test::as<EngineCommand::Search>(cmds[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->query, "Wort");
    EXPECT_TRUE(tab.search.pending);
    EXPECT_EQ(ImGui::GetActiveID(), field);
    // Typing goes on in the same field.
    ImGui::GetIO().AddInputCharactersUTF8("e");
    gui.frame(body);
    EXPECT_EQ(tab.search.query, "Worte");
}

struct RightFixture {
    Gui gui;
    test::FakeEngine fake;
    test::ScriptedDialogs dialogs;
    app::DocumentTab tab{1, test::summary_of(2, "/t/a.pdf")};
    app::ToolSettings settings;
    canvas::CanvasState canvas;
    panels::FormFieldBuffers form_buffers;
    panels::MetadataBuffers metadata;
    bool pad = false;
    std::vector<canvas::CanvasAction> actions;
    canvas::Tool tool = canvas::Tool::Select;
    panels::RightPanelArgs args() {
        return {tab,          &fake.handle(), host::palette(false),
                tool,         settings,       canvas,
                form_buffers, metadata,       pad,
                dialogs,      actions};
    }
    std::function<void()> body = [this] {
        auto a = args();
        panels::properties_panel(a);
    };
};

TEST(PanelsUi, FillColourRowShowsInTheFrameFillIsTicked) {
    RightFixture f;
    f.tool = canvas::Tool::Rect;
    float end_y = 0;
    auto body = [&] {
        auto args = f.args();
        panels::tool_settings_section(args);
        end_y = ImGui::GetCursorPosY();
    };
    const ImGuiID fill = f.gui.id_of([] { return ImGui::GetID("Füllen"); });
    auto at = f.gui.find(fill, body);
    ASSERT_TRUE(at);
    const float before = end_y;
    f.gui.mouse(*at, true);
    f.gui.frame(body);
    f.gui.mouse(*at, false);
    f.gui.frame(body); // the click lands in this frame
    EXPECT_TRUE(f.settings.fill);
    EXPECT_GT(end_y, before); // the "Füllung" row is already drawn
}

// The swatches after a colour button stand in one row, 4 points apart, centred on the button.
TEST(PanelsUi, ColourSwatchesStandInOneRow) {
    RightFixture f;
    f.tool = canvas::Tool::Rect;
    f.settings.fill = false;
    auto body = [&] {
        auto args = f.args();
        panels::tool_settings_section(args);
    };
    f.gui.frame(body);
    const ImDrawList &list = *ImGui::FindWindowByName("test")->DrawList;
    // The first swatch has the tool's default colour, which the colour button shows as well.
    const ImU32 swatches[] = {IM_COL32(44, 125, 160, 255), IM_COL32(42, 157, 143, 255),
                              IM_COL32(31, 41, 51, 255), IM_COL32(244, 162, 97, 255)};
    std::vector<ImRect> rects;
    for (ImU32 c : swatches) {
        auto r = test::colour_bounds(list, c);
        ASSERT_TRUE(r);
        rects.push_back(*r);
    }
    const float frame_h = ImGui::GetFrameHeight();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rects[i].GetHeight(), 16, 1.5f);
        EXPECT_NEAR(rects[i].Min.y, rects[0].Min.y, 0.01f);
        if (i > 0)
            EXPECT_NEAR(rects[i].Min.x - rects[i - 1].Min.x, 20, 0.01f);
    }
    // Centred on the row of the colour button, whose square starts where the row starts.
    auto button = test::colour_bounds(list, IM_COL32(230, 57, 70, 255));
    ASSERT_TRUE(button);
    EXPECT_NEAR(rects[0].Min.y, button->Min.y + (frame_h - 16) / 2, 1.0f);
}

TEST(PanelsUi, FormFieldsCheckBoxAtOnceTextOnFocusLossAndFlatten) {
    RightFixture f;
    f.tab.summary.has_form = true;
    f.tab.form_fields = std::vector<engine::FormFieldInfo>{
        {.page = 0,
         .index = 2,
         .kind = engine::FormFieldKind::CheckBox,
         .name = "Zustimmung",
         .ticked = false},
        {.page = 0,
         .index = 5,
         .kind = engine::FormFieldKind::Text,
         .name = "Name",
         .value = "Alt"},
        {.page = 1, .index = 0, .kind = engine::FormFieldKind::Text, .name = "Anderswo"}};
    auto edits = [&] {
        std::vector<std::size_t> kinds;
        for (auto &a : f.actions)
            if (auto *e = a.get<canvas::CanvasAction::Edit>())
                kinds.push_back(e->edit.kind_index());
        f.actions.clear();
        return kinds;
    };
    const ImGuiID box = f.gui.id_of([] {
        ImGui::PushID(2);
        const ImGuiID id = ImGui::GetID("Zustimmung");
        ImGui::PopID();
        return id;
    });
    auto at = f.gui.find(box, f.body);
    ASSERT_TRUE(at);
    f.actions.clear();
    f.gui.click(*at, f.body);
    ASSERT_EQ(f.actions.size(), 1u);
    {
        auto *e = f.actions[0].get<canvas::CanvasAction::Edit>();
        auto *c = std::get_if<engine::EditCommand::SetCheckbox>(&e->edit.kind);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->index, 2u);
        EXPECT_TRUE(c->ticked);
    }
    f.actions.clear();

    // The text field: typing sends nothing, a click elsewhere sends the value once.
    const ImGuiID field = f.gui.id_of([] {
        ImGui::PushID(5);
        const ImGuiID id = ImGui::GetID("##field");
        ImGui::PopID();
        return id;
    });
    auto text_at = f.gui.find(field, f.body);
    ASSERT_TRUE(text_at);
    f.gui.click(*text_at, f.body);
    ImGui::GetIO().AddInputCharactersUTF8("e");
    f.gui.frame(f.body);
    f.gui.frame(f.body);
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ((f.form_buffers.texts[{1, 0, 5}]), "Alte");
    f.gui.click({290, 1390}, f.body);
    auto kinds = edits();
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], engine::EditCommand::Kind(engine::EditCommand::SetFieldText{}).index());

    const ImGuiID flat = f.gui.id_of([] { return ImGui::GetID("Formular flach machen"); });
    auto flat_at = f.gui.find(flat, f.body);
    ASSERT_TRUE(flat_at);
    f.actions.clear();
    f.gui.click(*flat_at, f.body);
    kinds = edits();
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], engine::EditCommand::Kind(engine::EditCommand::FlattenForms{}).index());
}

} // namespace

namespace {

// A thumbnail is asked for at the width it is drawn at. The list's scroll bar shows only from
// the frame after the list first overflowed, which narrows the pictures; a thumbnail asked for
// in that first frame was rendered wider and, scaled down, looked lighter than the ones asked
// for later (after an edit, every visible one): all are asked for at the settled width.
TEST(PanelsUi, ThumbnailsAskedForAtTheWidthTheyAreDrawn) {
    struct Case {
        const char *name;
        std::uint64_t pages;
    };
    const Case cases[] = {{"long list, with a scroll bar", 12}, {"short list", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Gui gui;
        test::FakeEngine fake;
        const engine::EngineHandle engine = fake.handle();
        app::DocumentTab tab(1, test::summary_of(c.pages, "/t/a.pdf"));
        std::vector<canvas::CanvasAction> actions;
        const host::Palette &pal = host::palette(false);
        std::vector<std::uint32_t> asked;
        float drawn = 0;
        auto body = [&] {
            ImGui::BeginChild("pages", {200, 600});
            panels::SideView view = tab;
            view.request_thumbnail = [&](const engine::EngineHandle &, std::uint64_t,
                                         std::uint32_t pixels) { asked.push_back(pixels); };
            panels::thumbnails_tab(view, &engine, pal, 1.0f, actions);
            // The picture's white fill: the width it is drawn at.
            if (auto white = test::colour_bounds(*ImGui::GetWindowDrawList(), IM_COL32_WHITE))
                drawn = white->GetWidth();
            ImGui::EndChild();
        };
        for (int i = 0; i < 4; ++i)
            gui.frame(body);
        ASSERT_FALSE(asked.empty());
        for (std::uint32_t px : asked)
            EXPECT_NEAR(float(px), drawn, 1.0f);
        fake.stop();
    }
}

} // namespace

namespace {

using Fields = std::vector<engine::FormFieldInfo>;
using engine::FormFieldKind;

// The form card as the window runs it. An edit the panel sends goes to the program in the frame
// it is sent, as the window hands it on: taken, the document's buffers go and the fields are read
// anew (the reply comes in the next frame when `answers`, else not yet); with `refuse` the engine
// refuses it and nothing changes. `doc` is the document's fields as the engine holds them.
struct FormFixture : RightFixture {
    Fields doc;
    std::vector<engine::EditCommand> sent;
    bool refuse = false;
    bool answers = false;

    explicit FormFixture(Fields fields) : doc(std::move(fields)) {
        tab.summary.has_form = true;
        tab.form_fields = doc;
        body = [this] {
            if (answers && !tab.form_fields && tab.pending_form_fields) {
                tab.form_fields = doc;
                tab.pending_form_fields.reset();
            }
            auto a = args();
            panels::properties_panel(a);
            for (auto &act : actions)
                if (auto *e = act.get<canvas::CanvasAction::Edit>())
                    program(e->edit);
            actions.clear();
        };
    }

    void program(const engine::EditCommand &edit) {
        sent.push_back(edit);
        if (refuse)
            return;
        for (auto &f : doc) {
            using E = engine::EditCommand;
            if (const auto *t = std::get_if<E::SetFieldText>(&edit.kind);
                t && t->page == f.page && t->index == f.index)
                f.value = t->value;
            if (const auto *b = std::get_if<E::SetCheckbox>(&edit.kind);
                b && b->page == f.page && b->index == f.index)
                f.ticked = b->ticked;
            if (const auto *c = std::get_if<E::SetFieldChoice>(&edit.kind);
                c && c->page == f.page && c->index == f.index)
                for (std::size_t k = 0; k < f.options.size(); ++k) {
                    f.options[k].selected = std::ranges::count(c->chosen, k) > 0;
                    if (f.options[k].selected && k == c->chosen.front())
                        f.value = f.options[k].label;
                }
        }
        panels::drop_form_buffers(form_buffers, tab.id);
        tab.form_fields.reset();
        tab.pending_form_fields.reset();
    }

    // The edits sent since the last call.
    std::vector<engine::EditCommand> take() { return std::exchange(sent, {}); }

    // A key: one frame down, one frame up.
    void press(host::Key key, bool shift = false) {
        const int k = host::imgui_key_index(key);
        ImGui::GetIO().KeyShift = shift;
        ImGui::GetIO().KeysDown[k] = true;
        gui.frame(body);
        ImGui::GetIO().KeysDown[k] = false;
        gui.frame(body);
        ImGui::GetIO().KeyShift = false;
    }
    void type(const char *text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        gui.frame(body);
    }
};

ImGuiID field_id(std::uint64_t index, const char *name) {
    ImGui::PushID(static_cast<int>(index));
    const ImGuiID id = ImGui::GetID(name);
    ImGui::PopID();
    return id;
}

const engine::EditCommand::SetFieldText *as_text(const engine::EditCommand &e) {
    return std::get_if<engine::EditCommand::SetFieldText>(&e.kind);
}

// Tab and Umschalt+Tab walk the form's fields in the card's order; the field left by Tab is
// committed, and what is typed next lands in the field Tab went to, also while the fields are
// read anew after the commit. Check boxes and choice fields take the keyboard too. Nothing lands
// in the document section's fields.
TEST(PanelsUi, TabWalksTheFormFieldsCommitsAndKeepsTheTyping) {
    FormFixture f({
        {.page = 0, .index = 0, .kind = FormFieldKind::Text, .name = "Vorname", .value = ""},
        {.page = 0,
         .index = 1,
         .kind = FormFieldKind::CheckBox,
         .name = "Mitglied",
         .ticked = false},
        {.page = 0, .index = 2, .kind = FormFieldKind::Text, .name = "Nachname", .value = ""},
        {.page = 0,
         .index = 3,
         .kind = FormFieldKind::ComboBox,
         .name = "Farbe",
         .value = "Rot",
         .options = {{"Rot", true}, {"Gelb", false}, {"Blau", false}}},
    });
    // The ids first: a frame without the panel would take the keyboard from its fields.
    std::map<std::pair<std::uint64_t, std::string>, ImGuiID> ids;
    for (auto [index, name] : {std::pair{0, "##field"}, std::pair{1, "##focus"},
                               std::pair{2, "##field"}, std::pair{3, "##focus"}})
        ids[{index, name}] = f.gui.id_of([&] { return field_id(index, name); });
    auto active = [&](std::uint64_t index, const char *name) {
        return ids.at({index, name}) == ImGui::GetActiveID();
    };
    auto at = f.gui.find(ids.at({0, "##field"}), f.body);
    ASSERT_TRUE(at);
    f.gui.click(*at, f.body);
    ASSERT_TRUE(active(0, "##field"));
    f.type("Anna");
    EXPECT_TRUE(f.take().empty()) << "typing alone sends nothing";

    // Tab: "Anna" goes out, the check box has the keyboard while the fields are read anew.
    f.press(host::Key::Tab);
    auto edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_TRUE(as_text(edits[0]));
    EXPECT_EQ(as_text(edits[0])->value, "Anna");
    EXPECT_EQ(as_text(edits[0])->index, 0u);
    f.gui.frame(f.body);
    EXPECT_TRUE(f.tab.pending_form_fields) << "the fields are read anew";
    EXPECT_TRUE(active(1, "##focus")) << "the check box has the keyboard";
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the program's shortcuts leave the keys alone";
    f.press(host::Key::Space);
    edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    auto *box = std::get_if<engine::EditCommand::SetCheckbox>(&edits[0].kind);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->index, 1u);
    EXPECT_TRUE(box->ticked);

    // Still waiting for the fields: Tab goes on to "Nachname", and the typing lands there.
    f.press(host::Key::Tab);
    f.gui.frame(f.body);
    EXPECT_TRUE(active(2, "##field"));
    f.type("Berg");
    EXPECT_EQ((f.form_buffers.texts[{1, 0, 2}]), "Berg");
    EXPECT_EQ((f.form_buffers.texts[{1, 0, 0}]), "Anna") << "the sent value stands in its field";

    // The fields come as the engine now has them; the keyboard stays.
    f.answers = true;
    f.gui.frame(f.body);
    ASSERT_TRUE(f.tab.form_fields);
    EXPECT_TRUE(active(2, "##field"));

    // Tab to the combo box: "Berg" goes out; Down chooses the next entry.
    f.press(host::Key::Tab);
    f.gui.frame(f.body);
    edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_TRUE(as_text(edits[0]));
    EXPECT_EQ(as_text(edits[0])->value, "Berg");
    EXPECT_TRUE(active(3, "##focus"));
    f.press(host::Key::ArrowDown);
    edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    auto *c = std::get_if<engine::EditCommand::SetFieldChoice>(&edits[0].kind);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->chosen, std::vector<std::uint64_t>{1});

    // Tab round to the first field, Umschalt+Tab back to the last.
    f.press(host::Key::Tab);
    f.gui.frame(f.body);
    EXPECT_TRUE(active(0, "##field"));
    f.press(host::Key::Tab, true);
    f.gui.frame(f.body);
    EXPECT_TRUE(active(3, "##focus"));
    EXPECT_TRUE(f.take().empty()) << "fields left unchanged send nothing";
    EXPECT_EQ(f.doc[0].value, std::optional<std::string>("Anna"));
    EXPECT_EQ(f.doc[1].ticked, std::optional<bool>(true));
    EXPECT_EQ(f.doc[2].value, std::optional<std::string>("Berg"));
    EXPECT_EQ(f.doc[3].value, std::optional<std::string>("Gelb"));
    EXPECT_EQ(f.metadata.subject, "");
    EXPECT_EQ(f.metadata.title, "");
}

// A form far longer than the panel: Tab walks down past the panel's lower edge and round to the
// first field again, Umschalt+Tab back up; every value typed after a Tab lands in its field. A
// field Tab goes to has its text selected, so what is typed there takes its place.
TEST(PanelsUi, TabWalksAFormLongerThanThePanel) {
    Fields fields;
    constexpr std::uint64_t kFields = 90;
    for (std::uint64_t i = 0; i < kFields; ++i)
        fields.push_back({.page = 0,
                          .index = i,
                          .kind = FormFieldKind::Text,
                          .name = fmt::format("Feld {}", i),
                          .value = ""});
    FormFixture f(fields);
    f.answers = true;
    std::vector<ImGuiID> ids;
    for (std::uint64_t i = 0; i < kFields; ++i)
        ids.push_back(f.gui.id_of([&] { return field_id(i, "##field"); }));
    auto at = f.gui.find(ids[0], f.body);
    ASSERT_TRUE(at);
    f.gui.click(*at, f.body);
    ASSERT_EQ(ImGui::GetActiveID(), ids[0]);
    // Down to the last field and round to the first, typing into each.
    for (std::uint64_t step = 0; step <= kFields; ++step) {
        const std::uint64_t i = step % kFields;
        SCOPED_TRACE(fmt::format("field {}", i));
        ASSERT_EQ(ImGui::GetActiveID(), ids[i]);
        // The field with the keyboard is in view: the panel follows it down and back up.
        const ImGuiWindow *panel = ImGui::FindWindowByName("test");
        if (i + 1 == kFields)
            EXPECT_GT(panel->Scroll.y, panel->ScrollMax.y - 60);
        if (step == kFields)
            EXPECT_LT(panel->Scroll.y, panel->ScrollMax.y / 2);
        f.type(step < kFields ? fmt::format("Wert {}", i).c_str() : "!");
        f.press(host::Key::Tab);
        f.gui.frame(f.body);
    }
    // Back up from the second field over the first to the last ones.
    for (std::uint64_t i : {0u, 89u, 88u}) {
        f.press(host::Key::Tab, true);
        f.gui.frame(f.body);
        EXPECT_EQ(ImGui::GetActiveID(), ids[i]) << "back to field " << i;
    }
    for (std::uint64_t i = 0; i < kFields; ++i)
        EXPECT_EQ(f.doc[i].value, i == 0 ? "!" : fmt::format("Wert {}", i)) << i;
    EXPECT_EQ(f.metadata.subject, "");
}

// A combo box and a list box offer their entries; a click on one sends the choice; a text the
// engine refused goes back to the document's value.
TEST(PanelsUi, ChoiceFieldsOfferTheirEntriesAndARefusedTextGoesBack) {
    FormFixture f({
        {.page = 0,
         .index = 0,
         .kind = FormFieldKind::ComboBox,
         .name = "Farbe",
         .value = "Rot",
         .options = {{"Rot", true}, {"Gelb", false}}},
        {.page = 0,
         .index = 1,
         .kind = FormFieldKind::ListBox,
         .name = "Sprachen",
         .value = "Deutsch",
         .options = {{"Deutsch", true}, {"Englisch", false}, {"Polnisch", false}},
         .multi_select = true},
        {.page = 0, .index = 2, .kind = FormFieldKind::Text, .name = "Ort", .value = "Ulm"},
    });
    f.refuse = true;
    const ImGuiID combo_id = f.gui.id_of([] { return field_id(0, "##choice"); });
    const ImGuiID list = f.gui.id_of([] { return field_id(1, "##entries"); });
    const ImGuiID ort_id = f.gui.id_of([] { return field_id(2, "##field"); });
    // The combo box opens on its entries; "Gelb" is chosen.
    auto combo = f.gui.find(combo_id, f.body);
    ASSERT_TRUE(combo);
    f.gui.click(*combo, f.body);
    ImGuiWindow *popup = nullptr;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup))
            popup = w;
    ASSERT_NE(popup, nullptr);
    const int second = 1;
    const ImGuiID gelb = ImHashStr("Gelb", 0, ImHashData(&second, sizeof(int), popup->ID));
    auto entry = f.gui.find(gelb, f.body);
    ASSERT_TRUE(entry);
    f.gui.click(*entry, f.body);
    auto edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    auto *c = std::get_if<engine::EditCommand::SetFieldChoice>(&edits[0].kind);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->index, 0u);
    EXPECT_EQ(c->chosen, std::vector<std::uint64_t>{1});

    // The list box shows its entries; a click on "Polnisch" adds it to "Deutsch".
    ImGuiWindow *child = nullptr;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (w->ChildId == list)
            child = w;
    ASSERT_NE(child, nullptr);
    const int third = 2;
    auto polish =
        f.gui.find(ImHashStr("Polnisch", 0, ImHashData(&third, sizeof(int), child->ID)), f.body);
    ASSERT_TRUE(polish);
    f.gui.click(*polish, f.body);
    edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    c = std::get_if<engine::EditCommand::SetFieldChoice>(&edits[0].kind);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->index, 1u);
    EXPECT_EQ(c->chosen, (std::vector<std::uint64_t>{0, 2}));

    // A text typed and left, which the engine refuses: the field shows "Ulm" again.
    auto ort = f.gui.find(ort_id, f.body);
    ASSERT_TRUE(ort);
    f.gui.click(*ort, f.body);
    f.press(host::Key::End);
    f.type("er Land");
    f.gui.click({290, 1390}, f.body); // a click elsewhere: the text goes out
    edits = f.take();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_TRUE(as_text(edits[0]));
    EXPECT_EQ(as_text(edits[0])->value, "Ulmer Land");
    f.gui.frame(f.body);
    EXPECT_EQ((f.form_buffers.texts[{1, 0, 2}]), "Ulm");
    f.gui.frame(f.body);
    EXPECT_TRUE(f.take().empty()) << "a refused text does not go out again";
}

} // namespace

// A committed field is an edit, after which the fields are read anew; the panel must not scroll
// back while they are on their way.
TEST(PanelsUi, FormCardKeepsThePanelsScrollWhileItsFieldsAreReadAgain) {
    RightFixture f;
    f.tab.summary.has_form = true;
    std::vector<engine::FormFieldInfo> fields;
    for (std::uint64_t i = 0; i < 8; ++i)
        fields.push_back({.page = 0,
                          .index = i,
                          .kind = engine::FormFieldKind::Text,
                          .name = fmt::format("Feld {}", i),
                          .value = "Wert"});
    f.tab.form_fields = fields;
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({300, 400});
        ImGui::Begin("right", nullptr, ImGuiWindowFlags_NoDecoration);
        auto a = f.args();
        panels::right_panel(a);
        ImGui::End();
        ImGui::Render();
    };
    frame();
    frame();
    ImGuiWindow *panel = nullptr;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("/properties") != std::string_view::npos)
            panel = w;
    ASSERT_NE(panel, nullptr);
    ImGui::SetScrollY(panel, panel->ScrollMax.y); // down at the form's last fields
    frame();
    frame();
    const float before = panel->Scroll.y;
    ASSERT_GT(before, 0);

    f.tab.form_fields.reset(); // as after the edit: asked for again, the reply not yet there
    frame();
    EXPECT_TRUE(f.tab.pending_form_fields);
    frame();
    f.tab.form_fields = fields;
    f.tab.pending_form_fields.reset();
    frame();
    frame();
    EXPECT_EQ(panel->Scroll.y, before);
}

// At the left panel's default width (210 points, 8 of margin on each side) a long title gives
// way: no outline row reaches past the panel's edge.
TEST(PanelsUi, OutlineRowsStayInsideTheDefaultPanelWidth) {
    Gui gui;
    test::FakeEngine fake;
    app::DocumentTab tab(1, test::summary_of(20, "/t/a.pdf"));
    tab.outline = std::vector<engine::BookmarkEntry>{
        {"Einleitung und Überblick über das ganze Verfahren", 11, 0},
        {"Ein Abschnitt mit einem ebenso langen Titel darunter", 12, 1},
        {"Kurz", 2, 0}};
    panels::LeftTab left = panels::LeftTab::Bookmarks;
    bool focus = false;
    std::vector<canvas::CanvasAction> actions;
    const host::Palette &pal = host::palette(false);
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({194, 600});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::Begin("left", nullptr, ImGuiWindowFlags_NoDecoration);
        panels::left_panel(tab, &fake.handle(), pal, left, focus, actions);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
    }
    bool seen = false;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
        // The rows' scroll area; the tab row above it is the panel's own.
        if (std::string_view(w->Name).substr(0, 5) != "left/")
            continue;
        seen = true;
        SCOPED_TRACE(w->Name);
        EXPECT_LE(w->ContentSize.x, 194.0f);
    }
    EXPECT_TRUE(seen);
}
