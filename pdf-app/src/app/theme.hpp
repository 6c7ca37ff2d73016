#pragma once
// The theme under the application's own names (it lives in host/theme.hpp).
#include "host/theme.hpp"

namespace app {

using host::apply_theme;
using host::dark_palette;
using host::hovered_fill;
using host::kComboWidth;
using host::kMinWidgetHeight;
using host::kMinWidgetWidth;
using host::kSliderWidth;
using host::kTooltipDelay;
using host::light_palette;
using host::Palette;
using host::palette;
using host::popup_shadow;
using host::Rgba;
using host::theme_style;

} // namespace app
