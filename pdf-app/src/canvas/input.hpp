// The canvas's own view of one frame's input, filled by the GUI side from the host's event list.
// Kept free of ImGui and GL so that every rule built on it runs in headless tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace canvas {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2 &, const Vec2 &) = default;
};

struct Modifiers {
    bool ctrl = false; // the command modifier on this platform
    bool shift = false;
    bool alt = false;
    bool super = false; // the "windows" key; counts as a modifier for the tool keys
    bool any() const { return ctrl || shift || alt || super; }
};

// Only the keys the canvas and the tool shortcuts look at.
enum class Key : std::uint8_t {
    Other,
    Escape,
    V,
    O,
    H,
    T,
    M,
    P,
    R,
    N,
    C,
    PageUp,
    PageDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Space,
    Home,
    End,
    Delete,
    Backspace,
};

// A key that went down this frame (key repeats included); releases are not listed.
struct KeyEvent {
    Key key = Key::Other;
    Modifiers mods;
};

enum class Button : std::uint8_t { Primary, Secondary, Middle };

enum class PointerKind : std::uint8_t { Move, Press, Release };

// One pointer event of the frame, in the order the window system delivered it. `pos` is in screen
// points; for press and release it is where the button changed.
struct PointerEvent {
    PointerKind kind = PointerKind::Move;
    Button button = Button::Primary; // ignored for Move
    Vec2 pos;
};

// Wheel units. The window system reports the wheel in notches (1.0 per detent, fractions for
// smooth touchpads). One notch scrolls 50 points, about three text lines at 100 %; with Ctrl held a
// notch is a zoom step of 1.2, the same factor as "Vergrößern", so a notch back undoes it.
inline constexpr float kWheelPointsPerNotch = 50.0f;
inline constexpr float kWheelZoomPerNotch = 1.2f;

// What the view step needs of the wheel: a scroll delta in points (positive y moves the view
// towards the top of the document) and a zoom factor (1.0 when none).
struct WheelInput {
    Vec2 scroll;
    float zoom_factor = 1.0f;
};

// Converts this frame's summed wheel notches; Ctrl+wheel is reported as zoom only, never as scroll.
WheelInput wheel_input(float notches_x, float notches_y, Modifiers mods);

} // namespace canvas
