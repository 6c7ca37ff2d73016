#include "dialogs/signature_pad.hpp"

#include <cmath>

#include <imgui.h>

namespace dialogs {

namespace {

constexpr ImU32 kInk = IM_COL32(20, 30, 90, 255);
constexpr ImU32 kPadFill = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kGuide = IM_COL32(200, 200, 200, 255);

void paint_stroke(ImDrawList *dl, const std::vector<canvas::Vec2> &stroke, ImVec2 p0, ImVec2 p1) {
    const float w = p1.x - p0.x, h = p1.y - p0.y;
    const auto at = [&](canvas::Vec2 p) { return ImVec2{p0.x + p.x * w, p1.y - p.y * h}; };
    if (stroke.size() == 1) {
        dl->AddCircleFilled(at(stroke.front()), 1.5f, kInk);
    } else if (stroke.size() >= 2) {
        std::vector<ImVec2> points;
        points.reserve(stroke.size());
        for (auto p : stroke)
            points.push_back(at(p));
        dl->AddPolyline(points.data(), int(points.size()), kInk, ImDrawFlags_None, 2.0f);
    }
}

} // namespace

canvas::Vec2 pad_point(canvas::Vec2 s, float x0, float y0, float x1, float y1) {
    return {(s.x - x0) / (x1 - x0), (y1 - s.y) / (y1 - y0)};
}

void add_stroke_point(std::vector<canvas::Vec2> &stroke, canvas::Vec2 p) {
    if (!stroke.empty()) {
        const canvas::Vec2 last = stroke.back();
        if (std::fabs(p.x - last.x) + std::fabs(p.y - last.y) <= 0.002f)
            return;
    }
    stroke.push_back(p);
}

void apply_pad_input(Modal::DrawSignature &pad, const PadInput &in, float x0, float y0, float x1,
                     float y1) {
    const float w = x1 - x0, h = y1 - y0;
    const auto normalised = [&](canvas::Vec2 s) { return pad_point(s, x0, y0, x1, y1); };
    if (in.drag_started)
        pad.current_stroke.clear();
    if (in.dragging && in.pointer)
        add_stroke_point(pad.current_stroke, normalised(*in.pointer));
    if (in.drag_stopped) {
        if (!pad.current_stroke.empty()) {
            pad.signature.strokes.push_back(std::move(pad.current_stroke));
            pad.current_stroke.clear();
        }
        pad.signature.aspect = w / h;
    }
    if (in.clicked && in.pointer) {
        pad.signature.strokes.push_back({normalised(*in.pointer)});
        pad.signature.aspect = w / h;
    }
}

std::optional<ModalAction> signature_result(const Modal::DrawSignature &pad) {
    if (pad.signature.strokes.empty())
        return std::nullopt;
    return ModalAction::SignatureReady{pad.signature};
}

void signature_pad_buttons(std::vector<std::vector<canvas::Vec2>> &strokes,
                           std::vector<canvas::Vec2> &current) {
    if (ImGui::Button("Leeren")) {
        strokes.clear();
        current.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button("Letzten Zug entfernen") && !strokes.empty())
        strokes.pop_back();
}

void signature_pad_body(host::Frame &frame, Modal::DrawSignature &pad, const DialogInputs &in,
                        bool &close, ModalAction &action) {
    dialog_title_row(in.palette, glyph(0xEBAC), "Unterschrift zeichnen");
    muted_text("Mit der Maus (oder Stift) in das Feld zeichnen.", in.palette);

    ImGui::InvisibleButton("##signature-pad", {kPadWidth, kPadHeight});
    const ImVec2 q0 = ImGui::GetItemRectMin();
    const ImVec2 p1 = ImGui::GetItemRectMax();

    auto *dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(q0, p1, true);
    dl->AddRectFilled(q0, p1, kPadFill, 8.0f);
    dl->AddRect(q0, p1, in.palette.border.u32(), 8.0f, ImDrawFlags_None, 1.0f);
    dl->AddLine({q0.x + 20, p1.y - 36}, {p1.x - 20, p1.y - 36}, kGuide, 1.0f);

    // ImGui's own drag threshold tells a click from a drag.
    const bool active = ImGui::IsItemActive();
    const bool dragging_now = active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    auto &started = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("##pad-dragging"), false);
    PadInput input;
    input.drag_started = dragging_now && !started;
    input.dragging = dragging_now;
    input.drag_stopped = started && !dragging_now;
    input.clicked = ImGui::IsItemDeactivated() && !started && ImGui::IsItemHovered();
    started = dragging_now;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (ImGui::IsMousePosValid(&mouse))
        input.pointer = canvas::Vec2{mouse.x, mouse.y};
    apply_pad_input(pad, input, q0.x, q0.y, p1.x, p1.y);

    for (const auto &stroke : pad.signature.strokes)
        paint_stroke(dl, stroke, q0, p1);
    paint_stroke(dl, pad.current_stroke, q0, p1);
    dl->PopClipRect();

    signature_pad_buttons(pad.signature.strokes, pad.current_stroke);
    auto [confirmed, cancelled] = dialog_button_row(frame, in.palette, "Übernehmen", false);
    if (confirmed)
        if (auto r = signature_result(pad)) {
            action = std::move(*r);
            close = true;
        }
    if (cancelled)
        close = true;
}

} // namespace dialogs
