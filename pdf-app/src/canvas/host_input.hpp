// The canvas's reading of the host's per-frame event list.
#pragma once

#include <span>
#include <vector>

#include "canvas/input.hpp"
#include "host/events.hpp"

namespace canvas {

struct FrameEvents {
    std::vector<PointerEvent> pointer;   // in delivery order
    std::vector<KeyEvent> keys;          // key-down events (repeats included)
    WheelInput wheel;                    // summed over the frame
    std::optional<Modifiers> wheel_mods; // modifiers of the last wheel event
};

// Wheel events in lines count as notches; in points they are already the scroll distance.
// Ctrl held on a wheel event makes it a zoom step of 1.2 per notch (50 points).
FrameEvents read_frame_events(std::span<const host::Event> events);

Key canvas_key(host::Key key);
Modifiers canvas_modifiers(const host::Modifiers &m);

} // namespace canvas
