/*
 * Draws the toolbar, the row of document tabs and the status bar with Dear ImGui, anew in each
 * frame. The drawing helpers write clicks into optionals owned by the panel function, which
 * returns them once its row is complete. Widths come before drawing: the toolbar and the status
 * bar measure their texts and buttons, decide what fits, then place the items, so a measuring
 * helper has to use the same font, string and spacing as the code that draws. The one variable
 * kept between frames is the ID of the page field, which status_panel sets and
 * page_input_has_focus reads.
 */
#include "panels/bars.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "canvas/view.hpp"
#include "engine/utf8.hpp"
#include "host/fonts.hpp"
#include "panels/bar_rules.hpp"
#include "panels/menus.hpp"
#include "panels/widgets.hpp"

namespace panels {

namespace {

// Zero until status_panel has drawn a document for the first time; page_input_has_focus relies on
// that.
ImGuiID g_page_input_id = 0;

// Leaves the cursor on the same row, so the caller goes on with the next item without a SameLine
// of its own.
void gap_with_separator() {
    ImGui::Dummy({kToolbarGroupGap, 1});
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight() + 6;
    // A draw-list line takes no room in the layout; the Dummy one point wide after it reserves its
    // place in the row.
    ImGui::GetWindowDrawList()->AddLine({p.x, p.y}, {p.x, p.y + h},
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy({1, 1});
    ImGui::SameLine();
    ImGui::Dummy({kToolbarGroupGap, 1});
    ImGui::SameLine();
}

// Leaves `chosen` untouched unless a preset is clicked, so an empty optional means no choice in
// this frame.
void zoom_presets_menu(std::optional<float> &chosen) {
    constexpr float kPresets[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (float f : kPresets) {
        if (ImGui::Selectable(percent_text(f).c_str())) {
            chosen = f;
            ImGui::CloseCurrentPopup();
        }
    }
}

// Takes the width from the same monospace font that zoom_percent pushes for the button; with
// another font the measured row and the drawn one would differ.
float percent_button_width(const std::string &percent) {
    ImGui::PushFont(host::font(host::kMonoText, host::FontFamily::Monospace));
    // Rounded up, so that fractions of a point never push the group past the edge.
    const float w =
        std::ceil(ImGui::CalcTextSize(percent.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    ImGui::PopFont();
    return w;
}

// A toolbar button for a command: its icon, and its name as the hover text. A click is kept in
// `clicked` and carried out after the row.
void command_button(const IconButtonColours &colours, Command command, bool enabled, bool selected,
                    float button_w, std::optional<Command> &clicked, std::string_view icon = {}) {
    // The hover text comes from the command's row, while a non-empty `icon` replaces the row's own
    // glyph, as shown_icon does for the dark scheme.
    const std::string hover = button_text(command);
    const std::string glyph_text(icon.empty() ? command_row(command).icon : icon);
    if (icon_button(colours, glyph_text, hover.c_str(), enabled, selected, "", button_w))
        clicked = command;
}

// The panel toggles show whether their panel is shown.
bool shown_selected(Command command, const ToolbarView &view) {
    return (command == Command::ToggleLeft && view.show_left) ||
           (command == Command::ToggleRight && view.show_right);
}

// The scheme toggle's icon shows the scheme the click leads to.
std::string_view shown_icon(Command command, const ToolbarView &view) {
    return command == Command::ToggleDark && view.dark ? "\uE472" : "";
}

// Draws the percentage as a button without a background at rest and, while its popup is open, the
// list of presets below it.
void zoom_percent(const std::string &percent, ToolbarChoice &choice) {
    ImGui::PushFont(host::font(host::kMonoText, host::FontFamily::Monospace));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    // The part from ## on is not displayed but counts towards the ID. The ID therefore changes
    // with the percentage, while the popup has a fixed name of its own and stays open when the
    // zoom changes.
    if (ImGui::Button((percent + "##zoom").c_str(), {0, 30}))
        ImGui::OpenPopup("zoom-presets");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Runs in every frame, not just after the click: BeginPopup returns true for as long as the
    // popup is open. The font is popped before it, so the presets appear in the normal font.
    if (ImGui::BeginPopup("zoom-presets")) {
        zoom_presets_menu(choice.zoom);
        ImGui::EndPopup();
    }
}

// Ends with SameLine after the last tool as well, so the caller adds none. Without a document the
// buttons are still drawn, but disabled.
void tool_buttons(const ToolbarView &view, const IconButtonColours &colours, float button_w,
                  ToolbarChoice &choice) {
    const bool has_document = view.snap.has_document;
    for (canvas::Tool t : canvas::all_tools()) {
        const std::string_view key = canvas::tool_key_letter(t);
        // A tool without a key letter shows its bare name; otherwise the letter follows in
        // brackets.
        const std::string hover = key.empty() ? std::string(canvas::tool_name(t))
                                              : fmt::format("{} ({})", canvas::tool_name(t), key);
        if (icon_button(colours, std::string(canvas::tool_icon(t)), hover.c_str(), has_document,
                        view.tool == t, "", button_w))
            choice.tool = t;
        ImGui::SameLine();
        if (tool_group_ends(t)) {
            ImGui::Dummy({kToolbarGroupGap, 1});
            ImGui::SameLine();
        }
    }
}

// From here the rest of the row ends at the window's right edge, when there is room for it.
void move_to_right_end(float rest_width) {
    // GetWindowContentRegionMax is relative to the window, so the window's position is added to
    // get the screen coordinates that the cursor calls use.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float x = right - rest_width;
    // Moves to the right only. With the edge at 1200 and 200 points still to draw, x is 1000: a
    // cursor at 700 jumps there, one at 1050 stays, since going back would draw over the items
    // before it.
    if (x > ImGui::GetCursorScreenPos().x)
        ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
}

} // namespace

// Works in two passes: first the widths of the whole row and of its right end, then one loop that
// draws the items in the order of toolbar_items().
ToolbarChoice toolbar_panel(const ToolbarView &view) {
    const host::Palette &pal = host::palette(view.dark);
    const IconButtonColours colours{pal.text, pal.accent, pal.on_accent};
    // Just the snapshot is filled in. A command that needs selected text would therefore come out
    // disabled here, and a PagesLeft rule would compare the page count with zero targets.
    const CommandState state{.snap = view.snap};
    const std::string percent = percent_text(view.zoom);
    const float percent_w = percent_button_width(percent);

    // Below about 1120 points the buttons narrow, so that the group at the right end still fits.
    const std::span<const ToolbarItem> items = toolbar_items();
    const ToolbarRun row = measure_toolbar(items, percent_w);
    // The width is settled once for the whole row, from the room available before the first item
    // is drawn; afterwards the cursor has moved and the available width would be smaller.
    const float button_w =
        toolbar_button_width(ImGui::GetContentRegionAvail().x, row.fixed, row.buttons);
    // Measured with the button width just chosen, so that the right end group, narrowed or not,
    // ends at the window's edge.
    const float right_end_w = measure_toolbar(toolbar_right_end(items), percent_w).width(button_w);
    ToolbarChoice choice;
    // Replaces only the horizontal spacing, and has to be popped before returning or it would
    // spread to whatever is drawn next.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        {kToolbarSpacing, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ToolbarItem &item = items[i];
        // The last item ends the row: nothing follows it on the line.
        const bool last = i + 1 == items.size();
        switch (item.kind) {
        case ToolbarItem::Kind::Command: {
            // Both conditions must hold. FitWidth, for example, is always enabled by its table
            // row, so only the item's own needs_document can grey it out when nothing is open.
            const bool enabled = (!item.needs_document || state.snap.has_document) &&
                                 command_enabled(item.command, state);
            command_button(colours, item.command, enabled, shown_selected(item.command, view),
                           button_w, choice.command, shown_icon(item.command, view));
            if (!last)
                ImGui::SameLine();
            break;
        }
        // No SameLine here or after the tools: both helpers already leave the cursor on the row.
        case ToolbarItem::Kind::Separator:
            gap_with_separator();
            break;
        case ToolbarItem::Kind::Tools:
            tool_buttons(view, colours, button_w, choice);
            break;
        case ToolbarItem::Kind::Zoom:
            zoom_percent(percent, choice);
            if (!last)
                ImGui::SameLine();
            break;
        case ToolbarItem::Kind::RightEnd:
            move_to_right_end(right_end_w);
            break;
        }
    }
    ImGui::PopStyleVar();
    return choice;
}

namespace {

// One tab: its title as a clickable label and a close button, inside a frame rounded at the top.
void document_tab(const std::string &title, std::size_t i, bool active, const host::Palette &pal,
                  std::optional<std::size_t> &activate, std::optional<std::size_t> &close) {
    // The cross is measured as text, so the width of the tab and of its close area follow the
    // glyph's real size.
    const std::string cross = glyph(0xE4F6);
    const ImVec2 pad{10, 5};
    const float spacing = 4.0f;
    const ImVec2 title_size = ImGui::CalcTextSize(title.c_str(), nullptr, true);
    const ImVec2 cross_size = ImGui::CalcTextSize(cross.c_str());
    const float line = ImGui::GetTextLineHeight();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // A title 80 points wide and a cross of 14 give 20 + 80 + 4 + 14 = 118 points.
    const ImVec2 size{pad.x * 2 + title_size.x + spacing + cross_size.x, pad.y * 2 + line};
    auto *dl = ImGui::GetWindowDrawList();
    // Drawn before the texts, because a draw list paints in the order of its calls and the fill
    // would otherwise cover them. Inactive tabs get no frame.
    if (active) {
        dl->AddRectFilled(start, {start.x + size.x, start.y + size.y}, pal.card.u32(), 8.0f,
                          ImDrawFlags_RoundCornersTop);
        dl->AddRect(start, {start.x + size.x, start.y + size.y}, pal.border.u32(), 8.0f,
                    ImDrawFlags_RoundCornersTop, 1.0f);
    }
    // Every tab uses the names "title" and "close" for its buttons; the index on the ID stack
    // keeps them apart, even for two documents with the same title.
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos({start.x + pad.x, start.y + pad.y});
    if (ImGui::InvisibleButton("title", {title_size.x, line}))
        activate = i;
    dl->AddText({start.x + pad.x, start.y + pad.y}, (active ? pal.text : pal.text_muted).u32(),
                title.c_str());
    ImGui::SameLine(0, spacing);
    ImGui::SetCursorScreenPos({start.x + pad.x + title_size.x + spacing, start.y + pad.y});
    if (ImGui::InvisibleButton("close", {cross_size.x, line}))
        close = i;
    // Refers to the item submitted last, the close button, so no other item may come between. The
    // cross is drawn afterwards because its colour depends on the answer.
    const bool hovered = ImGui::IsItemHovered();
    dl->AddText({start.x + pad.x + title_size.x + spacing, start.y + pad.y},
                (hovered ? pal.text : pal.text_muted).u32(), cross.c_str());
    if (hovered)
        hover_text("Schließen");
    ImGui::PopID();
    // Back to the corner, then one Dummy over the whole tab: the layout sees a single item of the
    // full size, padding included, and the caller's SameLine continues to the right of it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(size);
}

} // namespace

// An `active` beyond the last title highlights no tab, and without titles only the open button is
// drawn.
TabBarChoice tabs_panel(std::span<const std::string> titles, std::size_t active,
                        const host::Palette &pal) {
    TabBarChoice choice;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4.0f, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t i = 0; i < titles.size(); ++i) {
        document_tab(titles[i], i, i == active, pal, choice.activate, choice.close);
        ImGui::SameLine();
    }
    // Five points down is the upper padding of a tab, which brings the top of the button level
    // with the titles.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 5);
    if (frameless_button(glyph(0xE3D4) + "##open-tab", pal.text_muted))
        choice.open = true;
    if (ImGui::IsItemHovered())
        hover_text("PDF öffnen");
    ImGui::PopStyleVar();
    return choice;
}

// The test for zero matters: Dear ImGui uses 0 for "no active item", so before the field is first
// drawn the comparison alone would be true whenever nothing is active.
bool page_input_has_focus() {
    return g_page_input_id != 0 && ImGui::GetActiveID() == g_page_input_id;
}

namespace {

const char *const kUnsavedMarker = "\u25CF ungespeichert";

// What the details at the right end of the status bar show, with the widths of the unsaved mark
// and the last action; the path is shortened to what is left.
struct StatusDetails {
    std::optional<std::string> last;
    // Zero when the document has no unsaved changes; fixed_details_width then leaves out the
    // spacing too.
    float marker_w = 0;
    float last_w = 0;
    float spacing = 0;
};

// Called twice per frame, by status_panel to find the room for the hint and by status_bar_details
// to place the texts, so both work with the same widths.
StatusDetails measure_details(const StatusTab &tab) {
    StatusDetails d;
    d.spacing = ImGui::GetStyle().ItemSpacing.x;
    if (tab.summary.modified) {
        // The mark is drawn in the small font, so it is measured in it; the last action uses the
        // font in force.
        ImGui::PushFont(host::font(host::kSmallText));
        d.marker_w = ImGui::CalcTextSize(kUnsavedMarker).x;
        ImGui::PopFont();
    }
    if (tab.last_action) {
        d.last = fmt::format("Zuletzt: {}", *tab.last_action);
        d.last_w = ImGui::CalcTextSize(d.last->c_str(), nullptr, true).x;
    }
    return d;
}

// The widths of the unsaved mark and the last action with their spacing.
float fixed_details_width(const StatusDetails &d) {
    // With a mark of 60, a last action of 100 and a spacing of 8 the sum is 68 + 108 = 176. A part
    // that is absent adds neither width nor spacing.
    return (d.marker_w > 0 ? d.marker_w + d.spacing : 0) + (d.last ? d.last_w + d.spacing : 0);
}

// The least room the details take: the mark, the last action and the shortest path.
float least_details_width(const StatusTab &tab, const StatusDetails &d) {
    float w = fixed_details_width(d);
    if (tab.summary.path) {
        // Shortened by the same functions as the drawn path, but with a limit for zero points of
        // room.
        const std::string shortest =
            shorten_left(engine::visible_text(tab.summary.path->native()), path_char_limit(0));
        w += ImGui::CalcTextSize(shortest.c_str(), nullptr, true).x + d.spacing;
    }
    return w;
}

// The text cut at its end with "…" so that it is at most `width` points wide.
std::string fit_width(std::string_view text, float width) {
    if (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= width)
        return std::string(text);
    const std::string ellipsis = "\u2026";
    std::string_view head = text;
    while (!head.empty()) {
        // Drops one whole character from the end.
        std::size_t cut = head.size() - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the byte
        // that starts it. In "aä" (61 C3 A4) it goes from A4 to C3 and leaves "a"; cutting at A4
        // would leave half a character.
        while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80)
            --cut;
        head = head.substr(0, cut);
        const std::string shown = std::string(head) + ellipsis;
        if (ImGui::CalcTextSize(shown.c_str()).x <= width)
            return shown;
    }
    // The last pass has already tried the ellipsis with an empty head, so getting here means that
    // not even that fits.
    return width >= ImGui::CalcTextSize(ellipsis.c_str()).x ? ellipsis : std::string();
}

// The details at the right end: unsaved mark, last action and the shortened path.
void status_bar_details(const StatusTab &tab, const host::Palette &pal) {
    const StatusDetails d = measure_details(tab);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float left = ImGui::GetCursorScreenPos().x;
    const float y = ImGui::GetCursorScreenPos().y;
    // A text item is drawn lower by the row's text offset (the frame padding of the page
    // field); the labels are centred on the row without it.
    const float text_offset = ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
    float x = right;
    const float line = ImGui::GetFrameHeight();
    // `x` is the right edge of the next text. From 1000, with a spacing of 8, a mark of 60 starts
    // at 940 and a last action of 100 at 832, which leaves 824 for the path. The font of the text
    // has to be pushed before the call, since its height is read here.
    auto place = [&](float w) {
        x -= w;
        ImGui::SetCursorScreenPos({x, y + (line - ImGui::GetTextLineHeight()) / 2 - text_offset});
        x -= d.spacing;
    };
    if (tab.summary.modified) {
        ImGui::PushFont(host::font(host::kSmallText));
        place(d.marker_w);
        coloured_text(pal.warning, kUnsavedMarker);
        ImGui::PopFont();
    }
    if (d.last) {
        place(d.last_w);
        coloured_text(pal.text_muted, *d.last);
    }
    if (tab.summary.path) {
        const std::string full = engine::visible_text(tab.summary.path->native());
        // Matches what `place` leaves: with the cursor at 400 and fixed parts of 176, 1000 - 400 -
        // 176 = 424, the same as 824 - 400.
        const float available = right - left - fixed_details_width(d);
        const std::string shown = shorten_left(full, path_char_limit(available));
        const float w = ImGui::CalcTextSize(shown.c_str(), nullptr, true).x;
        place(w);
        coloured_text(pal.text_muted, shown);
        // Has to follow the path's text directly, as it asks about the last item. The hover text
        // gives the path in full.
        if (ImGui::IsItemHovered())
            hover_text(full);
    }
}

} // namespace

std::optional<std::size_t> status_panel(const StatusTab *tab, canvas::Tool tool,
                                        std::string &page_input, const host::Palette &pal) {
    // Leaves `page_input` as it is; it is refilled only on the way below.
    if (!tab) {
        coloured_text(pal.text_muted, "Kein Dokument geöffnet");
        return std::nullopt;
    }
    std::optional<std::size_t> goto_page;
    // Counted from zero: the last page is count - 1.
    const std::size_t current_page = tab->view.current_page;
    const std::uint64_t count = tab->summary.page_count;
    ImGui::AlignTextToFramePadding();
    coloured_text(pal.text_muted, "Seite");
    ImGui::SameLine();
    // Must be the same label at the same level of the ID stack as the InputText below, or the ID
    // would not match the one ImGui makes active.
    g_page_input_id = ImGui::GetID("##page-input");
    // Before the InputText, so the field shows the refilled text in this frame; it is told whether
    // the user is in the field at the moment.
    refill_page_field(page_input, page_input_has_focus(), current_page, count);
    // Covers the field and both page buttons, up to EndDisabled.
    ImGui::BeginDisabled(!page_turns_enabled(count));
    ImGui::SetNextItemWidth(38.0f);
    ImGui::InputText("##page-input", &page_input);
    // True only in the frame in which the field is left. Together with Enter, pressed and not
    // repeated, this means that leaving by a click or another key does not turn the page; a text
    // that cannot be parsed asks for none.
    if (ImGui::IsItemDeactivated() &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
        if (auto page = parse_page_field(page_input, count))
            goto_page = *page;
    ImGui::SameLine();
    coloured_text(pal.text_muted, fmt::format("/ {}", count));
    ImGui::SameLine();
    // The index is unsigned, so 0 - 1 would wrap to a huge number; on the first page the request
    // stays at 0.
    if (frameless_button(glyph(0xE138) + "##prev-page", pal.text))
        goto_page = current_page == 0 ? 0 : current_page - 1;
    ImGui::SameLine();
    // Stops at the last page: with 5 pages and index 4, min(5, 4) is 4. The test for zero keeps
    // count - 1 from wrapping.
    if (frameless_button(glyph(0xE13A) + "##next-page", pal.text))
        goto_page = count == 0 ? 0 : std::min(current_page + 1, count - 1);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    coloured_text(pal.text_muted, percent_text(tab->view.zoom));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // The hint gives way to the details, which keep at least the shortest path.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // With the edge at 1000, the cursor at 400, details of at least 276 and a spacing of 8, the
    // hint gets 316 points. The result can be negative in a narrow window; fit_width then returns
    // nothing to show.
    const float room = right - ImGui::GetCursorScreenPos().x -
                       least_details_width(*tab, measure_details(*tab)) -
                       ImGui::GetStyle().ItemSpacing.x;
    coloured_text(pal.text_muted, fit_width(canvas::tool_hint(tool), room));
    ImGui::SameLine();
    // Starts from the cursor behind the hint, so a shorter hint leaves more characters for the
    // path.
    status_bar_details(*tab, pal);
    return goto_page;
}

} // namespace panels
