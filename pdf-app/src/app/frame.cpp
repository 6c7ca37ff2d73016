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
            const auto xfa = xfa_notice(result->summary.xfa);
            add_document_tab(result->id, std::move(result->summary));
            notify(fmt::format("Geöffnet: {}", engine::file_name_text(entry.path)));
            // Once per document, here at its opening: the edits' summaries that follow say the
            // same and are not told again.
            if (xfa)
                notify(*xfa);
            // A damaged page tree can leave PDFium nothing to show; an empty window alone would
            // look like a fault of the program.
            if (no_pages)
                notify("Das Dokument hat keine lesbare Seite.");
        } else if (result.error().kind() == engine::ErrorKind::PasswordNeeded) {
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
    if (!frame.close_requested || exit_requested)
        return;
    // A close asked for again while the quit waits (for a request, or for the answer about a
    // tab) is the same quit: the window stays until it has gone its way, unsaved changes asked
    // about.
    if (quit_pending) {
        frame.send(host::CancelCloseCommand{});
        return;
    }
    // The quit waits for the running request (a save half written, an edit whose document the
    // question below should see): it goes on once the reply has been taken.
    if (request_pending()) {
        frame.send(host::CancelCloseCommand{});
        quit_pending = true;
        return;
    }
    if (auto i = first_modified(tabs)) {
        frame.send(host::CancelCloseCommand{});
        close_document(*i, true);
    }
}

