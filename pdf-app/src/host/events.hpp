#pragma once
// What the GUI host hands the application each frame, and what the application asks of the
// window in return. Real platform input and synthetic input (the self-test) both travel as this
// list, so both take exactly one path into ImGui.
#include <any>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/keys.hpp"

namespace host {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    bool operator==(const Modifiers &) const = default;
};

enum class PointerButton { Left, Right, Middle };

// Positions are in window coordinates (logical points, origin top left).
struct PointerMoved {
    float x = 0;
    float y = 0;
};
// The pointer left the window.
struct PointerGone {};
struct PointerButtonEvent {
    PointerButton button = PointerButton::Left;
    bool pressed = true;
    float x = 0;
    float y = 0;
    Modifiers modifiers;
};
// Lines: one notch of a mouse wheel is 1. Points: logical points, as the self-test sends them.
enum class WheelUnit { Lines, Points };
// Deltas in `unit`; positive y scrolls up, positive x scrolls left.
struct WheelEvent {
    float dx = 0;
    float dy = 0;
    Modifiers modifiers;
    WheelUnit unit = WheelUnit::Lines;
};
struct KeyEvent {
    Key key{};
    bool pressed = true;
    bool repeat = false;
    Modifiers modifiers;
};
// A modifier key (Ctrl, Shift, Alt, Super) went down or up on its own; `modifiers` is the
// state it left. KeyEvent covers only keys of our set, so without this the release of Ctrl
// after a shortcut would never arrive.
struct ModifiersChanged {
    Modifiers modifiers;
};
// Typed text, UTF-8; keys that produce text arrive both as KeyEvent and as TextEvent.
struct TextEvent {
    std::string text;
};
struct FilesDropped {
    std::vector<std::string> paths;
};
// The frame asked for with ViewportCommand Screenshot, delivered in a later frame. Pixels are
// RGBA, 8 bits per channel, top row first, in framebuffer pixels.
struct ScreenshotEvent {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::any user_data;
};

using Event = std::variant<PointerMoved, PointerGone, PointerButtonEvent, WheelEvent, KeyEvent,
                           ModifiersChanged, TextEvent, FilesDropped, ScreenshotEvent>;

// Viewport commands. Close asks the window to close: the next frame sees close_requested and
// may answer CancelClose in that same frame to keep the window open.
struct CloseCommand {};
struct CancelCloseCommand {};
struct ScreenshotCommand {
    std::any user_data;
};
// Inner (client area) size in logical points.
struct InnerSizeCommand {
    float width = 0;
    float height = 0;
};
struct MaximizeCommand {
    bool maximized = true;
};

using ViewportCommand = std::variant<CloseCommand, CancelCloseCommand, ScreenshotCommand,
                                     InnerSizeCommand, MaximizeCommand>;

// The frame's raw input as the host collected it, before ImGui sees it. The application's
// raw-input hook may add synthetic events and window commands (the self-test does); the commands
// are carried out together with those the frame sends.
struct RawInput {
    std::vector<Event> events;
    std::vector<ViewportCommand> commands;
    // Inner size in logical points, and seconds since the host started.
    float inner_width = 0;
    float inner_height = 0;
    double time = 0;
    bool focused = true;
};

// The GPU adapter the GPU renderer draws with, as its back end reports it.
struct GpuAdapterInfo {
    std::string backend; // "Vulkan", or "Gl" when the GPU renderer fell back to OpenGL
    std::string name;
    std::string device_type; // "Cpu", "DiscreteGpu", ...
    std::string driver;
    std::string driver_info;
};

// One frame's exchange between host and application.
struct Frame {
    // This frame's input, after the raw-input hook has run on it.
    std::vector<Event> events;
    // The user (or a CloseCommand) asked to close the window.
    bool close_requested = false;
    // Inner size in logical points and whether the window is maximised.
    float inner_width = 0;
    float inner_height = 0;
    bool maximized = false;
    // The main window's native handle (its X11 window id); 0 when the window system offers none.
    std::uintptr_t native_window = 0;
    // The OpenGL context's GL_RENDERER and GL_VERSION texts, when one draws.
    std::string gl_renderer;
    std::string gl_version;
    // Present when the GPU renderer draws.
    std::optional<GpuAdapterInfo> gpu;

    // Filled by the application; the host carries them out after the frame.
    std::vector<ViewportCommand> commands;
    std::optional<std::chrono::milliseconds> repaint_after;

    void send(ViewportCommand command) { commands.push_back(std::move(command)); }
    // The host sleeps until input arrives or the shortest requested delay has passed.
    void request_repaint_after(std::chrono::milliseconds delay) {
        if (!repaint_after || delay < *repaint_after)
            repaint_after = delay;
    }
    void request_repaint() { request_repaint_after(std::chrono::milliseconds{0}); }
    // Removes every press of Escape without Ctrl from the input; true when there was one. The
    // dialog that takes it keeps it from the window beneath.
    bool consume_escape() {
        const auto n = std::erase_if(events, [](const Event &e) {
            const auto *k = std::get_if<KeyEvent>(&e);
            return k && k->key == Key::Escape && k->pressed && !k->modifiers.ctrl;
        });
        return n > 0;
    }
};

} // namespace host
