// The GLFW window, its renderer (Vulkan for the GPU renderer when a device can draw, else
// ImGui's OpenGL 3 renderer) and the event loop.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "host/vk_renderer.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include "engine/log.hpp"
#include "engine/utf8.hpp"
#include "host/cursors.hpp"
#include "host/fonts.hpp"
#include "host/host.hpp"
#include "host/input.hpp"
#include "host/native_window.hpp"
#include "host/quit_signals.hpp"
#include "host/store.hpp"

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The last error GLFW reported, for the host's own error texts.
std::string &glfw_error_text() {
    static std::string text;
    return text;
}
void on_glfw_error(int code, const char *description) {
    glfw_error_text() = fmt::format("{} (GLFW {:#x})", description ? description : "", code);
}

struct GlfwSession {
    bool ok = false;
    GlfwSession() { ok = glfwInit() == GLFW_TRUE; }
    ~GlfwSession() {
        if (ok)
            glfwTerminate();
    }
};

struct WindowCloser {
    void operator()(GLFWwindow *w) const {
        if (w)
            glfwDestroyWindow(w);
    }
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowCloser>;

struct ImGuiSession {
    ImGuiContext *context = nullptr;
    bool renderer = false;
    ImGuiSession() { context = ImGui::CreateContext(); }
    ~ImGuiSession() {
        if (renderer)
            ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(context);
    }
};

struct CursorSet {
    std::array<GLFWcursor *, ImGuiMouseCursor_COUNT> cursors{};
    CursorSet() {
        cursors[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
        cursors[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        cursors[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
        cursors[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        cursors[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        cursors[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    }
    // GLFW 3.3 lacks the move and hand shapes the canvas wants; it draws them itself and sets
    // them as cursor ids past ImGui's own. Made on first use.
    std::map<int, GLFWcursor *> custom;
    GLFWcursor *custom_cursor(int id) {
        if (auto it = custom.find(id); it != custom.end())
            return it->second;
        GLFWcursor *c = nullptr;
        if (auto img = custom_cursor_image(id)) {
            GLFWimage image{img->width, img->height, img->rgba.data()};
            c = glfwCreateCursor(&image, img->hot_x, img->hot_y);
        }
        custom.emplace(id, c);
        return c;
    }
    ~CursorSet() {
        for (auto *c : cursors)
            if (c)
                glfwDestroyCursor(c);
        for (auto &[id, c] : custom)
            if (c)
                glfwDestroyCursor(c);
    }
};

// What the GLFW callbacks collect between frames.
struct Collected {
    std::deque<Event> events;
};

Modifiers modifiers_of(int mods) {
    return {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
            (mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_SUPER) != 0};
}

Modifiers current_modifiers(GLFWwindow *w) {
    auto down = [w](int a, int b) {
        return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS;
    };
    return {down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL),
            down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT),
            down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT),
            down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER)};
}

// The modifier state a press or release of a modifier key leaves, or nothing for other keys.
// X11 reports `mods` as they were before the key, so the key's own modifier comes from the key
// and its twin on the other side.
std::optional<Modifiers> modifiers_after(GLFWwindow *w, int key, int action, int mods) {
    int left = 0, right = 0;
    bool Modifiers::*bit = nullptr;
    switch (key) {
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
        left = GLFW_KEY_LEFT_CONTROL, right = GLFW_KEY_RIGHT_CONTROL, bit = &Modifiers::ctrl;
        break;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
        left = GLFW_KEY_LEFT_SHIFT, right = GLFW_KEY_RIGHT_SHIFT, bit = &Modifiers::shift;
        break;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
        left = GLFW_KEY_LEFT_ALT, right = GLFW_KEY_RIGHT_ALT, bit = &Modifiers::alt;
        break;
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
        left = GLFW_KEY_LEFT_SUPER, right = GLFW_KEY_RIGHT_SUPER, bit = &Modifiers::super;
        break;
    default:
        return std::nullopt;
    }
    const int twin = key == left ? right : left;
    Modifiers m = modifiers_of(mods);
    m.*bit = action != GLFW_RELEASE || glfwGetKey(w, twin) == GLFW_PRESS;
    return m;
}

Collected &collected_of(GLFWwindow *w) {
    return *static_cast<Collected *>(glfwGetWindowUserPointer(w));
}

void install_callbacks(GLFWwindow *w, bool drops) {
    glfwSetCursorPosCallback(w, [](GLFWwindow *win, double x, double y) {
        collected_of(win).events.push_back(
            PointerMoved{static_cast<float>(x), static_cast<float>(y)});
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow *win, int entered) {
        if (!entered)
            collected_of(win).events.push_back(PointerGone{});
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow *win, int button, int action, int mods) {
        PointerButton b;
        if (button == GLFW_MOUSE_BUTTON_LEFT)
            b = PointerButton::Left;
        else if (button == GLFW_MOUSE_BUTTON_RIGHT)
            b = PointerButton::Right;
        else if (button == GLFW_MOUSE_BUTTON_MIDDLE)
            b = PointerButton::Middle;
        else
            return;
        double x = 0, y = 0;
        glfwGetCursorPos(win, &x, &y);
        collected_of(win).events.push_back(
            PointerButtonEvent{b, action == GLFW_PRESS, static_cast<float>(x),
                               static_cast<float>(y), modifiers_of(mods)});
    });
    glfwSetScrollCallback(w, [](GLFWwindow *win, double dx, double dy) {
        collected_of(win).events.push_back(WheelEvent{static_cast<float>(dx),
                                                      static_cast<float>(dy),
                                                      current_modifiers(win), WheelUnit::Lines});
    });
    glfwSetKeyCallback(w, [](GLFWwindow *win, int key, int scancode, int action, int mods) {
        if (auto m = modifiers_after(win, key, action, mods)) {
            if (action != GLFW_REPEAT)
                collected_of(win).events.push_back(ModifiersChanged{*m});
            return;
        }
        // Keys without a code or scancode have no layout name to ask for.
        auto k =
            map_key(key, key != GLFW_KEY_UNKNOWN || scancode != 0 ? glfwGetKeyName(key, scancode)
                                                                  : nullptr);
        if (!k)
            return;
        collected_of(win).events.push_back(
            KeyEvent{*k, action != GLFW_RELEASE, action == GLFW_REPEAT, modifiers_of(mods)});
    });
    glfwSetCharCallback(w, [](GLFWwindow *win, unsigned int cp) {
        std::string text;
        engine::append_utf8(text, char32_t(cp));
        collected_of(win).events.push_back(TextEvent{std::move(text)});
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow *, int focused) {
        // Keys held while the focus leaves would otherwise stay down.
        ImGui::GetIO().AddFocusEvent(focused != 0);
    });
    if (drops) {
        glfwSetDropCallback(w, [](GLFWwindow *win, int count, const char **paths) {
            FilesDropped d;
            for (int i = 0; i < count; ++i)
                d.paths.emplace_back(paths[i]);
            collected_of(win).events.push_back(std::move(d));
        });
    }
}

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

std::vector<std::uint8_t> read_back_buffer(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // OpenGL's rows start at the bottom.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> line(row);
    for (int y = 0; y < height / 2; ++y) {
        auto *a = rgba.data() + y * row;
        auto *b = rgba.data() + (height - 1 - y) * row;
        std::copy(a, a + row, line.data());
        std::copy(b, b + row, a);
        std::copy(line.data(), line.data() + row, b);
    }
    return rgba;
}

} // namespace

const char *renderer_name(RendererKind kind) {
    return kind == RendererKind::Zorv ? "Zorv" : "Velk";
}

engine::Status run(const std::string &app_name, const WindowOptions &options, RendererKind renderer,
                   const GpuSetup &gpu, const Creator &create) {
    auto log = engine::log::get(engine::log::kLumora);

    glfwSetErrorCallback(on_glfw_error);
    GlfwSession glfw;
    if (!glfw.ok)
        return engine::fail("Fenstersystem nicht verfügbar: {}", glfw_error_text());
    // Declared after the GLFW session: its thread may post an empty event until it is gone.
    std::unique_ptr<QuitSignals> quit_signals;
    if (auto q = QuitSignals::install([] { glfwPostEmptyEvent(); }))
        quit_signals = std::move(*q);
    else
        log->warn("SIGTERM und SIGINT beenden ohne Speichern: {}", q.error().full_text());

    // The store and the geometry it keeps.
    std::optional<std::filesystem::path> store_file;
    std::optional<Store> store;
    if (auto folder = store_folder(options.app_id)) {
        std::error_code ec;
        std::filesystem::create_directories(*folder, ec);
        if (!ec) {
            store_file = *folder / "store.txt";
            auto opened = open_store(*store_file);
            if (opened.warning)
                log->warn("Einstellungsdatei nicht gelesen, Standardwerte gelten: {}",
                          *opened.warning);
            store = std::move(opened.store);
        }
    }
    const auto geometry = store ? parse_geometry(store->get("window")) : std::nullopt;

    int width = static_cast<int>(options.inner_width);
    int height = static_cast<int>(options.inner_height);
    if (geometry) {
        width = std::max(geometry->width, static_cast<int>(options.min_inner_width));
        height = std::max(geometry->height, static_cast<int>(options.min_inner_height));
    }
    // The window hints the renderer set are kept; the window opens hidden until the app exists.
    auto open_window = [&]() -> WindowPtr {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_name.c_str());
        return WindowPtr(glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr));
    };

