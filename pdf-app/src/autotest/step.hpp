#pragma once

// One step of a self-test script, and the click and drag sequences that script lines and found
// targets expand into.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "host/keys.hpp"

namespace autotest {

// Screen points inside the window, origin top left, y downwards.
struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point &) const = default;
};

enum class Button { Primary, Secondary };

namespace steps {
struct Wait {
    std::uint64_t ms = 0;
    bool operator==(const Wait &) const = default;
};
struct Open {
    std::filesystem::path path;
    bool operator==(const Open &) const = default;
};
struct Key {
    host::Key key{};
    bool ctrl = false;
    bool shift = false;
    bool operator==(const Key &) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text &) const = default;
};
struct Move {
    Point pos;
    bool operator==(const Move &) const = default;
};
struct Down {
    Point pos;
    Button button = Button::Primary;
    bool operator==(const Down &) const = default;
};
struct Up {
    Point pos;
    Button button = Button::Primary;
    bool operator==(const Up &) const = default;
};
struct Wheel {
    Point pos;
    float dy = 0;
    bool ctrl = false;
    bool operator==(const Wheel &) const = default;
};
struct Shot {
    std::string name;
    bool operator==(const Shot &) const = default;
};
struct Size {
    float width = 0;
    float height = 0;
    bool operator==(const Size &) const = default;
};
struct Ocr {
    bool operator==(const Ocr &) const = default;
};
struct CheckUpdate {
    bool operator==(const CheckUpdate &) const = default;
};
struct InstallUpdate {
    bool operator==(const InstallUpdate &) const = default;
};
struct PrintDialog {
    bool operator==(const PrintDialog &) const = default;
};
struct PrintGo {
    bool operator==(const PrintGo &) const = default;
};
// x, y in PDF points on the page, origin at its bottom left.
struct PageClick {
    std::size_t page = 0;
    float x = 0;
    float y = 0;
    bool double_click = false;
    bool operator==(const PageClick &) const = default;
};
struct PageDrag {
    std::size_t page = 0;
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    bool operator==(const PageDrag &) const = default;
};
struct ObjClick {
    std::string text;
    bool double_click = false;
    bool operator==(const ObjClick &) const = default;
};
// dx, dy in screen points.
struct ObjDrag {
    std::string text;
    float dx = 0;
    float dy = 0;
    bool operator==(const ObjDrag &) const = default;
};
struct Quit {
    bool operator==(const Quit &) const = default;
};
} // namespace steps

using AutotestStep =
    std::variant<steps::Wait, steps::Open, steps::Key, steps::Text, steps::Move, steps::Down,
                 steps::Up, steps::Wheel, steps::Shot, steps::Size, steps::Ocr, steps::CheckUpdate,
                 steps::InstallUpdate, steps::PrintDialog, steps::PrintGo, steps::PageClick,
                 steps::PageDrag, steps::ObjClick, steps::ObjDrag, steps::Quit>;

// The step as the progress lines show it, e.g. "Down([120.0 80.0], Primary)".
std::string debug_text(const AutotestStep &step);

// Value forms of the debug text, exposed for the tests.
std::string debug_float(float value);
std::string debug_string(std::string_view text);

std::vector<AutotestStep> click_steps(float x, float y, bool double_click);
std::vector<AutotestStep> button_click_steps(Point p, Button button, bool double_click);
std::vector<AutotestStep> drag_steps(float x1, float y1, float x2, float y2);

} // namespace autotest
