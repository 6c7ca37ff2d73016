// The keyboard: the shortcut presses found through the command table, and App::run_shortcuts,
// which runs them and the tool keys each frame unless a dialog or a text field has the keys.
#include "app/shortcuts.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/app.hpp"
#include "app/command_actions.hpp"
#include "canvas/host_input.hpp"
#include "canvas/tools.hpp"
#include "dialogs/modal_frame.hpp"

namespace app {

namespace {

// Whether some row binds `key` with Shift: then a binding of the key without Shift leaves the
// presses with Shift to that row.
bool has_shift_binding(std::span<const panels::CommandRow> rows, host::Key key) {
    return std::ranges::any_of(rows, [&](const panels::CommandRow &row) {
        return std::ranges::any_of(
            row.keys, [&](const panels::KeyBinding &b) { return b.key == key && b.shift; });
    });
}

bool matches(std::span<const panels::CommandRow> rows, const host::KeyEvent &k,
             const panels::KeyBinding &b) {
    if (k.key != b.key)
        return false;
    return b.shift ? k.modifiers.shift : !(k.modifiers.shift && has_shift_binding(rows, b.key));
}

// The rows the keyboard takes, in their key order; the canvas's keys are left to the canvas.
std::vector<const panels::CommandRow *> keyboard_rows(std::span<const panels::CommandRow> rows) {
    std::vector<const panels::CommandRow *> out;
    for (const panels::CommandRow &row : rows)
        if (!row.keys.empty() && !row.canvas_key)
            out.push_back(&row);
    std::ranges::stable_sort(out, {}, &panels::CommandRow::key_order);
    return out;
}

} // namespace

std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events) {
    return collect_shortcut_actions(events, panels::command_table());
}

std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events,
                                               std::span<const panels::CommandRow> rows) {
    std::vector<Shortcut> out;
    // Keys whose binding with Shift ran in this frame: the same key without Shift waits for the
    // next frame (Strg+Umschalt+S and Strg+S together only save under a new name).
    std::vector<host::Key> shifted;
    for (const panels::CommandRow *row_of : keyboard_rows(rows)) {
        const panels::CommandRow &row = *row_of;
        bool taken = false;
        for (const panels::KeyBinding &b : row.keys) {
            if (!b.shift && std::ranges::find(shifted, b.key) != shifted.end())
                continue;
            const auto n = std::erase_if(events, [&](const host::Event &e) {
                const auto *k = std::get_if<host::KeyEvent>(&e);
                return k && k->pressed && k->modifiers.ctrl && matches(rows, *k, b);
            });
            if (n > 0 && b.shift)
                shifted.push_back(b.key);
            taken = taken || n > 0;
        }
        if (taken)
            out.push_back(row.id);
    }
    return out;
}

void App::run_shortcuts(host::Frame &frame) {
    // Shortcuts are for the main window: a dialog keeps its keys.
    if (!modal.is_none())
        return;
    const auto queued = collect_shortcut_actions(frame.events);
    // A text field that holds the keyboard focus takes the letters; the global shortcuts above
    // still work there. ImGui reports the field of the previous frame, which is the one the
    // user is typing in. Without a GUI context (tests of the queue alone) nothing has focus.
    const bool text_focus = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
    // While a field has the focus or the text-entry window is open, letters are text, not
    // tools; Escape then drops an open entry whose field does not hold the focus.
    if (text_focus || text_entry) {
        if (text_entry && !text_focus && dialogs::escape_pressed(frame))
            text_entry.reset();
    } else {
        const auto keys = canvas::read_frame_events(frame.events).keys;
        if (auto t = canvas::tool_key_shortcut(keys, false))
            set_tool(*t);
    }
    for (auto s : queued)
        run_command(*this, frame, s);
}

} // namespace app
