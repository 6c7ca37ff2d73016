// The main window and its event loop. The window draws through the Vulkan renderer
// (vk_renderer.hpp) for the GPU renderer when a device can draw, else through the OpenGL one
// (gl_renderer.hpp); its input, clipboard and cursors come from the GLFW side
// (glfw_platform.hpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "host/vk_renderer.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "engine/channel.hpp"
#include "engine/log.hpp"
#include "host/fonts.hpp"
#include "host/gl_renderer.hpp"
#include "host/glfw_platform.hpp"
#include "host/host.hpp"
#include "host/imgui_input.hpp"
#include "host/native_window.hpp"
#include "host/quit_signals.hpp"
#include "host/store.hpp"

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Log = std::shared_ptr<spdlog::logger>;

struct ImGuiSession {
    ImGuiContext *context = nullptr;
    // With a shared atlas, which the context does not own.
    explicit ImGuiSession(ImFontAtlas *atlas) { context = ImGui::CreateContext(atlas); }
    ~ImGuiSession() { ImGui::DestroyContext(context); }
};

// Window position and size, kept in the store as "x y width height maximised".
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
};

std::optional<Geometry> parse_geometry(const std::optional<std::string> &text) {
    if (!text)
        return std::nullopt;
    Geometry g;
    int max = 0;
    if (std::sscanf(text->c_str(), "%d %d %d %d %d", &g.x, &g.y, &g.width, &g.height, &max) != 5)
        return std::nullopt;
    if (g.width <= 0 || g.height <= 0)
        return std::nullopt;
    g.maximized = max != 0;
    return g;
}

// The store and the geometry it keeps; no store when the host finds or makes no folder for it.
struct OpenedStore {
    std::optional<std::filesystem::path> file;
    std::optional<Store> store;
};

OpenedStore open_app_store(const WindowOptions &options, const Log &log) {
    OpenedStore out;
    if (auto folder = store_folder(options.app_id)) {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
        if (!ec) {
            out.file = *folder / "store.txt";
            auto opened = open_store(*out.file);
            if (opened.warning)
                log->warn("Einstellungsdatei nicht ganz gelesen, Standardwerte gelten für den "
                          "Rest: {}",
                          *opened.warning);
            out.store = std::move(opened.store);
        }
    }
    return out;
}

// The renderer the window draws with: one of the two.
struct WindowRenderer {
    std::unique_ptr<vk::Renderer> vulkan;
    std::unique_ptr<GlRenderer> gl;
    Log log;

    // Characters the atlas lacked were merged into it.
    void fonts_changed() {
        if (vulkan)
            ImGui::GetIO().Fonts->SetTexID(nullptr); // prepare_fonts uploads the new atlas
        else
            gl->fonts_changed();
    }
    void new_frame() {
        if (vulkan)
            vulkan->prepare_fonts();
        else
            gl->new_frame();
    }
    // Draws the frame; with `capture` its pixels come back.
    engine::Result<std::optional<vk::Pixels>>
    draw(ImDrawData *data, const std::array<float, 4> &clear, int fbw, int fbh, bool capture) {
        std::optional<vk::Pixels> shot;
        if (vulkan) {
            auto drawn = vulkan->render(data, clear, fbw, fbh, capture);
            if (!drawn)
                return std::unexpected(std::move(drawn.error()));
            shot = std::move(*drawn);
            if (shot)
                log->debug("screenshot {}x{}, textures live: {}", shot->width, shot->height,
                           vulkan->textures().live());
        } else {
            gl->draw(data, clear, fbw, fbh);
            if (capture)
                shot = vk::Pixels{fbw, fbh, GlRenderer::read_back(fbw, fbh)};
        }
        return shot;
    }
    // Waits until the frame drawn is in the back buffer (OpenGL's software driver draws at the
    // swap otherwise); Vulkan's frame is presented as it is drawn.
    void finish() {
        if (gl)
            gl->finish();
    }
    // Vulkan presents as it draws; OpenGL swaps once the frame's commands are done.
    void present() {
        if (gl)
            gl->present();
    }
};

// The window with its renderer; the renderer goes before the window.
struct OpenedWindow {
    WindowPtr window;
    WindowRenderer renderer;
    std::string gl_renderer, gl_version;
    std::optional<GpuAdapterInfo> gpu;
};

