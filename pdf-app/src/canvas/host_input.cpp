/*
 * Translates the host's event list into the canvas's own pointer, key and wheel types in a single
 * pass. Pointer and key events are appended in order, while wheel events are folded into one
 * scroll sum and one zoom product. Other event types are dropped.
 */
#include "canvas/host_input.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

namespace canvas {

Modifiers canvas_modifiers(const host::Modifiers &m) {
    return {m.ctrl, m.shift, m.alt, m.super};
}

Key canvas_key(host::Key key) {
    switch (key) {
    case host::Key::Escape:
        return Key::Escape;
    case host::Key::V:
        return Key::V;
    case host::Key::O:
        return Key::O;
    case host::Key::H:
        return Key::H;
    case host::Key::T:
        return Key::T;
    case host::Key::M:
        return Key::M;
    case host::Key::P:
        return Key::P;
    case host::Key::R:
        return Key::R;
    case host::Key::N:
        return Key::N;
    case host::Key::C:
        return Key::C;
    case host::Key::PageUp:
        return Key::PageUp;
    case host::Key::PageDown:
        return Key::PageDown;
    case host::Key::ArrowLeft:
        return Key::ArrowLeft;
    case host::Key::ArrowRight:
        return Key::ArrowRight;
    case host::Key::ArrowUp:
        return Key::ArrowUp;
    case host::Key::ArrowDown:
        return Key::ArrowDown;
    case host::Key::Space:
        return Key::Space;
    case host::Key::Home:
        return Key::Home;
    case host::Key::End:
        return Key::End;
    case host::Key::Delete:
        return Key::Delete;
    case host::Key::Backspace:
        return Key::Backspace;
    // An unmapped key still yields a key event, as `Other`, with its modifiers.
    default:
        return Key::Other;
    }
}

namespace {

Button canvas_button(host::PointerButton b) {
    switch (b) {
    case host::PointerButton::Right:
        return Button::Secondary;
    case host::PointerButton::Middle:
        return Button::Middle;
    // Any button other than right and middle acts as the primary one.
    default:
        return Button::Primary;
    }
}

} // namespace

FrameEvents read_frame_events(std::span<const host::Event> events) {
    FrameEvents out;
    for (const auto &e : events) {
        std::visit(
            [&](const auto &ev) {
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, host::PointerMoved>) {
                    out.pointer.push_back({PointerKind::Move, Button::Primary, {ev.x, ev.y}});
                } else if constexpr (std::is_same_v<T, host::PointerButtonEvent>) {
                    out.pointer.push_back({ev.pressed ? PointerKind::Press : PointerKind::Release,
                                           canvas_button(ev.button),
                                           {ev.x, ev.y}});
                } else if constexpr (std::is_same_v<T, host::WheelEvent>) {
                    Modifiers mods = canvas_modifiers(ev.modifiers);
                    // `wheel_input` takes notches, so distances in points are divided first: 100
                    // points become 2 notches, which at 50 points each scroll 100 points again.
                    bool lines = ev.unit == host::WheelUnit::Lines;
                    float nx = lines ? ev.dx : ev.dx / kWheelPointsPerNotch;
                    float ny = lines ? ev.dy : ev.dy / kWheelPointsPerNotch;
                    // Converted event by event with that event's own modifiers, so a frame in
                    // which Ctrl changes can hold both scroll and zoom.
                    WheelInput w = wheel_input(nx, ny, mods);
                    out.wheel.scroll.x += w.scroll.x;
                    out.wheel.scroll.y += w.scroll.y;
                    // Zoom steps multiply: starting from 1.0, two Ctrl notches give 1.2 × 1.2 =
                    // 1.44, whether they arrive in one frame or two.
                    out.wheel.zoom_factor *= w.zoom_factor;
                    out.wheel_mods = mods;
                } else if constexpr (std::is_same_v<T, host::KeyEvent>) {
                    // Only presses are listed; releases are left out.
                    if (ev.pressed)
                        out.keys.push_back({canvas_key(ev.key), canvas_modifiers(ev.modifiers)});
                }
            },
            e);
    }
    return out;
}

} // namespace canvas
