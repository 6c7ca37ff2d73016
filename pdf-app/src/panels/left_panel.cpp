/*
 * Draws the left side panel with ImGui, anew in each frame: a row of tabs, then the page pictures,
 * the bookmarks or the search hits. left_panel picks the view and sends the outline and search
 * requests that belong to the open one. Clicks on bookmarks and hits, and page drops, are noted
 * inside the loops and acted on after them. Edits are not carried out here but handed to the
 * caller as canvas actions. The page list asks for its pictures last, when it knows which rows are
 * visible and whether their width has settled.
 */
#include "panels/left_panel.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "engine/engine_command.hpp"
#include "host/fonts.hpp"
#include "panels/bar_rules.hpp"
#include "panels/left_rules.hpp"
#include "panels/thumbnail_menu.hpp"
#include "panels/widgets.hpp"

namespace panels {

namespace {

// ImGui matches a drag's source and target by this type string, so the thumbnails accept only
// drags that carry it. Source and target below must use the same one, and its data is one
// std::uint64_t page index.
constexpr const char *kPagePayload = "lumora-page";

// Writes the clicked tab straight into left_tab. left_panel reads it after this call, so the new
// view already appears in the same frame.
void left_tab_bar(LeftTab &left_tab, const host::Palette &pal) {
    struct Entry {
        LeftTab tab;
        char32_t icon;
        const char *label;
    };
    constexpr Entry entries[] = {{LeftTab::Pages, 0xE710, "Seiten"},
                                 {LeftTab::Bookmarks, 0xE0EA, "Lesezeichen"},
                                 {LeftTab::Search, 0xE30C, "Suche"}};
    // The small text size lets all three fit the panel's default width.
    ImGui::PushFont(host::font(host::kSmallText));
    // Only the horizontal gap shrinks; the vertical one keeps the style's value. The push is
    // undone after the loop, as is the font, or both would leak into the rest of the panel.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0f, ImGui::GetStyle().ItemSpacing.y});
    bool first = true;
    for (const auto &e : entries) {
        if (!first)
            ImGui::SameLine();
        first = false;
        const std::string text = fmt::format("{} {}", glyph(e.icon), e.label);
        if (frameless_button(text, left_tab == e.tab ? pal.accent : pal.text_muted, 3.0f))
            left_tab = e.tab;
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

// The framed picture of one page with its number below, its top left corner at `start`.
void thumbnail_tile(ImDrawList *dl, ImVec2 start, const SideView &tab, std::uint64_t page,
                    float list_w, float w, float h, bool current, bool selected,
                    const host::Palette &pal) {
    // The picture sits 6 units inside the tile. Below it come a gap of 4, the number's line and
    // another 6, so with a line height of 14 the tile is h + 30 high, the row height that
    // thumbnails_tab reserves.
    const ImVec2 rect_min{start.x + 6, start.y + 6};
    const ImVec2 rect_max{rect_min.x + w, rect_min.y + h};
    const std::string number = fmt::format("{}", page + 1);
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 frame_max{start.x + list_w, rect_max.y + 4 + line + 6};
    // The current page stands on the raised surface colour.
    if (current)
        dl->AddRectFilled(start, frame_max, pal.card_alt.u32(), 8.0f);
    // Draw order is stacking order here: the shadow, shifted down by 2, must come before the white
    // sheet that covers all but its lower edge.
    dl->AddRectFilled({rect_min.x, rect_min.y + 2}, {rect_max.x, rect_max.y + 2}, pal.shadow.u32(),
                      2.0f);
    // The white sheet stands in for the page until its picture is in tab.thumbnails.
    dl->AddRectFilled(rect_min, rect_max, IM_COL32_WHITE);
    if (auto it = tab.thumbnails.find(page); it != tab.thumbnails.end())
        dl->AddImage(it->second.id(), rect_min, rect_max);
    // Selection wins over the current page for the frame. A page that is both still shows as
    // current through its raised background and its accent-coloured number.
    if (selected)
        dl->AddRect({rect_min.x - 1, rect_min.y - 1}, {rect_max.x + 1, rect_max.y + 1},
                    pal.accent.u32(), 0.0f, 0, 2.0f);
    else if (current)
        dl->AddRect({rect_min.x - 0.75f, rect_min.y - 0.75f},
                    {rect_max.x + 0.75f, rect_max.y + 0.75f}, pal.accent_hover.u32(), 0.0f, 0,
                    1.5f);
    else
        dl->AddRect({rect_min.x - 0.5f, rect_min.y - 0.5f}, {rect_max.x + 0.5f, rect_max.y + 0.5f},
                    pal.border.u32(), 0.0f, 0, 1.0f);
    const float tw = ImGui::CalcTextSize(number.c_str()).x;
    dl->AddText({start.x + (list_w - tw) / 2, rect_max.y + 4},
                (current ? pal.accent : pal.text_muted).u32(), number.c_str());
}

// An outline that is absent is still being loaded, while an empty one has arrived: it then shows
// either the read error or the note that the document has no bookmarks.
void bookmarks_tab(SideView &tab, const host::Palette &pal) {
    if (!tab.outline) {
        coloured_text(pal.text_muted, "Lade \u2026");
        return;
    }
    if (tab.outline->empty()) {
        ImGui::Dummy({1, 12});
        if (tab.outline_error) {
            coloured_wrapped_text(
                pal.text_muted,
                fmt::format("Lesezeichen konnten nicht gelesen werden: {}", *tab.outline_error));
            return;
        }
        const float avail = ImGui::GetContentRegionAvail().x;
        auto centred = [&](const std::string &text, ImFont *font) {
            ImGui::PushFont(font);
            const float w = ImGui::CalcTextSize(text.c_str()).x;
            // A text wider than the panel gets an offset of 0 rather than a negative one, which
            // would push its start out at the left.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) / 2));
            coloured_text(pal.text_muted, text);
            ImGui::PopFont();
        };
        centred(glyph(0xE0EA), host::font(28.0f));
        centred_wrapped_text(pal.text_muted, "Keine Lesezeichen im Dokument");
        return;
    }
    // The outer optional says that a row was clicked, the inner one whether that bookmark has a
    // page. A click on a bookmark without a page therefore changes nothing.
    std::optional<std::optional<std::uint64_t>> clicked;
    // A string_view need not end in a null character, so the end is passed to ImGui explicitly.
    const auto text_width = [](std::string_view text) {
        return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    };
    constexpr float kRowPaddingX = 4.0f; // the frameless button's, on each side
    for (std::size_t i = 0; i < tab.outline->size(); ++i) {
        const auto &entry = (*tab.outline)[i];
        // The row's index goes into the ImGui id, so that bookmarks with the same title remain
        // separate buttons.
        ImGui::PushID(static_cast<int>(i));
        if (entry.depth > 0) {
            // Each level indents by 14 units, so depth 2 starts 28 further right. SameLine with
            // zero spacing keeps the style's item gap from being added to that.
            ImGui::Dummy({static_cast<float>(entry.depth) * 14.0f, 1});
            ImGui::SameLine(0, 0);
        }
        // A long title gives way to the page number, which is what the row is for.
        const float room = ImGui::GetContentRegionAvail().x - 2 * kRowPaddingX;
        // The label is fitted to the room left after the indent, so deeper entries are cut sooner.
        // The padding passed here must be the one subtracted from the room.
        if (frameless_button(fitted_bookmark_label(entry, room, text_width), pal.text,
                             kRowPaddingX))
            clicked = entry.page;
        ImGui::PopID();
    }
    if (clicked && *clicked)
        tab.goto_page = **clicked;
}

void search_options(SideView &tab, const host::Palette &pal) {
    // The box only stores the flag; start_search hands it to the engine, so hits already listed
    // stay as they are when it is switched.
    ImGui::Checkbox("Groß/Klein", &tab.search.match_case);
    if (!tab.search.hits.empty()) {
        // The counter and its two buttons stay together, on the next line when narrow.
        const std::string counter = hit_counter(tab.search);
        // ImGui shows nothing from ## on but uses it for the id, which gives the icon buttons
        // stable names of their own.
        const std::string prev = glyph(0xE13C) + "##prev-hit";
        const std::string next = glyph(0xE136) + "##next-hit";
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The width of the whole group is asked for at once: counter, gap, button, gap, button.
        // With a counter of 40, buttons of 20 and gaps of 8 that is 96.
        same_line_if_fits(ImGui::CalcTextSize(counter.c_str()).x + spacing +
                          small_button_width(prev.c_str()) + spacing +
                          small_button_width(next.c_str()));
        ImGui::AlignTextToFramePadding();
        coloured_text(pal.text_muted, counter);
        ImGui::SameLine();
        if (ImGui::SmallButton(prev.c_str()))
            step_search_hit(tab, -1);
        ImGui::SameLine();
        if (ImGui::SmallButton(next.c_str()))
            step_search_hit(tab, 1);
    } else if (shows_no_hits(tab.search)) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        coloured_text(pal.text_muted, "Keine Treffer");
    }
}

void search_hit_list(SideView &tab, const host::Palette &pal) {
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < tab.search.hits.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // When no hit is current the comparison is false for each row, so none is highlighted.
        const bool current = tab.search.current == i;
        if (frameless_button(hit_label(tab.search.hits[i]), current ? pal.accent : pal.text))
            clicked = i;
        ImGui::PopID();
    }
    if (clicked)
        choose_search_hit(tab, *clicked);
}

// Page count row with the selection and its reset.
void page_count_row(SideView &tab, const host::Palette &pal) {
    ImGui::AlignTextToFramePadding();
    coloured_text(pal.text_muted, fmt::format("{} Seiten", tab.summary.page_count));
    if (!tab.selected_pages.empty()) {
        ImGui::SameLine();
        coloured_text(pal.text_muted, fmt::format("\u00B7 {} gewählt", tab.selected_pages.size()));
        // The reset button moves to the next line when the panel is too narrow to hold it beside
        // the count.
        same_line_if_fits(small_button_width("Auswahl aufheben"));
        if (ImGui::SmallButton("Auswahl aufheben"))
            tab.selected_pages.clear();
    }
}

} // namespace

bool search_box(std::string &query, bool &focus_search) {
    bool start = false;
    // Leaves 40 units for the button beside the field, but keeps the field at least 40 wide in a
    // very narrow panel.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 40.0f));
    // The focus request applies to the next widget, so it must come before the input field.
    // Clearing the flag makes it a single request; otherwise the field would grab the keyboard in
    // each frame.
    if (focus_search) {
        ImGui::SetKeyboardFocusHere();
        focus_search = false;
    }
    ImGui::InputTextWithHint("##search", "Suchbegriff \u2026", &query);
    // The field is also deactivated by a click elsewhere or by Tab; the key check lets only Enter
    // start a search.
    if (ImGui::IsItemDeactivated() &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
        start = true;
        // Enter drops the focus from a one-line field; the user keeps typing in it.
        ImGui::SetKeyboardFocusHere(-1);
    }
    ImGui::SameLine();
    if (ImGui::Button((glyph(0xE30C) + "##search-go").c_str()))
        start = true;
    if (ImGui::IsItemHovered())
        hover_text("Suchen (Enter)");
    return start;
}

// Walks all pages but draws only the visible rows, collecting their indices in wanted. Those
// indices drive both which pictures are kept and which are requested.
void thumbnails_tab(SideView tab, const engine::EngineHandle *engine, const host::Palette &pal,
                    float pixels_per_point, std::vector<canvas::CanvasAction> &actions) {
    const float list_w = ImGui::GetContentRegionAvail().x - 8.0f;
    const float w = std::max(1.0f, list_w - 16.0f);
    const ImGuiIO &io = ImGui::GetIO();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> move;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    std::vector<std::uint64_t> wanted;
    for (std::uint64_t j = 0; j < tab.summary.page_count; ++j) {
        const float h = w * thumbnail_aspect(tab.summary, j);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const ImVec2 row{list_w, h + 30.0f};
        const ImRect rect(start, {start.x + row.x, start.y + row.y});
        // A row out of sight still takes its full height, so the scroll range and the positions of
        // the later rows stay right without drawing it.
        if (!ImGui::IsRectVisible(rect.Min, rect.Max) || window->SkipItems) {
            ImGui::Dummy(row);
            continue;
        }
        // Pages are added in ascending order, which thumbnails_kept relies on when it takes the
        // first and last as the visible range.
        wanted.push_back(j);
        const bool current = tab.current_page == j;
        const bool selected = tab.selected_pages.contains(j);
        ImGui::PushID(static_cast<int>(j));
        // A press and release without dragging is a click; a drag carries the page instead.
        const bool clicked =
            ImGui::InvisibleButton("thumb", row) && !ImGui::IsMouseDragPastThreshold(0);
        // ImGui's own drag tooltip is turned off because the tile itself is drawn at the pointer.
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            const std::uint64_t payload = j;
            // ImGui copies the bytes, so the payload may be a local variable.
            ImGui::SetDragDropPayload(kPagePayload, &payload, sizeof payload);
            ImGui::EndDragDropSource();
            // The dragged tile leaves the list and follows the pointer, centred on it, above
            // everything else.
            const ImVec2 pointer = io.MousePos;
            thumbnail_tile(ImGui::GetForegroundDrawList(),
                           {pointer.x - row.x / 2, pointer.y - row.y / 2}, tab, j, list_w, w, h,
                           current, selected, pal);
        } else {
            thumbnail_tile(ImGui::GetWindowDrawList(), start, tab, j, list_w, w, h, current,
                           selected, pal);
        }
        std::optional<std::uint64_t> hovering_drag;
        if (ImGui::BeginDragDropTarget()) {
            // Accepting before delivery yields the payload while the drag still hovers, which the
            // outline below needs; IsDelivery is true only once the button is released. ImGui's
            // default rectangle is off in favour of that outline.
            if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(
                    kPagePayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect |
                                      ImGuiDragDropFlags_AcceptBeforeDelivery)) {
                std::uint64_t from = 0;
                // The payload is untyped bytes, so it is copied into a variable rather than read
                // through a cast pointer.
                std::memcpy(&from, p->Data, sizeof from);
                if (from != j)
                    hovering_drag = from;
                if (p->IsDelivery() && from != j)
                    move = std::pair{from, j};
            }
            ImGui::EndDragDropTarget();
        }
        // The menu attaches to the last item, the row's invisible button. The tile in between is
        // only painted and adds no item.
        if (ImGui::BeginPopupContextItem("thumb-menu")) {
            thumbnail_context_menu(tab, j, actions, pal);
            ImGui::EndPopup();
        }
        if (hovering_drag)
            ImGui::GetWindowDrawList()->AddRect({rect.Min.x + 2, rect.Min.y + 2},
                                                {rect.Max.x - 2, rect.Max.y - 2}, pal.accent.u32(),
                                                8.0f, 0, 2.0f);
        if (clicked)
            thumbnail_click(tab, j, {io.KeyCtrl, io.KeyShift});
        ImGui::PopID();
    }
    // The move is applied once the loop is done. Only one drop can be delivered in a frame, so a
    // single optional is enough.
    if (move)
        if (auto edit = drop_move(move->first, move->second))
            actions.push_back(canvas::CanvasAction::Edit{std::move(*edit)});
    ImGui::Dummy({1, 8});
    // This runs before the wait below can return, so the kept range follows the scrolling even in
    // frames that request nothing.
    if (!wanted.empty() && tab.keep_thumbnails) {
        const auto [first, last] = thumbnails_kept(wanted);
        tab.keep_thumbnails(first, last);
    }
    // ImGui shows or hides the scroll bar from the next frame on, after the list's height has
    // changed it, and the pictures' width changes with it. A thumbnail is rendered once, at the
    // width asked for; one asked for in such a frame would be drawn scaled and look lighter or
    // darker than the others, so the asking waits for the settled width (a list that keeps
    // switching its bar on and off waits two frames at most).
    const float content_h =
        window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y + 2 * window->WindowPadding.y;
    // Adding the horizontal bar's height gives the height the list would have without that bar.
    const bool needs_bar = content_h > window->InnerRect.GetHeight() + window->ScrollbarSizes.y;
    // The count lives in the window's own storage under this id, since a local variable would be
    // lost between frames; it starts at 0.
    int &waited = *window->StateStorage.GetIntRef(ImGui::GetID("##thumbs-waited"), 0);
    if (needs_bar != window->ScrollbarY && waited < 2) {
        ++waited;
        return;
    }
    // Reset as soon as requests go out, so that the next change of the scroll bar may wait again.
    waited = 0;
    // Without an engine the rows are still drawn, just with no pictures requested.
    if (engine)
        for (std::uint64_t j : wanted)
            request_thumbnail(tab, *engine, j, thumbnail_pixels(w, pixels_per_point));
}

