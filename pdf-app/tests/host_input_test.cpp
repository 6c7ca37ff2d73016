// The host's event list on its way into ImGui.
#include <deque>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "host/events.hpp"
#include "host/imgui_input.hpp"
#include "support/headless_gui.hpp"

namespace {

using host::Event;
using host::Key;
using host::KeyEvent;
using host::PointerButton;
using host::PointerButtonEvent;
using host::PointerMoved;
using host::TextEvent;

// Follows host events into ImGui: take_frame_events removes from the front of a queue what one
// frame may see, and feed_imgui writes that batch into ImGuiIO before NewFrame reads it. The tests
// take the split alone, the feeding alone, and then both around real frames with a text field or
// several windows. Small builders make the events. Each test that feeds ImGui starts from a fresh
// context and calls map_imgui_keys first, because the key indices used in the checks depend on it.
KeyEvent key(Key k, bool pressed, bool ctrl = false) {
    KeyEvent e;
    e.key = k;
    e.pressed = pressed;
    e.modifiers.ctrl = ctrl;
    return e;
}
// Carries the whole modifier state, not a change to it: after Ctrl+Shift, mods_changed(false,
// true) means that Ctrl went up and Shift is still held.
host::ModifiersChanged mods_changed(bool ctrl, bool shift = false) {
    return {{.ctrl = ctrl, .shift = shift}};
}
// The fixed position and the empty modifiers matter to the feeding test, which expects the mouse
// at x = 10 and Ctrl off after this event.
PointerButtonEvent button(bool pressed) {
    return {PointerButton::Left, pressed, 10, 20, {}};
}

TEST(HostInput, PressAndReleaseInOneFrameAreSpreadOverTwo) {
    struct Case {
        const char *name;
        std::vector<Event> events;
        std::vector<std::size_t> frames; // events taken per frame
    };
    // A frame ends before an event that would change a key or button a second time, because ImGui
    // samples their state once per frame and would miss a press already undone. In the mixed row,
    // move, press, move and text make 4; the release opens the next frame and takes "b" along. Two
    // different keys can share a frame. Letting go of Ctrl after a wheel step also waits, or the
    // wheel would be seen without Ctrl.
    const Case cases[] = {
        {"press and release of a key", {key(Key::S, true), key(Key::S, false)}, {1, 1}},
        {"click", {button(true), button(false)}, {1, 1}},
        {"double click", {button(true), button(false), button(true), button(false)}, {1, 1, 1, 1}},
        {"two keys pressed together", {key(Key::A, true), key(Key::B, true)}, {2}},
        {"moves and text stay with their frame",
         {PointerMoved{1, 2}, button(true), PointerMoved{3, 4}, TextEvent{"a"}, button(false),
          TextEvent{"b"}},
         {4, 2}},
        {"repeats do not count as changes",
         {key(Key::ArrowDown, true), KeyEvent{Key::ArrowDown, true, true, {}},
          key(Key::ArrowDown, false)},
         {2, 1}},
        {"a shortcut: Ctrl goes up with the key's release",
         {mods_changed(true), key(Key::S, true, true), key(Key::S, false, true),
          mods_changed(false)},
         {2, 2}},
        {"Ctrl+wheel keeps its Ctrl for its frame",
         {mods_changed(true), host::WheelEvent{0, 1, {.ctrl = true}, host::WheelUnit::Lines},
          mods_changed(false)},
         {2, 1}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<Event> pending(c.events.begin(), c.events.end());
        std::vector<std::size_t> frames;
        // Ends only because each call takes at least one event from a queue that is not empty. The
        // counts in a row add up to its number of events, so a dropped event shows as well.
        while (!pending.empty())
            frames.push_back(host::take_frame_events(pending).size());
        EXPECT_EQ(frames, c.frames);
    }
}

// Destroys the context on every way out of a scope, including the early return of a failed ASSERT,
// so the next test or row starts without a leftover one.
struct GuiContext {
    ImGuiContext *ctx = ImGui::CreateContext();
    ~GuiContext() { ImGui::DestroyContext(ctx); }
};

TEST(HostInput, FeedsImGuiFromTheEvents) {
    GuiContext gui;
    ImGuiIO &io = ImGui::GetIO();
    host::map_imgui_keys(io);
    EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], host::imgui_key_index(Key::Enter));

    host::feed_imgui(io, {PointerMoved{5, 6}, key(Key::S, true, true), button(true)});
    EXPECT_EQ(io.MousePos.x, 10.0f); // the button event carries its position
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_TRUE(io.KeysDown[host::imgui_key_index(Key::S)]);
    EXPECT_FALSE(io.KeyCtrl); // the modifiers of the last event applied (the button) hold

    // Ctrl comes from the modifiers the event carries, so a key's release can turn it on as well
    // as a press.
    host::feed_imgui(io, {key(Key::S, false, true)});
    EXPECT_FALSE(io.KeysDown[host::imgui_key_index(Key::S)]);
    EXPECT_TRUE(io.KeyCtrl);

    host::WheelEvent wheel;
    wheel.dy = 140.0f;
    wheel.unit = host::WheelUnit::Points;
    // No NewFrame runs here to clear the wheel, and feeding adds to it, so the sum has to start
    // from zero.
    io.MouseWheel = 0;
    host::feed_imgui(io, {wheel, host::WheelEvent{0, 1, {}, host::WheelUnit::Lines}});
    // 140 points divided by 70 give 2, and the one line adds 1, so the two units end up as 3 in
    // the same field.
    EXPECT_FLOAT_EQ(io.MouseWheel, 140.0f / (5.0f * 14.0f) + 1.0f);
}