// Opens the window, hidden until the app exists, with the renderer `renderer` asks for: the GPU
// renderer draws through Vulkan, or through OpenGL when Vulkan cannot draw. `make_gui` makes the
// ImGui context, once, when the window and its device or GL context exist and before the
// renderer needs ImGui: until then the fonts are still being baked on their thread (making the
// window takes about as long as the bake).
engine::Result<OpenedWindow> open_window(const std::string &app_name, const WindowOptions &options,
                                         RendererKind renderer, const GpuSetup &gpu, int width,
                                         int height, const Log &log,
                                         const std::function<void()> &make_gui) {
    // The window hints the renderer set are kept.
    auto open = [&]() -> WindowPtr {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());
        return WindowPtr(glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr));
    };

    OpenedWindow out;
    out.renderer.log = log;
    auto &vulkan = out.renderer.vulkan;
    // The GPU renderer on OpenGL still has to find the filtered adapter: the OpenGL one.
    bool select_gl_adapter = false;
    if (renderer == RendererKind::Zorv) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        out.window = open();
        if (!out.window)
            return engine::fail("Fenster kann nicht geöffnet werden: {}", glfw_error_text());
        auto made = vk::create_device(out.window.get(), gpu.adapter_selector);
        std::optional<engine::Error> why = made.error;
        if (made.device) {
            auto r = vk::Renderer::create(std::move(made.device), gpu.present);
            if (r)
                vulkan = std::move(*r);
            else
                why = r.error();
        }
        if (!vulkan) {
            log->warn("Vulkan zeichnet nicht, OpenGL übernimmt: {}",
                      why ? why->full_text() : std::string("unbekannt"));
            select_gl_adapter = gpu.adapter_selector && !made.selector_matched;
            out.window.reset();
        }
    }
    if (vulkan) {
        make_gui();
        const auto &a = vulkan->adapter();
        out.gpu =
            GpuAdapterInfo{a.adapter.backend, a.adapter.name,
                           platform::device_type_name(a.adapter.type), a.driver, a.driver_info};
        return out;
    }
    // The window without a context and its context made through GLX, which chooses the
    // configuration far sooner than GLFW; GLFW's window with its own context where that fails.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    out.window = open();
    auto context =
        out.window && !options.glfw_gl_context ? GlxContext::create(out.window.get()) : nullptr;
    if (!context) {
        out.window.reset();
        gl_window_hints();
        out.window = open();
    }
    log->debug("OpenGL-Kontext {}", context ? "über GLX" : "von GLFW");
    if (!out.window)
        return engine::fail("Fenster kann nicht geöffnet werden: {}", glfw_error_text());
    make_gui();
    auto gl = GlRenderer::start(out.window.get(), gpu.present, std::move(context));
    if (!gl)
        return std::unexpected(std::move(gl.error()));
    out.renderer.gl = std::move(*gl);
    out.gl_renderer = out.renderer.gl->renderer();
    out.gl_version = out.renderer.gl->version();
    if (renderer == RendererKind::Zorv) {
        const platform::Adapter gl_adapter{"Gl", out.gl_renderer, platform::DeviceType::Other};
        if (select_gl_adapter) {
            if (auto picked = gpu.adapter_selector({gl_adapter}); !picked)
                return std::unexpected(picked.error());
        }
        out.gpu = GpuAdapterInfo{gl_adapter.backend, gl_adapter.name,
                                 platform::device_type_name(gl_adapter.type),
                                 out.renderer.gl->vendor(), out.gl_version};
    }
    return out;
}

// Writes the window's geometry, ImGui's settings and the app's own state to the store file.
void save_all(Store *store, const std::optional<std::filesystem::path> &store_file, GLFWwindow *w,
              AppCallbacks &app, const Log &log) {
    if (!store)
        return;
    int x = 0, y = 0, ww = 0, wh = 0;
    glfwGetWindowPos(w, &x, &y);
    glfwGetWindowSize(w, &ww, &wh);
    const bool maximized = glfwGetWindowAttrib(w, GLFW_MAXIMIZED) == GLFW_TRUE;
    // A maximised window keeps the size it had before unless it was never restored.
    const auto old = parse_geometry(store->get("window"));
    if (maximized && old)
        x = old->x, y = old->y, ww = old->width, wh = old->height;
    store->set("window", fmt::format("{} {} {} {} {}", x, y, ww, wh, maximized ? 1 : 0));
    if (app.persist_gui_memory) {
        std::size_t size = 0;
        const char *ini = ImGui::SaveIniSettingsToMemory(&size);
        store->set("imgui", std::string(ini, size));
    }
    if (app.save)
        app.save(*store);
    if (auto st = write_store(*store_file, *store); !st)
        log->warn("Einstellungen nicht gespeichert: {}", st.error().full_text());
}

