#pragma once
// Shows finished frames in an X11 window through an MIT-SHM image: the path the software
// Vulkan renderer takes instead of the driver's own present, which without DRI3 (Xvfb, a plain
// X server) sends each frame through the X socket with XPutImage.
#include <cstddef>
#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace host {

class ShmBlit {
  public:
    // Nothing when the window is not an X11 window, the server offers no MIT-SHM or refuses
    // the segment (a remote display), or the window's pixels are not 32-bit BGRX.
    static std::unique_ptr<ShmBlit> open(GLFWwindow *window);
    ~ShmBlit();
    ShmBlit(const ShmBlit &) = delete;
    ShmBlit &operator=(const ShmBlit &) = delete;

    // Copies `height` rows of `width` BGRA pixels, `stride` bytes apart, to the window's top
    // left and returns once the server has taken them. False when the segment cannot be made.
    bool show(const std::uint8_t *bgra, int width, int height, std::size_t stride);

  private:
    struct State;
    explicit ShmBlit(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace host
