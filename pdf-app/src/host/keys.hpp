#pragma once

// The program's own key set. ImGui 1.86 has no named keys, so the host maps its
// platform keys onto this list, and the self-test scripts name keys by it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

enum class Key : std::uint8_t {
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    Enter,
    Escape,
    Tab,
    Space,
    Backspace,
    Delete,
    Insert,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    Plus,
    Minus,
    Equals,
};

inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Equals) + 1;

// The name scripts and shortcut texts use: "A", "0", "F5", "Enter", "ArrowUp", "Plus".
std::string_view key_name(Key key);

// The name the key goes by in step dumps and logs: "A", "Num0", "F5", "Enter", "ArrowUp".
std::string_view key_debug_name(Key key);

// Looks a key up by name, exactly (case included). Accepts the key's name, its debug name, a
// lower-case letter ("s"), and the signs "+", "-", "=". Nothing else: "f5", "enter" and
// "Ctrl+S" find no key.
std::optional<Key> key_from_name(std::string_view name);

// The key a one-character name stands for: a letter in either case, a digit, "+", "-" or "=";
// nothing for any other name or for none.
std::optional<Key> key_from_text(const char *name);

// The key of a GLFW key code. Printable keys follow the keyboard layout, so Strg+Z is the key
// labelled Z on a German keyboard too: `layout_name` is the name the layout gives the key
// (glfwGetKeyName, null when it has none). Keys the layout does not name go by their position.
std::optional<Key> map_key(int glfw_key, const char *layout_name);

} // namespace host