// Declared after the GLFW session by the caller: its thread may post an empty event until it
// is gone.
std::unique_ptr<QuitSignals> install_quit_signals(const Log &log) {
    auto q = QuitSignals::install([] { glfwPostEmptyEvent(); });
    if (q)
        return std::move(*q);
    log->warn("SIGTERM und SIGINT beenden ohne Speichern: {}", q.error().full_text());
    return nullptr;
}

// The inner size to open with: the stored one, at least the minimum, or the program's default.
std::pair<int, int> initial_size(const WindowOptions &options,
                                 const std::optional<Geometry> &geometry) {
    if (!geometry)
        return {static_cast<int>(options.inner_width), static_cast<int>(options.inner_height)};
    return {std::max(geometry->width, static_cast<int>(options.min_inner_width)),
            std::max(geometry->height, static_cast<int>(options.min_inner_height))};
}

// Size limits, the stored position and the icon, before the window shows.
void place_window(GLFWwindow *w, const WindowOptions &options,
                  const std::optional<Geometry> &geometry) {
    glfwSetWindowSizeLimits(w, static_cast<int>(options.min_inner_width),
                            static_cast<int>(options.min_inner_height), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (geometry)
        glfwSetWindowPos(w, geometry->x, geometry->y);
    if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
        GLFWimage img{options.icon->width, options.icon->height,
                      const_cast<unsigned char *>(options.icon->rgba.data())};
        glfwSetWindowIcon(w, 1, &img);
    }
}

