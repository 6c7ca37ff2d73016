/*
 * Checks two sides of the dialogs: what their field values turn into, and how their windows behave
 * and are laid out. The first kind calls the result functions directly and unpacks the returned
 * action or edit; page numbers are 1-based in typed text and 0-based in the results. The second
 * kind creates a HeadlessGui, then runs whole ImGui frames (NewFrame, the show function, Render)
 * and looks at the returned actions, item rectangles or drawn vertices. Several frames are needed
 * there, since focus, clicks and window sizes carry over from one frame to the next. No state
 * passes between tests: each builds its own settings, dialogs and GUI.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "app/prefs.hpp"
#include "dialogs/about_dialogs.hpp"
#include "dialogs/document_tool_dialogs.hpp"
#include "dialogs/page_dialogs.hpp"
#include "dialogs/page_setup_dialogs.hpp"
#include "dialogs/signature_pad.hpp"
#include "dialogs/text_entry.hpp"
#include "host/theme.hpp"
#include "print/page_ranges.hpp"
#include "support/headless_gui.hpp"

using dialogs::Modal;
using dialogs::ModalAction;
using engine::EditCommand;

namespace {

// Closes a group in a flat page list, so several groups fit in one vector: {0, 1, M, 4, M} is the
// pages 0 and 1, then page 4.
constexpr std::uint64_t M = print::kSplitGroupEnd;
using List = std::vector<std::uint64_t>;

// `current` is a 0-based index, while `pages` is a count. The other inputs keep their defaults.
dialogs::DialogInputs inputs(std::uint64_t pages, std::uint64_t current) {
    dialogs::DialogInputs in;
    in.page_count = pages;
    in.current_page = current;
    return in;
}

// The edit inside `a`, which must outlive the reference.
template <class E> const E &edit_of(const ModalAction &a) {
    // Two variants are nested: the action must hold an Edit, and that edit must hold an E. EXPECT
    // is used because gtest's ASSERT macros need a function returning void, so callers must name
    // the E that the action really carries.
    const auto *e = std::get_if<ModalAction::Edit>(&a.kind);
    EXPECT_NE(e, nullptr);
    const auto *k = std::get_if<E>(&e->edit.kind);
    EXPECT_NE(k, nullptr);
    return *k;
}

// Typed numbers count from 1 and the result from 0, sorted and without duplicates. A piece that
// can't be read is dropped and the others still count, so "abc, 4" gives {3}.
TEST(PageRanges, Examples) {
    struct Case {
        const char *text;
        std::uint64_t count;
        List pages;
    };
    // Comma, semicolon and space separate pieces, so "1 - 3" is the pages 1 and 3, not a range. A
    // tab does not separate ("1\t2" gives nothing) but is trimmed at the ends. Reversed ranges are
    // turned round, and ranges are cut to the document: "8-12" of 10 pages gives 7, 8, 9, while a
    // lone "11" is dropped. A number too large for 64 bits spoils its piece, but 99999999999999
    // fits and is merely cut to the page count.
    const Case cases[] = {
        {"1-3, 7", 10, {0, 1, 2, 6}},
        {"7;1 3-1", 10, {0, 1, 2, 6}},
        {"5-2", 10, {1, 2, 3, 4}},
        {"+2, 02", 10, {1}},
        {"0-2", 10, {0, 1}},
        {"8-12", 10, {7, 8, 9}},
        {"11", 10, {}},
        {"0", 10, {}},
        {"1 - 3", 10, {0, 2}},
        {"-3", 10, {}},
        {"3-", 10, {}},
        {"1-2-3", 10, {}},
        {"abc, 4", 10, {3}},
        {"", 10, {}},
        {"1-5 3-7 4", 10, {0, 1, 2, 3, 4, 5, 6}},
        {"1\t2", 10, {}},
        {"\t3\n", 10, {2}},
        {"1- 3", 10, {2}},
        {"1 -3", 10, {0}},
        {"1\u20133", 10, {}},
        {"99999999999999999999", 10, {}},
        {"1-99999999999999999999", 10, {}},
        {"1-99999999999999", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"\u00A05\u3000", 10, {4}},
        {"1-3, 7", 0, {}},
        {"3.0, \u0663", 10, {}},
    };
    for (const auto &c : cases) {
        // Adds the case's text to the failure message, as the EXPECT line is the same for the
        // whole table.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(print::parse_page_ranges(c.text, c.count), c.pages);
    }
}

// Here the comma has a second role: it starts a new group, while semicolon and space still
// separate pieces inside one.
TEST(PageRanges, SplitGroupsAndAllPages) {
    struct Case {
        const char *text;
        std::uint64_t count;
        List groups;
    };
    // Every group ends in M, the last one too, and a group without valid pages still leaves its M.
    // So "1-3," has an empty second group and ends in M, M, and an empty text is one empty group.
    // Sorting and removing duplicates stay within a group: "2 1, 1" gives {0, 1, M, 0, M}, with
    // page 0 in both.
    const Case cases[] = {
        {"1-3, 4-6, 7", 10, {0, 1, 2, M, 3, 4, 5, M, 6, M}},
        {"1-3,", 10, {0, 1, 2, M, M}},
        {"2 1, 1", 10, {0, 1, M, 0, M}},
        {"", 10, {M}},
        {"1-3; 5, 9", 10, {0, 1, 2, 4, M, 8, M}},
        {"1, 2, 3", 0, {M, M, M}},
        {"x, 20", 10, {M, M}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(print::collect_split_groups(c.text, c.count), c.groups);
    }
    EXPECT_EQ(print::all_page_indices(0), List{});
    // The parentheses keep the preprocessor from taking the commas inside the braces as separators
    // of macro arguments.
    EXPECT_EQ(print::all_page_indices(3), (List{0, 1, 2}));
}

TEST(PageDialogs, Results) {
    {
        // A3 is 297 × 420 mm, which is 841.89 × 1190.55 points at 72 per inch; landscape makes the
        // longer side the width.
        auto r = dialogs::insert_blank_page_result({7, dialogs::Paper::A3, true}, 5);
        const auto &b = edit_of<EditCommand::InsertBlankPage>(r);
        EXPECT_EQ(b.index, 5u); // past the end means at the end
        EXPECT_FLOAT_EQ(b.width, 1190.55f);
        EXPECT_FLOAT_EQ(b.height, 841.89f);
    }
    {
        auto r = dialogs::export_page_images_result({300, dialogs::ImageFormat::Jpeg, true});
        auto *x = r.get<ModalAction::ExportPageImages>();
        ASSERT_NE(x, nullptr);
        // The 300 arrives as entered, with no conversion on the way into the action.
        EXPECT_FLOAT_EQ(x->scale, 300);
        EXPECT_TRUE(x->as_jpeg);
        EXPECT_TRUE(x->all_pages);
    }
    EXPECT_EQ(dialogs::export_all_pages_label(12), "Alle 12 Seiten in einen Ordner");
    // The en dash in the hint is for reading only: parse_page_ranges takes "-" for ranges and
    // drops a piece written with U+2013.
    EXPECT_EQ(dialogs::extract_range_hint(5), "Bereich, z. B. 1-3, 7 (1\u20135)");
    EXPECT_EQ(dialogs::pages_chosen_text(1), "1 Seiten gewählt");
    {
        // "3-1" already covers page 2, so the extra 2 adds nothing. A range that yields no page
        // gives an empty optional instead of an action with an empty list.
        auto r = dialogs::extract_pages_result({"3-1, 2"}, 5);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get<ModalAction::ExtractPages>()->pages, (List{0, 1, 2}));
        EXPECT_FALSE(dialogs::extract_pages_result({"9"}, 5));
        EXPECT_FALSE(dialogs::extract_pages_result({""}, 5));
    }
}

// Unlike extracting, a bad entry here gives an Error action with a message, not an empty optional.
TEST(PageDialogs, MoveTargets) {
    struct Case {
        const char *range;
        const char *target;
        bool valid;
        std::uint64_t index;
    };
    // The target is the 1-based place to insert at, so one past the last page is allowed: with 10
    // pages " 11 " gives index 10, the end, and "12" is refused. A range without any existing
    // page, such as "99", is refused even when the target is good.
    const Case cases[] = {
        {"2", "0", false, 0},  {"2", "abc", false, 0}, {"2", "-1", false, 0},
        {"2", "", false, 0},   {"2", "+", false, 0},   {"2", "12", false, 0},
        {"99", "1", false, 0}, {"2", "+2", true, 1},   {"2, 5-6", " 11 ", true, 10},
        {"1", "1", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.range) + " -> " + c.target);
        auto r = dialogs::move_pages_result({c.range, c.target}, 10);
        if (!c.valid) {
            // ASSERT, because the next line dereferences the error, which would be null for
            // another kind of action.
            ASSERT_TRUE(r.is<ModalAction::Error>());
            EXPECT_EQ(r.get<ModalAction::Error>()->text, "Bereich oder Ziel ungültig.");
            continue;
        }
        const auto &m = edit_of<EditCommand::MovePages>(r);
        EXPECT_EQ(m.target, c.index);
    }
}

TEST(ToolDialogs, WatermarkColourAndConditions) {
    struct Case {
        std::uint8_t opacity;
        std::uint8_t alpha;
    };
    // Percent becomes alpha by 255 × opacity / 100, with the fraction cut off, not rounded: 25
    // gives 63.75 and so 63, 5 gives 12.75 and so 12.
    for (auto c : {Case{25, 63}, Case{100, 255}, Case{5, 12}}) {
        // Without the cast the uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.opacity));
        EXPECT_EQ(dialogs::watermark_color({230, 57, 70, 255}, c.opacity).a, c.alpha);
    }
    Modal::Watermark w; // ENTWURF, (230, 57, 70), 25 %, all pages
    // With this off, the edit is for the current page alone, here index 2 of 4.
    w.all_pages = false;
    w.text = "  ENTWURF ";
    auto r = dialogs::watermark_result(w, inputs(4, 2));
    ASSERT_TRUE(r);
    const auto &e = edit_of<EditCommand::Watermark>(*r);
    // Blanks matter only for deciding whether there is a text at all; what is sent keeps its outer
    // spaces.
    EXPECT_EQ(e.text, "  ENTWURF ");
    EXPECT_EQ(e.pages, List{2});
    // Red is in the lowest byte and alpha in the highest. The 63 is the default 25 % after the
    // conversion tested above.
    EXPECT_EQ(e.color.packed(), 230u | 57u << 8 | 70u << 16 | 63u << 24);
    EXPECT_FLOAT_EQ(e.size, 72);
    EXPECT_FLOAT_EQ(e.angle, 45);
    w.text = " \t\n ";
    EXPECT_FALSE(dialogs::watermark_result(w, inputs(4, 2)));
}

TEST(ToolDialogs, PageNumbersAndSplit) {
    using P = engine::PageNumberPosition;
    // Comparing the whole vector fixes the order of the choices as well as which label goes with
    // which position.
    std::vector<std::pair<std::string, P>> order = {
        {"unten Mitte", P::BottomCentre}, {"unten rechts", P::BottomRight},
        {"unten links", P::BottomLeft},   {"oben Mitte", P::TopCentre},
        {"oben rechts", P::TopRight},     {"oben links", P::TopLeft}};
    EXPECT_EQ(dialogs::page_number_positions(), order);
    Modal::PageNumbers n;
    n.templ.clear(); // passed on as it is
    auto r = dialogs::page_numbers_result(n, inputs(3, 1));
    const auto &p = edit_of<EditCommand::PageNumbers>(r);
    // The numbers go on every page of the document, whichever page is current.
    EXPECT_EQ(p.pages, (List{0, 1, 2}));
    EXPECT_EQ(p.format, "");
    EXPECT_EQ(p.start, 1);
    EXPECT_EQ(p.position, P::BottomCentre);
    EXPECT_FLOAT_EQ(p.margin, 28);

    // With each_page set the list holds plain page indices and no M; without it, the list has the
    // marked groups of collect_split_groups.
    auto each = dialogs::split_result({"1-3", true}, 3);
    EXPECT_EQ(each.get<ModalAction::SplitDocument>()->pages, (List{0, 1, 2}));
    EXPECT_TRUE(each.get<ModalAction::SplitDocument>()->each_page);
    auto ranges = dialogs::split_result({"1-3, 4-6, 7", false}, 7);
    EXPECT_EQ(ranges.get<ModalAction::SplitDocument>()->pages,
              (List{0, 1, 2, M, 3, 4, 5, M, 6, M}));
    EXPECT_FALSE(ranges.get<ModalAction::SplitDocument>()->each_page);
}

TEST(PageSetupDialogs, Results) {
    {
        // The margins are entered in millimetres in the order left, bottom, right, top, and leave
        // in points: 10 mm × 72 / 25.4 = 28.346. The final false limits the crop to the current
        // page.
        Modal::CropPages c{10, 20, 30, 40, false};
        const auto r = dialogs::crop_result(c, inputs(5, 3));
        const auto &e = edit_of<EditCommand::CropPages>(r);
        EXPECT_EQ(e.pages, List{3});
        EXPECT_FLOAT_EQ(e.left, 28.346457f);
        EXPECT_FLOAT_EQ(e.bottom, 56.692914f); // the second value is the bottom margin
        EXPECT_FLOAT_EQ(e.right, 85.03937f);
        EXPECT_FLOAT_EQ(e.top, 113.385828f);
    }
    {
        // Letter is 612 × 792 points upright; landscape swaps the two.
        const auto r = dialogs::resize_result({dialogs::Paper::Letter, true, true}, inputs(2, 0));
        const auto &e = edit_of<EditCommand::ResizePages>(r);
        EXPECT_EQ(e.pages, (List{0, 1}));
        EXPECT_FLOAT_EQ(e.width, 792);
        EXPECT_FLOAT_EQ(e.height, 612);
    }
    {
        const auto r = dialogs::compress_result({1200, 40});
        const auto &e = edit_of<EditCommand::CompressImages>(r);
        EXPECT_EQ(e.max_side, 1200u);
        EXPECT_EQ(e.quality, 40);
    }
    struct EncryptCase {
        const char *user;
        const char *owner;
        bool sent;
    };
    // The user password decides: without it nothing is sent, even if an owner password is given.
    // It is not trimmed, so two spaces are a valid password, and an empty owner password is passed
    // on as empty.
    for (auto c : {EncryptCase{"", "besitzer", false}, EncryptCase{"geheim", "", true},
                   EncryptCase{"  ", "", true}}) {
        SCOPED_TRACE(c.user);
        auto r = dialogs::encrypt_result({c.user, c.owner, false});
        ASSERT_EQ(r.has_value(), c.sent);
        if (r) {
            const auto &e = edit_of<EditCommand::Encrypt>(*r);
            EXPECT_EQ(e.user_password, c.user);
            EXPECT_EQ(e.owner_password, c.owner);
        }
    }
    struct QrCase {
        const char *text;
        bool sent;
    };
    // Text of nothing but line breaks counts as empty here, unlike a password of spaces. Other
    // text is sent with its outer spaces.
    for (auto c : {QrCase{"\n\n", false}, QrCase{"", false}, QrCase{" https://x.de ", true}}) {
        SCOPED_TRACE(c.text);
        auto r = dialogs::qr_code_result({c.text});
        ASSERT_EQ(r.has_value(), c.sent);
        if (r) {
            EXPECT_EQ(r->get<ModalAction::MakeQrCode>()->text, c.text);
        }
    }
}

TEST(SignaturePad, PointsClicksAndResult) {
    // The pad from (100, 50) to (540, 210): 440 × 160.
    const float x0 = 100, y0 = 50, x1 = 540, y1 = 210;
    Modal::DrawSignature pad;
    EXPECT_FALSE(dialogs::signature_result(pad));

    // Points are stored as fractions of the pad with y turned upwards, so pointer y 209 becomes
    // (210 - 209) / 160 = 1/160.
    dialogs::PadInput start{
        .drag_started = true, .dragging = true, .pointer = canvas::Vec2{200, 209}};
    dialogs::apply_pad_input(pad, start, x0, y0, x1, y1);
    ASSERT_EQ(pad.current_stroke.size(), 1u);
    EXPECT_NEAR(pad.current_stroke[0].y, 1.0f / 160, 1e-6); // at the bottom edge: y near 0
    dialogs::PadInput move{.dragging = true, .pointer = canvas::Vec2{200.8f, 209}};
    dialogs::apply_pad_input(pad, move, x0, y0, x1, y1);
    EXPECT_EQ(pad.current_stroke.size(), 1u); // 0.8 px of 440 is within 0.002
    // The distance is measured from the last stored point, not from the last pointer position.
    // From 200 to 201 is 1/440, about 0.00227, and is kept; from the skipped 200.8 it would be far
    // below 0.002.
    move.pointer = canvas::Vec2{201.0f, 209};
    dialogs::apply_pad_input(pad, move, x0, y0, x1, y1);
    EXPECT_EQ(pad.current_stroke.size(), 2u);
    move.pointer = canvas::Vec2{300, 51};
    dialogs::apply_pad_input(pad, move, x0, y0, x1, y1);
    EXPECT_NEAR(pad.current_stroke.back().y, 159.0f / 160, 1e-6); // the top edge: y near 1

    // A stroke still being drawn does not count.
    EXPECT_FALSE(dialogs::signature_result(pad));
    // Ending the drag moves the current stroke into the signature and leaves it empty for the next
    // one. It also sets the aspect, 440 / 160 = 2.75, which is needed to draw the fractions
    // undistorted.
    dialogs::apply_pad_input(pad, {.drag_stopped = true, .pointer = canvas::Vec2{300, 51}}, x0, y0,
                             x1, y1);
    ASSERT_EQ(pad.signature.strokes.size(), 1u);
    EXPECT_TRUE(pad.current_stroke.empty());
    EXPECT_FLOAT_EQ(pad.signature.aspect, 2.75f);

    // A click leaves a dot, which counts as a stroke.
    Modal::DrawSignature dot;
    // A click comes without any drag flags, so this path has to add the stroke and set the aspect
    // by itself.
    dialogs::apply_pad_input(dot, {.clicked = true, .pointer = canvas::Vec2{320, 130}}, x0, y0, x1,
                             y1);
    ASSERT_EQ(dot.signature.strokes.size(), 1u);
    EXPECT_EQ(dot.signature.strokes[0].size(), 1u);
    EXPECT_FLOAT_EQ(dot.signature.aspect, 2.75f);
    auto r = dialogs::signature_result(dot);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get<ModalAction::SignatureReady>()->signature.strokes.size(), 1u);
}

// What the entry holds picks the edit: object paths give ChangeText, is_note gives Note, and
// neither gives InsertText.
TEST(TextEntry, ConfirmByMode) {
    app::ToolSettings settings;
    settings.font_size = 18;
    settings.bold = true;
    settings.color = {10, 20, 30, 255};
    // With y growing upwards, the text is placed one font size below the click: 700 - 18 = 682.
    dialogs::TextEntry insert{.text = " Hallo\n", .page = 2, .pos = {100, 700}};
    auto e = dialogs::text_entry_edit(insert, settings);
    ASSERT_TRUE(e);
    const auto *t = std::get_if<EditCommand::InsertText>(&e->kind);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, " Hallo\n");
    EXPECT_EQ(t->page, 2u);
    EXPECT_FLOAT_EQ(t->x, 100);
    EXPECT_FLOAT_EQ(t->y, 682); // the click is the top of the first line
    EXPECT_FLOAT_EQ(t->size, 18);
    EXPECT_TRUE(t->bold);
    EXPECT_EQ(t->color, (engine::Color{10, 20, 30, 255}));

    // Blank text yields no edit for a new text or a note, since it would place nothing visible.
    insert.text = " \n\t";
    EXPECT_FALSE(dialogs::text_entry_edit(insert, settings));
    dialogs::TextEntry note{.text = "", .page = 1, .pos = {5, 6}, .is_note = true};
    EXPECT_FALSE(dialogs::text_entry_edit(note, settings));
    note.text = "Bitte prüfen";
    e = dialogs::text_entry_edit(note, settings);
    ASSERT_TRUE(e);
    // A note stays exactly where it was clicked; the shift by the font size is for inserted text.
    EXPECT_EQ(std::get<EditCommand::Note>(e->kind).position, (engine::Point{5, 6}));

    dialogs::TextEntry change{.text = "", .paths = std::vector<engine::ObjectPath>{{3}}, .page = 0};
    EXPECT_EQ(dialogs::text_entry_mode(change), dialogs::TextEntryMode::Edit);
    e = dialogs::text_entry_edit(change, settings);
    ASSERT_TRUE(e); // an emptied field still changes the text
    EXPECT_EQ(std::get<EditCommand::ChangeText>(e->kind).text, "");
}

// The window itself, drawn without a screen: Ctrl+Enter confirms, plain Enter does not close,
// Escape drops the entry without an edit.
TEST(TextEntry, KeysInTheWindow) {
    test::HeadlessGui gui({1000, 700});
    app::ToolSettings settings;
    const host::Palette &pal = host::palette(false);
    // Draws one full frame and returns the edit among its actions, if there is one. `entry` goes
    // by reference because the window closes itself by emptying the optional.
    auto run = [&](std::optional<dialogs::TextEntry> &entry, host::Frame &frame) {
        ImGui::NewFrame();
        auto actions = dialogs::show_text_entry(frame, entry, settings, pal, {208, 208});
        ImGui::Render();
        std::optional<EditCommand> edit;
        for (auto &a : actions)
            if (auto *e = a.get<canvas::CanvasAction::Edit>())
                edit = e->edit;
        return edit;
    };
    host::KeyEvent enter{.key = host::Key::Enter};
    host::KeyEvent ctrl_enter = enter;
    ctrl_enter.modifiers.ctrl = true;
    host::KeyEvent escape{.key = host::Key::Escape};

    // focus_once asks for the keyboard focus when the window first appears. The frame that grants
    // it clears the flag, so later frames don't take the focus again.
    std::optional<dialogs::TextEntry> entry =
        dialogs::TextEntry{.text = "Hallo", .page = 0, .pos = {50, 60}, .focus_once = true};
    // A frame without keys comes first, so that the field exists and has the focus before any key
    // arrives. Each frame gets its own host::Frame, so a key is seen once.
    host::Frame f0;
    EXPECT_FALSE(run(entry, f0));
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->focus_once);
    host::Frame f1;
    f1.events.push_back(enter);
    EXPECT_FALSE(run(entry, f1));
    EXPECT_TRUE(entry);
    host::Frame f2;
    f2.events.push_back(ctrl_enter);
    auto edit = run(entry, f2);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(std::holds_alternative<EditCommand::InsertText>(edit->kind));
    EXPECT_FALSE(entry);

    // A second entry replaces the first; its own text is what the field edits.
    entry = dialogs::TextEntry{.text = "Alt", .page = 0, .focus_once = true};
    host::Frame f2b;
    EXPECT_FALSE(run(entry, f2b));
    // If the field still held "Alt", Ctrl+Enter would return an edit. The blank text gives none,
    // which shows that the new entry's own text is in use.
    entry = dialogs::TextEntry{.text = "  ", .page = 0, .focus_once = true};
    host::Frame f3;
    f3.events.push_back(ctrl_enter);
    EXPECT_FALSE(run(entry, f3));
    EXPECT_TRUE(entry); // blank: stays open
    host::Frame f4;
    f4.events.push_back(escape);
    EXPECT_FALSE(run(entry, f4));
    EXPECT_FALSE(entry);
}

// Text the built-in face cannot draw is not placed: the window stays open with the text and
// names the characters, and the frame reports them; a changed text is the engine's to judge,
// as its object's own font may have them.
TEST(TextEntry, RefusesTextTheFaceLacks) {
    test::HeadlessGui gui({1000, 700});
    app::ToolSettings settings;
    const host::Palette &pal = host::palette(false);
    // Five different Arabic letters follow a Latin word. The message must name those five in the
    // order typed, and none of the Latin ones.
    const std::string typed = "Hallo \u0645\u0631\u062D\u0628\u0627";
    const std::string named = "Diese Zeichen fehlen der eingebauten Schrift: \u201E\u0645\u201C "
                              "(U+0645), \u201E\u0631\u201C (U+0631), \u201E\u062D\u201C "
                              "(U+062D), \u201E\u0628\u201C (U+0628), \u201E\u0627\u201C "
                              "(U+0627)";
    std::optional<dialogs::TextEntry> entry =
        dialogs::TextEntry{.text = typed, .page = 0, .pos = {50, 60}, .focus_once = true};
    host::KeyEvent ctrl_enter{.key = host::Key::Enter};
    ctrl_enter.modifiers.ctrl = true;
    host::Frame f0, f1;
    f1.events.push_back(ctrl_enter);
    for (host::Frame *f : {&f0, &f1}) {
        ImGui::NewFrame();
        auto actions = dialogs::show_text_entry(*f, entry, settings, pal, {208, 208});
        ImGui::Render();
        // The first frame just opens the window; the confirming key is in the second.
        if (f == &f0)
            continue;
        // The report is the sole action, so no edit slips out beside it.
        ASSERT_EQ(actions.size(), 1u);
        const auto *report = actions[0].get<canvas::CanvasAction::ReportError>();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->text, named);
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, typed);
    EXPECT_EQ(entry->refusal, named);

    // Umlauts and accented Greek are in the built-in face, and an empty string means there is no
    // refusal.
    EXPECT_EQ(dialogs::text_entry_refusal({.text = "Grüße, \u0395\u03BB\u03BB\u03AC\u03B4\u03B1"},
                                          settings),
              "");
    dialogs::TextEntry change{.text = typed, .paths = std::vector<engine::ObjectPath>{{0}}};
    EXPECT_EQ(dialogs::text_entry_refusal(change, settings), "");
}

TEST(AboutDialogs, ShortcutsAndLogo) {
    const auto &rows = dialogs::shortcut_rows();
    // The rows below are checked by index, so adding or moving a shortcut means adapting both the
    // count and the indices.
    EXPECT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[7].first, "Strg + Mausrad, Strg +/\u2212");
    EXPECT_EQ(rows[9].first, "Bild \u2191/\u2193, \u2190/\u2192");
    EXPECT_EQ(rows[11], (std::pair<std::string_view, std::string_view>{"Esc", "Auswahlwerkzeug"}));
    EXPECT_EQ(dialogs::about_logo_size(256, 256), (std::pair<float, float>{96, 96}));
    // The aspect ratio is kept: 200 × 100 is scaled by 0.48 to 96 × 48.
    EXPECT_EQ(dialogs::about_logo_size(200, 100), (std::pair<float, float>{96, 48}));
}

} // namespace

namespace {

// The release of the press that opened a dialog (a menu entry) is no backdrop click; a press
// and release outside the open dialog is.
TEST(ModalBackdrop, OnlyPressesMadeWhileTheDialogIsOpenCount) {
    test::HeadlessGui gui({1000, 700});
    ImGuiIO &io = ImGui::GetIO();
    Modal m;
    // The pointer stays at (20, 20), outside the dialog, and just the button changes. ImGui works
    // out presses and releases in NewFrame from the change since the last frame, so the button
    // state must be set before it.
    auto frame = [&](bool down) {
        io.MousePos = {20, 20};
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        host::Frame f;
        auto r = dialogs::show_modal(f, m, dialogs::DialogInputs{});
        ImGui::Render();
        return r;
    };
    EXPECT_TRUE(frame(true).is<ModalAction::None>()); // the menu entry is pressed
    // The button is still down from the frame before, so the next frame sees a release with no
    // press of its own.
    m = Modal::About{};
    EXPECT_TRUE(frame(false).is<ModalAction::None>()); // released as the dialog opens
    EXPECT_TRUE(frame(false).is<ModalAction::None>());
    EXPECT_FALSE(m.is_none());
    // The press alone closes nothing; the dialog waits for the release, then returns Closed and
    // resets `m` itself.
    EXPECT_TRUE(frame(true).is<ModalAction::None>());
    EXPECT_TRUE(frame(false).is<ModalAction::Closed>());
    EXPECT_TRUE(m.is_none());
}

} // namespace

namespace {

// Runs `row` in a window that takes the size of its content, as the dialogs' modal does, for a
// few frames; the cursor's screen y before the row and the last item's rectangle after it.
struct RowLayout {
    float top = 0;
    ImVec2 last_min, last_max;
    // The height of a framed widget such as a button, and that of a plain line of text.
    float frame_h = 0, line_h = 0;
};
RowLayout lay_out_row(const std::function<void()> &row) {
    test::HeadlessGui gui({1280, 860}, true);
    RowLayout out;
    // An auto-resizing window takes its size from the content measured in an earlier frame, so the
    // first pass is not settled. Each pass overwrites `out`, and the last one counts.
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({100, 100});
        ImGui::Begin("dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::TextUnformatted("Eine Zeile über der Reihe");
        // Must be read before the row, as the row moves the cursor. The item rectangle below must
        // be read right after it, since it belongs to whichever item came last.
        out.top = ImGui::GetCursorScreenPos().y;
        row();
        out.last_min = ImGui::GetItemRectMin();
        out.last_max = ImGui::GetItemRectMax();
        out.frame_h = ImGui::GetFrameHeight();
        out.line_h = ImGui::GetTextLineHeight();
        ImGui::End();
        ImGui::Render();
    }
    // Plain numbers are returned because the ImGui context ends with `gui` here.
    return out;
}

} // namespace

TEST(ChoiceRows, ButtonsStandOnTheLabelsLine) {
    // The rows edit these through references, so they have to outlive the lambdas in the table.
    dialogs::Paper paper = dialogs::Paper::A4;
    dialogs::ImageFormat format = dialogs::ImageFormat::Png;
    std::uint32_t edge = 1800;
    struct Case {
        const char *label;
        std::function<void()> row;
    };
    const Case cases[] = {
        {"Format (Seite)", [&] { dialogs::paper_format_choice(paper); }},
        {"Format (Bild)", [&] { dialogs::image_format_choice(format); }},
        {"Ziel", [&] { dialogs::resize_paper_choice(paper); }},
        {"Max. Bildkante", [&] { dialogs::max_image_edge_choice(edge); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const RowLayout l = lay_out_row(c.row);
        // The label's line starts at the row's top and is one frame high; the last button
        // (its rectangle grown by the item spacing) is centred on that line, so the texts
        // centred in both share their baseline.
        EXPECT_NEAR((l.last_min.y + l.last_max.y) / 2, l.top + l.frame_h / 2, 0.5f);
    }
}

TEST(ToolDialogs, PageNumberHintOnOneLine) {
    std::string templ = "Seite {n} von {N}";
    const RowLayout l =
        lay_out_row([&] { dialogs::page_number_template_row(templ, host::palette(false)); });
    // The hint is the row's last item. Wrapped text would be at least two lines high, well over
    // the one pixel allowed for rounding.
    EXPECT_LE(l.last_max.y - l.last_min.y, l.line_h + 1) << "the hint beside the field wraps";
}

namespace {

// Opens `m` in the modal frame with the program's fonts for a few frames, so that its window has
// taken the size of its content; the window then stays readable until the next frame.
ImGuiWindow *shown_modal(Modal &m, const host::Palette &palette) {
    // The caller must have a HeadlessGui alive, as the returned window belongs to its ImGui
    // context. The result is null if the modal was never drawn.
    dialogs::DialogInputs in = inputs(3, 0);
    in.palette = palette;
    for (int i = 0; i < 4; ++i) {
        ImGui::NewFrame();
        host::Frame f;
        dialogs::show_modal(f, m, in);
        ImGui::Render();
    }
    return ImGui::FindWindowByName("lumora-modal");
}

// The text rows drawn in exactly `colour`: glyph quads whose heights overlap are one row.
std::vector<ImRect> text_rows(const ImDrawList &list, ImU32 colour) {
    // Rows come in the order drawn, not sorted by height on the page.
    std::vector<ImRect> rows;
    const auto &v = list.VtxBuffer;
    // ImGui draws a glyph as four vertices, hence the step of 4. Checking the first and last
    // corner skips groups in another colour.
    for (int i = 0; i + 3 < v.Size; i += 4) {
        if (v[i].col != colour || v[i + 3].col != colour)
            continue;
        // Starts at the first corner, because a default rectangle lies at the origin and would
        // stretch every row to there.
        ImRect quad(v[i].pos, v[i].pos);
        for (int k = 1; k < 4; ++k)
            quad.Add(v[i + k].pos);
        // The row found grows with each glyph, so tall and short letters join: heights 10 to 20
        // and 14 to 22 overlap and are one row, while 24 to 34 starts another.
        auto same = std::ranges::find_if(
            rows, [&](const ImRect &r) { return quad.Min.y < r.Max.y && quad.Max.y > r.Min.y; });
        if (same == rows.end())
            rows.push_back(quad);
        else
            same->Add(quad);
    }
    return rows;
}

} // namespace

// The widths of a dialog hold for its content, inside the 18 px margins on both sides.
TEST(ModalFrame, ContentIsBetween380And520Wide) {
    test::HeadlessGui gui({1280, 860}, true);
    const host::Palette palette = host::palette(false);
    struct Case {
        const char *name;
        // A plain function pointer is enough, as the lambdas capture nothing; each case gets a
        // fresh dialog.
        Modal (*make)();
    };
    const Case cases[] = {
        {"About", [] { return Modal(Modal::About{}); }},
        {"shortcuts", [] { return Modal(Modal::ShortcutHelp{}); }},
        {"crop", [] { return Modal(Modal::CropPages{}); }},
        {"password",
         [] {
             return Modal(Modal::PasswordPrompt{"/tmp/x.pdf", "", false});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Modal m = c.make();
        // All cases share one context and one window name, so the size left by the previous dialog
        // has to settle again; the frames in shown_modal allow for that.
        const ImGuiWindow *w = shown_modal(m, palette);
        ASSERT_NE(w, nullptr);
        // 36 is the two 18 px margins, so the window itself is 416 to 556 px wide.
        EXPECT_GE(w->Size.x - 36, 380);
        EXPECT_LE(w->Size.x - 36, 520);
    }
}

// The credits are one line, inside the box, below the version.
TEST(AboutDialogs, CreditsOnOneLine) {
    test::HeadlessGui gui({1280, 860}, true);
    const host::Palette palette = host::palette(false);
    Modal m = Modal::About{};
    const ImGuiWindow *w = shown_modal(m, palette);
    ASSERT_NE(w, nullptr);
    // The draw list still holds the vertices of the last frame, as no NewFrame has followed. The
    // muted colour picks out the version and the credits.
    const auto rows = text_rows(*w->DrawList, palette.text_muted.u32());
    // Has to stop the test on a mismatch, since rows[1] is read below; credits that wrap would add
    // a third row.
    ASSERT_EQ(rows.size(), 2u) << "the version line and one line of credits";
    EXPECT_GE(rows[1].Min.x, w->Pos.x + 18);
    EXPECT_LE(rows[1].Max.x, w->Pos.x + w->Size.x - 18);
}
