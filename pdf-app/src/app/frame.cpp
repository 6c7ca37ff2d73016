// The steps of the frame that keep documents and dialogs moving.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/bar_actions.hpp"
#include "app/failure_text.hpp"
#include "app/job_frames.hpp"
#include "app/shortcuts.hpp"
#include "app/start_screen.hpp"
#include "canvas/host_input.hpp"
#include "dialogs/modal_frame.hpp"
#include "engine/log.hpp"
#include "engine/utf8.hpp"
#include "host/theme.hpp"
#include "panels/left_panel.hpp"
#include "panels/right_panel.hpp"
#include "panels/side_panels.hpp"
#include "panels/widgets.hpp"

namespace app {

void App::poll_pending_opens() {
    for (std::size_t i = 0; i < pending_opens.size();) {
        auto r = pending_opens[i].reply.try_recv();
        if (r.status == engine::RecvStatus::Empty) {
            ++i;
            continue;
        }
        PendingOpen entry = std::move(pending_opens[i]);
        pending_opens.erase(pending_opens.begin() + std::ptrdiff_t(i));
        if (r.status == engine::RecvStatus::Closed) {
            report_error("Engine antwortet nicht");
            continue;
        }
        auto &result = *r.value;
        if (result) {
            const bool no_pages = result->summary.page_count == 0;
            add_document_tab(result->id, std::move(result->summary));
            notify(fmt::format("Geöffnet: {}", file_name_text(entry.path)));
            // A damaged page tree can leave PDFium nothing to show; an empty window alone would
            // look like a fault of the program.
            if (no_pages)
                notify("Das Dokument hat keine lesbare Seite.");
        } else if (result.error().has_message("PASSWORD")) {
            // The marker is one whole message of the chain; a file path in an outer context
            // that happens to contain the word does not count.
            open_modal(Modal::PasswordPrompt{entry.path, {}, entry.password_sent});
        } else {
            report_error(failure_text("Öffnen fehlgeschlagen", entry.path, result.error()));
        }
    }
}

void App::poll_images_reply() {
    if (!images_reply)
        return;
    auto r = images_reply->try_recv();
    if (r.status != engine::RecvStatus::Value)
        return;
    images_reply.reset();
    modal = Modal{};
    if (*r.value)
        add_document_tab((*r.value)->id, std::move((*r.value)->summary));
    else
        report_error(failure_text("PDF aus Bildern", r.value->error()));
}

void App::poll_tabs(host::Frame &frame) {
    std::vector<std::string> errors;
    for (auto &tab : tabs)
        if (tab.poll_replies(textures(), errors, now()))
            frame.request_repaint();
    for (auto &e : errors)
        report_error(std::move(e));
}

void App::open_dropped_files(const std::vector<std::filesystem::path> &paths) {
    for (const auto &p : paths)
        if (has_pdf_extension(p))
            open_path(p, std::nullopt);
}

namespace {

std::optional<std::size_t> first_modified(const std::vector<DocumentTab> &tabs) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].summary.modified)
            return i;
    return std::nullopt;
}

} // namespace

void App::handle_close_request(host::Frame &frame) {
    if (!frame.close_requested || quit_pending || exit_requested)
        return;
    if (auto i = first_modified(tabs)) {
        frame.send(host::CancelCloseCommand{});
        close_document(*i, true);
    }
}

void App::continue_quit(host::Frame &frame) {
    if (!quit_pending)
        return;
    if (auto i = first_modified(tabs)) {
        quit_pending = false;
        close_document(*i, true);
    } else {
        frame.send(host::CloseCommand{});
    }
}

} // namespace app

// ---------------------------------------------------------------------------------------------
// The frame update.

