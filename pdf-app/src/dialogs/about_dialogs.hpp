// The About box and the list of keyboard shortcuts of the "Hilfe" menu.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

// Key text and description, in the order shown.
const std::array<std::pair<std::string_view, std::string_view>, 12> &shortcut_rows();

// The logo's size fitted into 96 × 96 with its aspect ratio kept.
std::pair<float, float> about_logo_size(std::uint32_t width, std::uint32_t height);

void about_body(const host::Texture &logo, const host::Palette &palette, bool &close);
void shortcut_table();
void shortcut_help_body(const host::Palette &palette, bool &close);

} // namespace dialogs
