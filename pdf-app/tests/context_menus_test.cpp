// The two right-click menus: what each entry appends, on which pages, and when it is disabled.
#include <gtest/gtest.h>

#include "app/document_tab.hpp"
#include "canvas/selection_menu.hpp"
#include "panels/thumbnail_menu.hpp"
#include "support/fake_engine.hpp"

using A = app::CanvasAction;
using E = engine::EditCommand;
using canvas::SelectionMenuItem;
using panels::ThumbnailMenuItem;

namespace {

template <class K> const K *edit_of(const A &a) {
    const auto *e = a.get<A::Edit>();
    return e ? std::get_if<K>(&e->edit.kind) : nullptr;
}

} // namespace

TEST(ThumbnailMenu, TargetsFollowThePageSelection) {
    app::DocumentTab tab(1, test::summary_of(6, {}, 500, 700));
    tab.selected_pages = {4, 2, 3};
    struct Case {
        const char *name;
        std::uint64_t page;
        std::vector<std::uint64_t> targets;
    };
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
    auto after = panels::thumbnail_menu_action(ThumbnailMenuItem::BlankAfter, tab, 5);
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
    tab.selected_pages = {0, 1, 2};
    EXPECT_FALSE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, tab, 1));
    EXPECT_TRUE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::RotateLeft, tab, 1));
    tab.selected_pages = {0, 1};
    EXPECT_TRUE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, tab, 1));
    app::DocumentTab single(2, test::summary_of(1));
    EXPECT_FALSE(panels::thumbnail_menu_item_enabled(ThumbnailMenuItem::Delete, single, 0));
}

TEST(SelectionMenu, EntriesAndWhatTheyAppend) {
    const std::vector<engine::Rect> boxes{{100, 700, 166, 712}, {90, 680, 136, 692}};
    EXPECT_EQ(canvas::selection_count_label("Hello\nZweite"), "12 Zeichen ausgewählt");
    EXPECT_EQ(canvas::selection_count_label("Grüße"), "5 Zeichen ausgewählt");

    auto copy = canvas::selection_menu_choice(SelectionMenuItem::Copy, "Hello", 2, boxes);
    ASSERT_TRUE(copy.action.get<A::CopyText>());
    EXPECT_EQ(copy.action.get<A::CopyText>()->text, "Hello");
    EXPECT_FALSE(copy.ends_selection);

    auto redact = canvas::selection_menu_choice(SelectionMenuItem::Redact, "x", 2, boxes);
    ASSERT_TRUE(redact.action.get<A::ConfirmRedact>());
    EXPECT_EQ(redact.action.get<A::ConfirmRedact>()->page, 2u);
    EXPECT_EQ(redact.action.get<A::ConfirmRedact>()->rect, (engine::Rect{90, 680, 166, 712}))
        << "one rectangle over both lines";
    EXPECT_TRUE(redact.ends_selection);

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
        const auto *h = edit_of<E::Highlight>(choice.action);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->rects, boxes);
        EXPECT_EQ(h->page, 2u);
        EXPECT_EQ(h->color, c.colour);
        EXPECT_FALSE(choice.ends_selection) << "left to the edit's new summary";
    }
    EXPECT_EQ(canvas::selection_menu_label(SelectionMenuItem::Copy), "Kopieren   Strg+C");
    EXPECT_EQ(canvas::selection_menu_label(SelectionMenuItem::Redact), "Schwärzen …");
}
