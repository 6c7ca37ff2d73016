#pragma once
// An OpenGL 3.3 core context made straight through GLX for a window GLFW opened without one.
// GLFW chooses its framebuffer configuration by asking the display for every attribute of every
// configuration, one call at a time, twice: on Mesa, whose software driver lists hundreds of
// configurations and looks each one up in a list, that took 65 ms of the start. GLX chooses
// here, among the configurations of the window's own visual.
#include <memory>

struct GLFWwindow;

namespace host {

class GlxContext {
  public:
    // Nothing when the display offers no configuration for the window's visual or the context
    // cannot be made (the caller then lets GLFW make the window with its context).
    static std::unique_ptr<GlxContext> create(GLFWwindow *window);
    ~GlxContext();
    GlxContext(const GlxContext &) = delete;
    GlxContext &operator=(const GlxContext &) = delete;

    void make_current();
    // 0 presents at once, 1 waits for the vertical blank; ignored where GLX cannot set it.
    void set_swap_interval(int interval);
    void swap_buffers();

  private:
    struct State;
    explicit GlxContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace host
