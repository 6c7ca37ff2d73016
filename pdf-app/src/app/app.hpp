#pragma once
// The application object: lives on the window's thread for the whole run and is driven by the
// GUI host through a fixed set of callbacks.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/document_tab.hpp"
#include "app/documents.hpp"
#include "app/ocr_flow.hpp"
#include "app/pending_request.hpp"
#include "app/prefs.hpp"
#include "app/print_flow.hpp"
#include "app/toasts.hpp"
#include "app/update_flow.hpp"
#include "autotest/runner.hpp"
#include "canvas/canvas_action.hpp"
#include "canvas/canvas_ui.hpp"
#include "canvas/state.hpp"
#include "canvas/tools.hpp"
#include "dialogs/modal.hpp"
#include "dialogs/modal_frame.hpp"
#include "dialogs/text_entry.hpp"
#include "engine/channel.hpp"
#include "engine/engine_command.hpp"
#include "host/events.hpp"
#include "host/texture.hpp"
#include "panels/edit_buffers.hpp"
#include "platform/file_dialog.hpp"

namespace host {
class Store;
struct CreationContext;
} // namespace host

namespace app {

using dialogs::Modal;
using dialogs::ModalAction;

// The engine's start (PDFium's load) and the opening of the command line's files, begun on a
// thread of their own before the window opens: they go on while the window and its renderer
// are made, and App::create takes the engine and the opens in flight.
class EngineStart {
  public:
    struct Started {
        engine::Result<engine::EngineHandle> engine;
        std::vector<PendingOpen> opens;
    };
    static EngineStart begin();
    EngineStart(EngineStart &&) = default;
    EngineStart &operator=(EngineStart &&) = default;
    ~EngineStart();
    // Waits for the engine; the opens are sent, not answered.
    Started take();

  private:
    EngineStart(std::thread thread, engine::Receiver<Started> started)
        : thread_(std::move(thread)), started_(std::move(started)) {}
    std::thread thread_;
    engine::Receiver<Started> started_;
};

struct App {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Fields owning resources, in release order.
    std::optional<engine::EngineHandle> engine;
    std::optional<std::string> pdfium_error;
    Prefs prefs;
    host::Texture logo;
    std::vector<Toast> toasts;
    // Present while a scripted self-test runs.
    std::optional<autotest::AutotestState> autotest;

    // Plain values.
    std::chrono::steady_clock::time_point started{};
    bool exit_requested = false;
    bool banner_logged = false;
    // The main window's native handle, taken from the first frame that offers one; the modal
    // window gets it as the parent for anything the system shows over it.
    std::uintptr_t window_handle = 0;
    // Injected so that toast lifetimes can be tested on a fake clock.
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    // Unix time in seconds for the daily update check; empty means the system clock.
    std::function<std::int64_t()> wall_clock;

    // Host callbacks.
    // Builds the application inside the host's creator callback; never fails.
    static std::unique_ptr<App> create(host::CreationContext &context);
    static std::unique_ptr<App> create(host::CreationContext &context, EngineStart start);
    void raw_input_hook(host::RawInput &input);
    void update(host::Frame &frame);
    void save(host::Store &store);
    static constexpr std::chrono::seconds kAutoSaveInterval{30};
    // Premultiplied RGBA of (12, 12, 12, 180).
    static std::array<float, 4> clear_color();

    // Reporting: error toasts (also logged as warnings) and information toasts.
    void report_error(std::string text);
    void report_error_str(std::string_view text);
    void notify(std::string_view text);

    std::chrono::steady_clock::time_point now() const { return clock(); }

