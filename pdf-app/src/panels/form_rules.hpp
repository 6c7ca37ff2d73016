// The form section's rules that need no window: where Tab goes, what a click or a key on a check
// box or choice field changes, and how a sent value is followed until the engine has answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/edit_command.hpp"
#include "engine/types.hpp"
#include "panels/edit_buffers.hpp"

namespace panels {

// Whether the user can change the field in the section; Tab stops at these only.
bool takes_input(const engine::FormFieldInfo &field);

// The field that Tab (or Umschalt+Tab, `backwards`) moves to from `from` among the fields of
// `page`, in the section's order and round from the last to the first. From a field that is not
// shown there (or from none) Tab goes to the first field, Umschalt+Tab to the last. None when no
// field of the page takes input.
std::optional<FormFieldKey> tab_target(const std::vector<engine::FormFieldInfo> &fields,
                                       engine::DocId doc, std::uint64_t page,
                                       const std::optional<FormFieldKey> &from, bool backwards);

// The entries chosen after a click on entry `option`: that one alone, or in a list box that
// takes several, the others as they were with that one switched.
std::vector<std::uint64_t> chosen_after_click(const engine::FormFieldInfo &field,
                                              std::size_t option);
// The edit that chooses `chosen`; none when that is the choice already.
std::optional<engine::EditCommand> choice_edit(const engine::FormFieldInfo &field,
                                               std::vector<std::uint64_t> chosen);

// The keys that a check box or choice field with the keyboard answers.
enum class FieldKey : std::uint8_t { Space, Up, Down };
// The edit a key makes there: Space switches a check box, Up and Down choose the entry before or
// after the chosen one of a combo or list box. In a list box that takes several, Up and Down move
// `cursor` instead and Space switches the entry at it.
std::optional<engine::EditCommand> field_key_edit(const engine::FormFieldInfo &field, FieldKey key,
                                                  std::size_t &cursor);

// The text a combo box shows: its value (the chosen entry, or its own text).
std::string choice_preview(const engine::FormFieldInfo &field);

// Notes the text sent for a field in frame `frame`.
void note_sent(FormFieldBuffers &buffers, const FormFieldKey &key, const std::string &text,
               int frame);
// Whether the text is the one already sent for the field, so that it does not go out twice.
bool already_sent(const FormFieldBuffers &buffers, const FormFieldKey &key,
                  const std::string &text);
// A text sent in an earlier frame whose note is still there was refused (a taken edit drops the
// document's buffers and notes): the field's buffer goes back to the document's value, so that a
// refused text never stands in the field as if it were set. True when it did. Nothing while the
// document's edit is still running (FormSectionState::awaiting).
bool take_back_refused(FormFieldBuffers &buffers, const FormFieldKey &key,
                       const engine::FormFieldInfo &field, int frame);

// The fields as they are once the engine has taken `edit`, a value the section sent: shown while
// they are read anew.
void apply_sent(std::vector<engine::FormFieldInfo> &fields, const engine::EditCommand &edit);

} // namespace panels
