// Carrying out the commands of panels/command_table.hpp on the application: one action per
// command, keyed by its id, and the one place the menu bar, the toolbar and the keyboard go
// through.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "panels/command_table.hpp"

namespace host {
struct Frame;
}

namespace app {

struct App;
struct DocumentTab;

// `has_document` follows the number of tabs alone; the other four come from the active tab, or
// are false, false, 0, 0 when the active index names no tab.
panels::MenuSnapshot take_menu_snapshot(const App &app);

// The pages the rotate and delete commands act on: the selected pages in ascending order, or the
// current page alone; none without an active tab.
std::vector<std::uint64_t> page_menu_targets(const DocumentTab *active);

// What an action is handed: the application, the frame, and the menu snapshot taken just before.
struct CommandContext {
    App &app;
    host::Frame &frame;
    const panels::MenuSnapshot &snap;
};

struct CommandAction {
    panels::Command id;
    void (*run)(CommandContext &);
};

// One action for each row of the command table, in any order.
std::span<const CommandAction> command_actions();

// Acts on the active document where the command needs one and does nothing without it; the
// page commands take the selected pages, or the current page alone.
void run_command(App &app, host::Frame &frame, panels::Command command);

} // namespace app
