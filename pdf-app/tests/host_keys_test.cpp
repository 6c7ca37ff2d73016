// The way from a GLFW key and the layout's name for it to the program's key.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "host/keys.hpp"

using host::Key;

TEST(HostKeys, KeyFromText) {
    struct Case {
        const char *name;
        std::optional<Key> key;
    };
    const Case cases[] =
        {
            {"z", Key::Z},    {"Z", Key::Z},    {"a", Key::A},     {"0", Key::Num0},
            {"9", Key::Num9}, {"+", Key::Plus}, {"-", Key::Minus}, {"=", Key::Equals},
            {"/", {}},        {"*", {}},        {"", {}},          {"ab", {}},
            {"ß", {}},        {"\xC2\xB4", {}}, // the dead acute of a German keyboard
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::key_from_text(c.name), c.key);
    }
    EXPECT_EQ(host::key_from_text(nullptr), std::nullopt);
}

TEST(HostKeys, MapKeyByLayout) {
    struct Case {
        const char *name;
        int glfw_key;
        const char *layout_name; // what glfwGetKeyName gives for the key
        std::optional<Key> key;
    };
    const Case cases[] = {
        // US layout: names and positions agree.
        {"us z", GLFW_KEY_Z, "z", Key::Z},
        {"us y", GLFW_KEY_Y, "y", Key::Y},
        {"us 1", GLFW_KEY_1, "1", Key::Num1},
        {"us minus", GLFW_KEY_MINUS, "-", Key::Minus},
        {"us equal", GLFW_KEY_EQUAL, "=", Key::Equals},
        {"us slash", GLFW_KEY_SLASH, "/", {}},
        {"us f5", GLFW_KEY_F5, nullptr, Key::F5},
        {"us f20", GLFW_KEY_F20, nullptr, Key::F20},
        {"us enter", GLFW_KEY_ENTER, nullptr, Key::Enter},
        {"us escape", GLFW_KEY_ESCAPE, nullptr, Key::Escape},
        {"us space", GLFW_KEY_SPACE, nullptr, Key::Space},
        {"us page down", GLFW_KEY_PAGE_DOWN, nullptr, Key::PageDown},
        {"us delete", GLFW_KEY_DELETE, nullptr, Key::Delete},
        {"us left", GLFW_KEY_LEFT, nullptr, Key::ArrowLeft},
        // German layout: Strg+Z is the key labelled Z, which sits where US has Y.
        {"de z", GLFW_KEY_Y, "z", Key::Z},
        {"de y", GLFW_KEY_Z, "y", Key::Y},
        {"de plus", GLFW_KEY_RIGHT_BRACKET, "+", Key::Plus},
        {"de minus", GLFW_KEY_SLASH, "-", Key::Minus},
        {"de ö", GLFW_KEY_SEMICOLON, "ö", {}},
        {"de ß", GLFW_KEY_MINUS, "ß", {}},
        {"de acute", GLFW_KEY_EQUAL, "\xC2\xB4", {}},
        {"de 0", GLFW_KEY_0, "0", Key::Num0},
        // A layout without Latin letters keeps the letter shortcuts on their US positions.
        {"ru a", GLFW_KEY_A, "ф", Key::A},
        {"ru 5", GLFW_KEY_5, "5", Key::Num5},
        // Keypad, with and without Num Lock.
        {"kp 7 num lock", GLFW_KEY_KP_7, "7", Key::Num7},
        {"kp 7 plain", GLFW_KEY_KP_7, nullptr, Key::Num7},
        {"kp 0", GLFW_KEY_KP_0, nullptr, Key::Num0},
        {"kp add", GLFW_KEY_KP_ADD, "+", Key::Plus},
        {"kp add unnamed", GLFW_KEY_KP_ADD, nullptr, Key::Plus},
        {"kp subtract", GLFW_KEY_KP_SUBTRACT, "-", Key::Minus},
        {"kp equal", GLFW_KEY_KP_EQUAL, "=", Key::Equals},
        {"kp enter", GLFW_KEY_KP_ENTER, nullptr, Key::Enter},
        {"kp multiply", GLFW_KEY_KP_MULTIPLY, "*", {}},
        {"kp decimal de", GLFW_KEY_KP_DECIMAL, ",", {}},
        // Keys the program has no use for.
        {"unknown", GLFW_KEY_UNKNOWN, nullptr, {}},
        {"left shift", GLFW_KEY_LEFT_SHIFT, nullptr, {}},
        {"f21", GLFW_KEY_F21, nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::map_key(c.glfw_key, c.layout_name), c.key);
    }
}