void configure_imgui(ImGuiIO &io, GLFWwindow *w, const WindowRenderer &renderer) {
    io.IniFilename = nullptr; // kept in the store instead
    // A click into a number field (a margin, the copies) types into it, as in any other field;
    // a drag still changes the number. Without it typing after a click went nowhere.
    io.ConfigDragClickToInputText = true;
    setup_imgui_platform(io, w);
    if (renderer.vulkan) {
        io.BackendRendererName = "lumora-vulkan";
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
}

// The application, made once the window and its renderer exist, with ImGui's stored settings.
AppCallbacks create_app(const Creator &create, ImGuiContext *context, Store *store,
                        WindowRenderer &renderer) {
    CreationContext cc{context, store, renderer.vulkan ? &renderer.vulkan->textures() : nullptr};
    AppCallbacks app = create(cc);
    if (store && app.persist_gui_memory) {
        if (auto ini = store->get("imgui"))
            ImGui::LoadIniSettingsFromMemory(ini->c_str(), ini->size());
    }
    return app;
}

void show_window(GLFWwindow *w, const std::optional<Geometry> &geometry) {
    glfwShowWindow(w);
    if (geometry && geometry->maximized)
        glfwMaximizeWindow(w);
}

// Set by a channel of the window's replies or a worker's events (engine::make_waking_channel) on
// the thread that sent, taken by the event loop: news arrived that a frame must take. The flag
// keeps a wake that comes while a frame runs, so the loop does not wait after it; the empty event
// ends a wait already begun.
std::atomic<bool> g_woken{false};

void wake_window() {
    g_woken.store(true, std::memory_order_release);
    glfwPostEmptyEvent();
}

// The wake hook for as long as the GLFW session lasts: declared after it, gone before it.
struct WakeHookInstalled {
    WakeHookInstalled() { engine::set_wake_hook(&wake_window); }
    ~WakeHookInstalled() { engine::set_wake_hook(nullptr); }
    WakeHookInstalled(const WakeHookInstalled &) = delete;
    WakeHookInstalled &operator=(const WakeHookInstalled &) = delete;
};

bool woken() {
    return g_woken.load(std::memory_order_acquire);
}

bool take_wake() {
    return g_woken.exchange(false, std::memory_order_acq_rel);
}

// What the event loop carries from one turn to the next.
struct Loop {
    SteadyClock::time_point started = SteadyClock::now();
    SteadyClock::time_point last_frame = started;
    SteadyClock::time_point next_save;
    std::optional<SteadyClock::time_point> repaint_at = started;
    std::vector<Event> screenshots; // delivered with the next frame
    bool close_next = false;
    int settle_frames = 2; // ImGui needs a frame or two after input to settle hover states
    // The first frame is laid out and not drawn: ImGui sizes what appears for the first time
    // (windows fitted to their content, table columns) from the frame before, and a first frame
    // drawn showed labels cut short. The window is shown once the first frame is drawn, so that
    // it does not stand black on the screen meanwhile.
    bool laid_out = false;
    bool shown = false;

    bool busy(const Collected &collected) const {
        return !collected.events.empty() || settle_frames > 0 || close_next || !screenshots.empty();
    }
};

// Sleeps until input arrives, a reply or a worker's event wakes the window, a repaint is due or
// the next save is, unless work is waiting. A wake since the last frame is waiting work: its
// empty event may already have been taken by the last poll.
void wait_for_work(const Loop &loop, const Collected &collected) {
    if (loop.busy(collected) || woken()) {
        glfwPollEvents();
        return;
    }
    auto deadline = loop.next_save;
    if (loop.repaint_at)
        deadline = std::min(deadline, *loop.repaint_at);
    const auto wait = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
    if (wait > 0)
        glfwWaitEventsTimeout(wait);
    else
        glfwPollEvents();
}

// A logout or `kill` does not wait for the user: no question about unsaved documents (they stay
// on disk as they are), only the preferences are written, as at a quit.
bool quit_signal_received(const std::unique_ptr<QuitSignals> &quit_signals, const Log &log) {
    const int signal = quit_signals ? quit_signals->requested() : 0;
    if (signal)
        log->info("{} empfangen: Einstellungen werden gespeichert, das Programm endet",
                  signal == SIGINT ? "SIGINT" : "SIGTERM");
    return signal != 0;
}

// A close asked for by the application last frame or by the window system since.
bool take_close_request(Loop &loop, GLFWwindow *w) {
    bool close_requested = loop.close_next;
    loop.close_next = false;
    if (glfwWindowShouldClose(w)) {
        close_requested = true;
        glfwSetWindowShouldClose(w, GLFW_FALSE);
    }
    return close_requested;
}

// A wake counts as work: what woke the window is taken by the frame's update.
bool frame_wanted(const Loop &loop, const Collected &collected, bool close_requested, bool woke,
                  SteadyClock::time_point now) {
    const bool due = loop.repaint_at && now >= *loop.repaint_at;
    return close_requested || due || woke || collected.redraw || !collected.events.empty() ||
           loop.settle_frames > 0 || !loop.screenshots.empty();
}

void save_when_due(Loop &loop, SteadyClock::time_point now, const AppCallbacks &app,
                   const std::function<void()> &save_all) {
    if (now >= loop.next_save) {
        save_all();
        loop.next_save = now + app.auto_save_interval;
    }
}

struct WindowSize {
    int width = 0, height = 0;                         // logical points
    int framebuffer_width = 0, framebuffer_height = 0; // pixels
};

WindowSize window_size(GLFWwindow *w) {
    WindowSize size;
    glfwGetWindowSize(w, &size.width, &size.height);
    glfwGetFramebufferSize(w, &size.framebuffer_width, &size.framebuffer_height);
    return size;
}

// The input the raw-input hook sees: what the window collected for this frame and the
// screenshots taken last frame.
RawInput raw_input(Collected &collected, Loop &loop, const WindowSize &size,
                   SteadyClock::time_point now, GLFWwindow *w) {
    RawInput raw;
    raw.events = take_frame_events(collected.events);
    for (auto &s : loop.screenshots)
        raw.events.push_back(std::move(s));
    loop.screenshots.clear();
    raw.inner_width = static_cast<float>(size.width);
    raw.inner_height = static_cast<float>(size.height);
    raw.time = std::chrono::duration<double>(now - loop.started).count();
    raw.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
    return raw;
}

// The frame the application updates from. Synthetic input is spread like real input; what does
// not fit waits for the next frame.
Frame next_frame(RawInput &raw, Collected &collected, bool close_requested, GLFWwindow *w,
                 std::uintptr_t native_window, const OpenedWindow &opened) {
    std::deque<Event> all(std::make_move_iterator(raw.events.begin()),
                          std::make_move_iterator(raw.events.end()));
    Frame frame;
    frame.events = take_frame_events(all);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        collected.events.push_front(std::move(*it));
    frame.close_requested = close_requested;
    frame.inner_width = raw.inner_width;
    frame.inner_height = raw.inner_height;
    frame.maximized = glfwGetWindowAttrib(w, GLFW_MAXIMIZED) == GLFW_TRUE;
    frame.native_window = native_window;
    frame.gl_renderer = opened.gl_renderer;
    frame.gl_version = opened.gl_version;
    frame.gpu = opened.gpu;
    return frame;
}

void feed_display(ImGuiIO &io, const WindowSize &size, SteadyClock::time_point now, Loop &loop) {
    const int ww = size.width, wh = size.height;
    io.DisplaySize = ImVec2(static_cast<float>(ww), static_cast<float>(wh));
    if (ww > 0 && wh > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(size.framebuffer_width) / ww,
                                            static_cast<float>(size.framebuffer_height) / wh);
    io.DeltaTime = std::max(std::chrono::duration<float>(now - loop.last_frame).count(), 1e-4f);
    loop.last_frame = now;
}

// Fonts, ImGui's frame and the application's update: the frame's draw data is ready after it.
void build_gui(ImGuiIO &io, WindowRenderer &renderer, AppCallbacks &app, Frame &frame) {
    // Characters typed, pasted or shown last frame that the atlas lacked, merged from the
    // system's fonts before this frame draws them.
    if (merge_wanted_glyphs())
        renderer.fonts_changed();
    renderer.new_frame();
    // The first call made the atlas's texture; the driver holds its own copy, so the atlas's
    // pixels in memory (alpha and RGBA) are not needed again.
    if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32)
        io.Fonts->ClearTexData();
    ImGui::NewFrame();
    if (app.update)
        app.update(frame);
    ImGui::Render();
}

