#include "host/gl_renderer.hpp"

#include <algorithm>
#include <cstdint>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace host {
namespace {

// ImGui's renderer makes its shaders and buffers together with a texture of the font atlas
// converted to RGBA, four bytes a pixel (a 16 MiB copy in memory and another in a software
// driver for the program's 2048 x 2048 atlas). It makes them here for a one-pixel stand-in
// atlas instead, whose texture goes again at once; the real atlas is uploaded by
// GlRenderer::upload_fonts as it is, one alpha byte a pixel.
void create_device_objects() {
    ImGuiIO &io = ImGui::GetIO();
    ImFontAtlas *fonts = io.Fonts;
    static unsigned char pixel = 0;
    ImFontAtlas stand_in;
    stand_in.TexPixelsAlpha8 = &pixel;
    stand_in.TexWidth = stand_in.TexHeight = 1;
    io.Fonts = &stand_in;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    stand_in.TexPixelsAlpha8 = nullptr; // not the stand-in's to free
    io.Fonts = fonts;
}

} // namespace

void gl_window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

GlRenderer::GlRenderer(GLFWwindow *window, std::unique_ptr<GlxContext> context)
    : window_(window), context_(std::move(context)) {}

engine::Result<std::unique_ptr<GlRenderer>>
GlRenderer::start(GLFWwindow *window, PresentMode present, std::unique_ptr<GlxContext> context) {
    const int interval = present == PresentMode::AutoNoVsync ? 0 : 1;
    if (context) {
        context->make_current();
        context->set_swap_interval(interval);
    } else {
        glfwMakeContextCurrent(window);
        glfwSwapInterval(interval);
    }
    if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
        return engine::fail("OpenGL-Renderer kann nicht gestartet werden");
    create_device_objects();
    std::unique_ptr<GlRenderer> r(new GlRenderer(window, std::move(context)));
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
    drop_fonts();
    ImGui_ImplOpenGL3_Shutdown();
}

// The atlas as a one-channel texture whose red channel is read as alpha under white: the
// shader samples the same colours as from ImGui's RGBA texture (white, the glyph's coverage).
void GlRenderer::upload_fonts() {
    ImGuiIO &io = ImGui::GetIO();
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glGenTextures(1, &fonts_);
    glBindTexture(GL_TEXTURE_2D, fonts_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(fonts_)));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
}

void GlRenderer::drop_fonts() {
    if (!fonts_)
        return;
    glDeleteTextures(1, &fonts_);
    fonts_ = 0;
    ImGui::GetIO().Fonts->SetTexID(nullptr);
}

void GlRenderer::fonts_changed() {
    drop_fonts();
    upload_fonts();
}

void GlRenderer::new_frame() {
    ImGui_ImplOpenGL3_NewFrame();
    if (!fonts_)
        upload_fonts();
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

void GlRenderer::finish() {
    glFinish();
}

void GlRenderer::present() {
    if (context_)
        context_->swap_buffers();
    else
        glfwSwapBuffers(window_);
}

} // namespace host
