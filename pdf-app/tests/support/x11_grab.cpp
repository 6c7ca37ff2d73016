// What the X server shows of a window, for the window tests that compare it with the program's
// own screenshot:
//
//   x11_grab TITLE PNG     writes the contents of the first top-level window titled TITLE on
//                          $DISPLAY as an RGBA PNG; exit 1 when there is no such window
//   x11_grab --close TITLE asks that window to close, as a window manager's close button does
//                          (WM_DELETE_WINDOW); exit 1 when there is no such window
//   x11_grab --first-drawn TITLE PNG
//                          waits (30 s at most) for that window to show, looks at it as often as
//                          it can, and writes the first look in which it is not mostly black:
//                          the first frame the window showed; exit 1 when none came
//   x11_grab --resize TITLE WxH
//                          gives that window a new size, as a window manager does when the
//                          user drags its border or maximises it; exit 1 when there is none
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/screen_ocr.hpp"

namespace {

// Where the lowest set bit of a channel mask sits.
int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// The top-level windows titled `title`, in the server's stacking order.
std::vector<Window> titled(Display *d, const char *title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &n))
        return out;
    for (unsigned i = 0; i < n; ++i) {
        char *name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                out.push_back(children[i]);
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return out;
}

Window find(Display *d, const char *title) {
    const auto all = titled(d, title);
    return all.empty() ? 0 : all.front();
}

// The window's close request, sent to the program that made it.
int ask_to_close(Display *d, const char *title) {
    const Window w = find(d, title);
    if (!w) {
        std::fprintf(stderr, "x11_grab: no window titled %s\n", title);
        return 1;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, w, False, NoEventMask, &ev) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}

// A look at an unmapped window is refused with an X error; Xlib's default handler would end
// the program.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

// Whether most of the image is black (0 in every channel): a window not drawn yet.
bool mostly_black(const XImage *img) {
    std::size_t black = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            black += (XGetPixel(const_cast<XImage *>(img), x, y) &
                      (img->red_mask | img->green_mask | img->blue_mask)) == 0;
    return black > std::size_t(img->width) * img->height / 2;
}

// The window's pixels as the server holds them; nothing when they cannot be read, or with
// `drawn` only, when the window is mostly black still.
std::optional<screen_ocr::Image> grab(Display *d, Window w, bool drawn = false) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return std::nullopt;
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img)
        return std::nullopt;
    if (drawn && mostly_black(img)) {
        XDestroyImage(img);
        return std::nullopt;
    }
    screen_ocr::Image out;
    out.width = a.width;
    out.height = a.height;
    out.rgba.resize(std::size_t(a.width) * a.height * 4);
    const unsigned long masks[3] = {img->red_mask, img->green_mask, img->blue_mask};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            auto *o = &out.rgba[(std::size_t(y) * a.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                o[c] = std::uint8_t((p & masks[c]) >> shift_of(masks[c]));
            o[3] = 255;
        }
    XDestroyImage(img);
    return out;
}

int first_drawn(Display *d, const char *title, const char *png) {
    XSetErrorHandler(ignore_x_error);
    // Every window of that title is looked at: a program may make one and replace it before it
    // shows one (as lumora does where GLX has no configuration for the screen).
    for (int i = 0; i < 30000; ++i) {
        std::optional<screen_ocr::Image> img;
        for (const Window w : titled(d, title))
            if (!img)
                img = grab(d, w, true);
        if (img) {
            XCloseDisplay(d);
            return screen_ocr::write_png(*img, png) ? 0 : 1;
        }
        usleep(1000);
    }
    std::fprintf(stderr, "x11_grab: no window titled %s was drawn\n", title);
    XCloseDisplay(d);
    return 1;
}

int resize(Display *d, const char *title, const char *size) {
    const Window w = find(d, title);
    unsigned width = 0, height = 0;
    if (std::sscanf(size, "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
        std::fprintf(stderr, "x11_grab: %s is no size WxH\n", size);
        return 2;
    }
    if (!w) {
        std::fprintf(stderr, "x11_grab: no window titled %s\n", title);
        return 1;
    }
    XResizeWindow(d, w, width, height);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const bool four = argc == 4 && (std::strcmp(argv[1], "--resize") == 0 ||
                                    std::strcmp(argv[1], "--first-drawn") == 0);
    if (argc != 3 && !four) {
        std::fprintf(stderr, "x11_grab TITLE PNG | x11_grab --close TITLE | x11_grab --resize "
                             "TITLE WxH | x11_grab --first-drawn TITLE PNG\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_grab: no display\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--resize") == 0)
        return resize(d, argv[2], argv[3]);
    if (std::strcmp(argv[1], "--close") == 0)
        return ask_to_close(d, argv[2]);
    if (std::strcmp(argv[1], "--first-drawn") == 0 && argc == 4)
        return first_drawn(d, argv[2], argv[3]);
    const Window w = find(d, argv[1]);
    if (!w) {
        std::fprintf(stderr, "x11_grab: no window titled %s\n", argv[1]);
        return 1;
    }
    const auto out = grab(d, w);
    XCloseDisplay(d);
    if (!out) {
        std::fprintf(stderr, "x11_grab: the window's pixels cannot be read\n");
        return 1;
    }
    return screen_ocr::write_png(*out, argv[2]) ? 0 : 1;
}
