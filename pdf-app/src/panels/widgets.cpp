/*
 * Draws the shared widgets on top of ImGui, partly through its internal window and context data.
 * The hover texts share two file-level variables: hover_rested tracks how long the pointer has
 * stayed on one item and notes when a frame is next needed, and take_hover_repaint hands that time
 * out once and clears it. The card functions must be called as a pair in the same window, because
 * begin_card splits the draw list and narrows the content region, and end_card undoes both.
 * draw_popup_shadows works on the popups already built in the current frame.
 */
#include "panels/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui_internal.h>

#include "host/fonts.hpp"

namespace panels {

namespace {

// The item the pointer rests on, since when, and the last frame it was seen hovered.
struct HoverRest {
    ImGuiID item = 0;
    int frame = -1;
    double since = 0;
    bool shown = false; // its hover text has begun
};
HoverRest hover_rest;
// The ImGui time, in seconds, at which a hover text needs a frame; empty when none is waiting.
std::optional<double> hover_wake_at;

// Whether the button `label` is held down (since an earlier frame): its fill is then the
// accent, on which its label takes the on-accent colour.
bool held(const char *label) {
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID(label);
    // The label colour must be chosen before the button runs, so this reads the state left by the
    // previous frame. If the pointer is dragged off the held button, the accent look ends. The id
    // matches just when asked under the same id stack as the button.
    return id != 0 && g.ActiveId == id && g.HoveredIdPreviousFrame == id;
}

} // namespace

bool icon_button(const IconButtonColours &colours, const std::string &icon, const char *hover,
                 bool enabled, bool selected, const char *id_suffix, float min_width) {
    ImGui::PushFont(host::font(18.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 7.0f);
    // Pushed for unselected buttons alone, which is why the pop below counts 1 or 2 style
    // variables.
    if (!selected)
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, (selected ? colours.on_accent : colours.text).vec4());
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, colours.accent.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colours.accent.vec4());
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colours.accent.vec4());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        // Pushes the colour already in force, so that both branches push the same number of
        // colours and one pop count fits.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                              ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                              ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    }
    ImGui::BeginDisabled(!enabled);
    // ImGui hides what follows "##" but hashes the whole string into the id. Two buttons with the
    // same icon and hover text therefore need different suffixes.
    const std::string label = icon + "##" + hover + id_suffix;
    const bool pressed = !selected && held(label.c_str());
    if (pressed)
        ImGui::PushStyleColor(ImGuiCol_Text, colours.on_accent.vec4());
    const ImVec2 text = ImGui::CalcTextSize(icon.c_str());
    // Measured with the icon font pushed above: a glyph 18 points wide needs 26 and gets the
    // default minimum of 34.
    const ImVec2 size{std::max(min_width, text.x + 8.0f), std::max(30.0f, text.y + 4.0f)};
    const bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::EndDisabled();
    // Four colours from above, plus the label colour if the button is held.
    ImGui::PopStyleColor(pressed ? 5 : 4);
    ImGui::PopStyleVar(selected ? 1 : 2);
    ImGui::PopFont();
    // Below the row: at the pointer the text would cover the buttons beside this one, the zoom
    // percentage among them, while the user clicks and watches it.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        hover_text_below(hover);
    return clicked && enabled;
}

bool frameless_button(const std::string &label, host::Rgba colour, float padding_x) {
    // Just the resting fill is cleared; the hover and pressed fills still come from the theme.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {padding_x, ImGui::GetStyle().FramePadding.y});
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return clicked;
}

void turning_arc(float radius, std::uint32_t colour, float thickness, int segments) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The angle grows by 6 radians a second, about one turn in 1.05 seconds. It follows ImGui's
    // clock, so the arc moves only as fast as frames are drawn.
    const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    auto *dl = ImGui::GetWindowDrawList();
    dl->PathArcTo({p.x + radius + 2, p.y + radius + 2}, radius, t, t + 4.5f, segments);
    dl->PathStroke(colour, 0, thickness);
    // Leaves 2 points around the arc for its stroke: a radius of 8 takes a square of 20.
    ImGui::Dummy({2 * radius + 4, 2 * radius + 4});
}

