// The right-click menu of a page thumbnail: rotate, insert blank pages next to it, delete. Each
// entry appends one canvas action; the frame carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/canvas_action.hpp"

namespace host {
struct Palette;
}
namespace app {
struct DocumentTab;
using host::Palette;
} // namespace app

namespace panels {

// The pages an entry acts on: every selected page when `page` is one of them (ascending),
// otherwise `page` alone.
std::vector<std::uint64_t> thumbnail_menu_targets(const app::DocumentTab &tab, std::uint64_t page);

enum class ThumbnailMenuItem { RotateLeft, RotateRight, BlankBefore, BlankAfter, Delete };

// "{glyph} Links drehen" and so on.
std::string thumbnail_menu_label(ThumbnailMenuItem item);

// "Löschen" only while at least one page would be left.
bool thumbnail_menu_item_enabled(ThumbnailMenuItem item, const app::DocumentTab &tab,
                                 std::uint64_t page);

app::CanvasAction thumbnail_menu_action(ThumbnailMenuItem item, const app::DocumentTab &tab,
                                        std::uint64_t page);

// The menu's content, inside the thumbnail's context-menu popup.
void thumbnail_context_menu(const app::DocumentTab &tab, std::uint64_t page,
                            app::CanvasActions &actions, const app::Palette &palette);

} // namespace panels
