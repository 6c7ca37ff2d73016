// Kept apart from the rest of the host: the native header pulls in Xlib and its macros.
#include "host/shm_blit.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/extensions/XShm.h>

namespace host {
namespace {

// An X error while the segment is attached means the server cannot reach our memory (a remote
// display); Xlib's default handler would end the program.
bool attach_failed = false;
int note_attach_error(Display *, XErrorEvent *) {
    attach_failed = true;
    return 0;
}

} // namespace

struct ShmBlit::State {
    Display *display = nullptr;
    Window window = 0;
    Visual *visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage *image = nullptr;
    XShmSegmentInfo segment{};

    // The image and its segment go; the server lets go of the segment first.
    void drop_image() {
        if (!image)
            return;
        XShmDetach(display, &segment);
        XSync(display, False);
        XDestroyImage(image); // frees the XImage only: its data is the segment
        shmdt(segment.shmaddr);
        image = nullptr;
        segment = {};
    }

    bool make_image(int width, int height) {
        drop_image();
        XImage *img = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment,
                                      unsigned(width), unsigned(height));
        if (!img)
            return false;
        segment.shmid =
            shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * height, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(img);
            return false;
        }
        segment.shmaddr = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
        // Marked for removal at once: it goes when the server and we have detached.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
            XDestroyImage(img);
            segment = {};
            return false;
        }
        img->data = segment.shmaddr;
        segment.readOnly = False;
        XSync(display, False);
        attach_failed = false;
        auto *previous = XSetErrorHandler(note_attach_error);
        const bool attached = XShmAttach(display, &segment) != 0;
        XSync(display, False);
        XSetErrorHandler(previous);
        if (!attached || attach_failed) {
            XDestroyImage(img);
            shmdt(segment.shmaddr);
            segment = {};
            return false;
        }
        image = img;
        return true;
    }
};

ShmBlit::ShmBlit(std::unique_ptr<State> state) : state_(std::move(state)) {}

ShmBlit::~ShmBlit() {
    if (!state_)
        return;
    state_->drop_image();
    if (state_->gc)
        XFreeGC(state_->display, state_->gc);
}

std::unique_ptr<ShmBlit> ShmBlit::open(GLFWwindow *window) {
    Display *display = window ? glfwGetX11Display() : nullptr;
    const Window xwindow = display ? glfwGetX11Window(window) : 0;
    if (!xwindow || !XShmQueryExtension(display))
        return nullptr;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(display, xwindow, &attrs) || !attrs.visual)
        return nullptr;
    // The frames are BGRA bytes: the visual must take them as they are.
    const Visual *v = attrs.visual;
    if (ImageByteOrder(display) != LSBFirst || v->red_mask != 0xFF0000 ||
        v->green_mask != 0x00FF00 || v->blue_mask != 0x0000FF ||
        (attrs.depth != 24 && attrs.depth != 32))
        return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    state->window = xwindow;
    state->visual = attrs.visual;
    state->depth = attrs.depth;
    // A first small segment shows whether the server can reach our memory at all.
    if (!state->make_image(16, 16))
        return nullptr;
    state->gc = XCreateGC(display, xwindow, 0, nullptr);
    if (!state->gc) {
        state->drop_image();
        return nullptr;
    }
    return std::unique_ptr<ShmBlit>(new ShmBlit(std::move(state)));
}

bool ShmBlit::show(const std::uint8_t *bgra, int width, int height, std::size_t stride) {
    State &s = *state_;
    if (width <= 0 || height <= 0)
        return true;
    if ((!s.image || s.image->width != width || s.image->height != height) &&
        !s.make_image(width, height))
        return false;
    const std::size_t row = std::size_t(width) * 4;
    const std::size_t to_stride = std::size_t(s.image->bytes_per_line);
    if (stride == row && to_stride == row) {
        std::memcpy(s.image->data, bgra, row * std::size_t(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(s.image->data + to_stride * std::size_t(y), bgra + stride * std::size_t(y),
                        row);
    }
    XShmPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, unsigned(width), unsigned(height),
                 False);
    // The next frame writes into the same segment: the server must have read this one.
    XSync(s.display, False);
    return true;
}

} // namespace host
