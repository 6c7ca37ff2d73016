/*
 * Feeds GLFW's window callbacks into the host's event queue and lends ImGui the window's clipboard
 * and cursors. install_callbacks stores the address of a Collected in the window's user pointer;
 * the callbacks find it there and append input in the order it arrives, while uncovering and
 * resizing just raise its redraw flag. Focus changes skip the queue and go straight to ImGui, so
 * an ImGui context must be current whenever GLFW processes events. GLFW's errors end up in one
 * process-wide text that keeps the latest. The session has to outlive windows and cursors, since
 * their clean-up calls GLFW.
 */
#include "host/glfw_platform.hpp"

#include <optional>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include "engine/utf8.hpp"
#include "host/cursors.hpp"
#include "host/fonts.hpp"
#include "host/imgui_input.hpp"
#include "host/keys.hpp"

namespace host {
namespace {

// GLFW's error callback gets no user pointer, so the text is a static, built on first use.
std::string &error_text() {
    static std::string text;
    return text;
}
void on_glfw_error(int code, const char *description) {
    // Each error replaces the one before, and a successful call clears nothing, so the text says
    // something about a call only right after that call failed. Code 0x10008 ends the text as
    // "(GLFW 0x10008)".
    error_text() = fmt::format("{} (GLFW {:#x})", description ? description : "", code);
}

// The braces fill Modifiers by position, so the order control, shift, alt, super must follow its
// fields.
Modifiers modifiers_of(int mods) {
    return {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
            (mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_SUPER) != 0};
}

// GLFW's scroll callback brings no modifier bits, so they are read from the key states; either
// side's key counts.
Modifiers current_modifiers(GLFWwindow *w) {
    auto down = [w](int a, int b) {
        return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS;
    };
    return {down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL),
            down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT),
            down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT),
            down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER)};
}

// The modifier state a press or release of a modifier key leaves, or nothing for other keys.
// X11 reports `mods` as they were before the key, so the key's own modifier comes from the key
// and its twin on the other side.
std::optional<Modifiers> modifiers_after(GLFWwindow *w, int key, int action, int mods) {
    int left = 0, right = 0;
    // A pointer to the member lets one expression below set whichever modifier the key belongs to.
    bool Modifiers::*bit = nullptr;
    switch (key) {
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
        left = GLFW_KEY_LEFT_CONTROL, right = GLFW_KEY_RIGHT_CONTROL, bit = &Modifiers::ctrl;
        break;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
        left = GLFW_KEY_LEFT_SHIFT, right = GLFW_KEY_RIGHT_SHIFT, bit = &Modifiers::shift;
        break;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
        left = GLFW_KEY_LEFT_ALT, right = GLFW_KEY_RIGHT_ALT, bit = &Modifiers::alt;
        break;
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER:
        left = GLFW_KEY_LEFT_SUPER, right = GLFW_KEY_RIGHT_SUPER, bit = &Modifiers::super;
        break;
    default:
        return std::nullopt;
    }
    const int twin = key == left ? right : left;
    Modifiers m = modifiers_of(mods);
    // With both Ctrl keys held, releasing the left one keeps ctrl true because the right is still
    // pressed; releasing that one too makes it false. A press or repeat sets the bit whatever
    // `mods` said.
    m.*bit = action != GLFW_RELEASE || glfwGetKey(w, twin) == GLFW_PRESS;
    return m;
}

// Valid only once install_callbacks has set the user pointer; storing another pointer there would
// break every callback that reads it.
Collected &collected_of(GLFWwindow *w) {
    return *static_cast<Collected *>(glfwGetWindowUserPointer(w));
}

} // namespace

// GLFW allows this before glfwInit, which is how a failing start still leaves its text.
void catch_glfw_errors() {
    glfwSetErrorCallback(on_glfw_error);
}

const std::string &glfw_error_text() {
    return error_text();
}

GlfwSession::GlfwSession() {
    ok = glfwInit() == GLFW_TRUE;
}

GlfwSession::~GlfwSession() {
    // glfwTerminate destroys the windows and cursors still left, so their owners must be gone by
    // now. A session that failed to start ends nothing.
    if (ok)
        glfwTerminate();
}

void WindowCloser::operator()(GLFWwindow *w) const {
    if (w)
        glfwDestroyWindow(w);
}