// The raw-input hook's window commands, then the application's.
std::vector<ViewportCommand> frame_commands(RawInput &raw, Frame &frame) {
    std::vector<ViewportCommand> commands = std::move(raw.commands);
    for (auto &c : frame.commands)
        commands.push_back(std::move(c));
    return commands;
}

bool wants_screenshot(const std::vector<ViewportCommand> &commands) {
    return std::any_of(commands.begin(), commands.end(),
                       [](const auto &c) { return std::holds_alternative<ScreenshotCommand>(c); });
}

// Carries out the window commands after the frame was drawn; true when a close was cancelled.
bool carry_out(std::vector<ViewportCommand> &commands, const std::optional<vk::Pixels> &shot,
               GLFWwindow *w, Loop &loop) {
    bool cancel_close = false;
    for (auto &c : commands) {
        std::visit(
            [&](auto &cmd) {
                using T = std::decay_t<decltype(cmd)>;
                if constexpr (std::is_same_v<T, CloseCommand>) {
                    loop.close_next = true;
                } else if constexpr (std::is_same_v<T, CancelCloseCommand>) {
                    cancel_close = true;
                } else if constexpr (std::is_same_v<T, ScreenshotCommand>) {
                    if (shot)
                        loop.screenshots.push_back(ScreenshotEvent{
                            shot->width, shot->height, shot->rgba, std::move(cmd.user_data)});
                } else if constexpr (std::is_same_v<T, InnerSizeCommand>) {
                    glfwSetWindowSize(w, static_cast<int>(cmd.width), static_cast<int>(cmd.height));
                } else if constexpr (std::is_same_v<T, MaximizeCommand>) {
                    if (cmd.maximized)
                        glfwMaximizeWindow(w);
                    else
                        glfwRestoreWindow(w);
                }
            },
            c);
    }
    return cancel_close;
}

// The frame's own time, input to present, for the frame-time benchmark.
void log_frame_time(const Log &log, SteadyClock::time_point now) {
    if (log->should_log(spdlog::level::trace))
        log->trace("frame {:.3f} ms",
                   std::chrono::duration<double, std::milli>(SteadyClock::now() - now).count());
}

} // namespace

const char *renderer_name(RendererKind kind) {
    return kind == RendererKind::Zorv ? "Zorv" : "Velk";
}

WindowSystem::WindowSystem() = default;
WindowSystem::~WindowSystem() = default;

std::unique_ptr<WindowSystem> WindowSystem::begin() {
    std::unique_ptr<WindowSystem> system(new WindowSystem);
    catch_glfw_errors();
    system->session_ = std::make_unique<GlfwSession>();
    return system;
}

bool WindowSystem::ok() const {
    return session_ && session_->ok;
}

