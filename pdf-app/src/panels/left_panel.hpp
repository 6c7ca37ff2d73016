// The left side panel: page thumbnails, the outline and the text search of the active tab.
#pragma once

#include <string>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "host/theme.hpp"
#include "panels/side_panels.hpp"
#include "panels/side_view.hpp"

namespace engine {
class EngineHandle;
}

namespace panels {

// The panel body: the tab row, then the view chosen by `left_tab`. Requests go out through
// `engine` (none while it is null); edits are appended to `actions`. `focus_search` is taken
// by the search field.
void left_panel(SideView tab, const engine::EngineHandle *engine, const host::Palette &pal,
                LeftTab &left_tab, bool &focus_search, std::vector<canvas::CanvasAction> &actions);

// The parts, for the tests that draw them alone.
void thumbnails_tab(SideView tab, const engine::EngineHandle *engine, const host::Palette &pal,
                    float pixels_per_point, std::vector<canvas::CanvasAction> &actions);
// The search field row; true when the user asked for a search (Enter or the button).
bool search_box(std::string &query, bool &focus_search);

} // namespace panels
