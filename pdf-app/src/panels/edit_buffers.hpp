// The right panel's edit texts that must survive from frame to frame: the document information
// and the form text fields.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/types.hpp"

namespace panels {

struct MetadataBuffers {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    // The document whose summary filled the buffers; none before the first fill.
    std::optional<engine::DocId> doc;
    // That summary's four values (absent as empty): when an edit, undo or reload changes them, the
    // buffers follow, so that a stale text is never shown or written back.
    std::array<std::string, 4> filled_from;
};

// A form field's buffer belongs to one document: the same page and widget index in another
// document is another field.
struct FormFieldKey {
    engine::DocId doc = 0;
    std::uint64_t page = 0;
    std::uint64_t index = 0;
    auto operator<=>(const FormFieldKey &) const = default;
};

using FormFieldBuffers = std::map<FormFieldKey, std::string>;

// Drops the buffers of one document (after its edits, undo and redo, and when its tab closes);
// the other documents' typing stays.
void drop_form_buffers(FormFieldBuffers &buffers, engine::DocId doc);

} // namespace panels
