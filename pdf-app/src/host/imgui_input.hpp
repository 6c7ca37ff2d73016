#pragma once
// From the host's event list to ImGui's input state. ImGui 1.86 keeps input as state (key down,
// button down), so a press and its release within one frame would cancel out: such a second
// change of the same key or button waits for the next frame.
#include <deque>
#include <vector>

#include <imgui.h>

#include "host/events.hpp"

namespace host {

// The index in ImGuiIO::KeysDown under which a key of our set is kept; use it with
// ImGui::IsKeyPressed / IsKeyDown.
inline constexpr int imgui_key_index(Key key) {
    return 1 + static_cast<int>(key);
}

// Takes from the front of `pending` the events of one frame: everything up to (not including)
// the second change of a key or button that has already changed in this frame.
std::vector<Event> take_frame_events(std::deque<Event> &pending);

// Sets ImGui's input from one frame's events. Call between frames, before ImGui::NewFrame.
void feed_imgui(ImGuiIO &io, const std::vector<Event> &events);

// Fills ImGuiIO::KeyMap with our key indices.
void map_imgui_keys(ImGuiIO &io);

} // namespace host
