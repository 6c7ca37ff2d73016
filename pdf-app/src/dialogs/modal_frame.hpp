// The frame around the main window's one dialog, and the pieces every dialog body shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "dialogs/modal.hpp"
#include "engine/engine_command.hpp"
#include "host/events.hpp"
#include "host/texture.hpp"
#include "host/theme.hpp"

namespace dialogs {

struct AnnotationDetailsText {
    std::string kind;
    std::optional<std::string> contents;
};

// What the frame hands the dialog for one frame; read, never written.
struct DialogInputs {
    std::string display_name;
    std::optional<AnnotationDetailsText> annotation;
    std::optional<engine::DocId> doc;
    host::Palette palette;
    std::vector<std::pair<float, float>> page_sizes;
    host::Texture logo;
    std::uint64_t page_count = 0;
    std::uint64_t current_page = 0;
    std::optional<engine::EngineHandle> engine;
    std::uintptr_t window_handle = 0;
    // Where dialogs upload their images (the print preview's thumbnails).
    host::TextureStore *textures = nullptr;
};

// Whether Escape or a backdrop click may close this kind.
bool modal_accepts_dismissal(const Modal &modal);

// Steps after the body has run: closes the modal when the body asked to or when a dismissal is
// accepted; an action the body wrote stays, an empty one becomes Closed. Edits and closes are
// bound to the tab the modal was opened for.
ModalAction finish_modal(Modal &modal, bool close_flag, ModalAction slot, bool dismissed);

// Draws the pending dialog, if any, and returns what it asks the frame to do.
ModalAction show_modal(host::Frame &frame, Modal &modal, DialogInputs inputs);

// Runs inside the modal window: the body of the pending kind.
void show_dialog_body(host::Frame &frame, Modal &modal, const DialogInputs &inputs,
                      const host::Palette &palette, bool &close, ModalAction &action);

void dialog_title_row(const host::Palette &palette, std::string_view icon, std::string_view title);
// (confirmed, cancelled); Escape in this frame also counts as cancelled.
std::pair<bool, bool> dialog_button_row(const host::Frame &frame, const host::Palette &palette,
                                        std::string_view confirm, bool danger);

// A dialog's confirm button: bold label in `on_accent` on `fill` (the accent, or the danger
// colour), hovered and held alike, at least `min_size`. True when clicked.
bool confirm_button(std::string_view label, host::Rgba fill, const host::Palette &palette,
                    ImVec2 min_size);

bool enter_pressed(const host::Frame &frame);
bool escape_pressed(const host::Frame &frame);
// Escape closes the open menus and context menus above the last dialog and gives the keyboard
// focus back to the window they came from, so the next click reaches what it is aimed at. The
// press is consumed; true when something was closed.
bool close_menus_on_escape(host::Frame &frame);

// Secondary text below the fields, in the muted colour.
void muted_text(std::string_view text, const host::Palette &palette);
// The same on one line, for a hint beside a field: in a dialog that takes the width of its
// content, wrapping would break it at the field's end.
void muted_label(std::string_view text, const host::Palette &palette);

// U+XXXX as UTF-8, for the icon glyphs.
std::string glyph(char32_t code);

// Paper size table of the dialogs, points; landscape swaps.
std::pair<float, float> paper_size(Paper paper, bool landscape);

} // namespace dialogs
