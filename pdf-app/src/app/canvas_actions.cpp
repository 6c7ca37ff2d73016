// Carrying out what the canvas and the side panels handed back, after everything is drawn.
#include <imgui.h>

#include "app/app.hpp"

namespace app {

void App::carry_out_canvas_action(CanvasAction action) {
    using A = CanvasAction;
    if (auto *e = std::get_if<A::Edit>(&action.kind)) {
        run_edit(std::move(e->edit));
    } else if (auto *n = std::get_if<A::Notify>(&action.kind)) {
        notify(n->text);
    } else if (auto *r = std::get_if<A::ReportError>(&action.kind)) {
        report_error(std::move(r->text));
    } else if (auto *c = std::get_if<A::ConfirmRedact>(&action.kind)) {
        open_modal(Modal::RedactConfirm{c->page, c->rect});
    } else if (auto *o = std::get_if<A::OpenAnnotation>(&action.kind)) {
        open_modal(Modal::AnnotationDetails{o->page, o->index});
    } else if (auto *t = std::get_if<A::CopyText>(&action.kind)) {
        ImGui::SetClipboardText(t->text.c_str());
        notify("Kopiert");
    }
    // Text placement and recognition come with the text-entry window and the OCR worker.
}

} // namespace app
