#pragma once
// The GUI host: one GLFW window with Dear ImGui drawn through Vulkan or OpenGL 3, its event
// loop, the key-value store kept between runs, and the fixed set of callbacks through which it
// drives the application object.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "host/events.hpp"
#include "platform/gpu.hpp"

struct ImGuiContext;

namespace host {

class TextureStore;

class Store;

class FontBake;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowOptions {
    std::string title;
    // Reverse-domain application id: the X11 window class and the store folder's name.
    std::string app_id;
    float inner_width = 1440;
    float inner_height = 920;
    float min_inner_width = 980;
    float min_inner_height = 620;
    std::optional<Image> icon;
    bool drag_and_drop = true;
    // The font atlas baked meanwhile, which the window's ImGui context is made with; absent,
    // the application bakes its fonts into the context's own atlas.
    FontBake *fonts = nullptr;
    // The OpenGL context made by GLFW with the window, not through GLX (for the self-test that
    // compares the two).
    bool glfw_gl_context = false;
};

// Zorv: the hardware renderer, Vulkan first and OpenGL on the GPU when Vulkan cannot start.
// Velk: the software renderer, OpenGL through Mesa's llvmpipe.
enum class RendererKind { Zorv, Velk };
const char *renderer_name(RendererKind kind);

enum class PresentMode { AutoVsync, AutoNoVsync, Fifo, Mailbox };

struct GpuSetup {
    using AdapterSelector =
        std::function<engine::Result<platform::Adapter>(const std::vector<platform::Adapter> &)>;
    PresentMode present = PresentMode::AutoVsync;
    // Picks the adapter the GPU renderer draws with from those the host lists (the Vulkan ones,
    // then the OpenGL one); absent: the Vulkan adapters in low-power order.
    AdapterSelector adapter_selector;
};

struct CreationContext {
    ImGuiContext *gui = nullptr;
    // Absent when the host found or made no folder for its file.
    Store *store = nullptr;
    // The renderer's texture store; absent when the host draws through OpenGL, whose store
    // needs no more than the current context.
    TextureStore *textures = nullptr;
};

// What the host calls, in this order each frame: raw_input_hook, then update; save every
// auto_save_interval and once when the window closes. `owner` keeps the application object
// alive; the host drops it after the last save.
struct AppCallbacks {
    std::shared_ptr<void> owner;
    std::function<void(RawInput &)> raw_input_hook;
    std::function<void(Frame &)> update;
    std::function<void(Store &)> save;
    std::chrono::milliseconds auto_save_interval{30000};
    // Premultiplied RGBA, 0 to 1.
    std::array<float, 4> clear_color{0, 0, 0, 1};
    // Keep ImGui's own settings (window sizes, open states) in the store.
    bool persist_gui_memory = true;
};

using Creator = std::function<AppCallbacks(CreationContext &)>;

struct GlfwSession;

// The window system's start, begun before run() so that it runs while the caller still works
// (GLFW asks the X server for its extensions, screens and keyboard layout: 30-50 ms). Whether it
// failed is told by run(); it ends once run() has returned.
class WindowSystem {
  public:
    static std::unique_ptr<WindowSystem> begin();
    ~WindowSystem();
    WindowSystem(const WindowSystem &) = delete;
    WindowSystem &operator=(const WindowSystem &) = delete;
    bool ok() const;

  private:
    WindowSystem();
    std::unique_ptr<GlfwSession> session_;
};

// Opens the window, calls `create` once, runs until the window has closed; the window system
// begun before, or begun here. Errors: the window system, the window or its renderer could not
// be set up.
engine::Status run(const std::string &app_name, const WindowOptions &options, RendererKind renderer,
                   const GpuSetup &gpu, const Creator &create,
                   std::unique_ptr<WindowSystem> system = nullptr);

} // namespace host