    // Open documents, the one dialog, and the frame steps that serve them.
    canvas::Tool tool = canvas::Tool::Select;
    canvas::CanvasState canvas;
    canvas::CanvasUi canvas_ui;
    void set_tool(canvas::Tool t);
    std::vector<DocumentTab> tabs;
    Modal modal;
    // The kind of dialog the last frames drew, and when it came: ImGui lays a new window out in
    // one frame, shows it in the next and fades the backdrop in over a few more, so a dialog
    // opened without input (by a reply, a worker, the window's close) asks for those frames.
    std::size_t modal_kind_drawn = 0;
    std::optional<std::chrono::steady_clock::time_point> modal_came_at;
    std::vector<PendingOpen> pending_opens;
    std::optional<engine::ReplyReceiver<engine::OpenedDocument>> images_reply;
    panels::FormFieldBuffers form_field_buffers;
    panels::MetadataBuffers metadata_buffers;
    // Text of the status bar's page-number field, shared by all tabs.
    std::string page_input;
    // Widths of the side panels, changed by dragging their inner edges.
    float left_width = 210.0f;
    float right_width = 290.0f;
    std::size_t active = 0;
    bool quit_pending = false;
    // The text-entry window (absent when closed) and its top-left corner on screen.
    std::optional<dialogs::TextEntry> text_entry;
    engine::Point text_entry_pos{208, 208};
    // Asks the frame to open the signature pad.
    bool open_signature_pad = false;
    // Null means the native dialogs; tests put a scripted one here.
    platform::FileDialogs *file_dialogs = nullptr;
    // Null means the OpenGL store; the GPU renderer hands its own, tests a counting one.
    host::TextureStore *texture_store = nullptr;
    // Runs a desktop command (program and arguments, no shell) and waits for it. Empty means
    // platform::launch_uri; tests put a fake one here.
    std::function<engine::Status(const std::vector<std::string> &)> launcher;
    // Set by Ctrl+F and "Suchen …"; the search field takes the focus and clears it.
    bool search_focus = false;
    // The jobs on threads of their own, each with its frame step.
    OcrFlow ocr;
    PrintFlow printing;
    UpdateFlow updating;

