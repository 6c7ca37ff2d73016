#include "host/gl_renderer.hpp"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace host {

void gl_window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

engine::Result<std::unique_ptr<GlRenderer>> GlRenderer::start(GLFWwindow *window,
                                                              PresentMode present) {
    glfwMakeContextCurrent(window);
    glfwSwapInterval(present == PresentMode::AutoNoVsync ? 0 : 1);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
        return engine::fail("OpenGL-Renderer kann nicht gestartet werden");
    std::unique_ptr<GlRenderer> r(new GlRenderer(window));
    auto gl_text = [](GLenum name) {
        const auto *t = reinterpret_cast<const char *>(glGetString(name));
        return std::string(t ? t : "");
    };
    r->renderer_ = gl_text(GL_RENDERER);
    r->version_ = gl_text(GL_VERSION);
    r->vendor_ = gl_text(GL_VENDOR);
    return r;
}

GlRenderer::~GlRenderer() {
    ImGui_ImplOpenGL3_Shutdown();
}

void GlRenderer::fonts_changed() {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void GlRenderer::new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
}

void GlRenderer::draw(ImDrawData *data, const std::array<float, 4> &clear_color,
                      int framebuffer_width, int framebuffer_height) {
    glViewport(0, 0, framebuffer_width, framebuffer_height);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

std::vector<std::uint8_t> GlRenderer::read_back(int width, int height) {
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

void GlRenderer::present() {
    glfwSwapBuffers(window_);
}

} // namespace host
