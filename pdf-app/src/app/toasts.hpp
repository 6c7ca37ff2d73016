#pragma once
// Transient messages at the bottom right of the window.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace host {
struct Frame;
struct Palette;
} // namespace host

namespace app {

struct Toast {
    std::string text;
    std::chrono::steady_clock::time_point shown_at{};
    bool is_error = false;
};

inline constexpr float kErrorToastSeconds = 7.0f;
inline constexpr float kInfoToastSeconds = 3.5f;
inline constexpr std::size_t kMaxToastsShown = 4;
inline constexpr std::chrono::milliseconds kToastRepaint{250};

// Seconds since the toast was shown; 0 for a clock reading before the stamp.
float toast_age(const Toast &toast, std::chrono::steady_clock::time_point now);
// Removes every toast whose age has reached its lifetime, keeping the order of the rest.
void expire_toasts(std::vector<Toast> &toasts, std::chrono::steady_clock::time_point now);
// Indices of the toasts to draw, newest first, at most four.
std::vector<std::size_t> shown_toasts(const std::vector<Toast> &toasts);

// Expires and draws the stack; asks for a repaint after 250 ms while any toast remains.
void show_toasts(std::vector<Toast> &toasts, const host::Palette &palette,
                 std::chrono::steady_clock::time_point now, host::Frame &frame);

} // namespace app