    DocumentTab *active_tab();
    platform::FileDialogs &dialogs();
    host::TextureStore &textures();
    void open_path(std::filesystem::path path, std::optional<std::string> password);
    void open_file_dialog();
    void add_document_tab(engine::DocId doc, engine::DocSummary summary);
    void new_blank_document();
    void images_to_pdf_dialog();
    void close_document(std::size_t index, bool continue_quit);
    // The waiting requests (edits, undo, redo, saves, the file actions) go through one slot:
    // `await` keeps the reply of a request just sent with what to do with it. A reply there
    // within kReplyWait is taken at once; a later one in the frame that finds it
    // (poll_pending_request), which shows Modal::RequestRunning once kRequestWindowAfter has
    // passed. While one runs, the user's actions that would send another are refused with
    // "Bitte warten: {title} läuft noch." (refuse_while_pending); closing its tab, quitting and
    // the recognised text layer wait for it (when_idle).
    Requests requests;
    // How long the frame that sends a request waits for its reply. The tests over a real engine
    // give it longer: a loaded machine must not turn their quick edits into pending ones.
    std::chrono::milliseconds reply_wait = kReplyWait;
    template <class T>
    void await(std::string title, std::optional<engine::DocId> doc, engine::ReplyReceiver<T> rx,
               ReplyThen<T> then, std::uint64_t done = 0, std::uint64_t total = 0) {
        await_request(PendingRequest{std::move(title), doc, done, total,
                                     take_reply(std::move(rx), std::move(then))});
    }
    void await_request(PendingRequest request);
    bool request_pending() const { return requests.pending.has_value(); }
    // Whether the window, or the tab of `doc`, closes once the running request is done: a
    // sequence of requests for it then sends no more.
    bool closing_after_request(engine::DocId doc) const;
    bool refuse_while_pending();
    void when_idle(ReplyStep step);
    void poll_pending_request(host::Frame &frame);
    DocumentTab *tab_of(engine::DocId doc);
    // The saves and edits return true when they are done and succeeded by the time they return
    // (a quick reply); `then` is called once with the outcome, now or when a slower reply came.
    bool save_document(Then then = {});
    bool save_as_dialog(Then then = {});
    bool save_to_path(std::filesystem::path path, Then then = {});
    // A save over a file another program has changed meanwhile writes nothing: the user is
    // asked (Modal::FileChangedOnDisk), and the answer overwrites it or saves elsewhere.
    void ask_before_overwriting(std::filesystem::path path, const engine::Error &why);
    bool answer_changed_file(const ModalAction::SaveChangedFile &answer);
    // The save's reply taken into the tab of `doc` (or its failure shown); true when it was
    // saved. The in-place-unsafe failure goes on to "Speichern unter", which `then` waits for.
    void take_save_reply(engine::DocId doc, const std::filesystem::path &path,
                         engine::Result<engine::DocSummary> reply, Then then);
    // True when the engine applied the edit; a refusal has been shown as "{label}: {message}".
    bool apply_edit(engine::EditCommand edit, Then then = {});
    // The same for the tab of `doc`, active or not; false without a message when it is gone.
    bool apply_edit_to(engine::DocId doc, engine::EditCommand edit, Then then = {});
    void run_edit(engine::EditCommand edit);
    void undo();
    void redo();
    // Document actions that hand their work to a worker thread.
    // Recognises the text of these pages of the active tab on a thread of its own; nothing when
    // one runs already.
    void start_ocr(std::vector<std::uint64_t> pages) { ocr.start(*this, std::move(pages)); }
    void check_for_updates() { updating.check(*this); }
    std::int64_t unix_now() const;
    void start_daily_update_check() { updating.start_daily_check(*this); }
    void install_update_asked(updater::Manifest manifest) {
        updating.install_asked(*this, std::move(manifest));
    }
    bool autotest_install_update() { return updating.autotest_install(*this); }
    void open_print_dialog() { printing.open_dialog(*this); }
    void start_print_job(PrintSettings settings, std::vector<std::uint64_t> pages) {
        printing.start(*this, std::move(settings), std::move(pages));
    }
    bool print_go() { return printing.go(*this); }
    // Document actions that write files or read another one; each waits for the engine.
    void export_page_images(float dpi, bool as_jpeg, bool all_pages);
    void extract_pages(std::vector<std::uint64_t> pages);
    void split_document(const std::vector<std::uint64_t> &pages, bool each_page);
    void extract_images_dialog(bool all_pages);
    void insert_pdf_dialog(std::size_t index);
    void remove_password();
    // What the signature pad and the QR-code dialog hand over to the canvas.
    void take_signature(canvas::SignatureRecord signature);
    void make_qr_code(std::string_view text);
    // Opens a dialog for the active tab (see Modal::doc).
    void open_modal(Modal modal);
    void carry_out_modal_action(ModalAction action);
    // `pointer`: the pointer's last known position in the window, if any.
    void carry_out_canvas_action(canvas::CanvasAction action,
                                 std::optional<std::array<float, 2>> pointer);
    void carry_out_canvas_actions(canvas::CanvasActions actions,
                                  std::optional<std::array<float, 2>> pointer);
    dialogs::DialogInputs dialog_inputs(const host::Palette &palette);
    // Frame steps, in their order.
    void poll_pending_opens();
    void poll_images_reply();
    void poll_tabs(host::Frame &frame);
    void open_dropped_files(const std::vector<std::filesystem::path> &paths);
    void handle_close_request(host::Frame &frame);
    void continue_quit(host::Frame &frame);
    void run_shortcuts(host::Frame &frame);

  private:
    void run_reply_step(ReplyStep step, std::chrono::steady_clock::time_point deadline,
                        std::chrono::steady_clock::time_point since);
    void finish_pending();
};

// The command-line arguments after the program path, in order, without those that name nothing
// at all (ENOENT); one whose status cannot be read is kept, so that its open reports why.
std::vector<std::filesystem::path> command_line_files();

} // namespace app
