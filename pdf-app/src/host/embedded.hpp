#pragma once
// Data files compiled into the program.
#include <cstdint>
#include <span>

namespace host::embedded {

std::span<const std::uint8_t> font_sans();
std::span<const std::uint8_t> font_sans_bold();
std::span<const std::uint8_t> font_mono();
std::span<const std::uint8_t> font_icons();
// The 256 × 256 logo, also the window icon (PNG).
std::span<const std::uint8_t> logo_png();

} // namespace host::embedded
