// The left panel's rules that need no window: starting a search and stepping through its hits,
// the thumbnail selection, the page move of a drop, and the texts of the lists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/engine_command.hpp"
#include "engine/types.hpp"
#include "panels/side_view.hpp"

namespace panels {

// Sends the search for the tab's query unless it is blank; a running search is dropped (its
// reply is never read). The old hits stay until the reply comes. True when it was sent.
bool start_search(SideView tab, const engine::EngineHandle &engine);
// The previous (-1) or next (+1) hit, wrapping around; it becomes current and the canvas goes
// to its page. Nothing without hits.
void step_search_hit(SideView tab, int delta);
// Makes hit i current and goes to its page.
void choose_search_hit(SideView tab, std::size_t i);
// "3/5"; 0 for the current one without a current hit.
std::string hit_counter(const SearchState &search);
// "Keine Treffer" is shown after a finished search that found nothing.
bool shows_no_hits(const SearchState &search);
// "S. 4  Wort": 1-based page and the hit's text without blanks around it.
std::string hit_label(const engine::SearchHit &hit);

// "Titel  ·  S. 3", or the title alone for an entry without target page.
std::string bookmark_label(const engine::BookmarkEntry &entry);
// The label within `width` points as `text_width` measures it: the page part stays whole and
// the title is cut at a character and ended with "…" when the whole label is wider. When not
// even "…" and the page part fit, that is the label.
std::string fitted_bookmark_label(const engine::BookmarkEntry &entry, float width,
                                  const std::function<float(std::string_view)> &text_width);
// Asks for the outline once per tab: only while it is neither known nor being read.
void request_outline(SideView tab, const engine::EngineHandle &engine);

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
};
// A click on thumbnail `page`: Ctrl toggles it, Shift adds the range from the current page,
// a plain click selects it alone and goes to it.
void thumbnail_click(SideView tab, std::uint64_t page, Modifiers mods);
// Page `from` dropped onto thumbnail `onto`: moved behind it when it came from above, in front
// of it when from below; nothing when dropped onto itself.
std::optional<engine::EditCommand> drop_move(std::uint64_t from, std::uint64_t onto);

// Height ÷ width of a page for its thumbnail (A4 for a page without a known size).
float thumbnail_aspect(const engine::DocSummary &summary, std::uint64_t page);
// The longer side in pixels asked for: max(w, 80) points × pixels per point.
std::uint32_t thumbnail_pixels(float width_points, float pixels_per_point);
// The pages whose thumbnails stay, from the tiles on screen (in ascending order, not empty): those
// and as many again above and below, so that a short scroll back finds them; a list scrolled
// through a long file would otherwise keep a picture of every page.
std::pair<std::uint64_t, std::uint64_t> thumbnails_kept(std::span<const std::uint64_t> shown);
// Asks for the thumbnail unless it is cached, in flight or failed since the last summary.
void request_thumbnail(SideView tab, const engine::EngineHandle &engine, std::uint64_t page,
                       std::uint32_t pixels);

} // namespace panels
