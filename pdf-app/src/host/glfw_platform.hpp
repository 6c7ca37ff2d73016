#pragma once
// The GLFW side of the host, as ImGui's platform back ends are one file: the GLFW library's
// session and error text, the window handle, the callbacks that turn GLFW's input into the
// host's events, the keyboard map and the clipboard for ImGui, and the pointer cursors.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include <imgui.h>

#include "host/events.hpp"

struct GLFWwindow;
struct GLFWcursor;

namespace host {

// Initialises GLFW for its lifetime; `ok` false when it could not.
struct GlfwSession {
    bool ok = false;
    GlfwSession();
    ~GlfwSession();
};

// Routes GLFW's errors to glfw_error_text; set before anything else of GLFW is called.
void catch_glfw_errors();
// The last error GLFW reported, for the host's own error texts.
const std::string &glfw_error_text();

struct WindowCloser {
    void operator()(GLFWwindow *w) const;
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowCloser>;

// What the GLFW callbacks collect between frames.
struct Collected {
    std::deque<Event> events;
    // The window was uncovered or got a new size: its contents are to be drawn again, with
    // the layout of the new size, whether input comes or not.
    bool redraw = false;
};

// Sends the window's input to `collected` (which must outlive the window's callbacks); file
// drops only with `drops`.
void install_callbacks(GLFWwindow *w, Collected &collected, bool drops);

// Tells ImGui what this platform side provides: the keyboard map, the window's clipboard and
// the pointer cursors.
void setup_imgui_platform(ImGuiIO &io, GLFWwindow *w);

// The cursor shapes of the window: GLFW's standard ones and those the host draws itself.
class CursorSet {
  public:
    CursorSet();
    ~CursorSet();
    CursorSet(const CursorSet &) = delete;
    CursorSet &operator=(const CursorSet &) = delete;

    // Shows the cursor ImGui asks for this frame; nothing to do when it did not change.
    void show(GLFWwindow *w, ImGuiMouseCursor cursor);

  private:
    GLFWcursor *custom_cursor(int id);

    std::array<GLFWcursor *, ImGuiMouseCursor_COUNT> cursors_{};
    // GLFW 3.3 lacks the move and hand shapes the canvas wants; they are drawn here and set
    // as cursor ids past ImGui's own. Made on first use.
    std::map<int, GLFWcursor *> custom_;
    ImGuiMouseCursor last_ = ImGuiMouseCursor_COUNT;
};

} // namespace host
