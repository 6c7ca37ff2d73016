// Pointer gestures on the canvas: a recogniser that turns the frame's ordered pointer events into
// clicks, double clicks and drags, and the drag record machinery that hands them to the tools.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "canvas/input.hpp"
#include "canvas/state.hpp"
#include "canvas/tools.hpp"
#include "canvas/view.hpp"

namespace canvas {

// A press becomes a drag once the pointer is more than 6 points from where the button went down
// (the same distance as the GUI toolkit's own drag threshold); a release before that is a click.
// Clicks are recognised on the release. A click whose release comes within 500 ms of the previous
// click's release of the same button and within 6 points of it completes a double click; the
// click after a double click starts a new count.
inline constexpr float kDragThreshold = 6.0f;
inline constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);
inline constexpr float kDoubleClickDistance = 6.0f;
// A drag spanning less than this in both directions (PDF points) is tiny; tools treat it as a
// click-sized drag.
inline constexpr float kTinyDragSpan = 2.0f;

struct GestureTracker {
    struct ButtonState {
        bool down = false;     // went down over the canvas and is still held
        bool dragging = false; // moved past the threshold since the press
        Vec2 press_pos;
    };
    struct LastClick {
        Instant at;
        Vec2 pos;
    };
    std::array<ButtonState, 3> buttons;
    std::array<std::optional<LastClick>, 3> last_click;
    std::optional<Vec2> pointer;
};

struct GestureFrame {
    bool drag_started = false; // a primary drag crossed the threshold this frame
    Vec2 drag_origin;          // where that drag's press was
    bool drag_active = false;  // a primary drag ran during this frame (its release frame too)
    Vec2 drag_pos;             // pointer at the drag's last move or release this frame
    bool drag_stopped = false; // a primary drag was released this frame
    std::optional<Vec2> click; // release position of a primary click
    std::array<bool, 3> double_clicked{};
    std::optional<Vec2> secondary_click;
    bool dragged = false;      // a button pressed on the canvas was held during the frame
    bool primary_down = false; // at the end of the frame
    bool middle_down = false;
    bool primary_held = false; // down at some moment of the frame (pressed on the canvas)
    bool middle_held = false;
    Vec2 drag_delta; // pointer movement while `dragged`, for panning
    std::optional<Vec2> pointer;
};

// `canvas` is the canvas's screen rectangle; `accept_presses` is false while another window or
// popup covers the pointer, so presses there do not belong to the canvas.
GestureFrame recognise_gestures(GestureTracker &tracker, std::span<const PointerEvent> events,
                                const RectF &canvas, bool accept_presses, Instant now);

// Whether this frame's events held a release of `button` that completed a double click.
bool pointer_double_clicked(const GestureFrame &frame, Button button);

// Delete, or failing that Backspace, went down this frame.
bool delete_key_pressed(std::span<const KeyEvent> keys);
// Ctrl+C went down this frame.
bool copy_shortcut_pressed(std::span<const KeyEvent> keys);

// What the canvas hands to a tool. The hooks of the individual tools act on these calls.
enum class HookKind : std::uint8_t { Start, Update, End, Click };

struct HookCall {
    HookKind kind = HookKind::Click;
    Tool tool = Tool::Select;
    std::size_t page = 0;
    Vec2 point; // Start, Update, Click: the PDF point
    RectF rect; // End: the span of start and current point
    bool tiny = false;
    bool double_click = false; // Click
    // End: the drag record that ended (its press and release points, and the dragged object).
    Vec2 start;
    Vec2 current;
    std::optional<engine::ObjectPath> object;
};

struct GestureContext {
    Tool tool = Tool::Select;
    bool hovered = false;
    std::optional<Vec2> hover;
    Vec2 origin;
    std::span<const std::size_t> visible;
    std::span<const RectF> layout_rects; // content space, every page of the document
    PageSizes sizes;
    float zoom = 1.0f;
};

struct GestureResult {
    std::vector<HookCall> hooks;
    std::optional<std::size_t> right_click_page; // becomes the tab's current page
};

// Before the pages are drawn: the page and point under the pointer, recomputed every frame.
void update_hover(CanvasState &state, const GestureContext &ctx);

// After the pages are drawn: drag start, update, end, click and right click, in this order.
// A drag whose page no longer exists (pages removed while the button was held) is dropped
// without its end hook.
// `run_hook` is called with each hook as it happens (the tools act on them).
using HookRunner = std::function<void(const HookCall &)>;
GestureResult run_gestures(CanvasState &state, const GestureFrame &frame, const GestureContext &ctx,
                           const HookRunner &run_hook = {});

} // namespace canvas
