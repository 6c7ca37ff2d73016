#include "host/cursors.hpp"

#include <array>
#include <string_view>

#include <imgui.h>

namespace host {

int imgui_cursor_id(CursorKind kind) {
    switch (kind) {
    case CursorKind::Arrow:
        return ImGuiMouseCursor_Arrow;
    case CursorKind::Text:
        return ImGuiMouseCursor_TextInput;
    case CursorKind::PointingHand:
        return ImGuiMouseCursor_Hand;
    case CursorKind::Crosshair:
        return kFirstCustomCursor + 0;
    case CursorKind::Move:
        return kFirstCustomCursor + 1;
    case CursorKind::OpenHand:
        return kFirstCustomCursor + 2;
    case CursorKind::Grabbing:
        return kFirstCustomCursor + 3;
    }
    return ImGuiMouseCursor_Arrow;
}

namespace {

// '#' outline, '.' fill, anything else transparent. 17 × 17 with the hot spot in the middle.
constexpr std::array<std::string_view, 17> kCrosshair{
    "       #.#       ", "       #.#       ", "       #.#       ", "       #.#       ",
    "       #.#       ", "       #.#       ", "########.########", "........ ........",
    "########.########", "       #.#       ", "       #.#       ", "       #.#       ",
    "       #.#       ", "       #.#       ", "       #.#       ", "       #.#       ",
    "       #.#       ",
};
constexpr std::array<std::string_view, 17> kMove{
    "        #        ", "       #.#       ", "      #...#      ", "     #.....#     ",
    "     ###.###     ", "   #   #.#   #   ", "  ##   #.#   ##  ", " #.#####.#####.# ",
    "#...............#", " #.#####.#####.# ", "  ##   #.#   ##  ", "   #   #.#   #   ",
    "     ###.###     ", "     #.....#     ", "      #...#      ", "       #.#       ",
    "        #        ",
};
constexpr std::array<std::string_view, 17> kOpenHand{
    "                 ", "       ##        ", "   ## #..###     ", "  #..##..#..#    ",
    "  #..##..#..# #  ", "   #..#..#..##.# ", "   #..#..#..#..# ", " ## #.......#..# ",
    "#..##..........# ", "#...#.........#  ", " #............#  ", "  #...........#  ",
    "  #..........#   ", "   #.........#   ", "    #.......#    ", "     #......#    ",
    "     ########    ",
};
constexpr std::array<std::string_view, 17> kGrabbing{
    "                 ", "                 ", "                 ", "                 ",
    "    ## ## ##     ", "   #..#..#..##   ", "   #........#.#  ", "    #.........#  ",
    "   ##.........#  ", "  #...........#  ", "  #...........#  ", "   #..........#  ",
    "   #.........#   ", "    #........#   ", "     #......#    ", "     ########    ",
    "                 ",
};

CursorImage from_art(const std::array<std::string_view, 17> &art) {
    CursorImage img;
    img.width = 17;
    img.height = 17;
    img.hot_x = 8;
    img.hot_y = 8;
    img.rgba.assign(17 * 17 * 4, 0);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 17 && x < static_cast<int>(art[y].size()); ++x) {
            char c = art[y][x];
            if (c != '#' && c != '.')
                continue;
            std::uint8_t v = c == '#' ? 0 : 255;
            auto *px = &img.rgba[(y * 17 + x) * 4];
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    }
    return img;
}

} // namespace

std::optional<CursorImage> custom_cursor_image(int id) {
    switch (id - kFirstCustomCursor) {
    case 0:
        return from_art(kCrosshair);
    case 1:
        return from_art(kMove);
    case 2:
        return from_art(kOpenHand);
    case 3:
        return from_art(kGrabbing);
    default:
        return std::nullopt;
    }
}

} // namespace host