void left_panel(SideView tab, const engine::EngineHandle *engine, const host::Palette &pal,
                LeftTab &left_tab, bool &focus_search, std::vector<canvas::CanvasAction> &actions) {
    std::vector<canvas::CanvasAction> local;
    ImGui::Dummy({1, 4});
    left_tab_bar(left_tab, pal);
    ImGui::Dummy({1, 2});
    ImGui::Separator();
    const ImGuiWindowFlags scroll_flags = 0;
    switch (left_tab) {
    case LeftTab::Pages: {
        // A framebuffer scale of 0 would make each picture 0 pixels wide, so 1 is used instead.
        const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0
                              ? ImGui::GetIO().DisplayFramebufferScale.x
                              : 1.0f;
        page_count_row(tab, pal);
        // EndChild must follow BeginChild even when it returns false; only the contents are
        // skipped.
        if (ImGui::BeginChild("pages", {0, 0}, false, scroll_flags))
            thumbnails_tab(tab, engine, pal, ppp, local);
        ImGui::EndChild();
        break;
    }
    case LeftTab::Bookmarks:
        // Called in each frame that shows this tab; request_outline itself sends nothing while an
        // outline is present or pending.
        if (engine)
            request_outline(tab, *engine);
        if (ImGui::BeginChild("bookmarks", {0, 0}, false, scroll_flags))
            bookmarks_tab(tab, pal);
        ImGui::EndChild();
        break;
    case LeftTab::Search: {
        ImGui::Dummy({1, 4});
        const bool start = search_box(tab.search.query, focus_search);
        search_options(tab, pal);
        // Comes after search_options, so a case option switched in this same frame already counts
        // for the search.
        if (start && engine)
            start_search(tab, *engine);
        if (tab.search.pending)
            turning_arc(7.0f, pal.accent.u32(), 2.0f, 16);
        if (ImGui::BeginChild("hits", {0, 0}, false, scroll_flags))
            search_hit_list(tab, pal);
        ImGui::EndChild();
        break;
    }
    }
    // The view's actions are appended behind those the caller already holds, in the order they
    // arose.
    for (auto &a : local)
        actions.push_back(std::move(a));
}

} // namespace panels
