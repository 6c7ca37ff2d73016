// What the X server shows of a window, for the window tests that compare it with the program's
// own screenshot:
//
//   x11_grab TITLE PNG     writes the contents of the first top-level window titled TITLE on
//                          $DISPLAY as an RGBA PNG; exit 1 when there is no such window
//   x11_grab --close TITLE asks that window to close, as a window manager's close button does
//                          (WM_DELETE_WINDOW); exit 1 when there is no such window
#include <cstdio>
#include <cstring>
#include <memory>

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

Window find(Display *d, Window parent, const char *title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &n))
        return 0;
    Window hit = 0;
    for (unsigned i = 0; i < n && !hit; ++i) {
        char *name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0)
                hit = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return hit;
}

// The window's close request, sent to the program that made it.
int ask_to_close(Display *d, const char *title) {
    const Window w = find(d, DefaultRootWindow(d), title);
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

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "x11_grab TITLE PNG | x11_grab --close TITLE\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11_grab: no display\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--close") == 0)
        return ask_to_close(d, argv[2]);
    const Window w = find(d, DefaultRootWindow(d), argv[1]);
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(d, w, &a)) {
        std::fprintf(stderr, "x11_grab: no window titled %s\n", argv[1]);
        return 1;
    }
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "x11_grab: the window's pixels cannot be read\n");
        return 1;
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
    XCloseDisplay(d);
    return screen_ocr::write_png(out, argv[2]) ? 0 : 1;
}
