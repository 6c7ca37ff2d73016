// Kept apart from the rest of the host: the native headers pull in Xlib and its macros.
#include "host/glx_context.hpp"

#include <cstring>
#include <string_view>

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GL/glx.h>
#include <GL/glxext.h>
#include <GLFW/glfw3native.h>

namespace host {
namespace {

// An X error while the context is made (a configuration the server refuses); Xlib's default
// handler would end the program.
int x_error = 0;
// Returning lets the program go on; Xlib ignores the value. create() reads the code afterwards.
int note_x_error(Display *, XErrorEvent *event) {
    x_error = event->error_code;
    return 0;
}

// Compares whole words, because a plain substring search would find "GLX_ARB_create_context"
// inside "GLX_ARB_create_context_profile" even if the shorter one were not offered.
bool has_extension(Display *display, int screen, std::string_view name) {
    const char *list = glXQueryExtensionsString(display, screen);
    if (!list)
        return false;
    for (std::string_view rest(list); !rest.empty();) {
        // At the last word `end` is npos; substr then takes all that is left, so that word is
        // compared too before the loop ends.
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// GLX may return a non-null pointer even for a function the driver does not support, so callers
// check the extension first and the pointer second.
template <class F> F proc(const char *name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

} // namespace

// Keeps Xlib's types out of the header. Display and window belong to GLFW; the context alone is
// this object's to destroy.
struct GlxContext::State {
    Display *display = nullptr;
    Window window = 0;
    int screen = 0;
    GLXContext context = nullptr;
};

GlxContext::GlxContext(std::unique_ptr<State> state) : state_(std::move(state)) {}

GlxContext::~GlxContext() {
    // A context that is still current would not be destroyed until it is released. Both calls need
    // the display, so this must run before GLFW closes it.
    if (glXGetCurrentContext() == state_->context)
        glXMakeCurrent(state_->display, None, nullptr);
    glXDestroyContext(state_->display, state_->context);
}

// The checks before the context is made return with no GLX object left to release, so the caller
// can fall back to GLFW each time.
std::unique_ptr<GlxContext> GlxContext::create(GLFWwindow *window) {
    auto state = std::make_unique<State>();
    state->display = glfwGetX11Display();
    state->window = glfwGetX11Window(window);
    if (!state->display || !state->window)
        return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(state->display, state->window, &attributes))
        return nullptr;
    state->screen = XScreenNumberOfScreen(attributes.screen);
    // A window's visual is fixed when it is made, and the context must suit it, so the
    // configuration is searched by this id.
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(state->display, &error_base, &event_base) ||
        !has_extension(state->display, state->screen, "GLX_ARB_create_context") ||
        !has_extension(state->display, state->screen, "GLX_ARB_create_context_profile"))
        return nullptr;
    auto create_context = proc<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
    if (!create_context)
        return nullptr;

    // Eight bits a channel, double-buffered, on the window's visual: ImGui draws with neither
    // depth nor stencil nor multisampling, and GLX sorts the configurations without them first.
    const int wanted[] = {GLX_X_RENDERABLE,
                          True,
                          GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_RED_SIZE,
                          8,
                          GLX_GREEN_SIZE,
                          8,
                          GLX_BLUE_SIZE,
                          8,
                          GLX_DOUBLEBUFFER,
                          True,
                          None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(state->display, state->screen, wanted, &count);
    GLXFBConfig chosen = nullptr;
    // The first match wins, which keeps GLX's sorting.
    for (int i = 0; i < count && !chosen; ++i) {
        int id = 0;
        if (glXGetFBConfigAttrib(state->display, configs[i], GLX_VISUAL_ID, &id) == Success &&
            VisualID(id) == visual)
            chosen = configs[i];
    }
    // Frees the list only; the chosen handle stays usable.
    if (configs)
        XFree(configs);
    if (!chosen)
        return nullptr;

    const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                      3,
                                      GLX_CONTEXT_MINOR_VERSION_ARB,
                                      3,
                                      GLX_CONTEXT_PROFILE_MASK_ARB,
                                      GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                      GLX_CONTEXT_FLAGS_ARB,
                                      GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                                      None};
    // X errors arrive late. This first sync delivers those of earlier requests to the old handler;
    // the one after the call brings in its own errors before the old handler returns. Without them
    // an error could be blamed on the wrong request or reach the default handler. The handler is
    // process-wide, hence the short swap.
    XSync(state->display, False);
    x_error = 0;
    auto *previous = XSetErrorHandler(note_x_error);
    // Shares objects with no other context; True asks for direct rendering.
    state->context = create_context(state->display, chosen, nullptr, True, context_attributes);
    XSync(state->display, False);
    XSetErrorHandler(previous);
    if (x_error != 0 || !state->context) {
        // An error may come together with a context handle, which State would not release by
        // itself.
        if (state->context)
            glXDestroyContext(state->display, state->context);
        return nullptr;
    }
    return std::unique_ptr<GlxContext>(new GlxContext(std::move(state)));
}

void GlxContext::make_current() {
    glXMakeCurrent(state_->display, state_->window, state_->context);
}

// Call after make_current: the MESA and SGI functions act on the current context, while the EXT
// one names its window. SGI does not accept 0, so with SGI alone a wish for 0 leaves the driver's
// setting as it is.
void GlxContext::set_swap_interval(int interval) {
    Display *d = state_->display;
    if (has_extension(d, state_->screen, "GLX_EXT_swap_control")) {
        if (auto set = proc<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT"))
            set(d, state_->window, interval);
    } else if (has_extension(d, state_->screen, "GLX_MESA_swap_control")) {
        if (auto set = proc<PFNGLXSWAPINTERVALMESAPROC>("glXSwapIntervalMESA"))
            set(unsigned(interval));
    } else if (interval > 0 && has_extension(d, state_->screen, "GLX_SGI_swap_control")) {
        if (auto set = proc<PFNGLXSWAPINTERVALSGIPROC>("glXSwapIntervalSGI"))
            set(interval);
    }
}

// Has an effect because the configuration was chosen double-buffered; GLX flushes the current
// context's commands first.
void GlxContext::swap_buffers() {
    glXSwapBuffers(state_->display, state_->window);
}

} // namespace host