void App::continue_quit(host::Frame &frame) {
    if (!quit_pending || request_pending())
        return;
    if (auto i = first_modified(tabs)) {
        quit_pending = false;
        close_document(*i, true);
    } else {
        // The quit has gone its way: the close it sends is taken, not cancelled as a second one.
        quit_pending = false;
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

namespace {

void take_window_handle(App &app, const host::Frame &frame) {
    if (app.window_handle == 0)
        app.window_handle = frame.native_window;
}

// Once a run, even when this frame offers no renderer to name: no later frame tries again.
void log_renderer_banner(App &app, const host::Frame &frame) {
    if (app.banner_logged)
        return;
    app.banner_logged = true;
    std::string banner;
    if (const auto &g = frame.gpu)
        banner = fmt::format("renderer: zorv {} / {} ({}) driver {} {}", g->backend, g->name,
                             g->device_type, g->driver, g->driver_info);
    else if (!frame.gl_renderer.empty())
        banner = fmt::format("renderer: OpenGL / {} ({})", frame.gl_renderer, frame.gl_version);
    if (!banner.empty()) {
        engine::log::get(engine::log::kApp)->info("{}", banner);
        if (app.autotest)
            std::fprintf(stderr, "autotest: %s\n", banner.c_str());
    }
}

// Everything the engine has answered, without waiting for what it has not: each answer still
// to come wakes the window when it arrives.
void collect_replies(App &app, host::Frame &frame) {
    app.poll_pending_request(frame);
    app.poll_pending_opens();
    app.poll_images_reply();
    app.poll_tabs(frame);
    app.open_dropped_files(dropped_pdf_files(frame));
}

// Worker events in the order update, recognition, print, then the daily update check.
// Nothing is stamped.
void handle_worker_events(App &app, host::Frame &frame) {
    app.updating.step(app, frame);
    app.ocr.step(app, frame);
    app.printing.step(app);
    app.updating.start_daily_check(app);
}

void answer_close_and_quit(App &app, host::Frame &frame) {
    if (app.exit_requested)
        frame.send(host::CloseCommand{});
    app.handle_close_request(frame);
    app.continue_quit(frame);
}

void read_keyboard(App &app, host::Frame &frame) {
    // Escape with a menu open only closes the menu: no tool change, no dialog closed below it.
    dialogs::close_menus_on_escape(frame);
    app.run_shortcuts(frame);
}

// What the panels leave of the window: the central area from `top` to `end`.
struct CentralArea {
    ImVec2 top, end;
};

// The bars at the top and bottom and the side panels, in the order the frame lays them out.
CentralArea lay_out_panels(App &app, host::Frame &frame, const host::Palette &pal,
                           canvas::CanvasActions &canvas_actions) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImVec2 top = vp->WorkPos;
    ImVec2 end{vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y};
    const float width = vp->WorkSize.x;
    const float line = ImGui::GetFrameHeight();
    panel("menu", {top, {width, 28}}, pal, {8, 4}, false, false, no_content);
    app::menu_panel(app, frame);
    top.y += 28;
    const float toolbar_h = 6 + 30 + 6 + 1;
    panel("toolbar", {top, {width, toolbar_h}}, pal, {8, 6}, true, false,
          [&] { app::toolbar_panel(app, frame); });
    top.y += toolbar_h;
    if (!app.tabs.empty()) {
        const float tabs_h = 6 + ImGui::GetTextLineHeight() + 10;
        panel("tabs", {top, {width, tabs_h}}, pal, {8, 6}, false, false,
              [&] { app::tabs_panel(app); });
        top.y += tabs_h;
    }
    const float status_h = 4 + line + 4 + 1;
    end.y -= status_h;
    panel("status", {{top.x, end.y}, {width, status_h}}, pal, {10, 4}, false, true,
          [&] { app::status_panel(app); });
    const float side_h = end.y - top.y;
    if (DocumentTab *tab = app.active_tab(); tab && app.prefs.show_left) {
        app.left_width = panels::side_width(app.left_width, panels::kLeftMinWidth,
                                            panels::kLeftMaxWidth, 210.0f);
        panel("left", {top, {app.left_width, side_h}}, pal, {8, 4}, false, false, [&] {
            panels::left_panel(*tab, app.engine ? &*app.engine : nullptr, pal, app.prefs.left_tab,
                               app.search_focus, canvas_actions);
        });
        top.x += app.left_width;
    }
    if (DocumentTab *tab = app.active_tab(); tab && app.prefs.show_right) {
        app.right_width = panels::side_width(app.right_width, panels::kRightMinWidth,
                                             panels::kRightMaxWidth, 290.0f);
        end.x -= app.right_width;
        panel("right", {{end.x, top.y}, {app.right_width, side_h}}, pal, {10, 4}, false, false,
              [&] {
                  panels::RightPanelArgs args{*tab,
                                              app.engine ? &*app.engine : nullptr,
                                              pal,
                                              app.tool,
                                              app.prefs.settings,
                                              app.canvas,
                                              app.form_field_buffers,
                                              app.metadata_buffers,
                                              app.open_signature_pad,
                                              app.dialogs(),
                                              canvas_actions};
                  panels::right_panel(args);
              });
    }
    return {top, end};
}

void carry_out_start_screen_click(App &app, const StartScreenClick &click) {
    switch (click.kind) {
    case StartScreenClick::Kind::Open:
        app.open_file_dialog();
        break;
    case StartScreenClick::Kind::New:
        app.new_blank_document();
        break;
    case StartScreenClick::Kind::FromImages:
        app.images_to_pdf_dialog();
        break;
    case StartScreenClick::Kind::Recent:
        app.open_path(click.path, std::nullopt);
        break;
    }
}

// The active tab's canvas, or the start screen without one.
void central_panel(App &app, host::Frame &frame, const host::Palette &pal, CentralArea area,
                   canvas::CanvasActions &canvas_actions) {
    ImGui::SetNextWindowPos(area.top);
    ImGui::SetNextWindowSize(
        {std::max(0.0f, area.end.x - area.top.x), std::max(0.0f, area.end.y - area.top.y)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    const bool central_open = ImGui::Begin("central", nullptr, flags);
    ImGui::PopStyleVar(3);
    app.canvas.rendering_shown = false;
    if (central_open) {
        if (DocumentTab *tab = app.active_tab()) {
            canvas::CanvasArgs args{*tab,
                                    app.engine ? &*app.engine : nullptr,
                                    app.canvas,
                                    app.canvas_ui,
                                    app.tool,
                                    pal,
                                    frame.events,
                                    app.now(),
                                    frame,
                                    canvas_actions,
                                    app.prefs.settings};
            canvas::show_canvas(args);
        } else if (auto click = start_screen(app, pal)) {
            carry_out_start_screen_click(app, *click);
        }
    }
    ImGui::End();
}

void side_splitters(App &app, const host::Palette &pal, CentralArea area) {
    const float height = area.end.y - area.top.y;
    if (app.active_tab() && app.prefs.show_left)
        panels::side_splitter("left-edge", area.top.x, area.top.y, height, app.left_width,
                              panels::kLeftMinWidth, panels::kLeftMaxWidth, true, pal.border.u32());
    if (app.active_tab() && app.prefs.show_right)
        panels::side_splitter("right-edge", area.end.x, area.top.y, height, app.right_width,
                              panels::kRightMinWidth, panels::kRightMaxWidth, false,
                              pal.border.u32());
}

// The signature pad asked for by the right panel, and the text-entry window, whose actions come
// after the panels'.
void show_entry_windows(App &app, host::Frame &frame, const host::Palette &pal,
                        canvas::CanvasActions &canvas_actions) {
    if (app.open_signature_pad) {
        app.open_signature_pad = false;
        app.modal = Modal::DrawSignature{app.canvas.signature, {}};
    }
    for (auto &entry_action : dialogs::show_text_entry(frame, app.text_entry, app.prefs.settings,
                                                       pal, app.text_entry_pos))
        canvas::push_canvas_action(canvas_actions, std::move(entry_action));
}

// The dialog's answer first, then what the panels and the text-entry window handed back.
void carry_out_answers(App &app, host::Frame &frame, const host::Palette &pal,
                       canvas::CanvasActions canvas_actions) {
    ModalAction action = dialogs::show_modal(frame, app.modal, app.dialog_inputs(pal));
    app.carry_out_modal_action(std::move(action));
    std::optional<std::array<float, 2>> pointer;
    if (ImGui::IsMousePosValid())
        pointer = std::array<float, 2>{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y};
    app.carry_out_canvas_actions(std::move(canvas_actions), pointer);
}

// A dialog opened during this frame without naming its tab belongs to the tab active now: no
// open can complete before the next frame's first step.
void stamp_new_dialog(App &app) {
    if (!app.modal.is_none() && !app.modal.stamped) {
        app.modal.doc =
            app.active_tab() ? std::optional<engine::DocId>(app.active_tab()->id) : std::nullopt;
        app.modal.stamped = true;
    }
}

// How often a turning arc is drawn anew while what it waits for runs.
constexpr std::chrono::milliseconds kSpinnerInterval{50};
// The frames of a dialog coming up: laid out, shown, its backdrop faded in (ImGui's fade takes
// a sixth of a second).
constexpr std::chrono::milliseconds kDialogComing{300};
constexpr std::chrono::milliseconds kDialogFrame{16};

void show_overlays_and_plan_repaint(App &app, host::Frame &frame, const host::Palette &pal) {
    show_toasts(app.toasts, pal, app.now(), frame);
    panels::draw_popup_shadows(host::popup_shadow(app.prefs.dark));
    // A hover text waiting for its delay shows without further input.
    if (auto wait = panels::take_hover_repaint())
        frame.request_repaint_after(*wait);
    // A search still running, and the images read into a new document, turn their arcs: the
    // toolkit's drawing does not move by itself.
    const DocumentTab *tab = app.active_tab();
    const bool searching = tab && tab->search.pending && app.prefs.show_left &&
                           app.prefs.left_tab == panels::LeftTab::Search;
    if (searching || app.images_reply)
        frame.request_repaint_after(kSpinnerInterval);
    // A request that went on waiting: its reply wakes the window, but its progress window is
    // due after a moment and then turns its arc.
    if (app.request_pending())
        frame.request_repaint_after(kPendingFrameInterval);
    const bool job_running = app.ocr.running() || app.printing.running();
    frame.repaint_after = job_repaint(frame.repaint_after, job_running, !frame.events.empty());
    // A dialog that came up without input is shown, its backdrop faded in, without it (a job
    // running or not).
    if (app.modal.kind.index() != app.modal_kind_drawn) {
        app.modal_kind_drawn = app.modal.kind.index();
        app.modal_came_at = app.now();
    }
    if (app.modal_came_at && app.now() - *app.modal_came_at < kDialogComing)
        frame.request_repaint_after(kDialogFrame);
    // The self-test steps on a timer of its own, which its window tests can switch off.
    if (app.autotest)
        if (auto wanted = self_test_repaint(app.autotest->repaint_after(app.now()), job_running))
            frame.request_repaint_after(*wanted);
}

} // namespace

void App::update(host::Frame &frame) {
    take_window_handle(*this, frame);
    log_renderer_banner(*this, frame);
    const host::Palette &pal = host::palette(prefs.dark);
    collect_replies(*this, frame);
    handle_worker_events(*this, frame);
    answer_close_and_quit(*this, frame);
    read_keyboard(*this, frame);
    // What the left, right and central panels and the text-entry window hand back, carried out
    // after the dialog's answer.
    canvas::CanvasActions canvas_actions;
    const CentralArea area = lay_out_panels(*this, frame, pal, canvas_actions);
    central_panel(*this, frame, pal, area, canvas_actions);
    side_splitters(*this, pal, area);
    show_entry_windows(*this, frame, pal, canvas_actions);
    carry_out_answers(*this, frame, pal, std::move(canvas_actions));
    stamp_new_dialog(*this);
    show_overlays_and_plan_repaint(*this, frame, pal);
}

} // namespace app
