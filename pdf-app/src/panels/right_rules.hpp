// The right panel's rules that need no window: the document information buffers, the form
// field buffers, the facts it shows, the tool settings' presets and the image pickers' loading.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/state.hpp"
#include "engine/edit_command.hpp"
#include "engine/error.hpp"
#include "engine/types.hpp"
#include "panels/edit_buffers.hpp"

namespace panels {

// Fills the buffers from the summary when they were filled for another document (or none), or
// when the document's values changed since (an edit, undo or reload); typing alone keeps them.
void refill_metadata(MetadataBuffers &buffers, engine::DocId doc,
                     const engine::DocSummary &summary);
// "Metadaten übernehmen" is enabled while any buffer differs from the document's value.
bool metadata_changed(const MetadataBuffers &buffers, const engine::DocSummary &summary);
// All four fields, empty ones included: the engine removes an entry whose value is empty.
engine::EditCommand metadata_edit(const MetadataBuffers &buffers);

// The buffer of a form text field, created from the field's value when first shown.
std::string &form_buffer(FormFieldBuffers &buffers, engine::DocId doc,
                         const engine::FormFieldInfo &field);
// The edit to send when the field has just lost the focus: only when the text changed.
std::optional<engine::EditCommand> form_text_commit(const engine::FormFieldInfo &field,
                                                    const std::string &buffer, bool lost_focus);
// "Name", or "Feld 3" for a field without name.
std::string form_field_title(const engine::FormFieldInfo &field);
std::string_view form_kind_name(engine::FormFieldKind kind);
bool form_field_checked(const engine::FormFieldInfo &field);

// "1023 B", "1.0 KB", "1.5 MB".
std::string file_size_text(std::uint64_t bytes);
// "210 × 297 mm · 595 × 842 pt".
std::string page_size_text(float width, float height);
// "35.3 × 17.6 mm · Seite 5".
std::string object_size_text(const engine::Rect &rect, std::uint64_t page);
std::vector<std::uint64_t> all_pages(std::uint64_t count);
std::string_view object_kind_name(engine::PageObjectKind kind);

// The stamp text "Datum" stands for: the local date as "05.03.2027".
std::string stamp_date_text(std::chrono::system_clock::time_point now);

// A swatch click: the preset's colour; with keep_alpha the colour keeps its own alpha.
using Rgba8 = std::array<std::uint8_t, 4>;
void apply_swatch(Rgba8 &colour, Rgba8 preset, bool keep_alpha);
// The value a slider shows and writes back: held inside its range.
float clamp_to(float value, float lo, float hi);

// Reads and decodes an image for the pickers, only to learn its size. A file that cannot be
// read or decoded, or that decodes to no pixels, is refused.
engine::Result<canvas::ChosenImage> load_picked_image(const std::filesystem::path &path);

} // namespace panels
