// The left side panel: page thumbnails, the outline and the text search of the active tab.
#pragma once

#include <vector>

#include "app/canvas_action.hpp"
#include "app/prefs.hpp"
#include "app/theme.hpp"

namespace engine {
class EngineHandle;
}
namespace app {
struct DocumentTab;
}

namespace panels {

// The panel body: the tab row, then the view chosen by `left_tab`. Requests go out through
// `engine` (none while it is null); edits are appended to `actions`. `focus_search` is taken
// by the search field.
void left_panel(app::DocumentTab &tab, const engine::EngineHandle *engine, const app::Palette &pal,
                app::LeftTab &left_tab, bool &focus_search,
                std::vector<app::CanvasAction> &actions);

// The parts, for the tests that draw them alone.
void thumbnails_tab(app::DocumentTab &tab, const engine::EngineHandle *engine,
                    const app::Palette &pal, float pixels_per_point,
                    std::vector<app::CanvasAction> &actions);
// The search field row; true when the user asked for a search (Enter or the button).
bool search_box(std::string &query, bool &focus_search);

} // namespace panels