void install_callbacks(GLFWwindow *w, Collected &collected, bool drops) {
    // Set before the callbacks, which dereference it. The lambdas capture nothing because GLFW
    // takes plain function pointers.
    glfwSetWindowUserPointer(w, &collected);
    glfwSetCursorPosCallback(w, [](GLFWwindow *win, double x, double y) {
        collected_of(win).events.push_back(
            PointerMoved{static_cast<float>(x), static_cast<float>(y)});
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow *win, int entered) {
        if (!entered)
            collected_of(win).events.push_back(PointerGone{});
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow *win, int button, int action, int mods) {
        PointerButton b;
        // Further buttons, such as side buttons, return here without an event, so b is never read
        // unset.
        if (button == GLFW_MOUSE_BUTTON_LEFT)
            b = PointerButton::Left;
        else if (button == GLFW_MOUSE_BUTTON_RIGHT)
            b = PointerButton::Right;
        else if (button == GLFW_MOUSE_BUTTON_MIDDLE)
            b = PointerButton::Middle;
        else
            return;
        // The callback has no position, so it is asked for; the event then stands by itself,
        // without an earlier PointerMoved.
        double x = 0, y = 0;
        glfwGetCursorPos(win, &x, &y);
        collected_of(win).events.push_back(
            PointerButtonEvent{b, action == GLFW_PRESS, static_cast<float>(x),
                               static_cast<float>(y), modifiers_of(mods)});
    });
    glfwSetScrollCallback(w, [](GLFWwindow *win, double dx, double dy) {
        collected_of(win).events.push_back(WheelEvent{static_cast<float>(dx),
                                                      static_cast<float>(dy),
                                                      current_modifiers(win), WheelUnit::Lines});
    });
    glfwSetKeyCallback(w, [](GLFWwindow *win, int key, int scancode, int action, int mods) {
        if (auto m = modifiers_after(win, key, action, mods)) {
            // A held modifier's repeats change no state and are dropped. The return below keeps
            // modifier keys from ever becoming a KeyEvent.
            if (action != GLFW_REPEAT)
                collected_of(win).events.push_back(ModifiersChanged{*m});
            return;
        }
        // Keys without a code or scancode have no layout name to ask for.
        auto k =
            map_key(key, key != GLFW_KEY_UNKNOWN || scancode != 0 ? glfwGetKeyName(key, scancode)
                                                                  : nullptr);
        if (!k)
            return;
        // Press and repeat both count as pressed; the repeat flag tells them apart. `mods` can be
        // used as it is, because this key is no modifier itself.
        collected_of(win).events.push_back(
            KeyEvent{*k, action != GLFW_RELEASE, action == GLFW_REPEAT, modifiers_of(mods)});
    });
    // Typed text comes apart from the keys, one code point a call: U+00E4 becomes a TextEvent with
    // the two bytes C3 A4.
    glfwSetCharCallback(w, [](GLFWwindow *win, unsigned int cp) {
        std::string text;
        engine::append_utf8(text, char32_t(cp));
        collected_of(win).events.push_back(TextEvent{std::move(text)});
    });
    // A flag rather than an event: many refreshes and size changes between two frames ask for one
    // redraw.
    glfwSetWindowRefreshCallback(w, [](GLFWwindow *win) { collected_of(win).redraw = true; });
    glfwSetFramebufferSizeCallback(
        w, [](GLFWwindow *win, int, int) { collected_of(win).redraw = true; });
    glfwSetWindowFocusCallback(w, [](GLFWwindow *, int focused) {
        // Keys held while the focus leaves would otherwise stay down.
        ImGui::GetIO().AddFocusEvent(focused != 0);
    });
    if (drops) {
        glfwSetDropCallback(w, [](GLFWwindow *win, int count, const char **paths) {
            // Files dropped together stay one event, with the paths in GLFW's order.
            FilesDropped d;
            for (int i = 0; i < count; ++i)
                d.paths.emplace_back(paths[i]);
            collected_of(win).events.push_back(std::move(d));
        });
    }
}

void setup_imgui_platform(ImGuiIO &io, GLFWwindow *w) {
    io.BackendPlatformName = "lumora-host";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    map_imgui_keys(io);
    // ImGui hands this pointer back as `user` to both functions, so the window must live as long
    // as ImGui may use the clipboard.
    io.ClipboardUserData = w;
    io.SetClipboardTextFn = [](void *user, const char *text) {
        glfwSetClipboardString(static_cast<GLFWwindow *>(user), text);
    };
    io.GetClipboardTextFn = [](void *user) -> const char * {
        // GLFW owns the string and returns null when the clipboard holds no text; that null is
        // passed on. Noting the characters here lets merge_wanted_glyphs add missing ones before
        // pasted text stays as boxes.
        const char *text = glfwGetClipboardString(static_cast<GLFWwindow *>(user));
        if (text)
            want_glyphs(text);
        return text;
    };
}

// GLFW must be initialised by now. Shapes not listed, such as the diagonal resize arrows, stay
// null, and show() puts the arrow in their place.
CursorSet::CursorSet() {
    cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
    cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    cursors_[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
}

CursorSet::~CursorSet() {
    for (auto *c : cursors_)
        if (c)
            glfwDestroyCursor(c);
    for (auto &[id, c] : custom_)
        if (c)
            glfwDestroyCursor(c);
}

// A null result is stored as well, so an id without an image, or one GLFW refused, is not tried
// again. GLFW copies the pixels in glfwCreateCursor, so the image may go at the end of the block.
GLFWcursor *CursorSet::custom_cursor(int id) {
    if (auto it = custom_.find(id); it != custom_.end())
        return it->second;
    GLFWcursor *c = nullptr;
    if (auto img = custom_cursor_image(id)) {
        GLFWimage image{img->width, img->height, img->rgba.data()};
        c = glfwCreateCursor(&image, img->hot_x, img->hot_y);
    }
    custom_.emplace(id, c);
    return c;
}

void CursorSet::show(GLFWwindow *w, ImGuiMouseCursor cursor) {
    // last_ starts outside ImGui's own shapes, so the first request for one of them gets through.
    if (cursor == last_)
        return;
    last_ = cursor;
    if (cursor == ImGuiMouseCursor_None) {
        glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    } else {
        // Needed after ImGuiMouseCursor_None, which hid the pointer; setting a shape alone would
        // not bring it back.
        glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        // The range check keeps the array index in bounds; ids from ImGuiMouseCursor_COUNT upwards
        // are looked up as custom cursors.
        GLFWcursor *c = cursor >= 0 && cursor < ImGuiMouseCursor_COUNT ? cursors_[cursor]
                                                                       : custom_cursor(cursor);
        glfwSetCursor(w, c ? c : cursors_[ImGuiMouseCursor_Arrow]);
    }
}

} // namespace host
