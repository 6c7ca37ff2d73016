#pragma once
// The OpenGL renderer, as ImGui's renderer back ends are one file: the window hints of an
// OpenGL 3.3 core context, ImGui's OpenGL 3 renderer on the window's context with the font
// atlas uploaded as one byte a pixel, drawing a frame, reading the drawn frame back and
// presenting it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "host/glx_context.hpp"
#include "host/host.hpp"

struct GLFWwindow;
struct ImDrawData;

namespace host {

// Sets the hints the next window needs for the context this renderer draws with.
void gl_window_hints();

class GlRenderer {
  public:
    // Makes the window's context current and starts ImGui's renderer on it: `context` when
    // given (a window GLFW made without one), else the one GLFW made with the window.
    static engine::Result<std::unique_ptr<GlRenderer>>
    start(GLFWwindow *window, PresentMode present, std::unique_ptr<GlxContext> context = nullptr);
    ~GlRenderer();
    GlRenderer(const GlRenderer &) = delete;
    GlRenderer &operator=(const GlRenderer &) = delete;

    // GL_RENDERER, GL_VERSION and GL_VENDOR of the context.
    const std::string &renderer() const { return renderer_; }
    const std::string &version() const { return version_; }
    const std::string &vendor() const { return vendor_; }

    // Uploads the font atlas again after glyphs were added to it.
    void fonts_changed();
    void new_frame();
    void draw(ImDrawData *data, const std::array<float, 4> &clear_color, int framebuffer_width,
              int framebuffer_height);
    // The back buffer's pixels, rows from the top; call after draw.
    static std::vector<std::uint8_t> read_back(int width, int height);
    // Waits until the frame's commands are carried out.
    static void finish();
    void present();

  private:
    GlRenderer(GLFWwindow *window, std::unique_ptr<GlxContext> context);
    void upload_fonts();
    void drop_fonts();
    GLFWwindow *window_;
    std::unique_ptr<GlxContext> context_; // goes after ImGui's renderer let go of it
    unsigned int fonts_ = 0;              // the atlas's texture, one byte a pixel
    std::string renderer_, version_, vendor_;
};

} // namespace host
