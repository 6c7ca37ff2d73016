// The right panel's edit texts that must survive from frame to frame: the document information
// and the form text fields.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// What the form section keeps from frame to frame besides the typed texts.
struct FormSectionState {
    // The field that has the keyboard, or gets it as soon as it is drawn: after Tab, and while
    // the fields are read anew after a commit.
    std::optional<FormFieldKey> focus;
    // The frame in which the section last asked ImGui to focus a field; the focus comes a frame
    // later, and asking twice would select the typed text again.
    int focus_asked = -2;
    // Texts sent as edits, with the frame they were sent in. A successful edit drops the
    // document's buffers and these with them, so one still here a frame later was refused.
    std::map<FormFieldKey, std::pair<std::string, int>> sent;
    // The document whose edit, undo or redo the engine is still working on: its notes stand
    // until the answer comes, which drops them (taken) or leaves them to be taken back (refused).
    std::optional<engine::DocId> awaiting;
    // The document's fields as they are after the values the section sent, shown while the engine
    // reads them anew, so that the field the user moved to keeps the keyboard meanwhile.
    std::optional<std::vector<engine::FormFieldInfo>> kept;
    engine::DocId kept_doc = 0;
    // The entry of a multiple-choice list box that Space switches.
    std::size_t list_cursor = 0;
};

// What the form section keeps: the typed texts of the form fields by field, and its own state.
struct FormFieldBuffers {
    std::map<FormFieldKey, std::string> texts;
    FormSectionState section;
};

// Drops the buffers of one document (after its edits, undo and redo, and when its tab closes);
// the other documents' typing stays.
void drop_form_buffers(FormFieldBuffers &buffers, engine::DocId doc);

} // namespace panels
