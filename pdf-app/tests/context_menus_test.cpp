// The two right-click menus: what each entry appends, on which pages, and when it is disabled.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/theme.hpp"

#include "app/document_tab.hpp"
#include "canvas/canvas_action.hpp"
#include "canvas/selection_menu.hpp"
#include "panels/thumbnail_menu.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"

using A = canvas::CanvasAction;
using E = engine::EditCommand;
using canvas::SelectionMenuItem;
using panels::ThumbnailMenuItem;

namespace {

// Null means either that the action is not an edit or that it is an edit of another kind, so one
// ASSERT_TRUE on the result covers both. The pointer looks into `a`, which has to outlive it.
template <class K> const K *edit_of(const A &a) {
    const auto *e = a.get<A::Edit>();
    return e ? std::get_if<K>(&e->edit.kind) : nullptr;
}

} // namespace

TEST(ThumbnailMenu, TargetsFollowThePageSelection) {
    app::DocumentTab tab(1, test::summary_of(6, {}, 500, 700));
    // The selection is entered out of order and the targets are expected as 2, 3, 4, so an edit
    // lists its pages in document order.
    tab.selected_pages = {4, 2, 3};
    struct Case {
        const char *name;
        std::uint64_t page;
        std::vector<std::uint64_t> targets;
    };
    // A click on page 0, which is not selected, acts on that page alone and leaves the selection
    // out of it. A click on page 3 stands for the whole selection.
    const Case cases[] = {
        {"outside the selection", 0, {0}},
        {"inside it", 3, {2, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto left = panels::thumbnail_menu_action(ThumbnailMenuItem::RotateLeft, tab, c.page);
        auto right = panels::thumbnail_menu_action(ThumbnailMenuItem::RotateRight, tab, c.page);
        auto del = panels::thumbnail_menu_action(ThumbnailMenuItem::Delete, tab, c.page);
        ASSERT_TRUE(edit_of<E::RotatePages>(left));
        EXPECT_EQ(edit_of<E::RotatePages>(left)->pages, c.targets);
        EXPECT_EQ(edit_of<E::RotatePages>(left)->quarter_turns, -1);
        EXPECT_EQ(edit_of<E::RotatePages>(right)->quarter_turns, 1);
        ASSERT_TRUE(edit_of<E::DeletePages>(del));
        EXPECT_EQ(edit_of<E::DeletePages>(del)->pages, c.targets);
    }
    // Blank pages ignore the selection and take the clicked page's size.
    auto before = panels::thumbnail_menu_action(ThumbnailMenuItem::BlankBefore, tab, 0);
    // Page 5 is the last of six, so a blank page after it goes to index 6, which equals the page
    // count and means appending.
    auto after = panels::thumbnail_menu_action(ThumbnailMenuItem::BlankAfter, tab, 5);
    // Page 9 does not exist in this document and has no size to copy. The entry then falls back to
    // A4 in points, 595.276 by 841.89.
    auto beyond = panels::thumbnail_menu_action(ThumbnailMenuItem::BlankAfter, tab, 9);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(before)->index, 0u);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(after)->index, 6u);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(after)->width, 500);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(after)->height, 700);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(beyond)->width, 595.276f);
    EXPECT_EQ(edit_of<E::InsertBlankPage>(beyond)->height, 841.89f);
    EXPECT_EQ(panels::thumbnail_menu_label(ThumbnailMenuItem::Delete), "\xEE\x92\xA6 Löschen");
}

TEST(ThumbnailMenu, DeleteKeepsAtLeastOnePage) {
    app::DocumentTab tab(1, test::summary_of(3));
    // All three pages are selected, so deleting would leave none and the entry is off. Rotating
    // them removes nothing and stays on. With two of the three selected, one page would remain and
    // Delete is on again.
    tab.selected_pages = {0, 1, 2};
    EXPECT_FALSE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, tab, 1));
    EXPECT_TRUE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::RotateLeft, tab, 1));
    tab.selected_pages = {0, 1};
    EXPECT_TRUE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, tab, 1));
    // Nothing is selected here, so the clicked page is the only target, and it is also the only
    // page.
    app::DocumentTab single(2, test::summary_of(1));
    EXPECT_FALSE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, single, 0));
}

