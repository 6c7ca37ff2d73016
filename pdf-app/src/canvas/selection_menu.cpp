/*
 * Draws the content of the selection's context menu and turns the chosen entry into one canvas
 * action. A muted line with the character count comes first, then the entries, which all run
 * through one lambda that fetches the label, draws the row and, on a click, queues the result of
 * selection_menu_choice. The functions keep no state between frames; text, page and boxes come
 * from the caller on each call. The count, the labels and the choice need no ImGui calls, so they
 * work outside a frame as well.
 */
#include "canvas/selection_menu.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "host/theme.hpp"

namespace canvas {

namespace {

constexpr SelectionMenuItem kHighlightItems[] = {SelectionMenuItem::Yellow,
                                                 SelectionMenuItem::Green, SelectionMenuItem::Blue,
                                                 SelectionMenuItem::Pink};

// Yellow shares the default branch, which Copy and Redact would also reach; selection_menu_choice
// handles those two before it asks for a colour.
engine::Color highlight_colour(SelectionMenuItem item) {
    switch (item) {
    case SelectionMenuItem::Green:
        return {165, 232, 122, 255};
    case SelectionMenuItem::Blue:
        return {143, 211, 255, 255};
    case SelectionMenuItem::Pink:
        return {255, 179, 217, 255};
    default:
        return {255, 235, 59, 255};
    }
}

std::size_t scalar_count(std::string_view text) {
    // Every byte that does not continue a UTF-8 sequence starts a scalar value.
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes have the form 10xxxxxx. "ü" is C3 BC: C3 & C0 gives C0 and counts, BC
        // & C0 gives 80 and does not, so the letter counts once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

std::string selection_count_label(std::string_view text) {
    return fmt::format("{} Zeichen ausgewählt", scalar_count(text));
}

engine::Rect bounding_rect(std::span<const engine::Rect> boxes) {
    if (boxes.empty())
        return {};
    // Starting from the first box matters: a zero rectangle as the seed would stretch the result
    // to the origin.
    engine::Rect r = boxes.front();
    for (const auto &b : boxes) {
        r.x0 = std::min(r.x0, b.x0);
        r.y0 = std::min(r.y0, b.y0);
        r.x1 = std::max(r.x1, b.x1);
        r.y1 = std::max(r.y1, b.y1);
    }
    return r;
}

std::string_view selection_menu_label(SelectionMenuItem item) {
    switch (item) {
    case SelectionMenuItem::Copy: {
        // The function returns a view, so the formatted text must outlive the call; a plain local
        // string would leave the view dangling.
        static const std::string copy = fmt::format("Kopieren   {}", CanvasAction::kCopyShortcut);
        return copy;
    }
    case SelectionMenuItem::Yellow:
        return "Gelb markieren";
    case SelectionMenuItem::Green:
        return "Grün markieren";
    case SelectionMenuItem::Blue:
        return "Blau markieren";
    case SelectionMenuItem::Pink:
        return "Rosa markieren";
    case SelectionMenuItem::Redact:
        return "Schwärzen …";
    }
    return {};
}

CanvasAction selection_menu_choice(SelectionMenuItem item, std::string_view text,
                                   std::uint64_t page, std::span<const engine::Rect> boxes) {
    using A = CanvasAction;
    switch (item) {
    case SelectionMenuItem::Copy:
        return A::CopyText{std::string(text)};
    case SelectionMenuItem::Redact:
        return A::ConfirmRedact{page, bounding_rect(boxes)};
    // The four colours end here, with the boxes copied one by one so that each line of the
    // selection keeps its own rectangle; redaction above merges them into one.
    default:
        return A::Edit{engine::EditCommand::Highlight{
            std::vector<engine::Rect>(boxes.begin(), boxes.end()), page, highlight_colour(item)}};
    }
}

void selection_context_menu(std::string_view text, const host::Palette &palette,
                            CanvasActions &actions, std::uint64_t page,
                            std::span<const engine::Rect> boxes, bool &used) {
    const std::string label = selection_count_label(text);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted.vec4());
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    auto entry = [&](SelectionMenuItem item) {
        const std::string name(selection_menu_label(item));
        if (ImGui::Selectable(name.c_str())) {
            push_canvas_action(actions, selection_menu_choice(item, text, page, boxes));
            // It is only ever set to true here, so the caller must clear it beforehand.
            used = true;
            ImGui::CloseCurrentPopup();
        }
    };
    entry(SelectionMenuItem::Copy);
    ImGui::Separator();
    for (auto item : kHighlightItems)
        entry(item);
    entry(SelectionMenuItem::Redact);
}

} // namespace canvas
