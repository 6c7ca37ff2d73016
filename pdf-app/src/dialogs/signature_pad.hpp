// The signature pad: strokes drawn with the mouse, kept as points normalised to the pad
// (x from the left edge, y from the bottom edge, 0 to 1 inside).
#pragma once

#include <optional>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

inline constexpr float kPadWidth = 440.0f;
inline constexpr float kPadHeight = 160.0f;

// The pad's pointer input of one frame, in screen points.
struct PadInput {
    bool drag_started = false;
    bool dragging = false;
    bool drag_stopped = false;
    bool clicked = false; // a press and release without a drag
    std::optional<canvas::Vec2> pointer;
};

// A point on the pad's rectangle (x0, y0)–(x1, y1) as a fraction, y upward.
canvas::Vec2 pad_point(canvas::Vec2 screen, float x0, float y0, float x1, float y1);

// Appends `p` unless it lies within 0.002 (|dx| + |dy|) of the stroke's last point.
void add_stroke_point(std::vector<canvas::Vec2> &stroke, canvas::Vec2 p);

// Applies one frame's input to the record being drawn; the pad's rectangle in screen points.
void apply_pad_input(Modal::DrawSignature &pad, const PadInput &input, float x0, float y0, float x1,
                     float y1);

// None while no finished stroke exists (a stroke in progress does not count).
std::optional<ModalAction> signature_result(const Modal::DrawSignature &pad);

void signature_pad_buttons(std::vector<std::vector<canvas::Vec2>> &strokes,
                           std::vector<canvas::Vec2> &current);

void signature_pad_body(host::Frame &frame, Modal::DrawSignature &pad, const DialogInputs &in,
                        bool &close, ModalAction &action);

} // namespace dialogs
