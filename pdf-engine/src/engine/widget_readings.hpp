// How a widget annotation is read: its field kind, its state entries and its field value. The
// form-field query and the form edits read widgets the same way.
#pragma once

#include <optional>
#include <string>

#include "engine/types.hpp"
#include "pdfium_api.hpp"

namespace engine {

inline constexpr int kSubtypeWidget = 20;
inline constexpr int kSubtypeXfaWidget = 27;
inline constexpr int RICH_TEXT_FIELD_FLAG = 0x2000000;
inline constexpr int READ_ONLY_FIELD_FLAG = 0x1;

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
// The field's full name, empty when it has none.
std::string field_name(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a);

} // namespace engine
