// The main window's global keyboard shortcuts: the key bindings of the command table.
#pragma once

#include <vector>

#include "host/events.hpp"
#include "panels/command_table.hpp"

namespace app {

// A shortcut names the command its key runs.
using Shortcut = panels::Command;

// Takes the shortcut presses out of this frame's input and gives the commands to run, in the
// order of the table, each at most once. The keys the canvas takes stay in the input.
std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events);

} // namespace app
