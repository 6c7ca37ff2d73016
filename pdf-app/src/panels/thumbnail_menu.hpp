// The right-click menu of a page thumbnail: rotate, insert blank pages next to it, delete. Each
// entry appends one canvas action; the frame carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "panels/side_view.hpp"

namespace host {
struct Palette;
}

namespace panels {

// The pages an entry acts on: every selected page when `page` is one of them (ascending),
// otherwise `page` alone.
std::vector<std::uint64_t> thumbnail_menu_targets(const SideView &tab, std::uint64_t page);

enum class ThumbnailMenuItem { RotateLeft, RotateRight, BlankBefore, BlankAfter, Delete };

// "{glyph} Links drehen" and so on.
std::string thumbnail_menu_label(ThumbnailMenuItem item);

// "Löschen" only while at least one page would be left.
bool thumbnail_menu_item_enabled(ThumbnailMenuItem item, const SideView &tab, std::uint64_t page);

canvas::CanvasAction thumbnail_menu_action(ThumbnailMenuItem item, const SideView &tab,
                                           std::uint64_t page);

// The menu's content, inside the thumbnail's context-menu popup.
void thumbnail_context_menu(const SideView &tab, std::uint64_t page, canvas::CanvasActions &actions,
                            const host::Palette &palette);

} // namespace panels
