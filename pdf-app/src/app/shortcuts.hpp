// The main window's global keyboard shortcuts: the key bindings of the command table.
#pragma once

#include <span>
#include <vector>

#include "host/events.hpp"
#include "panels/command_table.hpp"

namespace app {

// A shortcut names the command its key runs.
using Shortcut = panels::Command;

// Takes the shortcut presses out of this frame's input and gives the commands to run, in their
// rows' `key_order`, each at most once. The keys the canvas takes stay in the input.
std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events);
// The same over the given rows, whatever their order.
std::vector<Shortcut> collect_shortcut_actions(std::vector<host::Event> &events,
                                               std::span<const panels::CommandRow> rows);

} // namespace app
