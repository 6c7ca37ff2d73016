// What the frame does with the actions the canvas, the side panels and the text-entry window
// handed back.
#include <imgui.h>

#include "app/app.hpp"

namespace app {

namespace {

// The text-entry window opens just below and right of the pointer, or at a fixed place when the
// pointer has left the window.
engine::Point entry_position(std::optional<std::array<float, 2>> pointer) {
    if (pointer)
        return {(*pointer)[0] + 8.0f, (*pointer)[1] + 8.0f};
    return {208.0f, 208.0f};
}

engine::Point point_of(std::array<float, 2> p) {
    return {p[0], p[1]};
}

} // namespace

void App::carry_out_canvas_action(canvas::CanvasAction action,
                                  std::optional<std::array<float, 2>> pointer) {
    using A = canvas::CanvasAction;
    if (auto *e = action.get<A::Edit>()) {
        run_edit(std::move(e->edit));
    } else if (auto *n = action.get<A::Notify>()) {
        notify(n->text);
    } else if (auto *r = action.get<A::ReportError>()) {
        report_error(std::move(r->text));
    } else if (auto *t = action.get<A::PlaceText>()) {
        text_entry_pos = entry_position(pointer);
        text_entry = dialogs::TextEntry{{}, std::nullopt, t->page, point_of(t->point), false, true};
    } else if (auto *note = action.get<A::PlaceNote>()) {
        text_entry_pos = entry_position(pointer);
        text_entry = dialogs::TextEntry{prefs.settings.note_text, std::nullopt, note->page,
                                        point_of(note->point),    true,         true};
    } else if (auto *c = action.get<A::ConfirmRedact>()) {
        open_modal(Modal::RedactConfirm{c->page, c->rect});
    } else if (auto *o = action.get<A::OpenAnnotation>()) {
        open_modal(Modal::AnnotationDetails{o->page, o->index});
    } else if (auto *copy = action.get<A::CopyText>()) {
        // Without a GUI context (the headless tests) there is no clipboard to fill.
        if (ImGui::GetCurrentContext())
            ImGui::SetClipboardText(copy->text.c_str());
        notify("Kopiert");
    } else if (auto *edit = action.get<A::EditText>()) {
        text_entry_pos = entry_position(pointer);
        text_entry = dialogs::TextEntry{
            std::move(edit->text), std::move(edit->paths), edit->page, {0.0f, 0.0f}, false, true};
    } else if (auto *ocr = action.get<A::StartOcr>()) {
        start_ocr(std::move(ocr->pages));
    }
}

void App::carry_out_canvas_actions(canvas::CanvasActions actions,
                                   std::optional<std::array<float, 2>> pointer) {
    for (auto &a : actions)
        carry_out_canvas_action(std::move(a), pointer);
}

} // namespace app
