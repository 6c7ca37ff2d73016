// The main window's handle in the window system's own terms, for whatever wants it as a parent.
#pragma once

#include <cstdint>

struct GLFWwindow;

namespace host {

// The X11 window id; 0 when GLFW runs on another window system or has no X11 window.
std::uintptr_t native_window_of(GLFWwindow *window);

} // namespace host