namespace app {

namespace {

struct PanelLayout {
    ImVec2 pos, size;
};

// Draws one borderless panel window filled with the panel colour, with its content.
template <class Content>
void panel(const char *id, PanelLayout l, const host::Palette &pal, ImVec2 padding, bool line_below,
           bool line_above, Content &&content) {
    ImGui::SetNextWindowPos(l.pos);
    ImGui::SetNextWindowSize(l.size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, pal.panel.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    auto *dl = ImGui::GetWindowDrawList();
    if (line_below)
        dl->AddLine({l.pos.x, l.pos.y + l.size.y - 1}, {l.pos.x + l.size.x, l.pos.y + l.size.y - 1},
                    pal.border.u32());
    if (line_above)
        dl->AddLine(l.pos, {l.pos.x + l.size.x, l.pos.y}, pal.border.u32());
    content();
    ImGui::End();
}

void no_content() {}

std::vector<std::filesystem::path> dropped_pdf_files(const host::Frame &frame) {
    std::vector<std::filesystem::path> out;
    for (const auto &e : frame.events)
        if (const auto *d = std::get_if<host::FilesDropped>(&e))
            for (const auto &p : d->paths)
                if (!p.empty())
                    out.emplace_back(p);
    return out;
}

} // namespace

void App::set_tool(canvas::Tool t) {
    tool = t;
    canvas::reset_for_tool_change(canvas);
    if (DocumentTab *tab = active_tab(); tab && !canvas::tool_change_keeps_selection(t))
        tab->selection.reset();
}

dialogs::DialogInputs App::dialog_inputs(const host::Palette &pal) {
    dialogs::DialogInputs in;
    in.palette = pal;
    in.logo = logo;
    in.textures = &textures();
    in.window_handle = window_handle;
    if (engine)
        in.engine = *engine;
    if (DocumentTab *tab = active_tab()) {
        in.display_name = engine::visible_text(tab->display_name());
        in.doc = tab->id;
        in.page_sizes = tab->summary.page_sizes;
        in.page_count = tab->summary.page_count;
        in.current_page = tab->current_page;
        if (const auto *a = modal.get<Modal::AnnotationDetails>())
            if (auto it = tab->annotations.find(a->page); it != tab->annotations.end())
                for (const auto &info : it->second)
                    if (info.index == a->index) {
                        in.annotation = dialogs::AnnotationDetailsText{info.kind, info.contents};
                        break;
                    }
    }
    return in;
}

void App::update(host::Frame &frame) {
    if (window_handle == 0)
        window_handle = frame.native_window;
    // Renderer banner, once.
    if (!banner_logged) {
        banner_logged = true;
        std::string banner;
        if (const auto &g = frame.gpu)
            banner = fmt::format("renderer: zorv {} / {} ({}) driver {} {}", g->backend, g->name,
                                 g->device_type, g->driver, g->driver_info);
        else if (!frame.gl_renderer.empty())
            banner = fmt::format("renderer: OpenGL / {} ({})", frame.gl_renderer, frame.gl_version);
        if (!banner.empty()) {
            engine::log::get(engine::log::kApp)->info("{}", banner);
            if (autotest)
                std::fprintf(stderr, "autotest: %s\n", banner.c_str());
        }
    }
    const host::Palette &pal = host::palette(prefs.dark);

    poll_pending_opens();
    poll_images_reply();
    if (!pending_opens.empty() || images_reply)
        frame.request_repaint_after(std::chrono::milliseconds(50));
    poll_tabs(frame);
    open_dropped_files(dropped_pdf_files(frame));
    // Worker events in the order update, recognition, print, then the daily update check.
    // Nothing is stamped.
    updating.step(*this, frame);
    ocr.step(*this, frame);
    printing.step(*this);
    updating.start_daily_check(*this);

    if (exit_requested)
        frame.send(host::CloseCommand{});
    if (autotest)
        frame.request_repaint_after(std::chrono::milliseconds(16));
    handle_close_request(frame);
    continue_quit(frame);

    // Escape with a menu open only closes the menu: no tool change, no dialog closed below it.
    dialogs::close_menus_on_escape(frame);
    run_shortcuts(frame);

    // What the left, right and central panels and the text-entry window hand back, carried out
    // after the dialog's answer.
    canvas::CanvasActions canvas_actions;

    // Panels around the canvas.
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImVec2 top = vp->WorkPos;
    ImVec2 end{vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y};
    const float width = vp->WorkSize.x;
    const float line = ImGui::GetFrameHeight();
    panel("menu", {top, {width, 28}}, pal, {8, 4}, false, false, no_content);
    app::menu_panel(*this, frame);
    top.y += 28;
    const float toolbar_h = 6 + 30 + 6 + 1;
    panel("toolbar", {top, {width, toolbar_h}}, pal, {8, 6}, true, false,
          [&] { app::toolbar_panel(*this, frame); });
    top.y += toolbar_h;
    if (!tabs.empty()) {
        const float tabs_h = 6 + ImGui::GetTextLineHeight() + 10;
        panel("tabs", {top, {width, tabs_h}}, pal, {8, 6}, false, false,
              [&] { app::tabs_panel(*this); });
        top.y += tabs_h;
    }
    const float status_h = 4 + line + 4 + 1;
    end.y -= status_h;
    panel("status", {{top.x, end.y}, {width, status_h}}, pal, {10, 4}, false, true,
          [&] { app::status_panel(*this); });
    const float side_h = end.y - top.y;
    if (DocumentTab *tab = active_tab(); tab && prefs.show_left) {
        left_width =
            panels::side_width(left_width, panels::kLeftMinWidth, panels::kLeftMaxWidth, 210.0f);
        panel("left", {top, {left_width, side_h}}, pal, {8, 4}, false, false, [&] {
            panels::left_panel(*tab, engine ? &*engine : nullptr, pal, prefs.left_tab, search_focus,
                               canvas_actions);
        });
        top.x += left_width;
    }
    if (DocumentTab *tab = active_tab(); tab && prefs.show_right) {
        right_width =
            panels::side_width(right_width, panels::kRightMinWidth, panels::kRightMaxWidth, 290.0f);
        end.x -= right_width;
        panel("right", {{end.x, top.y}, {right_width, side_h}}, pal, {10, 4}, false, false, [&] {
            panels::RightPanelArgs args{*tab,
                                        engine ? &*engine : nullptr,
                                        pal,
                                        tool,
                                        prefs.settings,
                                        canvas,
                                        form_field_buffers,
                                        metadata_buffers,
                                        open_signature_pad,
                                        dialogs(),
                                        canvas_actions};
            panels::right_panel(args);
        });
    }

    ImGui::SetNextWindowPos(top);
    ImGui::SetNextWindowSize({std::max(0.0f, end.x - top.x), std::max(0.0f, end.y - top.y)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    const bool central_open = ImGui::Begin("central", nullptr, flags);
    ImGui::PopStyleVar(3);
    if (central_open) {
        if (DocumentTab *tab = active_tab()) {
            canvas::CanvasArgs args{*tab,          engine ? &*engine : nullptr,
                                    canvas,        canvas_ui,
                                    tool,          pal,
                                    frame.events,  now(),
                                    frame,         canvas_actions,
                                    prefs.settings};
            canvas::show_canvas(args);
        } else if (auto click = start_screen(*this, pal)) {
            switch (click->kind) {
            case StartScreenClick::Kind::Open:
                open_file_dialog();
                break;
            case StartScreenClick::Kind::New:
                new_blank_document();
                break;
            case StartScreenClick::Kind::FromImages:
                images_to_pdf_dialog();
                break;
            case StartScreenClick::Kind::Recent:
                open_path(click->path, std::nullopt);
                break;
            }
        }
    }
    ImGui::End();
    if (active_tab() && prefs.show_left)
        panels::side_splitter("left-edge", top.x, top.y, end.y - top.y, left_width,
                              panels::kLeftMinWidth, panels::kLeftMaxWidth, true, pal.border.u32());
    if (active_tab() && prefs.show_right)
        panels::side_splitter("right-edge", end.x, top.y, end.y - top.y, right_width,
                              panels::kRightMinWidth, panels::kRightMaxWidth, false,
                              pal.border.u32());

    if (open_signature_pad) {
        open_signature_pad = false;
        modal = Modal::DrawSignature{canvas.signature, {}};
    }
    // The text-entry window's actions come after the panels'.
    for (auto &entry_action :
         dialogs::show_text_entry(frame, text_entry, prefs.settings, pal, text_entry_pos))
        canvas::push_canvas_action(canvas_actions, std::move(entry_action));

    ModalAction action = dialogs::show_modal(frame, modal, dialog_inputs(pal));
    carry_out_modal_action(std::move(action));
    std::optional<std::array<float, 2>> pointer;
    if (ImGui::IsMousePosValid())
        pointer = std::array<float, 2>{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
    carry_out_canvas_actions(std::move(canvas_actions), pointer);

    // A dialog opened during this frame without naming its tab belongs to the tab active now:
    // no open can complete before the next frame's first step.
    if (!modal.is_none() && !modal.stamped) {
        modal.doc = active_tab() ? std::optional<engine::DocId>(active_tab()->id) : std::nullopt;
        modal.stamped = true;
    }

    show_toasts(toasts, pal, now(), frame);
    panels::draw_popup_shadows(host::popup_shadow(prefs.dark));
    // A hover text waiting for its delay shows without further input.
    if (auto wait = panels::take_hover_repaint())
        frame.request_repaint_after(*wait);
    frame.repaint_after = job_repaint(frame.repaint_after, ocr.running() || printing.running(),
                                      !frame.events.empty());
}

} // namespace app
