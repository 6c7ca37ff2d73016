// The frames of the two side panels: their width limits and the drag handle on their inner
// edge.
#pragma once

#include <cstdint>

namespace panels {

// What the left panel shows; remembered between runs.
enum class LeftTab : std::uint8_t { Pages, Bookmarks, Search };

inline constexpr float kLeftMinWidth = 150.0f, kLeftMaxWidth = 420.0f;
inline constexpr float kRightMinWidth = 230.0f, kRightMaxWidth = 460.0f;

// A panel width held inside its limits (the default when the stored width is no number).
float side_width(float width, float lo, float hi, float fallback);

// A separator line and a thin handle over the panel's inner edge at `edge_x`; dragging it changes
// `width`, held inside lo..hi. `grows_right`: the panel lies left of its edge (the left panel).
void side_splitter(const char *id, float edge_x, float top, float height, float &width, float lo,
                   float hi, bool grows_right, unsigned line_colour);

} // namespace panels
