// Kept apart from the rest of the host: the native header pulls in Xlib and its macros.
#include "host/native_window.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace host {

std::uintptr_t native_window_of(GLFWwindow *window) {
    if (!window)
        return 0;
    return static_cast<std::uintptr_t>(glfwGetX11Window(window));
}

} // namespace host
