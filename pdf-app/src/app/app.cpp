/*
 * Brings the application up and ties it to the host. The engine starts on a thread of its own,
 * which also sends the opens for the command line's files, while App::create sets up fonts,
 * settings, theme and logo; the two meet in take(), which hands the engine and the unanswered
 * opens to the App. From then on the host's callbacks use the object: raw_input_hook feeds a
 * running self-test with a view of the last layout, and save writes the settings. Messages for the
 * user collect in toasts, stamped with the App's own clock.
 */
#include "app/app.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <imgui.h>

#include "app/autotest_hook.hpp"
#include "app/prefs_text.hpp"
#include "app/start_screen.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "host/embedded.hpp"
#include "host/fonts.hpp"
#include "host/host.hpp"
#include "host/image.hpp"
#include "host/store.hpp"
#include "host/theme.hpp"

namespace app {

EngineStart EngineStart::begin() {
    auto [tx, rx] = engine::make_channel<Started>();
    // The thread owns the sending end and the returned object the receiving one, so the result
    // crosses over without shared state or a lock.
    std::thread thread([tx = std::move(tx)]() mutable {
        Started started{engine::start_engine({LUMORA_PDFIUM_DIR}), {}};
        // Without an engine the arguments are ignored.
        if (started.engine)
            for (auto &path : command_line_files()) {
                // Sent before the path is moved into the PendingOpen: in a single expression the
                // open could read a path already moved from.
                auto reply = started.engine->open(path, std::nullopt);
                started.opens.push_back(PendingOpen{std::move(path), std::move(reply), false});
            }
        tx.send(std::move(started));
    });
    return EngineStart(std::move(thread), std::move(rx));
}

EngineStart::~EngineStart() {
    // Destroying a joinable std::thread ends the program, so a start that was never taken is
    // waited for here. After take() or a move the thread is no longer joinable and nothing
    // happens.
    if (thread_.joinable())
        thread_.join();
}

EngineStart::Started EngineStart::take() {
    // Blocks until the thread has sent its result; the join after it then only waits for the
    // thread to finish. An empty result becomes an engine error, so the caller has one failure
    // path.
    auto started = started_.recv();
    if (thread_.joinable())
        thread_.join();
    if (!started)
        return {engine::fail("Engine-Start abgebrochen"), {}};
    return std::move(*started);
}

std::unique_ptr<App> App::create(host::CreationContext &context) {
    return create(context, EngineStart::begin());
}

std::unique_ptr<App> App::create(host::CreationContext &context, EngineStart start) {
    auto app = std::make_unique<App>();
    host::install_fonts();

    bool settings_reset = false;
    if (context.store) {
        // Without a store, or without loaded settings, the defaults of the fresh App stay in
        // force. The theme is applied after this because it depends on the loaded dark setting.
        auto loaded = load_prefs_at_start(*context.store);
        if (loaded.prefs)
            app->prefs = std::move(*loaded.prefs);
        settings_reset = loaded.reset;
    }
    host::apply_theme(app->prefs.dark);

    // Set before the logo is loaded, since textures() picks its store by this pointer. A logo that
    // cannot be decoded leaves the texture empty and the start goes on.
    app->texture_store = context.textures;
    if (auto logo = host::decode_image(host::embedded::logo_png())) {
        app->logo = app->textures().load("logo", static_cast<std::uint32_t>(logo->width),
                                         static_cast<std::uint32_t>(logo->height), logo->rgba,
                                         host::TextureOptions{});
    }

    // Taken this late so that the work above overlaps with the engine's start. Afterwards either
    // engine or pdfium_error is set, not both.
    auto started = start.take();
    if (started.engine)
        app->engine = std::move(*started.engine);
    else
        app->pdfium_error = started.engine.error().message();
    app->pending_opens = std::move(started.opens);

    app->autotest = autotest::AutotestState::from_env();
    app->started = app->now();

    // Once, now that the engine's start no longer eats into the toast's time: the next save
    // stores the settings as they are, so the next start has nothing to say.
    if (settings_reset)
        app->notify(kSettingsReset);
    return app;
}

std::vector<std::filesystem::path> command_line_files() {
    std::vector<std::filesystem::path> out;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool first = true;
    // The kernel ends each argument with a NUL: "prog\0a.pdf\0" yields "prog", which is skipped,
    // then "a.pdf". An empty argument fails with ENOENT and is dropped.
    while (std::getline(in, arg, '\0')) {
        if (first) { // the program path
            first = false;
            continue;
        }
        // Only a name that leads nowhere is no file to open. Any other path goes to the open,
        // which says why it fails: a link loop or a path through a file is the user's mistake
        // to learn about, not to be dropped without a word.
        struct stat st {};
        // errno is read only after stat has failed, as a successful call leaves an old value
        // there.
        if (::stat(arg.c_str(), &st) == 0 || errno != ENOENT)
            out.emplace_back(std::move(arg));
    }
    return out;
}

void App::raw_input_hook(host::RawInput &input) {
    if (!autotest)
        return;
    // Built anew for each frame. The object cache is borrowed, not copied, so the view must not
    // outlive this call; without a tab its fields keep their defaults.
    AutotestView view;
    if (const DocumentTab *tab = active_tab()) {
        view.has_tab = true;
        view.page_sizes = tab->summary.page_sizes;
        view.current_page = tab->current_page;
        view.objects = &tab->objects.cache;
    }
    view.page_rects.reserve(canvas.page_rects.size());
    for (const auto &r : canvas.page_rects)
        view.page_rects.push_back(ScreenRect{r.x0, r.y0, r.x1, r.y1});
    view.zoom = canvas.zoom;
    AutotestOps ops;
    ops.open_path = [this](const std::filesystem::path &p) { open_path(p, std::nullopt); };
    ops.report_error = [this](std::string text) { report_error(std::move(text)); };
    ops.request_exit = [this] { exit_requested = true; };
    ops.start_ocr = [this](std::vector<std::uint64_t> pages) { start_ocr(std::move(pages)); };
    ops.check_update = [this] { check_for_updates(); };
    ops.install_update = [this] { return autotest_install_update(); };
    ops.open_print_dialog = [this] { open_print_dialog(); };
    ops.print_go = [this] { return print_go(); };
    // Both flags are set before autotest_frame, so that the step taken there sees the state of
    // this frame.
    autotest->program_busy = request_pending();
    autotest->page_rendering = canvas.rendering_shown;
    autotest_frame(autotest, input, view, ops, now());
}

void App::save(host::Store &store) {
    Prefs::store(store, "prefs", prefs);
}

std::array<float, 4> App::clear_color() {
    // The colour channels are already multiplied by alpha: 12 × 180 / 255 is about 8.5, written as
    // 8.
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
}

void App::report_error(std::string text) {
    // The text goes in as an argument, not as the format, so braces in a file name or message are
    // not read as placeholders. It is logged before the move into the toast empties it.
    engine::log::get(engine::log::kApp)->warn("{}", text);
    toasts.push_back(Toast{std::move(text), now(), true});
}

void App::report_error_str(std::string_view text) {
    report_error(std::string(text));
}

void App::notify(std::string_view text) {
    toasts.push_back(Toast{std::string(text), now(), false});
}

} // namespace app
