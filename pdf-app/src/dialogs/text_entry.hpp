// The small floating window in which a placed text, a note or a changed text is typed. It is
// not modal: the rest of the window stays usable while it is open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "canvas/canvas_action.hpp"
#include "canvas/tool_settings.hpp"
#include "engine/edit_command.hpp"
#include "host/events.hpp"
#include "host/theme.hpp"

namespace dialogs {

struct TextEntry {
    std::string text;
    // Present when an existing text object is being changed.
    std::optional<std::vector<engine::ObjectPath>> paths;
    std::uint64_t page = 0;
    engine::Point pos; // PDF points on the page, y up
    bool is_note = false;
    bool focus_once = false;
    // Why the last confirm placed nothing; shown under the field until the text changes.
    std::string refusal;
};

enum class TextEntryMode { Insert, Note, Edit };

TextEntryMode text_entry_mode(const TextEntry &entry);

// The edit a confirm produces; none when the text is blank outside edit mode.
std::optional<engine::EditCommand> text_entry_edit(const TextEntry &entry,
                                                   const canvas::ToolSettings &settings);

// Why a confirm cannot place the text (empty when it can): characters the built-in face has no
// glyph for would show as boxes and be lost from the saved text. Only new text is set in that
// face for sure; a changed text may keep its object's own font.
std::string text_entry_refusal(const TextEntry &entry, const canvas::ToolSettings &settings);

// The window's top-left corner: the wanted one, moved left and up as far as needed to keep a
// window of `size` on a display of `display` (both in points), but never past its top-left.
engine::Point text_entry_on_screen(engine::Point wanted, engine::Point size, engine::Point display);

// Ctrl (the command modifier) held with a press of Enter in this frame's input.
bool ctrl_enter_pressed(const host::Frame &frame);

// Draws the open entry at `pos` (screen points, top-left corner); returns the edit of a
// confirm, or the error report of a refused one. The entry is dropped on a confirm that gives an
// edit, on "Abbrechen" or Escape; a refused one stays open with its text and the reason. The
// style row edits `settings` in place, so its values hold for later texts.
canvas::CanvasActions show_text_entry(const host::Frame &frame, std::optional<TextEntry> &entry,
                                      canvas::ToolSettings &settings, const host::Palette &palette,
                                      engine::Point pos);

} // namespace dialogs
