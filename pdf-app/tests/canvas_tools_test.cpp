/*
 * Checks the fixed tables behind the canvas's tools and the rules for switching between them. One
 * test walks the tool list in order and holds enum value, name, letter, key, icon and hint against
 * a single table. Another feeds lists of key events to the shortcut lookup, which answers with one
 * tool or none. The last one puts a canvas state into the middle of a drag and checks what a tool
 * change clears and what it keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/state.hpp"
#include "canvas/tools.hpp"

using namespace canvas;

TEST(CanvasTools, TablesFollowTheToolOrder) {
    struct Case {
        Tool tool;
        const char *name;
        const char *letter;
    };
    const Case cases[] = {
        {Tool::Select, "Auswählen", "V"},    {Tool::Objects, "Objekte", "O"},
        {Tool::Hand, "Hand", "H"},           {Tool::Text, "Text", "T"},
        {Tool::Highlight, "Markieren", "M"}, {Tool::Freehand, "Freihand", "P"},
        {Tool::Rect, "Rechteck", "R"},       {Tool::Ellipse, "Ellipse", ""},
        {Tool::Line, "Linie", ""},           {Tool::Arrow, "Pfeil", ""},
        {Tool::Note, "Notiz", "N"},          {Tool::Image, "Bild", ""},
        {Tool::Stamp, "Stempel", ""},        {Tool::Signature, "Unterschrift", ""},
        {Tool::Redact, "Schwärzen", ""},     {Tool::Eraser, "Radierer", ""},
    };
    // Stops the test before the loop indexes two lists of different length; a new tool needs a row
    // here too.
    ASSERT_EQ(all_tools().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_tools()[i], c.tool);
        // The enum value must equal the position in the list, so that a tool can serve as an index
        // into a table.
        EXPECT_EQ(static_cast<std::size_t>(c.tool), i);
        EXPECT_EQ(tool_name(c.tool), c.name);
        EXPECT_EQ(tool_key_letter(c.tool), c.letter);
        // Holds both ways: a tool without a letter has no key, and one with a letter must have
        // one.
        EXPECT_EQ(tool_key(c.tool) == Key::Other, std::string(c.letter).empty());
        EXPECT_EQ(tool_icon(c.tool).size(), 3u); // one private-use code point in UTF-8
        EXPECT_FALSE(tool_hint(c.tool).empty());
    }
    EXPECT_EQ(tool_icon(Tool::Select), "\xEE\x87\x9C"); // U+E1DC
    EXPECT_EQ(tool_hint(Tool::Redact),
              "Bereich ziehen. Die Seite wird als Bild eingebettet \xE2\x80\x93 unwiderruflich.");
}

TEST(CanvasTools, ShortcutKeys) {
    const Modifiers none{};
    const Modifiers ctrl{.ctrl = true};
    const Modifiers shift{.shift = true};
    const Modifiers alt{.alt = true};
    const Modifiers super{.super = true};
    struct Case {
        const char *name;
        std::vector<KeyEvent> keys;
        bool text_focus;
        std::optional<Tool> want;
    };
    // When several keys arrive in one frame, the tool latest in the order wins, not the latest
    // key: T beats H although H comes second. Escape ranks below the letters and ignores
    // modifiers, while a letter with a modifier is skipped.
    const Case cases[] = {
        {"nothing", {}, false, std::nullopt},
        {"V", {{Key::V, none}}, false, Tool::Select},
        {"R", {{Key::R, none}}, false, Tool::Rect},
        {"N", {{Key::N, none}}, false, Tool::Note},
        {"P", {{Key::P, none}}, false, Tool::Freehand},
        {"Ctrl+R", {{Key::R, ctrl}}, false, std::nullopt},
        {"Shift+R", {{Key::R, shift}}, false, std::nullopt},
        {"Alt+R", {{Key::R, alt}}, false, std::nullopt},
        {"Super+R", {{Key::R, super}}, false, std::nullopt},
        {"Escape with Ctrl", {{Key::Escape, ctrl}}, false, Tool::Select},
        {"key without tool", {{Key::C, none}}, false, std::nullopt},
        {"N before V: N is later in the order",
         {{Key::N, none}, {Key::V, none}},
         false,
         Tool::Note},
        {"R after Escape", {{Key::R, none}, {Key::Escape, none}}, false, Tool::Rect},
        {"H and T", {{Key::T, none}, {Key::H, none}}, false, Tool::Text},
        {"modified letter does not hide a plain one",
         {{Key::M, none}, {Key::N, ctrl}},
         false,
         Tool::Highlight},
        {"V while a text field has focus", {{Key::V, none}}, true, std::nullopt},
        {"Escape while a text field has focus", {{Key::Escape, none}}, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tool_key_shortcut(c.keys, c.text_focus), c.want);
    }
}

TEST(CanvasTools, ToolChangeEndsDragAndStroke) {
    CanvasState s;
    // Each field is filled, so an empty one afterwards was cleared by the reset.
    s.drag = DragRecord{engine::ObjectPath{1, 2}, 3, {1, 2}, {3, 4}};
    s.stroke = {{1, 1}, {2, 2}};
    s.chosen_image = ChosenImage{{1, 2, 3}, "a.png", 1, 1};
    reset_for_tool_change(s);
    EXPECT_FALSE(s.drag);
    EXPECT_TRUE(s.stroke.empty());
    EXPECT_TRUE(s.chosen_image); // placing does not consume the chosen image, nor does a switch

    for (Tool t : all_tools()) {
        SCOPED_TRACE(std::string(tool_name(t)));
        // These two tools work with selected text; with the others the selection goes.
        EXPECT_EQ(tool_change_keeps_selection(t), t == Tool::Select || t == Tool::Highlight);
    }
}
