/*
 * Decides, without drawing anything, what input on form fields changes and how a sent value is
 * tracked. Clicks and keys on choice fields become a list of chosen entries, and choice_edit turns
 * that list into an engine command, or into nothing when the choice stays the same. A sent text is
 * noted with its frame, and take_back_refused compares that frame with the current one to find a
 * note that has outlived its edit.
 */
#include "panels/form_rules.hpp"

#include <algorithm>

namespace panels {

namespace {

using K = engine::FormFieldKind;

bool is_choice(const engine::FormFieldInfo &f) {
    return f.kind == K::ComboBox || f.kind == K::ListBox;
}

// Walks the options in order, so the indices come out ascending. choice_edit compares with this
// list directly and chosen_after_click inserts into it by upper_bound; both need that order.
std::vector<std::uint64_t> chosen_now(const engine::FormFieldInfo &field) {
    std::vector<std::uint64_t> out;
    for (std::size_t k = 0; k < field.options.size(); ++k)
        if (field.options[k].selected)
            out.push_back(k);
    return out;
}

// The pointer leads into the caller's vector and holds only until that vector is resized; null
// when no field matches.
engine::FormFieldInfo *find_field(std::vector<engine::FormFieldInfo> &fields, std::uint64_t page,
                                  std::uint64_t index) {
    for (auto &f : fields)
        if (f.page == page && f.index == index)
            return &f;
    return nullptr;
}

// The value becomes the label of the first chosen entry in option order, and stays absent when
// nothing is chosen.
void choose(engine::FormFieldInfo &f, const std::vector<std::uint64_t> &chosen) {
    f.value.reset();
    for (std::size_t k = 0; k < f.options.size(); ++k) {
        f.options[k].selected = std::ranges::find(chosen, k) != chosen.end();
        if (f.options[k].selected && !f.value)
            f.value = f.options[k].label;
    }
}

} // namespace

bool takes_input(const engine::FormFieldInfo &field) {
    if (field.read_only)
        return false;
    switch (field.kind) {
    case K::Text:
    case K::CheckBox:
    case K::RadioButton:
        return true;
    case K::ComboBox:
    case K::ListBox:
        return field.editable || !field.options.empty();
    default:
        return false;
    }
}

std::optional<FormFieldKey> tab_target(const std::vector<engine::FormFieldInfo> &fields,
                                       engine::DocId doc, std::uint64_t page,
                                       const std::optional<FormFieldKey> &from, bool backwards) {
    std::vector<const engine::FormFieldInfo *> shown;
    for (const auto &f : fields)
        if (f.page == page)
            shown.push_back(&f);
    // This also catches a page without fields, so n is at least 1 for the subtraction and the
    // remainders below.
    if (std::none_of(shown.begin(), shown.end(), [](auto *f) { return takes_input(*f); }))
        return std::nullopt;
    const std::size_t n = shown.size();
    std::optional<std::size_t> at;
    if (from && from->doc == doc && from->page == page)
        for (std::size_t i = 0; i < n; ++i)
            if (shown[i]->index == from->index)
                at = i;
    // Without a place to start from, the walk starts just outside the list's near end.
    std::size_t i = at ? *at : (backwards ? 0 : n - 1);
    // After n steps the walk is back at its start, so a lone input field is its own target. With
    // three fields and no start, i begins at 2 forwards and first reaches 0; backwards it begins
    // at 0 and first reaches 2.
    for (std::size_t step = 0; step < n; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        if (takes_input(*shown[i]))
            return FormFieldKey{doc, page, shown[i]->index};
    }
    return std::nullopt;
}

std::vector<std::uint64_t> chosen_after_click(const engine::FormFieldInfo &field,
                                              std::size_t option) {
    if (!field.multi_select)
        return {option};
    std::vector<std::uint64_t> chosen = chosen_now(field);
    // With entries 0 and 2 chosen, a click on 2 leaves {0} and a click on 1 gives {0, 1, 2}, still
    // sorted.
    if (auto it = std::ranges::find(chosen, option); it != chosen.end())
        chosen.erase(it);
    else
        chosen.insert(std::ranges::upper_bound(chosen, option), option);
    return chosen;
}

std::optional<engine::EditCommand> choice_edit(const engine::FormFieldInfo &field,
                                               std::vector<std::uint64_t> chosen) {
    // Order and repeats must not count as a change: {2, 0, 2} becomes {0, 2} before it is
    // compared.
    std::ranges::sort(chosen);
    const auto [first, last] = std::ranges::unique(chosen);
    chosen.erase(first, last);
    if (chosen == chosen_now(field))
        return std::nullopt;
    return engine::EditCommand::SetFieldChoice{std::move(chosen), field.page, field.index};
}

std::optional<engine::EditCommand> field_key_edit(const engine::FormFieldInfo &field, FieldKey key,
                                                  std::size_t &cursor) {
    if (field.read_only)
        return std::nullopt;
    if (field.kind == K::CheckBox || field.kind == K::RadioButton) {
        if (key != FieldKey::Space)
            return std::nullopt;
        const bool on = field.ticked.value_or(false);
        // A radio button is switched off only by choosing another of its group.
        if (field.kind == K::RadioButton && on)
            return std::nullopt;
        return engine::EditCommand::SetCheckbox{field.page, field.index, !on};
    }
    if (!is_choice(field) || field.options.empty())
        return std::nullopt;
    const std::size_t n = field.options.size();
    if (field.multi_select) {
        // The caller keeps the cursor between keys, so it may lie past the end of this field's
        // list; it is pulled back to the last entry.
        cursor = std::min(cursor, n - 1);
        if (key == FieldKey::Up && cursor > 0)
            --cursor;
        else if (key == FieldKey::Down && cursor + 1 < n)
            ++cursor;
        else if (key == FieldKey::Space)
            return choice_edit(field, chosen_after_click(field, cursor));
        return std::nullopt;
    }
    if (key == FieldKey::Space)
        return std::nullopt;
    const auto now = chosen_now(field);
    // With nothing chosen, either arrow picks entry 0. At the list's end next stays as it is, so
    // choice_edit sees no change and returns none.
    std::size_t next = 0;
    if (!now.empty()) {
        next = now.front();
        if (key == FieldKey::Up && next > 0)
            --next;
        else if (key == FieldKey::Down && next + 1 < n)
            ++next;
    }
    return choice_edit(field, {next});
}

std::string choice_preview(const engine::FormFieldInfo &field) {
    return field.value.value_or(std::string{});
}

void note_sent(FormFieldBuffers &buffers, const FormFieldKey &key, const std::string &text,
               int frame) {
    buffers.section.sent[key] = {text, frame};
}

bool already_sent(const FormFieldBuffers &buffers, const FormFieldKey &key,
                  const std::string &text) {
    auto it = buffers.section.sent.find(key);
    return it != buffers.section.sent.end() && it->second.first == text;
}

bool take_back_refused(FormFieldBuffers &buffers, const FormFieldKey &key,
                       const engine::FormFieldInfo &field, int frame) {
    auto it = buffers.section.sent.find(key);
    // A note from the current frame is too young to judge: one sent in frame 10 can be taken back
    // from frame 11 on, once its document is no longer awaited.
    if (it == buffers.section.sent.end() || it->second.second >= frame ||
        buffers.section.awaiting == key.doc)
        return false;
    buffers.section.sent.erase(it);
    if (auto b = buffers.texts.find(key); b != buffers.texts.end())
        b->second = field.value.value_or(std::string{});
    return true;
}

void apply_sent(std::vector<engine::FormFieldInfo> &fields, const engine::EditCommand &edit) {
    using E = engine::EditCommand;
    if (const auto *t = std::get_if<E::SetFieldText>(&edit.kind)) {
        if (auto *f = find_field(fields, t->page, t->index)) {
            f->value = t->value;
            // Marks the entries whose label equals the text; a text that matches no label leaves
            // them all unselected.
            for (auto &o : f->options)
                o.selected = o.label == t->value;
        }
    } else if (const auto *c = std::get_if<E::SetFieldChoice>(&edit.kind)) {
        if (auto *f = find_field(fields, c->page, c->index))
            choose(*f, c->chosen);
    } else if (const auto *b = std::get_if<E::SetCheckbox>(&edit.kind)) {
        auto *f = find_field(fields, b->page, b->index);
        if (!f)
            return;
        if (f->kind == K::RadioButton) {
            if (!b->ticked)
                return;
            // Choosing one button of a group switches the others off.
            const std::string group = f->name;
            // The group goes by name alone, across pages. The loop clears the chosen button as
            // well, so its own tick has to be set afterwards.
            for (auto &other : fields)
                if (other.kind == K::RadioButton && other.name == group)
                    other.ticked = false;
        }
        f->ticked = b->ticked;
    }
}

} // namespace panels
