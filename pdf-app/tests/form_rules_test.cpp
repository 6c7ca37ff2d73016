// The form section's rules without a window: Tab's way through the fields, what clicks and keys
// choose, and how a sent value is followed.
#include <gtest/gtest.h>

#include "panels/form_rules.hpp"
#include "panels/right_rules.hpp"

namespace {

using engine::EditCommand;
using engine::FormFieldInfo;
using K = engine::FormFieldKind;
using Key = panels::FormFieldKey;

// The value is present but empty, which is not the same as a field without a value.
FormFieldInfo text(std::uint64_t page, std::uint64_t index, bool read_only = false) {
    return {.page = page, .index = index, .kind = K::Text, .value = "", .read_only = read_only};
}

// Makes a field on page 0 with one option for each element of selected. There are four labels, so
// selected must not hold more than four.
FormFieldInfo choice(K kind, std::uint64_t index, std::vector<bool> selected, bool multi = false) {
    FormFieldInfo f{.page = 0, .index = index, .kind = kind, .multi_select = multi};
    const char *labels[] = {"Eins", "Zwei", "Drei", "Vier"};
    for (std::size_t k = 0; k < selected.size(); ++k)
        f.options.push_back({labels[k], selected[k]});
    return f;
}

// The entries an edit chooses; none when it is no choice.
std::optional<std::vector<std::uint64_t>> chosen_by(const std::optional<EditCommand> &edit) {
    // No edit and an edit of another kind both give none. An empty list is something else: a
    // choice edit that leaves nothing chosen.
    if (!edit)
        return std::nullopt;
    const auto *c = std::get_if<EditCommand::SetFieldChoice>(&edit->kind);
    if (!c)
        return std::nullopt;
    return c->chosen;
}

TEST(FormRules, TabWalksTheFieldsThatTakeInputOnThePage) {
    // Page 0: text 1, check box 2, a read-only text 3, a push button 4, a combo box 5; page 1:
    // one text field.
    std::vector<FormFieldInfo> fields = {
        text(0, 1),
        {.page = 0, .index = 2, .kind = K::CheckBox, .ticked = false},
        text(0, 3, true),
        {.page = 0, .index = 4, .kind = K::PushButton},
        choice(K::ComboBox, 5, {true, false}),
        text(1, 0),
    };
    struct Case {
        const char *name;
        std::uint64_t page;
        // The field that has the focus; none when no field has it.
        std::optional<Key> from;
        bool backwards;
        std::optional<Key> want;
    };
    // A key is document, page and index. A start that is no stop itself still gives the place to
    // go on from: from the read-only 3 the way leads to 5. A key of another document gives no
    // place, so the walk begins at the first stop as if from nowhere. The walk stays on the page
    // asked for and goes round at its ends.
    const Case cases[] = {
        {"text to check box", 0, Key{7, 0, 1}, false, Key{7, 0, 2}},
        {"over the read-only field and the button", 0, Key{7, 0, 2}, false, Key{7, 0, 5}},
        {"round from the last to the first", 0, Key{7, 0, 5}, false, Key{7, 0, 1}},
        {"back from the first to the last", 0, Key{7, 0, 1}, true, Key{7, 0, 5}},
        {"back over the skipped ones", 0, Key{7, 0, 5}, true, Key{7, 0, 2}},
        {"from a read-only field it was clicked into", 0, Key{7, 0, 3}, false, Key{7, 0, 5}},
        {"from nowhere to the first", 0, std::nullopt, false, Key{7, 0, 1}},
        {"from nowhere back to the last", 0, std::nullopt, true, Key{7, 0, 5}},
        {"from another document's field", 0, Key{8, 0, 1}, false, Key{7, 0, 1}},
        {"the only field of its page stays", 1, Key{7, 1, 0}, false, Key{7, 1, 0}},
        {"a page without fields", 2, std::nullopt, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panels::tab_target(fields, 7, c.page, c.from, c.backwards), c.want);
    }
    // A page whose fields take no input has no stop.
    fields = {text(0, 1, true), {.page = 0, .index = 2, .kind = K::Signature}};
    // Neither a read-only text nor a signature field is a stop, so there is no target even though
    // the page has fields.
    EXPECT_EQ(panels::tab_target(fields, 7, 0, std::nullopt, false), std::nullopt);
}

TEST(FormRules, ClicksAndKeysChooseEntries) {
    using FK = panels::FieldKey;
    struct Case {
        const char *name;
        FormFieldInfo field;
        std::optional<std::size_t> click; // else `key`
        // Not used when click is set; those rows carry Space as a filler.
        FK key;
        // The entry Space would switch in a list box of several. The key function gets it by
        // reference and may move it.
        std::size_t cursor;
        std::optional<std::vector<std::uint64_t>> chosen; // none: no edit
        std::size_t cursor_after;
    };
    // Where one entry can be chosen, a click or an arrow key replaces the choice at once. In a
    // list box of several a click switches the entry and the edit carries the whole new set: {0}
    // with a click on 2 gives {0, 2}, and {0, 2} with a click on 0 gives {2}. Down moves just the
    // cursor there, and Space then switches the entry under it.
    const Case cases[] = {
        {"click on a combo box entry",
         choice(K::ComboBox, 0, {true, false, false}),
         2,
         FK::Space,
         0,
         {{2}},
         0},
        {"click on the chosen entry changes nothing", choice(K::ComboBox, 0, {false, true}), 1,
         FK::Space, 0, std::nullopt, 0},
        {"click in a list box of one",
         choice(K::ListBox, 0, {true, false, false}),
         1,
         FK::Space,
         0,
         {{1}},
         0},
        {"click adds to a list box of several",
         choice(K::ListBox, 0, {true, false, false}, true),
         2,
         FK::Space,
         0,
         {{0, 2}},
         0},
        {"click takes away from a list box of several",
         choice(K::ListBox, 0, {true, false, true}, true),
         0,
         FK::Space,
         0,
         {{2}},
         0},
        {"down to the next entry",
         choice(K::ComboBox, 0, {false, true, false}),
         {},
         FK::Down,
         0,
         {{2}},
         0},
        {"up to the entry before",
         choice(K::ListBox, 0, {false, true, false}),
         {},
         FK::Up,
         0,
         {{0}},
         0},
        {"down at the last entry stays",
         choice(K::ComboBox, 0, {false, false, true}),
         {},
         FK::Down,
         0,
         std::nullopt,
         0},
        {"down with nothing chosen takes the first",
         choice(K::ComboBox, 0, {false, false}),
         {},
         FK::Down,
         0,
         {{0}},
         0},
        {"down moves the cursor of a list of several",
         choice(K::ListBox, 0, {false, false, false}, true),
         {},
         FK::Down,
         0,
         std::nullopt,
         1},
        {"space switches the entry at the cursor",
         choice(K::ListBox, 0, {true, false, false}, true),
         {},
         FK::Space,
         1,
         {{0, 1}},
         1},
        {"space does not choose in a combo box",
         choice(K::ComboBox, 0, {true, false}),
         {},
         FK::Space,
         0,
         std::nullopt,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t cursor = c.cursor;
        // Two ways lead to an edit. A click first gives the new set, which choice_edit turns into
        // an edit, or into none when nothing changed. A key goes through field_key_edit, which can
        // also move the cursor without making an edit.
        const auto edit =
            c.click ? panels::choice_edit(c.field, panels::chosen_after_click(c.field, *c.click))
                    : panels::field_key_edit(c.field, c.key, cursor);
        EXPECT_EQ(chosen_by(edit), c.chosen);
        EXPECT_EQ(cursor, c.cursor_after);
    }
    // Space switches a check box either way, a radio button only on.
    std::size_t cursor = 0;
    // The empty optional in the last row means no edit: a ticked radio button is not switched off
    // by Space but by ticking another one of its group.
    for (auto [kind, ticked, want] : {std::tuple{K::CheckBox, false, std::optional<bool>(true)},
                                      std::tuple{K::CheckBox, true, std::optional<bool>(false)},
                                      std::tuple{K::RadioButton, false, std::optional<bool>(true)},
                                      std::tuple{K::RadioButton, true, std::optional<bool>()}}) {
        const FormFieldInfo f{.page = 0, .index = 4, .kind = kind, .ticked = ticked};
        const auto edit = panels::field_key_edit(f, FK::Space, cursor);
        // Check boxes and radio buttons share the SetCheckbox command. The edit itself may be
        // none, so it is tested before its kind is looked at.
        const auto *box = edit ? std::get_if<EditCommand::SetCheckbox>(&edit->kind) : nullptr;
        EXPECT_EQ(box ? std::optional<bool>(box->ticked) : std::nullopt, want);
    }
    // A read-only field answers nothing.
    auto fixed = choice(K::ComboBox, 0, {true, false});
    // With entry 0 of two chosen, Down would otherwise choose entry 1, so the missing edit below
    // is due to this flag alone.
    fixed.read_only = true;
    EXPECT_FALSE(panels::field_key_edit(fixed, FK::Down, cursor));
}

TEST(FormRules, ARefusedTextIsTakenBackATakenOneIsNot) {
    const FormFieldInfo f{.page = 0, .index = 3, .kind = K::Text, .value = "Alt"};
    const Key key{1, 0, 3};
    panels::FormFieldBuffers buffers;
    // form_buffer hands out a reference to the text kept for the field, so assigning to it stands
    // for typing over "Alt".
    panels::form_buffer(buffers, 1, f) = "Neu";
    // The last number is the frame in which the text was sent. The calls below pass later frames
    // to let time go by.
    panels::note_sent(buffers, key, "Neu", 5);
    // The same text is not to be sent a second time while its answer is open, but one typed
    // further is new.
    EXPECT_TRUE(panels::already_sent(buffers, key, "Neu"));
    EXPECT_FALSE(panels::already_sent(buffers, key, "Neuer"));
    // In the frame it went out in, nothing is known yet.
    EXPECT_FALSE(panels::take_back_refused(buffers, key, f, 5));
    EXPECT_EQ(buffers.texts.at(key), "Neu");
    // Still noted a frame later: refused, and the document's value stands in the field again.
    EXPECT_TRUE(panels::take_back_refused(buffers, key, f, 6));
    EXPECT_EQ(buffers.texts.at(key), "Alt");
    // Taking back also removes the note. If it stayed, each later frame would put the document's
    // value over whatever is typed next.
    EXPECT_FALSE(panels::take_back_refused(buffers, key, f, 7));
    // A taken edit drops the document's buffers and notes: nothing is taken back.
    panels::form_buffer(buffers, 1, f) = "Neu";
    panels::note_sent(buffers, key, "Neu", 8);
    // Drops by document, here the 1 that key begins with. An accepted edit and a refused one are
    // told apart by this call alone, so it has to come before the next frame's check.
    panels::drop_form_buffers(buffers, 1);
    EXPECT_FALSE(panels::take_back_refused(buffers, key, f, 9));
    // With the buffer gone, form_buffer fills a new one from the field it is given, which by now
    // holds the accepted text.
    EXPECT_EQ(panels::form_buffer(buffers, 1, {.page = 0, .index = 3, .value = "Neu"}), "Neu");
}

TEST(FormRules, SentValuesShowInTheKeptFields) {
    std::vector<FormFieldInfo> fields = {
        text(0, 0),
        choice(K::ComboBox, 1, {true, false, false}),
        choice(K::ListBox, 2, {false, false, false}, true),
        {.page = 0, .index = 3, .kind = K::RadioButton, .name = "Wahl", .ticked = true},
        {.page = 0, .index = 4, .kind = K::RadioButton, .name = "Wahl", .ticked = false},
        {.page = 0, .index = 5, .kind = K::CheckBox, .name = "Ja", .ticked = false},
    };
    // apply_sent changes the kept fields in place. Mind the order inside the edits: text and
    // choice put their content first and then page and index, while SetCheckbox has page and index
    // first and the state last.
    panels::apply_sent(fields, EditCommand::SetFieldText{"Anna", 0, 0});
    panels::apply_sent(fields, EditCommand::SetFieldChoice{{2}, 0, 1});
    panels::apply_sent(fields, EditCommand::SetFieldChoice{{0, 1}, 0, 2});
    panels::apply_sent(fields, EditCommand::SetCheckbox{0, 4, true});
    panels::apply_sent(fields, EditCommand::SetCheckbox{0, 5, true});
    EXPECT_EQ(fields[0].value, std::optional<std::string>("Anna"));
    // The value becomes the label of the chosen entry: index 2 is "Drei". Entry 0 loses its mark,
    // because a combo box holds a single choice.
    EXPECT_EQ(fields[1].value, std::optional<std::string>("Drei"));
    EXPECT_EQ(fields[1].options[0].selected, false);
    EXPECT_EQ(fields[1].options[2].selected, true);
    // Entries 0 and 1 are both marked, but the value shows one label, that of the first.
    EXPECT_EQ(fields[2].value, std::optional<std::string>("Eins"));
    EXPECT_TRUE(fields[2].options[0].selected && fields[2].options[1].selected);
    // Fields 3 and 4 share the name "Wahl" and so form one group: ticking 4 has to untick 3,
    // though the edit names 4 alone. The check box with a name of its own changes without touching
    // either.
    EXPECT_EQ(fields[3].ticked, std::optional<bool>(false)) << "the group's other button";
    EXPECT_EQ(fields[4].ticked, std::optional<bool>(true));
    EXPECT_EQ(fields[5].ticked, std::optional<bool>(true));
}

} // namespace
