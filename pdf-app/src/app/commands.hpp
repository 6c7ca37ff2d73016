// Carrying out the commands of panels/commands.hpp on the application: the one place the menu
// bar, the toolbar and the keyboard go through.
#pragma once

#include "panels/commands.hpp"

namespace host {
struct Frame;
}

namespace app {

struct App;

// Acts on the active document where the command needs one and does nothing without it; the
// page commands take the selected pages, or the current page alone.
void run_command(App &app, host::Frame &frame, panels::Command command);

} // namespace app
