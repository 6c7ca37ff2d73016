/*
 * Holds the fixed table of tool names, shortcut keys, icons and hints, and picks the tool that a
 * batch of key events asks for. The accessors all go through row(), which uses the tool's numeric
 * value as the table index. The shortcut search walks kAllTools instead, so the order of that list
 * sets the priority between keys. Nothing here changes at run time; reset_for_tool_change works on
 * the canvas state it is given.
 */
#include "canvas/tools.hpp"

#include "canvas/state.hpp"

namespace canvas {

namespace {

// Rows of kTools must stand in the numeric order of Tool, or a tool would show another one's
// texts. Key::Other with an empty letter marks a tool without a shortcut.
struct ToolRow {
    std::string_view name;
    Key key;
    std::string_view letter;
    std::string_view icon;
    std::string_view hint;
};

// clang-format off
constexpr std::array<ToolRow, kToolCount> kTools{{
    {"Auswählen", Key::V, "V", "\uE1DC", "Text ziehen zum Auswählen; Rechtsklick: Kopieren/Markieren. Anmerkung anklicken für Details. (V)"},
    {"Objekte", Key::O, "O", "\uE746", "Objekt anklicken. Ziehen verschiebt, Entf löscht, Doppelklick ändert Text. (O)"},
    {"Hand", Key::H, "H", "\uE298", "Ziehen zum Verschieben der Ansicht. (H)"},
    {"Text", Key::T, "T", "\uE48A", "Klicken, wo der Text beginnen soll. (T)"},
    {"Markieren", Key::M, "M", "\uEC76", "Über Text ziehen, oder vorhandene Auswahl anklicken. Ohne Text wird der Bereich markiert. (M)"},
    {"Freihand", Key::P, "P", "\uE3B4", "Ziehen zum Zeichnen. Jeder Zug wird einzeln eingefügt."},
    {"Rechteck", Key::R, "R", "\uE45E", "Ziehen für ein Rechteck."},
    {"Ellipse", Key::Other, "", "\uE18A", "Ziehen für eine Ellipse."},
    {"Linie", Key::Other, "", "\uE6D2", "Ziehen von Start zu Ende."},
    {"Pfeil", Key::Other, "", "\uE092", "Ziehen von Start zur Pfeilspitze."},
    {"Notiz", Key::N, "N", "\uE348", "Klicken, um eine Notiz zu setzen."},
    {"Bild", Key::Other, "", "\uE2CA", "Bild wählen, dann klicken oder Rahmen ziehen."},
    {"Stempel", Key::Other, "", "\uEA48", "Klicken, um den Stempel zu setzen. Text rechts einstellen."},
    {"Unterschrift", Key::Other, "", "\uEBAC", "Unterschrift zeichnen oder laden, dann klicken zum Platzieren."},
    {"Schwärzen", Key::Other, "", "\uE224", "Bereich ziehen. Die Seite wird als Bild eingebettet \u2013 unwiderruflich."},
    {"Radierer", Key::Other, "", "\uE21E", "Bereich ziehen: Objekte, die ganz darin liegen, werden entfernt."},
}};
// clang-format on

constexpr std::array<Tool, kToolCount> kAllTools{
    Tool::Select, Tool::Objects,   Tool::Hand,   Tool::Text,   Tool::Highlight, Tool::Freehand,
    Tool::Rect,   Tool::Ellipse,   Tool::Line,   Tool::Arrow,  Tool::Note,      Tool::Image,
    Tool::Stamp,  Tool::Signature, Tool::Redact, Tool::Eraser,
};

// A value outside the table yields the first row rather than a read past the end.
const ToolRow &row(Tool t) {
    auto i = static_cast<std::size_t>(t);
    return kTools[i < kToolCount ? i : 0];
}

} // namespace

std::span<const Tool> all_tools() {
    return kAllTools;
}
std::string_view tool_name(Tool t) {
    return row(t).name;
}
std::string_view tool_key_letter(Tool t) {
    return row(t).letter;
}
Key tool_key(Tool t) {
    return row(t).key;
}
std::string_view tool_icon(Tool t) {
    return row(t).icon;
}
std::string_view tool_hint(Tool t) {
    return row(t).hint;
}

std::optional<Tool> tool_key_shortcut(std::span<const KeyEvent> keys, bool text_has_focus) {
    if (text_has_focus)
        return std::nullopt;
    // Rank in the order Escape, V, O, H, T, M, P, R, N: the highest rank present wins, not the
    // key pressed last.
    int best_rank = -1;
    std::optional<Tool> best;
    // Strictly greater, so a repeated key changes nothing.
    auto offer = [&](int rank, Tool t) {
        if (rank > best_rank) {
            best_rank = rank;
            best = t;
        }
    };
    for (const auto &k : keys) {
        // Tested before the modifiers, so Escape counts even with one held; letters with a
        // modifier are left to commands such as copy.
        if (k.key == Key::Escape) {
            offer(0, Tool::Select);
            continue;
        }
        if (k.mods.any())
            continue;
        // Tools without a shortcut use up no rank, so V is 1, H is 3 and N is 8. If H and N arrive
        // together, N wins.
        int rank = 1;
        for (Tool t : kAllTools) {
            if (row(t).key == Key::Other)
                continue;
            if (row(t).key == k.key) {
                offer(rank, t);
                break;
            }
            ++rank;
        }
    }
    return best;
}

bool tool_change_keeps_selection(Tool t) {
    return t == Tool::Select || t == Tool::Highlight;
}

// Both belong to an unfinished gesture. A stroke left behind would be continued by the next
// freehand drag.
void reset_for_tool_change(CanvasState &state) {
    state.drag.reset();
    state.stroke.clear();
}

} // namespace canvas
