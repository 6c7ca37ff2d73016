#include "app/shortcuts.hpp"

#include <algorithm>

#include <imgui.h>

#include "app/app.hpp"
#include "canvas/host_input.hpp"
#include "canvas/tools.hpp"
#include "dialogs/modal_frame.hpp"

namespace app {

namespace {

struct Binding {
    host::Key key;
    bool shift = false;        // Shift must be held
    bool refuse_shift = false; // a press with Shift belongs to another shortcut
};

// Removes every press matching one of the bindings; true when any was removed.
bool take(std::vector<host::Event> &events, std::initializer_list<Binding> bindings) {
    const auto n = std::erase_if(events, [&](const host::Event &e) {
        const auto *k = std::get_if<host::KeyEvent>(&e);
        if (!k || !k->pressed || !k->modifiers.ctrl)
            return false;
        return std::ranges::any_of(bindings, [&](const Binding &b) {
            return k->key == b.key && (!b.shift || k->modifiers.shift) &&
                   !(b.refuse_shift && k->modifiers.shift);
        });
    });
    return n > 0;
}

void set_zoom(App &app, float factor, bool absolute) {
    auto *tab = app.active_tab();
    if (!tab)
        return;
    tab->fit = FitMode::None;
    const float z = absolute ? factor : std::clamp(tab->zoom * factor, 0.1f, 8.0f);
    if (std::abs(z - tab->zoom) > 0.0001f) {
        tab->zoom = z;
        tab->zoom_changed_at = app.now();
    }
}

} // namespace

std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events) {
    using K = host::Key;
    std::vector<Shortcut> out;
    auto add = [&](Shortcut s, bool taken) {
        if (taken)
            out.push_back(s);
    };
    add(Shortcut::Open, take(events, {{K::O}}));
    const bool save_as = take(events, {{K::S, true}});
    add(Shortcut::SaveAs, save_as);
    if (!save_as)
        add(Shortcut::Save, take(events, {{K::S}}));
    add(Shortcut::Close, take(events, {{K::W}}));
    add(Shortcut::Undo, take(events, {{K::Z, false, true}}));
    add(Shortcut::Redo, take(events, {{K::Y}, {K::Z, true}}));
    add(Shortcut::Find, take(events, {{K::F}}));
    add(Shortcut::Print, take(events, {{K::P}}));
    add(Shortcut::ZoomIn, take(events, {{K::Plus}, {K::Equals}}));
    add(Shortcut::ZoomOut, take(events, {{K::Minus}}));
    add(Shortcut::FitWidth, take(events, {{K::Num0}}));
    add(Shortcut::ActualSize, take(events, {{K::Num1}}));
    return out;
}

void shortcut_open(App &app) {
    app.open_file_dialog();
}
void shortcut_save_as(App &app) {
    app.save_as_dialog();
}
void shortcut_save(App &app) {
    app.save_document();
}
void shortcut_close(App &app) {
    app.close_document(app.active, false);
}
void shortcut_undo(App &app) {
    app.undo();
}
void shortcut_redo(App &app) {
    app.redo();
}
void shortcut_find(App &app) {
    app.prefs.show_left = true;
    app.prefs.left_tab = LeftTab::Search;
    app.search_focus = true;
}
void shortcut_print(App &app) {
    app.open_print_dialog();
}
void shortcut_zoom_in(App &app) {
    set_zoom(app, 1.2f, false);
}
void shortcut_zoom_out(App &app) {
    set_zoom(app, 0.8333333f, false);
}
void shortcut_fit_width(App &app) {
    if (auto *tab = app.active_tab())
        tab->fit = FitMode::Width;
}
void shortcut_actual_size(App &app) {
    set_zoom(app, 1.0f, true);
}

void run_shortcut(App &app, Shortcut s) {
    switch (s) {
    case Shortcut::Open:
        return shortcut_open(app);
    case Shortcut::SaveAs:
        return shortcut_save_as(app);
    case Shortcut::Save:
        return shortcut_save(app);
    case Shortcut::Close:
        return shortcut_close(app);
    case Shortcut::Undo:
        return shortcut_undo(app);
    case Shortcut::Redo:
        return shortcut_redo(app);
    case Shortcut::Find:
        return shortcut_find(app);
    case Shortcut::Print:
        return shortcut_print(app);
    case Shortcut::ZoomIn:
        return shortcut_zoom_in(app);
    case Shortcut::ZoomOut:
        return shortcut_zoom_out(app);
    case Shortcut::FitWidth:
        return shortcut_fit_width(app);
    case Shortcut::ActualSize:
        return shortcut_actual_size(app);
    }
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
        run_shortcut(*this, s);
}

} // namespace app
