/*
 * Keeps a list of timed messages and paints the latest of them as boxes stacked at the bottom
 * right. On each frame `show_toasts` first drops what has outlived its time, then asks for another
 * frame, then picks the newest few and draws them. The list is ordered oldest first, which the
 * selection relies on, and the caller passes in the time, so ageing does not read a clock here.
 */
#include "app/toasts.hpp"

#include <algorithm>

#include <imgui.h>

#include "engine/utf8.hpp"
#include "host/events.hpp"
#include "host/fonts.hpp"
#include "host/theme.hpp"

namespace app {

// Whole seconds and the remaining nanoseconds are converted apart and then added: 3.5 s becomes 3
// + 500000000 / 1e9.
float toast_age(const Toast &toast, std::chrono::steady_clock::time_point now) {
    if (now <= toast.shown_at)
        return 0.0f;
    const auto d = now - toast.shown_at;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

void expire_toasts(std::vector<Toast> &toasts, std::chrono::steady_clock::time_point now) {
    std::erase_if(toasts, [&](const Toast &t) {
        const float lifetime = t.is_error ? kErrorToastSeconds : kInfoToastSeconds;
        // A toast goes at exactly its lifetime: an info toast aged 3.5 s is removed, one aged 3.4
        // s stays.
        return !(lifetime > toast_age(t, now));
    });
}

std::vector<std::size_t> shown_toasts(const std::vector<Toast> &toasts) {
    std::vector<std::size_t> out;
    // `i` is one past the index, so the unsigned counter can stop at 0 without wrapping. Six
    // toasts give 5, 4, 3, 2.
    for (std::size_t i = toasts.size(); i > 0 && out.size() < kMaxToastsShown; --i)
        out.push_back(i - 1);
    return out;
}

void show_toasts(std::vector<Toast> &toasts, const host::Palette &palette,
                 std::chrono::steady_clock::time_point now, host::Frame &frame) {
    if (toasts.empty())
        return;
    expire_toasts(toasts, now);
    if (toasts.empty())
        return;
    // Asked for only while a toast is left; an idle window would otherwise have no frame in which
    // to remove it.
    frame.request_repaint_after(kToastRepaint);

    // Drawn on the foreground list, above every window, the modal window and its backdrop.
    ImDrawList *dl = ImGui::GetForegroundDrawList();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImFont *body = ImGui::GetFont();
    ImFont *icons = host::font(16.0f);
    const float body_size = body->FontSize;
    const ImVec2 pad{12.0f, 8.0f};
    const float max_content = 380.0f;
    const float gap_after_glyph = 8.0f;
    float bottom = display.y - 40.0f;
    const float right = display.x - 16.0f;
    // The stack grows upward from its bottom edge with the newest on top, so it is laid out
    // from the oldest shown toast up.
    const std::vector<std::size_t> shown = shown_toasts(toasts);
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const std::size_t index = *it;
        const Toast &t = toasts[index];
        // A file name or path inside the message stays on its line.
        const std::string text = engine::visible_text(t.text);
        host::want_glyphs(text);
        const char *glyph = t.is_error ? "\xEE\x93\xB8" : "\xEE\x86\x84"; // U+E4F8, U+E184
        const ImVec2 glyph_size = icons->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, glyph);
        // The text gets what the glyph and its gap leave: a glyph 16 wide leaves 380 - 16 - 8 =
        // 356. The same value must go to measuring and drawing, or the lines break differently
        // from the box's height.
        const float wrap = max_content - glyph_size.x - gap_after_glyph;
        const ImVec2 text_size =
            body->CalcTextSizeA(body_size, FLT_MAX, wrap, text.c_str(), text.c_str() + text.size());
        const float content_w = std::min(max_content, glyph_size.x + gap_after_glyph + text_size.x);
        const float content_h = std::max(glyph_size.y, text_size.y);
        const ImVec2 size{content_w + 2 * pad.x, content_h + 2 * pad.y};
        const ImVec2 min{right - size.x, bottom - size.y};
        const ImVec2 max{right, bottom};
        // Soft shadow: offset (0, 4), about 12 px of blur, black at alpha 50 in total.
        for (int k = 6; k >= 1; --k) {
            const float grow = static_cast<float>(k) * 2.0f;
            dl->AddRectFilled(ImVec2(min.x - grow, min.y + 4 - grow),
                              ImVec2(max.x + grow, max.y + 4 + grow), IM_COL32(0, 0, 0, 50 / 6),
                              8.0f + grow);
        }
        const host::Rgba fill = t.is_error ? palette.danger : palette.success;
        dl->AddRectFilled(min, max, IM_COL32(fill.r, fill.g, fill.b, 255), 8.0f);
        const ImVec2 origin{min.x + pad.x, min.y + pad.y};
        // The glyph is centred on the height of the content, so it sits midway beside a message of
        // several lines.
        dl->AddText(icons, 16.0f, ImVec2(origin.x, origin.y + (content_h - glyph_size.y) * 0.5f),
                    IM_COL32_WHITE, glyph);
        dl->AddText(body, body_size, ImVec2(origin.x + glyph_size.x + gap_after_glyph, origin.y),
                    IM_COL32_WHITE, text.c_str(), text.c_str() + text.size(), wrap);
        // The next, newer box ends 6 points above this one.
        bottom = min.y - 6.0f;
    }
}

} // namespace app
