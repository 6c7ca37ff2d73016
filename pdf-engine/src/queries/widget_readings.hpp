// How a widget annotation is read: its field kind, its state entries and its field value. The
// form-field query and the form edits read widgets the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/types.hpp"
#include "pdfium/pdfium_api.hpp"

namespace engine {

inline constexpr int kSubtypeWidget = 20;
inline constexpr int kSubtypeXfaWidget = 27;
inline constexpr int RICH_TEXT_FIELD_FLAG = 0x2000000;
inline constexpr int READ_ONLY_FIELD_FLAG = 0x1;
// A combo box's Edit flag: it takes a text of its own besides its entries.
inline constexpr int COMBO_EDIT_FIELD_FLAG = 0x40000;
// A list box's MultiSelect flag.
inline constexpr int MULTI_SELECT_FIELD_FLAG = 0x200000;

// PDFium's form field type (FPDF_FORMFIELD_*) as our kind.
FormFieldKind field_kind(int type);
// A state entry ("AS", "RV", ...) as text when it is a string, name or stream with at least one
// character.
std::optional<std::string> state_entry(pdf::FPDF_ANNOTATION a, const char *key);
// The field's value as PDFium's form reports it.
std::optional<std::string> field_value(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a);
// Whether a check box or radio button is on; nullopt for the other kinds.
std::optional<bool> ticked_state(FormFieldKind kind, pdf::FPDF_FORMHANDLE form,
                                 pdf::FPDF_ANNOTATION a);
// The entries of a combo or list box with their chosen state; an entry whose label cannot be
// read shows as empty, so that the positions stay those PDFium counts.
std::vector<FormFieldOption> field_options(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a);
// The field's full name, empty when it has none.
std::string field_name(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a);

} // namespace engine