TEST(SelectionMenu, EntriesAndWhatTheyAppend) {
    const std::vector<engine::Rect> boxes{{100, 700, 166, 712}, {90, 680, 136, 692}};
    // The count is in characters and includes the line break: 5 + 1 + 6 = 12. The next text has 5
    // characters but 7 bytes in UTF-8, so counting bytes would fail there.
    EXPECT_EQ(canvas::selection_count_label("Hello\nZweite"), "12 Zeichen ausgewählt");
    EXPECT_EQ(canvas::selection_count_label("Grüße"), "5 Zeichen ausgewählt");

    auto copy = canvas::selection_menu_choice(SelectionMenuItem::Copy, "Hello", 2, boxes);
    ASSERT_TRUE(copy.get<A::CopyText>());
    EXPECT_EQ(copy.get<A::CopyText>()->text, "Hello");

    auto redact = canvas::selection_menu_choice(SelectionMenuItem::Redact, "x", 2, boxes);
    ASSERT_TRUE(redact.get<A::ConfirmRedact>());
    EXPECT_EQ(redact.get<A::ConfirmRedact>()->page, 2u);
    // The union takes the smaller of the first two values and the larger of the last two: min(100,
    // 90) = 90, min(700, 680) = 680, max(166, 136) = 166, max(712, 692) = 712.
    EXPECT_EQ(redact.get<A::ConfirmRedact>()->rect, (engine::Rect{90, 680, 166, 712}))
        << "one rectangle over both lines";

    struct Case {
        SelectionMenuItem item;
        const char *label;
        engine::Color colour;
    };
    const Case cases[] = {
        {SelectionMenuItem::Yellow, "Gelb markieren", {255, 235, 59, 255}},
        {SelectionMenuItem::Green, "Grün markieren", {165, 232, 122, 255}},
        {SelectionMenuItem::Blue, "Blau markieren", {143, 211, 255, 255}},
        {SelectionMenuItem::Pink, "Rosa markieren", {255, 179, 217, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(canvas::selection_menu_label(c.item), c.label);
        auto choice = canvas::selection_menu_choice(c.item, "x", 2, boxes);
        const auto *h = edit_of<E::Highlight>(choice);
        ASSERT_TRUE(h);
        // Unlike the redaction, a highlight keeps one rectangle per line and does not merge them.
        EXPECT_EQ(h->rects, boxes);
        EXPECT_EQ(h->page, 2u);
        EXPECT_EQ(h->color, c.colour);
    }
    EXPECT_EQ(canvas::selection_menu_label(SelectionMenuItem::Copy), "Kopieren   Strg+C");
    EXPECT_EQ(canvas::selection_menu_label(SelectionMenuItem::Redact), "Schwärzen …");
}

// Drives the real menu with a mouse instead of calling the choice function, because the `used`
// flag is set while the menu is drawn.
TEST(SelectionMenu, EveryEntryEndsTheSelection) {
    const std::vector<engine::Rect> boxes{{100, 700, 166, 712}};
    struct Case {
        const char *label;
        bool (*appended)(const A &);
    };
    const Case cases[] = {
        {"Kopieren   Strg+C", [](const A &a) { return a.get<A::CopyText>() != nullptr; }},
        {"Gelb markieren", [](const A &a) { return edit_of<E::Highlight>(a) != nullptr; }},
        {"Rosa markieren", [](const A &a) { return edit_of<E::Highlight>(a) != nullptr; }},
        {"Schwärzen …", [](const A &a) { return a.get<A::ConfirmRedact>() != nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The GUI, the action list and the flag are new for each case, so a click from the case
        // before cannot count for this one.
        test::HeadlessGui gui({400, 300});
        ImGuiIO &io = ImGui::GetIO();
        canvas::CanvasActions actions;
        bool used = false;
        // The window sits at the origin and is 300 pixels square, so the mouse positions tried
        // below, x = 40 and y under 300, fall inside it.
        auto frame = [&] {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({300, 300});
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
            canvas::selection_context_menu("Hello", host::palette(false), actions, 2, boxes, used);
            ImGui::End();
            ImGui::Render();
        };
        // Finds the entry's row by its label's id, then clicks it.
        io.MousePos = {-1, -1};
        frame();
        // ImGui hashes a label together with the id stack of the current window, so the id has to
        // be asked for inside the window named "menu". This extra frame submits no entries and
        // draws nothing.
        ImGui::NewFrame();
        ImGui::Begin("menu");
        const ImGuiID id = ImGui::GetID(c.label);
        ImGui::End();
        ImGui::EndFrame();
        bool found = false;
        // Steps down the window 2 pixels at a time until the wanted entry is hovered. The position
        // is set only inside the loop body, so the mouse still rests on the entry when the loop
        // ends.
        for (float y = 2; y < 300 && !found; y += 2) {
            io.MousePos = {40, y};
            frame();
            found = ImGui::GetCurrentContext()->HoveredId == id;
        }
        ASSERT_TRUE(found);
        // ImGui items react by default when the button is released over the item it was pressed
        // on, so press and release each need a frame of their own.
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_TRUE(c.appended(actions[0]));
        EXPECT_TRUE(used) << "the canvas clears the selection when the flag is set";
    }
}
