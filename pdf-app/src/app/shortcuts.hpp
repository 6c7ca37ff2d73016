// The main window's global keyboard shortcuts.
#pragma once

#include <vector>

#include "host/events.hpp"

namespace app {

struct App;

enum class Shortcut {
    Open,
    SaveAs,
    Save,
    Close,
    Undo,
    Redo,
    Find,
    Print,
    ZoomIn,
    ZoomOut,
    FitWidth,
    ActualSize,
};

// Takes the shortcut presses out of this frame's input and gives the actions to run, in the
// order of the table, each at most once.
std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events);

void shortcut_open(App &app);
void shortcut_save_as(App &app);
void shortcut_save(App &app);
void shortcut_close(App &app);
void shortcut_undo(App &app);
void shortcut_redo(App &app);
void shortcut_find(App &app);
void shortcut_print(App &app);
void shortcut_zoom_in(App &app);
void shortcut_zoom_out(App &app);
void shortcut_fit_width(App &app);
void shortcut_actual_size(App &app);

void run_shortcut(App &app, Shortcut shortcut);

} // namespace app
