/*
 * Works in two stages: `recognise_gestures` folds the frame's ordered pointer events into one
 * `GestureFrame`, and `run_gestures` turns that frame into hook calls for the current tool. The
 * tracker carries held buttons, the last clicks and the pointer position from frame to frame, so
 * events must be fed in delivery order. The drag record in `CanvasState` does the same for the
 * second stage, living from the start hook to the end hook. `update_hover` stands apart and reads
 * only the context.
 */
#include "canvas/gestures.hpp"

#include <algorithm>
#include <cmath>

namespace canvas {

namespace {

std::size_t index(Button b) {
    return static_cast<std::size_t>(b);
}

float distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Half-open test: a point on the left or top edge is inside, one on the right or bottom edge is
// outside.
bool inside(const RectF &r, Vec2 p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

} // namespace

GestureFrame recognise_gestures(GestureTracker &tracker, std::span<const PointerEvent> events,
                                const RectF &canvas, bool accept_presses, Instant now) {
    GestureFrame f;
    auto &primary = tracker.buttons[index(Button::Primary)];
    auto any_down = [&] {
        return std::any_of(tracker.buttons.begin(), tracker.buttons.end(),
                           [](const auto &b) { return b.down; });
    };
    // A drag carried over from an earlier frame is active even when this frame has no events, so
    // its update hook still runs while the pointer rests.
    if (primary.dragging) {
        f.drag_active = true;
        f.drag_pos = tracker.pointer.value_or(primary.press_pos);
    }
    // Taken before the events are read and only ever raised afterwards, so a button released
    // during this frame still counts as held in it.
    f.dragged = any_down();
    f.primary_held = primary.down;
    f.middle_held = tracker.buttons[index(Button::Middle)].down;

    for (const auto &ev : events) {
        if (ev.kind == PointerKind::Move) {
            // Movement counts only if a button was already down before this event; the way to the
            // press point adds nothing.
            if (tracker.pointer && any_down()) {
                f.drag_delta.x += ev.pos.x - tracker.pointer->x;
                f.drag_delta.y += ev.pos.y - tracker.pointer->y;
            }
            tracker.pointer = ev.pos;
            for (std::size_t b = 0; b < tracker.buttons.size(); ++b) {
                auto &s = tracker.buttons[b];
                // The comparison is strict: a press at (0, 0) moved to (6, 0) is still a click,
                // moved to (7, 0) it is a drag. Once set, `dragging` stays set until the release,
                // even if the pointer returns to the press point.
                if (s.down && !s.dragging && distance(ev.pos, s.press_pos) > kDragThreshold) {
                    s.dragging = true;
                    if (b == index(Button::Primary)) {
                        f.drag_started = true;
                        // The press point, not the point where the threshold was crossed, so the
                        // tool starts on what was under the pointer at the press.
                        f.drag_origin = s.press_pos;
                    }
                }
            }
            if (primary.dragging) {
                f.drag_active = true;
                f.drag_pos = ev.pos;
            }
            continue;
        }

        auto &s = tracker.buttons[index(ev.button)];
        if (ev.kind == PointerKind::Press) {
            // A press can arrive at a new position without a move before it. While another button
            // is held, that step must be added before the stored pointer is overwritten.
            if (tracker.pointer && any_down()) {
                f.drag_delta.x += ev.pos.x - tracker.pointer->x;
                f.drag_delta.y += ev.pos.y - tracker.pointer->y;
            }
            tracker.pointer = ev.pos;
            // The `!s.down` test keeps the first press point if a second press arrives without a
            // release between them. A refused press leaves the button up, so its release gives
            // neither a click nor a drag end.
            if (accept_presses && inside(canvas, ev.pos) && !s.down) {
                s = {true, false, ev.pos};
                f.dragged = true;
                if (ev.button == Button::Primary)
                    f.primary_held = true;
                if (ev.button == Button::Middle)
                    f.middle_held = true;
            }
            continue;
        }

        // Release. Only a button that went down on the canvas produces anything.
        if (tracker.pointer && any_down()) {
            f.drag_delta.x += ev.pos.x - tracker.pointer->x;
            f.drag_delta.y += ev.pos.y - tracker.pointer->y;
        }
        tracker.pointer = ev.pos;
        if (!s.down)
            continue;
        // Read before the state is cleared, because it decides below between drag end and click.
        bool was_drag = s.dragging;
        s = {};
        auto &last = tracker.last_click[index(ev.button)];
        if (was_drag) {
            if (ev.button == Button::Primary) {
                f.drag_active = true;
                f.drag_pos = ev.pos;
                f.drag_stopped = true;
            }
            // A drag breaks the click sequence: a click before it and one after it never pair up.
            last.reset();
            continue;
        }
        // `now` is one instant for the whole frame, so two clicks within a frame are 0 ms apart
        // and only their distance decides.
        bool is_double = last && now - last->at < kDoubleClickTime &&
                         distance(ev.pos, last->pos) <= kDoubleClickDistance;
        if (is_double) {
            f.double_clicked[index(ev.button)] = true;
            // Forgetting the pair makes the third of three quick clicks single again: releases at
            // 0, 200 and 400 ms give single, double, single.
            last.reset();
        } else {
            last = GestureTracker::LastClick{now, ev.pos};
        }
        // Also set when the release completes a double click. With several clicks in one frame the
        // last position wins.
        if (ev.button == Button::Primary)
            f.click = ev.pos;
        else if (ev.button == Button::Secondary)
            f.secondary_click = ev.pos;
    }

    f.primary_down = primary.down;
    f.middle_down = tracker.buttons[index(Button::Middle)].down;
    f.pointer = tracker.pointer;
    return f;
}

bool pointer_double_clicked(const GestureFrame &frame, Button button) {
    return frame.double_clicked[index(button)];
}

bool delete_key_pressed(std::span<const KeyEvent> keys) {
    return std::any_of(keys.begin(), keys.end(), [](const KeyEvent &k) {
        return k.key == Key::Delete || k.key == Key::Backspace;
    });
}

bool copy_shortcut_pressed(std::span<const KeyEvent> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [](const KeyEvent &k) { return k.key == Key::C && k.mods.ctrl; });
}

void update_hover(CanvasState &state, const GestureContext &ctx) {
    // Cleared first, so leaving the canvas or pointing between pages does not keep the previous
    // frame's page.
    state.hover_page.reset();
    state.hover_point = {};
    state.hover_valid = false;
    if (!ctx.hovered || !ctx.hover)
        return;
    if (auto hit = page_at_point(*ctx.hover, ctx.origin, ctx.visible, ctx.layout_rects, ctx.sizes,
                                 ctx.zoom)) {
        state.hover_page = hit->page;
        state.hover_point = hit->point;
        state.hover_valid = true;
    }
}

GestureResult run_gestures(CanvasState &state, const GestureFrame &frame, const GestureContext &ctx,
                           const HookRunner &run_hook) {
    GestureResult out;
    // Each hook runs before the next step looks at the drag record, so a start hook that picks
    // an object is seen by the end of a drag made within the same frame.
    auto emit = [&](HookCall h) {
        if (run_hook)
            run_hook(h);
        // Moved into the result only after the runner has read it; without a runner the calls are
        // still listed.
        out.hooks.push_back(std::move(h));
    };
    const bool hand = ctx.tool == Tool::Hand;
    auto hit = [&](Vec2 p) {
        return page_at_point(p, ctx.origin, ctx.visible, ctx.layout_rects, ctx.sizes, ctx.zoom);
    };

    // A drag that starts beside the pages makes no record, so it gets no start hook here. The hand
    // tool skips the three drag steps but still receives clicks.
    if (frame.drag_started && !hand) {
        if (auto h = hit(frame.drag_origin)) {
            // The objects tool decides about the dragged object in its start hook.
            state.drag = DragRecord{std::nullopt, h->page, h->point, h->point};
            state.stroke.assign(1, h->point);
            emit(HookCall{HookKind::Start, ctx.tool, h->page, h->point, {}, false, false});
        }
    }

    // Also runs in the frame that started the drag, so an update hook follows the start hook at
    // once if the record is still there.
    if (frame.drag_active && !hand && state.drag) {
        auto &d = *state.drag;
        if (d.page >= ctx.layout_rects.size()) {
            state.drag.reset();
        } else {
            // Measured against the page where the drag began, even when the pointer is over
            // another page by now.
            d.current = point_on_page(frame.drag_pos, ctx.origin, ctx.layout_rects[d.page],
                                      engine::page_size_or_a4(ctx.sizes, d.page), ctx.zoom);
            emit(HookCall{HookKind::Update, ctx.tool, d.page, d.current, {}, false, false});
        }
    }

    if (frame.drag_stopped && !hand) {
        // The record is taken out before the end hook runs, so that hook finds `state.drag` empty
        // and must use the values in the call. Moving from an optional leaves it engaged, hence
        // the explicit reset.
        auto d = std::move(state.drag);
        state.drag.reset();
        if (d && d->page < ctx.layout_rects.size()) {
            // Orders the corners for drags in any direction: from (50, 80) to (20, 95) gives x 20
            // to 50 and y 80 to 95.
            RectF r{std::min(d->start.x, d->current.x), std::min(d->start.y, d->current.y),
                    std::max(d->start.x, d->current.x), std::max(d->start.y, d->current.y)};
            // Both sides must be short: a span of 1 by 30 is not tiny, so thin lines still count
            // as drags.
            bool tiny = r.width() < kTinyDragSpan && r.height() < kTinyDragSpan;
            emit(HookCall{HookKind::End,
                          ctx.tool,
                          d->page,
                          {},
                          r,
                          tiny,
                          false,
                          d->start,
                          d->current,
                          std::move(d->object)});
        }
    }

    if (frame.click) {
        if (auto h = hit(*frame.click))
            emit(HookCall{HookKind::Click,
                          ctx.tool,
                          h->page,
                          h->point,
                          {},
                          false,
                          pointer_double_clicked(frame, Button::Primary)});
    }

    // A right click calls no hook; it only reports the page it hit.
    if (frame.secondary_click) {
        if (auto h = hit(*frame.secondary_click))
            out.right_click_page = h->page;
    }
    return out;
}

} // namespace canvas
