/*
 * Translates between keys, their text names and GLFW key codes, with one name table and the order
 * of the Key enumerators as the only data. Going from a key to a name indexes the table; going
 * from a name to a key scans it and casts the matching row's index back. A key press goes through
 * map_key, which tries the character the layout reports before the key's position. Because the
 * code calculates with enumerators, the letters, the digits and F1 to F20 must each stay
 * contiguous and ascending in Key, and a new key needs its table row at the same place.
 */
#include "host/keys.hpp"

#include <array>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace host {
namespace {

// The columns differ only in the digit rows, "0" against "Num0". Both view string literals, so
// names handed out stay valid for the whole run.
struct KeyNames {
    std::string_view name;
    std::string_view debug;
};

// Indexed by the enumerator, in declaration order.
constexpr std::array<KeyNames, kKeyCount> kNames{{
    {"A", "A"},
    {"B", "B"},
    {"C", "C"},
    {"D", "D"},
    {"E", "E"},
    {"F", "F"},
    {"G", "G"},
    {"H", "H"},
    {"I", "I"},
    {"J", "J"},
    {"K", "K"},
    {"L", "L"},
    {"M", "M"},
    {"N", "N"},
    {"O", "O"},
    {"P", "P"},
    {"Q", "Q"},
    {"R", "R"},
    {"S", "S"},
    {"T", "T"},
    {"U", "U"},
    {"V", "V"},
    {"W", "W"},
    {"X", "X"},
    {"Y", "Y"},
    {"Z", "Z"},
    {"0", "Num0"},
    {"1", "Num1"},
    {"2", "Num2"},
    {"3", "Num3"},
    {"4", "Num4"},
    {"5", "Num5"},
    {"6", "Num6"},
    {"7", "Num7"},
    {"8", "Num8"},
    {"9", "Num9"},
    {"F1", "F1"},
    {"F2", "F2"},
    {"F3", "F3"},
    {"F4", "F4"},
    {"F5", "F5"},
    {"F6", "F6"},
    {"F7", "F7"},
    {"F8", "F8"},
    {"F9", "F9"},
    {"F10", "F10"},
    {"F11", "F11"},
    {"F12", "F12"},
    {"F13", "F13"},
    {"F14", "F14"},
    {"F15", "F15"},
    {"F16", "F16"},
    {"F17", "F17"},
    {"F18", "F18"},
    {"F19", "F19"},
    {"F20", "F20"},
    {"Enter", "Enter"},
    {"Escape", "Escape"},
    {"Tab", "Tab"},
    {"Space", "Space"},
    {"Backspace", "Backspace"},
    {"Delete", "Delete"},
    {"Insert", "Insert"},
    {"ArrowLeft", "ArrowLeft"},
    {"ArrowRight", "ArrowRight"},
    {"ArrowUp", "ArrowUp"},
    {"ArrowDown", "ArrowDown"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "PageUp"},
    {"PageDown", "PageDown"},
    {"Plus", "Plus"},
    {"Minus", "Minus"},
    {"Equals", "Equals"},
}};

// The three signs that are keys of their own.
std::optional<Key> sign_key(char c) {
    switch (c) {
    case '+':
        return Key::Plus;
    case '-':
        return Key::Minus;
    case '=':
        return Key::Equals;
    default:
        return std::nullopt;
    }
}

} // namespace

// The index is not checked: key must be a declared enumerator.
std::string_view key_name(Key key) {
    return kNames[static_cast<std::size_t>(key)].name;
}

std::string_view key_debug_name(Key key) {
    return kNames[static_cast<std::size_t>(key)].debug;
}

std::optional<Key> key_from_name(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        // Counts from zero, so Key::A must stay the first enumerator: 's' - 'a' is 18, which is
        // Key::S.
        if (c >= 'a' && c <= 'z')
            return static_cast<Key>(c - 'a');
        if (auto sign = sign_key(c))
            return sign;
    }
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        // Upper-case letters and digits get here too: "7" matches by name and "Num7" by debug
        // name, both in row 33.
        if (kNames[i].name == name || kNames[i].debug == name)
            return static_cast<Key>(i);
    }
    return std::nullopt;
}

std::optional<Key> key_from_text(const char *name) {
    // The order matters: name[1] is read only once name[0] is known not to be the terminator. A
    // character of several UTF-8 bytes, such as "ß", is turned away here as well.
    if (!name || !name[0] || name[1])
        return std::nullopt;
    const char c = name[0];
    if (c >= 'a' && c <= 'z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9')
        return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    return sign_key(c);
}

std::optional<Key> map_key(int key, const char *layout_name) {
    // The label wins over the position: on a German keyboard the key at GLFW's Y position is named
    // "z" and gives Key::Z.
    if (auto k = key_from_text(layout_name))
        return k;
    // The signs sit elsewhere on other layouts (German: "ß" and "´" on the US minus and equal
    // keys); a key the layout names as another sign is none of ours. Letters and digits keep
    // their US position, so shortcuts still work on layouts without Latin letters.
    const bool sign_position = key == GLFW_KEY_MINUS || key == GLFW_KEY_EQUAL;
    // Without a name, both keys go on to the switch and become Minus and Equals by position.
    if (sign_position && layout_name && layout_name[0])
        return std::nullopt;
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + (key - GLFW_KEY_0));
    // Keypad digits become the same keys as the main row, so callers cannot tell them apart.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + (key - GLFW_KEY_KP_0));
    // GLFW counts on to F25, but Key ends at F20; the higher ones reach the default and give
    // nothing.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F20)
        return static_cast<Key>(static_cast<int>(Key::F1) + (key - GLFW_KEY_F1));
    switch (key) {
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
        return Key::Enter;
    case GLFW_KEY_ESCAPE:
        return Key::Escape;
    case GLFW_KEY_TAB:
        return Key::Tab;
    case GLFW_KEY_SPACE:
        return Key::Space;
    case GLFW_KEY_BACKSPACE:
        return Key::Backspace;
    case GLFW_KEY_DELETE:
        return Key::Delete;
    case GLFW_KEY_INSERT:
        return Key::Insert;
    case GLFW_KEY_LEFT:
        return Key::ArrowLeft;
    case GLFW_KEY_RIGHT:
        return Key::ArrowRight;
    case GLFW_KEY_UP:
        return Key::ArrowUp;
    case GLFW_KEY_DOWN:
        return Key::ArrowDown;
    case GLFW_KEY_HOME:
        return Key::Home;
    case GLFW_KEY_END:
        return Key::End;
    case GLFW_KEY_PAGE_UP:
        return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
        return Key::PageDown;
    // The keypad signs are not stopped by the sign check above, which covers only the two main-row
    // keys.
    case GLFW_KEY_KP_ADD:
        return Key::Plus;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT:
        return Key::Minus;
    case GLFW_KEY_EQUAL:
    case GLFW_KEY_KP_EQUAL:
        return Key::Equals;
    // Modifier keys and GLFW_KEY_UNKNOWN end here when the layout gives them no usable name.
    default:
        return std::nullopt;
    }
}

} // namespace host