void coloured_text(host::Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    // A string_view need not end in a zero byte, so the end is passed; percent signs are shown as
    // they are.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void coloured_wrapped_text(host::Rgba colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    // A wrap position of 0 means the right edge of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void same_line_if_fits(float width) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Where the next item would start: an edge at 100 with a spacing of 8 gives 108, so a width of
    // 50 needs the region to reach 158.
    const float after = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (after + width <= right)
        ImGui::SameLine();
}

float small_button_width(const char *label) {
    // The `true` leaves out a "##" suffix, which the button does not show either.
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void centred_wrapped_text(host::Rgba colour, std::string_view text) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    auto width = [](std::string_view t) {
        return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    };
    auto show = [&](std::string_view line) {
        // A line wider than the region starts at the left edge instead of moving out of it.
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - width(line)) / 2));
        coloured_text(colour, line);
    };
    // Lines break at blanks; a word longer than the line stands alone.
    std::size_t start = 0;
    while (start < text.size()) {
        // The first word is taken unmeasured, so each pass moves forward even if that word is too
        // wide. Further words join while the line still fits. At the last word, find returns npos,
        // which min turns into the text's length.
        std::size_t end = std::min(text.find(' ', start), text.size());
        while (end < text.size()) {
            const std::size_t next = std::min(text.find(' ', end + 1), text.size());
            if (width(text.substr(start, next - start)) > avail)
                break;
            end = next;
        }
        show(text.substr(start, end - start));
        // Skips the blank at the break; after the last line this passes the end and stops the
        // loop.
        start = end + 1;
    }
}

// Call it right after an item found to be hovered, in each frame of the hover: the rest is
// measured by these calls.
bool hover_rested() {
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    ImGuiID item = g.LastItemData.ID;
    if (item == 0 && g.CurrentWindow) {
        // A label has no id of its own: its place tells it apart.
        const ImRect r = g.LastItemData.Rect;
        item = ImHashData(&r, sizeof r, g.CurrentWindow->ID);
    }
    const int frame = g.FrameCount;
    // A rest continues if the item was last seen in this frame or the one before. Seen in frame 10
    // and next in frame 12, it starts again, as it does for a different item.
    if (item != hover_rest.item || (hover_rest.frame != frame && hover_rest.frame != frame - 1))
        hover_rest = {item, frame, g.Time};
    hover_rest.frame = frame;
    const double due = hover_rest.since + host::kTooltipDelay;
    if (g.Time >= due) {
        // ImGui lays a hover text out in the frame it begins and draws it in the next: with the
        // pointer at rest, that frame is asked for too.
        if (!std::exchange(hover_rest.shown, true))
            hover_wake_at = g.Time;
        return true;
    }
    // If several waits meet in one frame, the earliest wins.
    hover_wake_at = hover_wake_at ? std::min(*hover_wake_at, due) : due;
    return false;
}

std::optional<std::chrono::milliseconds> take_hover_repaint() {
    if (!hover_wake_at || !ImGui::GetCurrentContext())
        return std::nullopt;
    const double wait = *hover_wake_at - ImGui::GetTime();
    hover_wake_at.reset();
    // Rounded up, so the frame does not come before the text is due: 0.0123 seconds give 13
    // milliseconds. A time already past gives 0.
    return std::chrono::milliseconds(static_cast<long>(std::ceil(std::max(wait, 0.0) * 1000)));
}

namespace {

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

} // namespace

void hover_text(std::string_view text) {
    if (hover_rested())
        tooltip(text);
}

void hover_text_below(std::string_view text) {
    if (!hover_rested())
        return;
    // The rectangle has to be read before the tooltip adds items of its own.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
                        2 * ImGui::GetStyle().WindowPadding.x;
    // Moves the text left so that it ends inside the display: on a width of 1000, a text of 200
    // under a button at 900 starts at 800. A text wider than the display starts at 0.
    const float x = std::max(0.0f, std::min(min.x, ImGui::GetIO().DisplaySize.x - width));
    ImGui::SetNextWindowPos({x, max.y + 4});
    tooltip(text);
}

