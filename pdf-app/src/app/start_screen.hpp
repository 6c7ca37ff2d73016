#pragma once
// What the central panel shows while no document is open: logo, name, the three ways to get a
// document, the recent files and, when PDFium failed to load, why nothing can be opened.
#include <filesystem>
#include <optional>

#include <imgui.h>

namespace host {
struct Palette;
}

namespace app {

struct App;

struct StartScreenClick {
    enum class Kind { Open, New, FromImages, Recent };
    Kind kind = Kind::Open;
    std::filesystem::path path; // Recent only
};

// Snaps a coordinate to the nearest multiple of 1/32 point.
float snap_32(float v);
// The space before the button row that centres the three buttons (0 below 420 points).
float button_row_indent(float width);

// Fills the current window's available region with the background and draws the start screen
// in it; the caller carries out the click.
std::optional<StartScreenClick> start_screen(const App &app, const host::Palette &palette);

} // namespace app
