// The right side panel: the properties of the current tool, the selected object, the document,
// the current page, its annotations and the form.
#pragma once

#include <chrono>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "canvas/state.hpp"
#include "canvas/tool_settings.hpp"
#include "canvas/tools.hpp"
#include "host/theme.hpp"
#include "panels/edit_buffers.hpp"
#include "panels/side_view.hpp"

namespace engine {
class EngineHandle;
}
namespace platform {
class FileDialogs;
}

namespace panels {

struct RightPanelArgs {
    SideView tab;
    const engine::EngineHandle *engine; // null when the engine did not start
    const host::Palette &pal;
    canvas::Tool tool;
    canvas::ToolSettings &settings;
    canvas::CanvasState &canvas;
    FormFieldBuffers &form_buffers;
    MetadataBuffers &metadata;
    bool &open_signature_pad;
    platform::FileDialogs &dialogs;
    std::vector<canvas::CanvasAction> &actions;
    std::chrono::system_clock::time_point wall_now = std::chrono::system_clock::now();
};

// The panel body in a scroll area.
void right_panel(RightPanelArgs &args);
// The sections without the scroll area.
void properties_panel(RightPanelArgs &args);
// The first card: the current tool's hint and settings.
void tool_settings_section(RightPanelArgs &args);

} // namespace panels
