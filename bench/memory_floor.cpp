// The least a window like lumora's can cost: GLFW with the OpenGL 3.3 context the host asks
// for, ImGui with the program's own fonts (the same atlas, uploaded by the host's own OpenGL
// renderer), one small window drawn for a few seconds on whatever driver the display offers. With
// --engine it also starts the document engine (PDFium bound, its thread running), so that the
// memory benchmark can tell the engine's share apart. Exits 0 after about 3.5 s.
//
//   bench_memory_floor [--engine]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/engine.hpp"
#include "host/fonts.hpp"
#include "host/gl_renderer.hpp"

int main(int argc, char **argv) {
    const bool with_engine = argc > 1 && std::strcmp(argv[1], "--engine") == 0;
    if (!glfwInit()) {
        std::fprintf(stderr, "glfwInit failed\n");
        return 1;
    }
    host::gl_window_hints();
    GLFWwindow *window = glfwCreateWindow(1440, 920, "floor", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    host::install_fonts();
    auto renderer = host::GlRenderer::start(window, host::PresentMode::AutoVsync);
    if (!renderer) {
        std::fprintf(stderr, "%s\n", renderer.error().full_text().c_str());
        return 1;
    }
    std::optional<engine::EngineHandle> engine;
    if (with_engine) {
        auto started = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().full_text().c_str());
            return 1;
        }
        engine = std::move(*started);
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < end && !glfwWindowShouldClose(window)) {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        io.DisplaySize = ImVec2(float(w), float(h));
        io.DeltaTime = 1.0f / 60;
        (*renderer)->new_frame();
        // As the host does: the driver holds the atlas now.
        if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32)
            io.Fonts->ClearTexData();
        ImGui::NewFrame();
        ImGui::Begin("lumora");
        ImGui::TextUnformatted("Zuletzt geöffnet");
        ImGui::End();
        ImGui::Render();
        (*renderer)->draw(ImGui::GetDrawData(), {0.9f, 0.9f, 0.9f, 1.0f}, w, h);
        (*renderer)->present();
    }
    engine.reset();
    renderer->reset();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
