// A window-less ImGui context for drawing code under test: fonts built, no settings file, one
// frame of 1/60 s. With `app_look` it has the program's own fonts and light theme.
#pragma once

#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "host/fonts.hpp"
#include "host/theme.hpp"

namespace test {

class HeadlessGui {
  public:
    explicit HeadlessGui(ImVec2 display, bool app_look = false) {
        ImGui::CreateContext();
        if (app_look) {
            host::install_fonts();
            host::apply_theme(false);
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

// The bounding box of the vertices of `list` in exactly the colour `colour` (anti-aliased fringes
// fade to another alpha and are left out): where that colour was drawn, if anywhere.
inline std::optional<ImRect> colour_bounds(const ImDrawList &list, ImU32 colour,
                                           const ImRect &within = {-1e9f, -1e9f, 1e9f, 1e9f}) {
    std::optional<ImRect> out;
    for (const ImDrawVert &v : list.VtxBuffer) {
        if (v.col != colour || !within.Contains(v.pos))
            continue;
        if (out)
            out->Add(v.pos);
        else
            out = ImRect(v.pos, v.pos);
    }
    return out;
}

} // namespace test
