#pragma once
// A built font atlas kept in a file between runs: its texture, the UVs of its white pixel and
// lines, and every font's metrics and glyphs, as the atlas holds them once its input data is
// cleared. Reading it back gives the same atlas without rasterising a glyph.
#include <cstdint>
#include <filesystem>

#include <imgui.h>

namespace host::font_cache {

// Writes `atlas` (built, one byte a pixel) under `key`, which names what the atlas was built
// from. The file is replaced whole or not at all; false when it could not be written.
bool write(const ImFontAtlas &atlas, const std::filesystem::path &file, std::uint64_t key);

// Fills the empty `atlas` from `file`; false, with the atlas left empty, for a missing or
// damaged file or one written under another key or by another build of ImGui.
bool read(ImFontAtlas *atlas, const std::filesystem::path &file, std::uint64_t key);

} // namespace host::font_cache
