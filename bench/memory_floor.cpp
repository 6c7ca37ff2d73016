// The least a window like lumora's can cost: GLFW with the OpenGL 3.3 context the host asks
// for, ImGui with the program's own fonts (the same atlas, uploaded the way the host uploads
// it), one small window drawn for a few seconds on whatever driver the display offers. With
// --engine it also starts the document engine (PDFium bound, its thread running), so that the
// memory benchmark can tell the engine's share apart. Exits 0 after about 3.5 s.
//
//   bench_memory_floor [--engine]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "engine/engine.hpp"
#include "host/fonts.hpp"

int main(int argc, char **argv) {
    const bool with_engine = argc > 1 && std::strcmp(argv[1], "--engine") == 0;
    if (!glfwInit()) {
        std::fprintf(stderr, "glfwInit failed\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow *window = glfwCreateWindow(1440, 920, "floor", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    host::install_fonts();
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        std::fprintf(stderr, "no OpenGL renderer\n");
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
        ImGui_ImplOpenGL3_NewFrame();
        // As the host does: the driver holds the atlas now.
        if (io.Fonts->TexPixelsAlpha8 || io.Fonts->TexPixelsRGBA32)
            io.Fonts->ClearTexData();
        ImGui::NewFrame();
        ImGui::Begin("lumora");
        ImGui::TextUnformatted("Zuletzt geöffnet");
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, w, h);
        glClearColor(0.9f, 0.9f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    engine.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
