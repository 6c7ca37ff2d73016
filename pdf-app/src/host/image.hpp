#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "host/host.hpp"

namespace host {
// PNG (or any format stb reads) into RGBA; nothing when it does not decode.
std::optional<Image> decode_image(std::span<const std::uint8_t> data);
} // namespace host