void draw_popup_shadows(host::Rgba colour) {
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    constexpr int kLayers = 4;
    constexpr float kStep = 2.0f;    // each layer 2 points wider: about 8 points of blur
    constexpr float kOffsetY = 4.0f; // light from above
    // The layers overlap, so each gets a quarter of the alpha, rounded up and at least 1: an alpha
    // of 30 gives 8.
    const ImU32 layer =
        IM_COL32(colour.r, colour.g, colour.b, std::max(1, (colour.a + kLayers - 1) / kLayers));
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    for (ImGuiWindow *w : g.Windows) {
        const bool popup = (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) &&
                           !(w->Flags & ImGuiWindowFlags_Modal);
        if (!popup || !w->Active || w->Hidden)
            continue;
        const ImRect r = w->Rect();
        const float rounding =
            (w->Flags & ImGuiWindowFlags_Tooltip) ? g.Style.WindowRounding : g.Style.PopupRounding;
        // The four bands around the popup; each layer is drawn clipped to each band.
        const ImRect bands[] = {{0, 0, display.x, r.Min.y},
                                {0, r.Max.y, display.x, display.y},
                                {0, r.Min.y, r.Min.x, r.Max.y},
                                {r.Max.x, r.Min.y, display.x, r.Max.y}};
        for (const ImRect &band : bands) {
            if (band.GetWidth() <= 0 || band.GetHeight() <= 0)
                continue;
            // The `false` replaces the popup's own clip rectangle instead of intersecting with it;
            // the shadow lies outside that rectangle and would otherwise be cut away.
            w->DrawList->PushClipRect(band.Min, band.Max, false);
            // The widest layer comes first. It grows by 8 points and sits 4 lower, so it reaches 4
            // above the popup and 12 below it.
            for (int k = kLayers; k >= 1; --k) {
                const float grow = static_cast<float>(k) * kStep;
                w->DrawList->AddRectFilled({r.Min.x - grow, r.Min.y + kOffsetY - grow},
                                           {r.Max.x + grow, r.Max.y + kOffsetY + grow}, layer,
                                           rounding + grow);
            }
            w->DrawList->PopClipRect();
        }
    }
}

Card begin_card(float margin) {
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    Card c;
    c.start = ImGui::GetCursorScreenPos();
    // Leaves at least 1 point of content between the margins in a very narrow region.
    c.width = std::max(ImGui::GetContentRegionAvail().x, 2 * margin + 1);
    c.margin = margin;
    c.saved_work_max = w->WorkRect.Max.x;
    c.saved_content_max = w->ContentRegionRect.Max.x;
    // The content ends at the card's inner edge, so full-width widgets stay inside.
    w->WorkRect.Max.x = c.start.x + c.width - margin;
    w->ContentRegionRect.Max.x = c.start.x + c.width - margin;
    // The fill must lie under the content, but its height is known only afterwards. Content goes
    // to channel 1, and end_card paints channel 0 before merging. ImGui does not support nested
    // splits of a draw list, so a card cannot hold another in the same window.
    w->DrawList->ChannelsSplit(2);
    w->DrawList->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({c.start.x + margin, c.start.y + margin});
    ImGui::BeginGroup();
    // The wrap position is relative to the window's content, hence the window position taken off
    // and the scroll added.
    ImGui::PushTextWrapPos(c.start.x + c.width - margin - w->Pos.x + w->Scroll.x);
    return c;
}

void end_card(const Card &c, host::Rgba fill, host::Rgba border, float rounding,
              ImDrawFlags corners, bool draw_border) {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    // The group just closed is now the last item, so its lower edge is the end of the content.
    const float bottom = ImGui::GetItemRectMax().y + c.margin;
    w->DrawList->ChannelsSetCurrent(0);
    const ImVec2 max{c.start.x + c.width, bottom};
    w->DrawList->AddRectFilled(c.start, max, fill.u32(), rounding, corners);
    if (draw_border)
        w->DrawList->AddRect(c.start, max, border.u32(), rounding, corners, 1.0f);
    w->DrawList->ChannelsMerge();
    w->WorkRect.Max.x = c.saved_work_max;
    w->ContentRegionRect.Max.x = c.saved_content_max;
    // Goes back to the start and places one item of the card's full size, so what follows is laid
    // out below the card and item queries refer to the whole of it.
    ImGui::SetCursorScreenPos(c.start);
    ImGui::Dummy({c.width, bottom - c.start.y});
}

} // namespace panels
