// A window-less ImGui context for drawing code under test: fonts built, no settings file, one
// frame of 1/60 s. With `app_look` it has the program's own fonts and light theme.
#pragma once

#include <imgui.h>

#include "app/theme.hpp"
#include "host/fonts.hpp"

namespace test {

class HeadlessGui {
  public:
    explicit HeadlessGui(ImVec2 display, bool app_look = false) {
        ImGui::CreateContext();
        if (app_look) {
            host::install_fonts();
            app::apply_theme(false);
        }
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char *px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(); }
    HeadlessGui(const HeadlessGui &) = delete;
    HeadlessGui &operator=(const HeadlessGui &) = delete;
};

} // namespace test
