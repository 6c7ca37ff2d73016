/*
 * Turns engine data into what the right panel shows and turns the panel's edits back into engine
 * commands, without drawing anything. Document and form texts are held in caller-owned buffers,
 * filled from the engine's values and compared with them to decide whether there is anything to
 * send. The remaining functions format labels, adjust setting values and load a picked image, and
 * keep no state between calls.
 */
#include "panels/right_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "engine/image_size.hpp"
#include "engine/utf8.hpp"

namespace panels {

namespace {

constexpr float kMmPerPoint = 25.4f / 72.0f;

// An absent value counts as empty, so a missing title and an empty one compare equal. The fallback
// is static because a reference is returned; otherwise the reference refers into `v` and must not
// outlive it.
const std::string &value_or_empty(const std::optional<std::string> &v) {
    static const std::string empty;
    return v ? *v : empty;
}

} // namespace

void refill_metadata(MetadataBuffers &buffers, engine::DocId doc,
                     const engine::DocSummary &summary) {
    std::array<std::string, 4> values{value_or_empty(summary.title), value_or_empty(summary.author),
                                      value_or_empty(summary.subject),
                                      value_or_empty(summary.keywords)};
    // Compares with the values last filled in, not with the typed texts. If "A" was filled and the
    // user typed "AB", a summary still saying "A" leaves the typing alone; once the summary says
    // "AB", the buffers are refilled.
    if (buffers.doc == doc && buffers.filled_from == values)
        return;
    buffers.doc = doc;
    buffers.title = values[0];
    buffers.author = values[1];
    buffers.subject = values[2];
    buffers.keywords = values[3];
    // Moved last, since the four buffers above are copied from the same array.
    buffers.filled_from = std::move(values);
}

bool metadata_changed(const MetadataBuffers &buffers, const engine::DocSummary &summary) {
    return buffers.title != value_or_empty(summary.title) ||
           buffers.author != value_or_empty(summary.author) ||
           buffers.subject != value_or_empty(summary.subject) ||
           buffers.keywords != value_or_empty(summary.keywords);
}

engine::EditCommand metadata_edit(const MetadataBuffers &buffers) {
    return engine::EditCommand::SetMetadata{buffers.title, buffers.author, buffers.subject,
                                            buffers.keywords};
}

std::string &form_buffer(FormFieldBuffers &buffers, engine::DocId doc,
                         const engine::FormFieldInfo &field) {
    // The document is part of the key, so fields with the same page and index in two documents
    // keep separate texts.
    const FormFieldKey key{doc, field.page, field.index};
    auto it = buffers.texts.find(key);
    if (it == buffers.texts.end())
        it = buffers.texts.emplace(key, value_or_empty(field.value)).first;
    return it->second;
}

std::optional<engine::EditCommand> form_text_commit(const engine::FormFieldInfo &field,
                                                    const std::string &buffer, bool lost_focus) {
    // The summary value is the reference here too: clearing a field that had no value sends
    // nothing.
    if (!lost_focus || buffer == value_or_empty(field.value))
        return std::nullopt;
    return engine::EditCommand::SetFieldText{buffer, field.page, field.index};
}

std::string form_field_title(const engine::FormFieldInfo &field) {
    if (field.name.empty())
        return fmt::format("Feld {}", field.index);
    return field.name;
}

std::string_view form_kind_name(engine::FormFieldKind kind) {
    using K = engine::FormFieldKind;
    switch (kind) {
    case K::Text:
        return "Text";
    case K::CheckBox:
        return "Checkbox";
    case K::RadioButton:
        return "Radio";
    case K::ComboBox:
        return "Combo";
    case K::ListBox:
        return "List";
    case K::PushButton:
        return "Button";
    case K::Signature:
        return "Signature";
    default:
        return "Unknown";
    }
}

// A field without a ticked state reads as not checked.
bool form_field_checked(const engine::FormFieldInfo &field) {
    return field.ticked.value_or(false);
}

std::string file_size_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return fmt::format("{} B", bytes);
    if (bytes < 1024 * 1024)
        return fmt::format("{:.1f} KB", double(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", double(bytes) / 1024.0 / 1024.0);
}

// One point is 1/72 inch, so a width of 595 pt gives 595 × 25.4 / 72 = 209.9, shown as 210 mm.
std::string page_size_text(float width, float height) {
    return fmt::format("{:.0f} \u00D7 {:.0f} mm \u00B7 {:.0f} \u00D7 {:.0f} pt",
                       width * kMmPerPoint, height * kMmPerPoint, width, height);
}

// `page` counts from zero and the label from one: page 4 reads "Seite 5". A rect 100 pt wide gives
// 35.3 mm.
std::string object_size_text(const engine::Rect &rect, std::uint64_t page) {
    return fmt::format("{:.1f} \u00D7 {:.1f} mm \u00B7 Seite {}", (rect.x1 - rect.x0) * kMmPerPoint,
                       (rect.y1 - rect.y0) * kMmPerPoint, page + 1);
}

// The indices are zero-based: a count of 3 gives 0, 1, 2, and a count of 0 an empty list.
std::vector<std::uint64_t> all_pages(std::uint64_t count) {
    std::vector<std::uint64_t> pages(count);
    for (std::uint64_t i = 0; i < count; ++i)
        pages[i] = i;
    return pages;
}

std::string_view object_kind_name(engine::PageObjectKind kind) {
    switch (static_cast<std::uint8_t>(kind)) {
    case 0:
        return "Text";
    case 1:
        return "Pfad/Form";
    case 2:
        return "Bild";
    case 3:
        return "Verlauf";
    case 4:
        return "Gruppe";
    default:
        return "Objekt";
    }
}

std::string stamp_date_text(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_mon counts from 0 and tm_year from 1900, so 5, 2 and 127 become "05.03.2027".
    return fmt::format("{:02}.{:02}.{:04}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

void apply_swatch(Rgba8 &colour, Rgba8 preset, bool keep_alpha) {
    // Read before the preset overwrites all four channels.
    const std::uint8_t alpha = colour[3];
    colour = preset;
    if (keep_alpha)
        colour[3] = alpha;
}

float clamp_to(float value, float lo, float hi) {
    // NaN has to be caught first: its comparisons are all false, so std::max and std::min would
    // pass it through.
    if (std::isnan(value))
        return lo;
    return std::min(std::max(value, lo), hi);
}

engine::Result<canvas::ChosenImage> load_picked_image(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(engine::Error("Datei kann nicht gelesen werden"));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad())
        return std::unexpected(engine::Error("Datei kann nicht gelesen werden"));
    // Decoding needs the bytes in place, so they are moved into the result only at the end. The
    // result carries the file's original encoded bytes, not decoded pixels.
    auto decoded = engine::decoded_image_size(bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    if (decoded->width == 0 || decoded->height == 0)
        return std::unexpected(engine::Error("Bild hat keine Pixel"));
    canvas::ChosenImage image;
    image.width = decoded->width;
    image.height = decoded->height;
    image.name = engine::file_name_text(path);
    image.bytes = std::move(bytes);
    return image;
}

} // namespace panels
