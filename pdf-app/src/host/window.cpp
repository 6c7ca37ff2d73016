// The main window and its event loop. The window draws through the Vulkan renderer
// (vk_renderer.hpp) for the GPU renderer when a device can draw, else through the OpenGL one
// (gl_renderer.hpp); its input, clipboard and cursors come from the GLFW side
// (glfw_platform.hpp).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "host/vk_renderer.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>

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
    ImGuiSession() { context = ImGui::CreateContext(); }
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
// renderer draws through Vulkan, or through OpenGL when Vulkan cannot draw.
engine::Result<OpenedWindow> open_window(const std::string &app_name, const WindowOptions &options,
                                         RendererKind renderer, const GpuSetup &gpu, int width,
                                         int height, const Log &log) {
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
        const auto &a = vulkan->adapter();
        out.gpu =
            GpuAdapterInfo{a.adapter.backend, a.adapter.name,
                           platform::device_type_name(a.adapter.type), a.driver, a.driver_info};
        return out;
    }
    gl_window_hints();
    out.window = open();
    if (!out.window)
        return engine::fail("Fenster kann nicht geöffnet werden: {}", glfw_error_text());
    auto gl = GlRenderer::start(out.window.get(), gpu.present);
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

} // namespace

const char *renderer_name(RendererKind kind) {
    return kind == RendererKind::Zorv ? "Zorv" : "Velk";
}