    ImGuiSession gui;
    WindowPtr window;
    // Declared after the ImGui context and the window, so it goes before them.
    std::unique_ptr<vk::Renderer> vulkan;
    // The GPU renderer on OpenGL still has to find the filtered adapter: the OpenGL one.
    bool select_gl_adapter = false;
    if (renderer == RendererKind::Zorv) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window = open_window();
        if (!window)
            return engine::fail("Fenster kann nicht geöffnet werden: {}", glfw_error_text());
        auto made = vk::create_device(window.get(), gpu.adapter_selector);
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
            window.reset();
        }
    }
    if (!vulkan) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window = open_window();
        if (!window)
            return engine::fail("Fenster kann nicht geöffnet werden: {}", glfw_error_text());
    }
    GLFWwindow *w = window.get();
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
    Collected collected;
    glfwSetWindowUserPointer(w, &collected);
    const std::uintptr_t native_window = native_window_of(w);

    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr; // kept in the store instead
    io.BackendPlatformName = "lumora-host";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    map_imgui_keys(io);
    io.ClipboardUserData = w;
    io.SetClipboardTextFn = [](void *user, const char *text) {
        glfwSetClipboardString(static_cast<GLFWwindow *>(user), text);
    };
    io.GetClipboardTextFn = [](void *user) -> const char * {
        const char *text = glfwGetClipboardString(static_cast<GLFWwindow *>(user));
        if (text)
            want_glyphs(text);
        return text;
    };

    std::string gl_renderer, gl_version;
    std::optional<GpuAdapterInfo> gpu_info;
    if (vulkan) {
        io.BackendRendererName = "lumora-vulkan";
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        const auto &a = vulkan->adapter();
        gpu_info =
            GpuAdapterInfo{a.adapter.backend, a.adapter.name,
                           platform::device_type_name(a.adapter.type), a.driver, a.driver_info};
    } else {
        glfwMakeContextCurrent(w);
        glfwSwapInterval(gpu.present == PresentMode::AutoNoVsync ? 0 : 1);
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            return engine::fail("OpenGL-Renderer kann nicht gestartet werden");
        gui.renderer = true;
        auto gl_text = [](GLenum name) {
            const auto *t = reinterpret_cast<const char *>(glGetString(name));
            return std::string(t ? t : "");
        };
        gl_renderer = gl_text(GL_RENDERER);
        gl_version = gl_text(GL_VERSION);
        if (renderer == RendererKind::Zorv) {
            const platform::Adapter gl_adapter{"Gl", gl_renderer, platform::DeviceType::Other};
            if (select_gl_adapter) {
                if (auto picked = gpu.adapter_selector({gl_adapter}); !picked)
                    return std::unexpected(picked.error());
            }
            gpu_info = GpuAdapterInfo{gl_adapter.backend, gl_adapter.name,
                                      platform::device_type_name(gl_adapter.type),
                                      gl_text(GL_VENDOR), gl_version};
        }
    }
    install_callbacks(w, options.drag_and_drop);
    CursorSet cursors;

    CreationContext cc{gui.context, store ? &*store : nullptr,
                       vulkan ? &vulkan->textures() : nullptr};
    AppCallbacks app = create(cc);
    if (store && app.persist_gui_memory) {
        if (auto ini = store->get("imgui"))
            ImGui::LoadIniSettingsFromMemory(ini->c_str(), ini->size());
    }

    glfwShowWindow(w);
    if (geometry && geometry->maximized)
        glfwMaximizeWindow(w);

    auto save_all = [&] {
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
    };

    const auto started = SteadyClock::now();
    auto last_frame = started;
    auto next_save = started + app.auto_save_interval;
    std::optional<SteadyClock::time_point> repaint_at = started;
    std::vector<Event> screenshots; // delivered with the next frame
    bool close_next = false;
    int settle_frames = 2; // ImGui needs a frame or two after input to settle hover states
    ImGuiMouseCursor last_cursor = ImGuiMouseCursor_COUNT;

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
        frame.gl_renderer = gl_renderer;
        frame.gl_version = gl_version;
        frame.gpu = gpu_info;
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
        if (merge_wanted_glyphs()) {
            if (vulkan) {
                io.Fonts->SetTexID(nullptr); // prepare_fonts uploads the new atlas
            } else {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
        }

        if (vulkan)
            vulkan->prepare_fonts();
        else
            ImGui_ImplOpenGL3_NewFrame();
        // The first call made the atlas's texture; the driver holds its own copy, so the
        // atlas's pixels in memory (alpha and RGBA) are not needed again.
        if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32)
            io.Fonts->ClearTexData();
        ImGui::NewFrame();
        if (app.update)
            app.update(frame);
        ImGui::Render();

        const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
        if (cursor != last_cursor) {
            last_cursor = cursor;
            if (cursor == ImGuiMouseCursor_None) {
                glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
            } else {
                glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
                GLFWcursor *c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT
                                    ? cursors.cursors[cursor]
                                    : cursors.custom_cursor(cursor);
                glfwSetCursor(w, c ? c : cursors.cursors[ImGuiMouseCursor_Arrow]);
            }
        }

        bool cancel_close = false;
        std::vector<ViewportCommand> commands = std::move(raw.commands);
        for (auto &c : frame.commands)
            commands.push_back(std::move(c));
        const bool capture = std::any_of(commands.begin(), commands.end(), [](const auto &c) {
            return std::holds_alternative<ScreenshotCommand>(c);
        });

        // The finished frame's pixels, when a screenshot was asked for.
        std::optional<vk::Pixels> shot;
        if (vulkan) {
            auto drawn = vulkan->render(ImGui::GetDrawData(), app.clear_color, fbw, fbh, capture);
            if (!drawn) {
                save_all();
                app = AppCallbacks{};
                return std::unexpected(std::move(drawn.error()));
            }
            shot = std::move(*drawn);
            if (shot)
                log->debug("screenshot {}x{}, textures live: {}", shot->width, shot->height,
                           vulkan->textures().live());
        } else {
            glViewport(0, 0, fbw, fbh);
            const auto &cc4 = app.clear_color;
            glClearColor(cc4[0], cc4[1], cc4[2], cc4[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (capture)
                shot = vk::Pixels{fbw, fbh, read_back_buffer(fbw, fbh)};
        }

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
        if (!vulkan)
            glfwSwapBuffers(w);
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
