// The right side panel: the properties of the current tool, the selected object, the document,
// the current page, its annotations and the form.
#pragma once

#include <chrono>
#include <vector>

#include "app/canvas_action.hpp"
#include "app/edit_buffers.hpp"
#include "app/prefs.hpp"
#include "app/theme.hpp"
#include "canvas/state.hpp"
#include "canvas/tools.hpp"

namespace engine {
class EngineHandle;
}
namespace platform {
class FileDialogs;
}
namespace app {
struct DocumentTab;
}

namespace panels {

struct RightPanelArgs {
    app::DocumentTab &tab;
    const engine::EngineHandle *engine; // null when the engine did not start
    const app::Palette &pal;
    canvas::Tool tool;
    app::ToolSettings &settings;
    canvas::CanvasState &canvas;
    app::FormFieldBuffers &form_buffers;
    app::MetadataBuffers &metadata;
    bool &open_signature_pad;
    platform::FileDialogs &dialogs;
    std::vector<app::CanvasAction> &actions;
    std::chrono::system_clock::time_point wall_now = std::chrono::system_clock::now();
};

// The panel body in a scroll area.
void right_panel(RightPanelArgs &args);
// The sections without the scroll area.
void properties_panel(RightPanelArgs &args);
// The first card: the current tool's hint and settings.
void tool_settings_section(RightPanelArgs &args);

} // namespace panels
