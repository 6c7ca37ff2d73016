// Small drawing pieces the bars and side panels share: icon buttons, frameless buttons,
// coloured labels, framed cards.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "host/theme.hpp"

namespace panels {

struct IconButtonColours {
    host::Rgba text;
    host::Rgba accent;
    host::Rgba on_accent;
};

// A toolbar button showing one icon glyph at 18 points, at least `min_width` (34) × 30 points
// with rounded corners; filled with the accent colour when selected, frameless otherwise.
constexpr float kIconButtonWidth = 34.0f;
bool icon_button(const IconButtonColours &colours, const std::string &icon, const char *hover,
                 bool enabled, bool selected, const char *id_suffix = "",
                 float min_width = kIconButtonWidth);
// A button without background or border; its text in the given colour.
bool frameless_button(const std::string &label, host::Rgba colour, float padding_x = 4.0f);
void coloured_text(host::Rgba colour, std::string_view text);
void coloured_wrapped_text(host::Rgba colour, std::string_view text);
// Keeps the next item of `width` points on the current line when it fits before the region's
// right edge; otherwise it starts the next line.
void same_line_if_fits(float width);
// The width of ImGui::SmallButton with this label.
float small_button_width(const char *label);
// The text in lines no wider than the region, each line centred in it.
void centred_wrapped_text(host::Rgba colour, std::string_view text);

// A turning arc at the cursor, of `radius` points in `colour` (ImGui's packed colour), for work
// that runs without a count to show (the toolkit has no spinner of its own); it takes its place
// as an item.
void turning_arc(float radius, std::uint32_t colour, float thickness, int segments);

// A hover text for the last item once the pointer has rested on it for the theme's tooltip
// delay; outside text never becomes a format string.
void hover_text(std::string_view text);
// The same, placed below the last item instead of at the pointer, so that it covers nothing of
// the item's row.
void hover_text_below(std::string_view text);
// Whether the pointer has rested on the last (hovered) item for the tooltip delay. While it has
// not, the frame is asked for again when it will have (see take_hover_repaint).
bool hover_rested();
// The delay after which a hover text that is still waiting is due, once; the frame hands it on
// as a repaint request, so the text shows without further input.
std::optional<std::chrono::milliseconds> take_hover_repaint();

// A soft shadow below and around every open menu, context menu, drop-down and hover text, in
// the theme's popup shadow colour; drawn at the end of the frame into each popup's own layer,
// outside its rectangle, so it lies over what is beneath the popup and never over the popup.
void draw_popup_shadows(host::Rgba colour);

// A framed card around the content drawn between begin_card and end_card: the given fill, a
// 1-point border, corner radius and inner margin. The content is limited to the card's width.
struct Card {
    ImVec2 start;
    float width = 0;
    float margin = 0;
    float saved_work_max = 0;
    float saved_content_max = 0;
};
Card begin_card(float margin);
void end_card(const Card &card, host::Rgba fill, host::Rgba border, float rounding,
              ImDrawFlags corners = ImDrawFlags_RoundCornersAll, bool draw_border = true);

} // namespace panels