engine::Status run(const std::string &app_name, const WindowOptions &options, RendererKind kind,
                   const GpuSetup &gpu, const Creator &create) {
    auto log = engine::log::get(engine::log::kLumora);

    catch_glfw_errors();
    GlfwSession glfw;
    if (!glfw.ok)
        return engine::fail("Fenstersystem nicht verfügbar: {}", glfw_error_text());
    // Declared after the GLFW session: its thread may post an empty event until it is gone.
    std::unique_ptr<QuitSignals> quit_signals;
    if (auto q = QuitSignals::install([] { glfwPostEmptyEvent(); }))
        quit_signals = std::move(*q);
    else
        log->warn("SIGTERM und SIGINT beenden ohne Speichern: {}", q.error().full_text());

    auto [store_file, store] = open_app_store(options, log);
    const auto geometry = store ? parse_geometry(store->get("window")) : std::nullopt;
    int width = static_cast<int>(options.inner_width);
    int height = static_cast<int>(options.inner_height);
    if (geometry) {
        width = std::max(geometry->width, static_cast<int>(options.min_inner_width));
        height = std::max(geometry->height, static_cast<int>(options.min_inner_height));
    }

    ImGuiSession gui;
    // Declared after the ImGui context, so the renderer and the window go before it.
    auto made = open_window(app_name, options, kind, gpu, width, height, log);
    if (!made)
        return std::unexpected(std::move(made.error()));
    OpenedWindow &opened = *made;
    WindowRenderer &renderer = opened.renderer;
    GLFWwindow *w = opened.window.get();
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
    const std::uintptr_t native_window = native_window_of(w);

    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr; // kept in the store instead
    // A click into a number field (a margin, the copies) types into it, as in any other field;
    // a drag still changes the number. Without it typing after a click went nowhere.
    io.ConfigDragClickToInputText = true;
    setup_imgui_platform(io, w);
    if (renderer.vulkan) {
        io.BackendRendererName = "lumora-vulkan";
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    Collected collected;
    install_callbacks(w, collected, options.drag_and_drop);
    CursorSet cursors;

    CreationContext cc{gui.context, store ? &*store : nullptr,
                       renderer.vulkan ? &renderer.vulkan->textures() : nullptr};
    AppCallbacks app = create(cc);
    if (store && app.persist_gui_memory) {
        if (auto ini = store->get("imgui"))
            ImGui::LoadIniSettingsFromMemory(ini->c_str(), ini->size());
    }

    glfwShowWindow(w);
    if (geometry && geometry->maximized)
        glfwMaximizeWindow(w);

    auto save_all = [&] { host::save_all(store ? &*store : nullptr, store_file, w, app, log); };

    const auto started = SteadyClock::now();
    auto last_frame = started;
    auto next_save = started + app.auto_save_interval;
    std::optional<SteadyClock::time_point> repaint_at = started;
    std::vector<Event> screenshots; // delivered with the next frame
    bool close_next = false;
    int settle_frames = 2; // ImGui needs a frame or two after input to settle hover states

    for (;;) {
        const bool busy =
            !collected.events.empty() || settle_frames > 0 || close_next || !screenshots.empty();
        if (busy) {
            glfwPollEvents();
        } else {
            auto deadline = next_save;
            if (repaint_at)
                deadline = std::min(deadline, *repaint_at);
            const auto wait = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
            if (wait > 0)
                glfwWaitEventsTimeout(wait);
            else
                glfwPollEvents();
        }
        // A logout or `kill` does not wait for the user: no question about unsaved documents
        // (they stay on disk as they are), only the preferences are written, as at a quit.
        if (const int signal = quit_signals ? quit_signals->requested() : 0) {
            log->info("{} empfangen: Einstellungen werden gespeichert, das Programm endet",
                      signal == SIGINT ? "SIGINT" : "SIGTERM");
            break;
        }
        bool close_requested = close_next;
        close_next = false;
        if (glfwWindowShouldClose(w)) {
            close_requested = true;
            glfwSetWindowShouldClose(w, GLFW_FALSE);
        }
        auto now = SteadyClock::now();
        const bool due = repaint_at && now >= *repaint_at;
        if (!(close_requested || due || !collected.events.empty() || settle_frames > 0 ||
              !screenshots.empty())) {
            if (now >= next_save) {
                save_all();
                next_save = now + app.auto_save_interval;
            }
            continue;
        }

        int ww = 0, wh = 0, fbw = 0, fbh = 0;
        glfwGetWindowSize(w, &ww, &wh);
        glfwGetFramebufferSize(w, &fbw, &fbh);

        RawInput raw;
        raw.events = take_frame_events(collected.events);
        for (auto &s : screenshots)
            raw.events.push_back(std::move(s));
        screenshots.clear();
        raw.inner_width = static_cast<float>(ww);
        raw.inner_height = static_cast<float>(wh);
        raw.time = std::chrono::duration<double>(now - started).count();
        raw.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
        if (app.raw_input_hook)
            app.raw_input_hook(raw);
        // Synthetic input is spread like real input; what does not fit waits for next frame.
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
        settle_frames = frame.events.empty() ? std::max(settle_frames - 1, 0) : 2;

        io.DisplaySize = ImVec2(static_cast<float>(ww), static_cast<float>(wh));
        if (ww > 0 && wh > 0)
            io.DisplayFramebufferScale =
                ImVec2(static_cast<float>(fbw) / ww, static_cast<float>(fbh) / wh);
        io.DeltaTime = std::max(std::chrono::duration<float>(now - last_frame).count(), 1e-4f);
        last_frame = now;
        feed_imgui(io, frame.events);
        // Characters typed, pasted or shown last frame that the atlas lacked, merged from the
        // system's fonts before this frame draws them.
        if (merge_wanted_glyphs())
            renderer.fonts_changed();
        renderer.new_frame();
        // The first call made the atlas's texture; the driver holds its own copy, so the
        // atlas's pixels in memory (alpha and RGBA) are not needed again.
        if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32)
            io.Fonts->ClearTexData();
        ImGui::NewFrame();
        if (app.update)
            app.update(frame);
        ImGui::Render();

        cursors.show(w, ImGui::GetMouseCursor());

        bool cancel_close = false;
        std::vector<ViewportCommand> commands = std::move(raw.commands);
        for (auto &c : frame.commands)
            commands.push_back(std::move(c));
        const bool capture = std::any_of(commands.begin(), commands.end(), [](const auto &c) {
            return std::holds_alternative<ScreenshotCommand>(c);
        });

        // The finished frame's pixels, when a screenshot was asked for.
        auto drawn = renderer.draw(ImGui::GetDrawData(), app.clear_color, fbw, fbh, capture);
        if (!drawn) {
            save_all();
            app = AppCallbacks{};
            return std::unexpected(std::move(drawn.error()));
        }
        std::optional<vk::Pixels> shot = std::move(*drawn);

        for (auto &c : commands) {
            std::visit(
                [&](auto &cmd) {
                    using T = std::decay_t<decltype(cmd)>;
                    if constexpr (std::is_same_v<T, CloseCommand>) {
                        close_next = true;
                    } else if constexpr (std::is_same_v<T, CancelCloseCommand>) {
                        cancel_close = true;
                    } else if constexpr (std::is_same_v<T, ScreenshotCommand>) {
                        if (shot)
                            screenshots.push_back(ScreenshotEvent{
                                shot->width, shot->height, shot->rgba, std::move(cmd.user_data)});
                    } else if constexpr (std::is_same_v<T, InnerSizeCommand>) {
                        glfwSetWindowSize(w, static_cast<int>(cmd.width),
                                          static_cast<int>(cmd.height));
                    } else if constexpr (std::is_same_v<T, MaximizeCommand>) {
                        if (cmd.maximized)
                            glfwMaximizeWindow(w);
                        else
                            glfwRestoreWindow(w);
                    }
                },
                c);
        }
        renderer.present();
        // The frame's own time, input to present, for the frame-time benchmark.
        if (log->should_log(spdlog::level::trace))
            log->trace("frame {:.3f} ms",
                       std::chrono::duration<double, std::milli>(SteadyClock::now() - now).count());

        if (close_requested && !cancel_close)
            break;
        repaint_at = frame.repaint_after ? std::optional(now + *frame.repaint_after) : std::nullopt;
        if (now >= next_save) {
            save_all();
            next_save = now + app.auto_save_interval;
        }
    }

    save_all();
    // The application's textures go while the GL context (or the Vulkan device) still exists.
    app = AppCallbacks{};
    return {};
}

} // namespace host
