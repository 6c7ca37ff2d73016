#include "host/keys.hpp"

#include <array>

namespace host {
namespace {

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

} // namespace

std::string_view key_name(Key key) {
    return kNames[static_cast<std::size_t>(key)].name;
}

std::string_view key_debug_name(Key key) {
    return kNames[static_cast<std::size_t>(key)].debug;
}

std::optional<Key> key_from_name(std::string_view name) {
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z')
            return static_cast<Key>(c - 'a');
        if (c == '+')
            return Key::Plus;
        if (c == '-')
            return Key::Minus;
        if (c == '=')
            return Key::Equals;
    }
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (kNames[i].name == name || kNames[i].debug == name)
            return static_cast<Key>(i);
    }
    return std::nullopt;
}

} // namespace host