engine::Status run(const std::string &app_name, const WindowOptions &options, RendererKind kind,
                   const GpuSetup &gpu, const Creator &create,
                   std::unique_ptr<WindowSystem> system) {
    auto log = engine::log::get(engine::log::kLumora);

    // Declared as a parameter, the window system outlasts everything made here.
    if (!system)
        system = WindowSystem::begin();
    if (!system->ok())
        return engine::fail("Fenstersystem nicht verfügbar: {}", glfw_error_text());
    const auto quit_signals = install_quit_signals(log);
    const WakeHookInstalled wake_hook;

    auto [store_file, store] = open_app_store(options, log);
    const auto geometry = store ? parse_geometry(store->get("window")) : std::nullopt;
    const auto [width, height] = initial_size(options, geometry);

    // Made with the baked fonts once the window exists. Declared before the window, so that the
    // renderer and the window go before the context.
    std::optional<ImGuiSession> gui;
    auto made = open_window(app_name, options, kind, gpu, width, height, log,
                            [&] { gui.emplace(options.fonts ? options.fonts->atlas() : nullptr); });
    if (!made)
        return std::unexpected(std::move(made.error()));
    OpenedWindow &opened = *made;
    WindowRenderer &renderer = opened.renderer;
    GLFWwindow *w = opened.window.get();
    place_window(w, options, geometry);
    const std::uintptr_t native_window = native_window_of(w);

    ImGuiIO &io = ImGui::GetIO();
    configure_imgui(io, w, renderer);
    Collected collected;
    install_callbacks(w, collected, options.drag_and_drop);
    CursorSet cursors;
    AppCallbacks app = create_app(create, gui->context, store ? &*store : nullptr, renderer);

    const std::function<void()> save_all = [&] {
        host::save_all(store ? &*store : nullptr, store_file, w, app, log);
    };
    Loop loop;
    loop.next_save = loop.started + app.auto_save_interval;

    for (;;) {
        wait_for_work(loop, collected);
        if (quit_signal_received(quit_signals, log))
            break;
        const bool close_requested = take_close_request(loop, w);
        // Taken before the frame's update polls: a value sent after this wakes the next turn.
        const bool woke = take_wake();
        const auto now = SteadyClock::now();
        if (!frame_wanted(loop, collected, close_requested, woke, now)) {
            save_when_due(loop, now, app, save_all);
            continue;
        }

        collected.redraw = false;
        const WindowSize size = window_size(w);
        RawInput raw = raw_input(collected, loop, size, now, w);
        if (app.raw_input_hook)
            app.raw_input_hook(raw);
        Frame frame = next_frame(raw, collected, close_requested, w, native_window, opened);
        loop.settle_frames = frame.events.empty() ? std::max(loop.settle_frames - 1, 0) : 2;
        feed_display(io, size, now, loop);
        feed_imgui(io, frame.events);
        build_gui(io, renderer, app, frame);
        cursors.show(w, ImGui::GetMouseCursor());

        auto commands = frame_commands(raw, frame);
        const bool drawing = loop.laid_out;
        loop.laid_out = true;
        // The finished frame's pixels, when a screenshot was asked for.
        auto drawn =
            drawing ? renderer.draw(ImGui::GetDrawData(), app.clear_color, size.framebuffer_width,
                                    size.framebuffer_height, wants_screenshot(commands))
                    : engine::Result<std::optional<vk::Pixels>>(std::nullopt);
        if (!drawn) {
            save_all();
            app = AppCallbacks{};
            return std::unexpected(std::move(drawn.error()));
        }
        const bool cancel_close = carry_out(commands, *drawn, w, loop);
        bool again = !drawing;
        if (drawing) {
            if (!loop.shown) {
                // Shown once its first frame is ready: OpenGL's is finished first (a software
                // driver draws it at the swap), so that the swap right after the window appears
                // brings it at once. Vulkan has presented already, to the window not yet shown,
                // and draws the next frame at once.
                renderer.finish();
                show_window(w, geometry);
                loop.shown = true;
                again = renderer.vulkan != nullptr;
            }
            renderer.present();
            log_frame_time(log, now);
        }

        if (close_requested && !cancel_close)
            break;
        loop.repaint_at = again                 ? std::optional(now)
                          : frame.repaint_after ? std::optional(now + *frame.repaint_after)
                                                : std::nullopt;
        save_when_due(loop, now, app, save_all);
    }

    save_all();
    // The application's textures go while the GL context (or the Vulkan device) still exists.
    app = AppCallbacks{};
    return {};
}

} // namespace host
