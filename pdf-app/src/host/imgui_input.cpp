#include "host/imgui_input.hpp"

#include <cfloat>
#include <set>
#include <utility>

#include "host/fonts.hpp"

namespace host {
namespace {

// What a change belongs to: a key, a pointer button, or the modifier state. ImGui sees one
// modifier state per frame, so a second change of it waits too: a shortcut's key then still
// comes with its Ctrl, and a Ctrl+wheel with its Ctrl.
std::optional<std::pair<int, int>> changed_control(const Event &e) {
    if (std::holds_alternative<ModifiersChanged>(e))
        return std::pair{2, 0};
    if (auto *k = std::get_if<KeyEvent>(&e)) {
        if (k->repeat)
            return std::nullopt;
        return std::pair{0, static_cast<int>(k->key)};
    }
    if (auto *b = std::get_if<PointerButtonEvent>(&e))
        return std::pair{1, static_cast<int>(b->button)};
    return std::nullopt;
}

void apply_modifiers(ImGuiIO &io, const Modifiers &m) {
    io.KeyCtrl = m.ctrl;
    io.KeyShift = m.shift;
    io.KeyAlt = m.alt;
    io.KeySuper = m.super;
}

int button_index(PointerButton b) {
    switch (b) {
    case PointerButton::Left:
        return 0;
    case PointerButton::Right:
        return 1;
    case PointerButton::Middle:
        return 2;
    }
    return 0;
}

} // namespace

std::vector<Event> take_frame_events(std::deque<Event> &pending) {
    std::vector<Event> out;
    std::set<std::pair<int, int>> changed;
    while (!pending.empty()) {
        if (auto c = changed_control(pending.front())) {
            if (!changed.insert(*c).second)
                break;
        }
        out.push_back(std::move(pending.front()));
        pending.pop_front();
    }
    return out;
}

void feed_imgui(ImGuiIO &io, const std::vector<Event> &events) {
    for (const auto &e : events) {
        std::visit(
            [&](const auto &ev) {
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, PointerMoved>) {
                    io.MousePos = ImVec2(ev.x, ev.y);
                } else if constexpr (std::is_same_v<T, PointerGone>) {
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
                    io.MousePos = ImVec2(ev.x, ev.y);
                    io.MouseDown[button_index(ev.button)] = ev.pressed;
                    apply_modifiers(io, ev.modifiers);
                } else if constexpr (std::is_same_v<T, WheelEvent>) {
                    float dx = ev.dx, dy = ev.dy;
                    if (ev.unit == WheelUnit::Points) {
                        // ImGui scrolls five lines of text per wheel notch.
                        const float line =
                            5.0f * (io.FontDefault ? io.FontDefault->FontSize : 14.0f);
                        dx /= line;
                        dy /= line;
                    }
                    io.MouseWheel += dy;
                    io.MouseWheelH += dx;
                    apply_modifiers(io, ev.modifiers);
                } else if constexpr (std::is_same_v<T, KeyEvent>) {
                    io.KeysDown[imgui_key_index(ev.key)] = ev.pressed;
                    apply_modifiers(io, ev.modifiers);
                } else if constexpr (std::is_same_v<T, ModifiersChanged>) {
                    apply_modifiers(io, ev.modifiers);
                } else if constexpr (std::is_same_v<T, TextEvent>) {
                    io.AddInputCharactersUTF8(ev.text.c_str());
                    want_glyphs(ev.text);
                }
            },
            e);
    }
    // Ctrl+Tab belongs to the program. ImGui 1.86 opens its own window list on it (whatever the
    // navigation flags say) and has no setting to turn that off, so while Ctrl is held ImGui
    // never sees Tab down. Tab alone still moves between the fields of a dialog.
    if (io.KeyCtrl)
        io.KeysDown[imgui_key_index(Key::Tab)] = false;
}

void map_imgui_keys(ImGuiIO &io) {
    io.KeyMap[ImGuiKey_Tab] = imgui_key_index(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = imgui_key_index(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = imgui_key_index(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = imgui_key_index(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = imgui_key_index(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = imgui_key_index(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = imgui_key_index(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = imgui_key_index(Key::Home);
    io.KeyMap[ImGuiKey_End] = imgui_key_index(Key::End);
    io.KeyMap[ImGuiKey_Insert] = imgui_key_index(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = imgui_key_index(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = imgui_key_index(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = imgui_key_index(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = imgui_key_index(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = imgui_key_index(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = imgui_key_index(Key::Enter);
    io.KeyMap[ImGuiKey_A] = imgui_key_index(Key::A);
    io.KeyMap[ImGuiKey_C] = imgui_key_index(Key::C);
    io.KeyMap[ImGuiKey_V] = imgui_key_index(Key::V);
    io.KeyMap[ImGuiKey_X] = imgui_key_index(Key::X);
    io.KeyMap[ImGuiKey_Y] = imgui_key_index(Key::Y);
    io.KeyMap[ImGuiKey_Z] = imgui_key_index(Key::Z);
}

} // namespace host