// Typing right after a shortcut reaches the text field: the release of the modifier that
// came on its own lets go of it, even when no other key or click follows. The events go
// through the host's frame spreading, as real and synthetic input do.
TEST(HostInput, ModifierReleaseLetsTypingReachTextFields) {
    struct Case {
        const char *name;
        std::vector<Event> events;
        const char *typed;
        bool ctrl_at_end;
    };
    const host::KeyEvent s_down = key(Key::S, true, true), s_up = key(Key::S, false, true);
    // Text counts only while Ctrl is up. In the last row S's release still carries Ctrl and
    // nothing follows to clear it, so "ab" is dropped and Ctrl stays on. In the Shift row s_up
    // carries Ctrl without Shift, and the next change brings Shift back before the last one clears
    // both.
    const Case cases[] = {
        {"Ctrl+S, then text",
         {mods_changed(true), s_down, s_up, mods_changed(false), TextEvent{"ab"}},
         "ab",
         false},
        {"Ctrl+Shift+S, then text",
         {mods_changed(true), mods_changed(true, true), key(Key::S, true, true), s_up,
          mods_changed(false, true), mods_changed(false), TextEvent{"ab"}},
         "ab",
         false},
        {"Ctrl alone, pressed and let go",
         {mods_changed(true), mods_changed(false), TextEvent{"ab"}},
         "ab",
         false},
        {"text while Ctrl is held is no text", {mods_changed(true), TextEvent{"ab"}}, "", true},
        {"Ctrl+S without the release of Ctrl", {s_down, s_up, TextEvent{"ab"}}, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessGui gui({800, 600});
        ImGuiIO &io = ImGui::GetIO();
        host::map_imgui_keys(io);
        char text[32] = "";
        bool ctrl_with_s = true; // whenever S is down, ImGui sees Ctrl with it
        auto frame = [&](const std::vector<Event> &events, bool focus) {
            host::feed_imgui(io, events);
            ImGui::NewFrame();
            ImGui::Begin("Suche");
            if (focus)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##text", text, sizeof text);
            ImGui::End();
            ImGui::Render();
            // Looks at what this very frame was given. If the release of Ctrl slipped into a frame
            // where S is still down, ImGui would see a plain S.
            if (io.KeysDown[host::imgui_key_index(Key::S)] && !io.KeyCtrl)
                ctrl_with_s = false;
        };
        // A focus request does not make the field active at once, so two more empty frames pass
        // before the check.
        frame({}, true);
        frame({}, false);
        frame({}, false);
        // Without an active field no text would arrive at all, and the rows that expect none would
        // pass for the wrong reason.
        ASSERT_NE(GImGui->ActiveId, 0u) << "the text field has the keyboard";
        std::deque<Event> pending(c.events.begin(), c.events.end());
        while (!pending.empty())
            frame(host::take_frame_events(pending), false);
        // An empty batch leaves the modifiers alone: Ctrl must still be on after this frame in the
        // rows that end with it held.
        frame({}, false);
        EXPECT_STREQ(text, c.typed);
        EXPECT_EQ(io.KeyCtrl, c.ctrl_at_end);
        EXPECT_FALSE(io.KeyShift);
        EXPECT_TRUE(ctrl_with_s);
    }
}

// Ctrl+Tab is the program's: ImGui's window list (which dims the panels and stays until Ctrl
// goes) never opens, whether Tab comes with Ctrl or Ctrl comes while Tab is held. Tab alone
// still reaches ImGui for moving between fields.
TEST(HostInput, CtrlTabNeverOpensImGuisWindowList) {
    struct Case {
        const char *name;
        std::vector<std::vector<Event>> frames;
        bool tab_down_at_end;
    };
    // Each inner list is one frame, fed as it stands without take_frame_events. The empty frames
    // let time pass with the keys held. Tab must read as up whenever Ctrl is involved: in the
    // third row it goes down alone, then A's event brings Ctrl, and Tab is withdrawn with no
    // release sent.
    const Case cases[] = {
        {"Ctrl+Tab", {{key(Key::Tab, true, true)}, {key(Key::Tab, false, true)}}, false},
        {"held, repeated", {{key(Key::Tab, true, true)}, {}, {}, {}, {}, {}}, false},
        {"Tab first, then Ctrl",
         {{key(Key::Tab, true)}, {key(Key::A, true, true)}, {}, {}, {}, {}},
         false},
        {"Tab alone", {{key(Key::Tab, true)}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuiContext gui;
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = {800, 600};
        io.DeltaTime = 0.1f; // past ImGui's delays before the list and the dimming show
        // Keeps ImGui from loading or saving window settings on disk, which would carry state from
        // one run to the next.
        io.IniFilename = nullptr;
        host::map_imgui_keys(io);
        unsigned char *px;
        int w, h;
        // Called for its side effect: it builds the font atlas, which NewFrame needs. The pixels
        // are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        auto frame = [&](const std::vector<Event> &events) {
            host::feed_imgui(io, events);
            ImGui::NewFrame();
            for (const char *name : {"left", "central", "status"}) {
                ImGui::Begin(name);
                ImGui::TextUnformatted(name);
                ImGui::End();
            }
            ImGui::Render();
        };
        frame({PointerMoved{30, 30}, button(true)}); // a window has the focus
        frame({button(false)});
        for (const auto &events : c.frames) {
            frame(events);
            // ImGui's internal pointer to the window being switched to, null while no switching is
            // under way. Checked after each frame, so a list that opens briefly is caught too.
            EXPECT_EQ(GImGui->NavWindowingTarget, nullptr);
        }
        // The "Tab alone" row keeps this honest: swallowing Tab altogether would satisfy the other
        // rows.
        EXPECT_EQ(io.KeysDown[host::imgui_key_index(Key::Tab)], c.tab_down_at_end);
    }
}

} // namespace
