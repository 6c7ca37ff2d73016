// Form filling and annotation removal: deleting an annotation, writing a text field, switching
// a check box or radio button, flattening every page.
//
// Values go in through PDFium's form fill, as if typed: it sets the value on the field (names
// for button states, the widget's own on-state), switches the group's other buttons off and
// draws a fresh appearance, so that a viewer and a later flattening show the new value.
#include "edits.hpp"
#include "query_support.hpp"
#include "widget_readings.hpp"

namespace engine {
namespace {

std::unexpected<Error> pdfium_false(const char *what) {
    return std::unexpected(pdfium_failure(fmt::format("PDFium: {} fehlgeschlagen", what)));
}

// The page's view in the form-fill environment, open while the form fill works on the page.
class FormPageView {
  public:
    FormPageView(pdf::FPDF_FORMHANDLE form, pdf::FPDF_PAGE page) : form_(form), page_(page) {
        pdf::api().FORM_OnAfterLoadPage(page_, form_);
    }
    ~FormPageView() {
        pdf::api().FORM_ForceToKillFocus(form_);
        pdf::api().FORM_OnBeforeClosePage(page_, form_);
    }
    FormPageView(const FormPageView &) = delete;
    FormPageView &operator=(const FormPageView &) = delete;

  private:
    pdf::FPDF_FORMHANDLE form_;
    pdf::FPDF_PAGE page_;
};

// The annotation at `index` of the page.
Result<AnnotationHandle> find_annotation(const EditPage &page, std::uint64_t index) {
    const auto &p = pdf::api();
    const int count = p.FPDFPage_GetAnnotCount(page.get());
    AnnotationHandle a;
    if (count > 0 && index < std::uint64_t(count))
        a.reset(p.FPDFPage_GetAnnot(page.get(), int(index)));
    if (!a)
        return std::unexpected(pdfium_failure(
            fmt::format("PDFium: Anmerkung {} der Seite nicht gefunden", index + 1)));
    return a;
}

// The widget's field kind; "Kein Formularfeld" for anything that is not a form-field widget.
Result<FormFieldKind> widget_kind(const OpenDocument &doc, pdf::FPDF_ANNOTATION a) {
    const auto &p = pdf::api();
    const int subtype = p.FPDFAnnot_GetSubtype(a);
    const pdf::FPDF_FORMHANDLE form = doc.document.form();
    if ((subtype != kSubtypeWidget && subtype != kSubtypeXfaWidget) || !form)
        return fail("Kein Formularfeld");
    const int type = p.FPDFAnnot_GetFormFieldType(form, a);
    if (type == -1)
        return fail("Kein Formularfeld");
    return field_kind(type);
}

// The page, and on it the form-field widget at `index` with its kind.
struct FieldOnPage {
    EditPage page;
    AnnotationHandle annot;
    FormFieldKind kind;
};

Result<FieldOnPage> find_field(OpenDocument &doc, std::uint64_t page_index,
                               std::uint64_t index) {
    auto page = load_page(doc, page_index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    auto annot = find_annotation(*page, index);
    if (!annot)
        return std::unexpected(std::move(annot.error()));
    auto kind = widget_kind(doc, annot->get());
    if (!kind)
        return std::unexpected(std::move(kind.error()));
    return FieldOnPage{std::move(*page), std::move(*annot), *kind};
}

bool read_only(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    return (pdf::api().FPDFAnnot_GetFormFieldFlags(form, a) & READ_ONLY_FIELD_FLAG) != 0;
}

std::unexpected<Error> read_only_refusal(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    return fail("Feld „{}“ ist schreibgeschützt", field_name(form, a));
}

Status stamp_modified(pdf::FPDF_ANNOTATION a) {
    return set_annotation_string(a, "M", pdf_date(std::chrono::system_clock::now()));
}

// Focuses the widget in the form fill; a read-only field cannot take the focus.
Status focus(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    if (pdf::api().FORM_SetFocusedAnnot(form, a))
        return {};
    if (read_only(form, a))
        return read_only_refusal(form, a);
    return pdfium_false("FORM_SetFocusedAnnot");
}

} // namespace

Status delete_annotation(OpenDocument &doc, const EditCommand::DeleteAnnotation &e) {
    auto page = load_page(doc, e.page);
    if (!page)
        return std::unexpected(std::move(page.error()));
    int position = -1;
    {
        auto annot = find_annotation(*page, e.index);
        if (!annot)
            return std::unexpected(std::move(annot.error()));
        position = pdf::api().FPDFPage_GetAnnotIndex(page->get(), annot->get());
    }
    if (position < 0)
        return std::unexpected(pdfium_failure(
            fmt::format("PDFium: Anmerkung {} der Seite nicht gefunden", e.index + 1)));
    if (!pdf::api().FPDFPage_RemoveAnnot(page->get(), position))
        return pdfium_false("FPDFPage_RemoveAnnot");
    return page->generate();
}

Status set_field_text(OpenDocument &doc, const EditCommand::SetFieldText &e) {
    auto field = find_field(doc, e.page, e.index);
    if (!field)
        return std::unexpected(std::move(field.error()));
    const pdf::FPDF_ANNOTATION a = field->annot.get();
    if (field->kind != FormFieldKind::Text)
        return fail("Kein Textfeld");
    const pdf::FPDF_FORMHANDLE form = doc.document.form();
    const auto &p = pdf::api();
    if (read_only(form, a))
        return read_only_refusal(form, a);
    if (auto ok = stamp_modified(a); !ok)
        return ok;
    {
        FormPageView view(form, field->page.get());
        if (auto ok = focus(form, a); !ok)
            return ok;
        p.FORM_SelectAllText(form, field->page.get());
        const auto wide = utf8_to_utf16z(e.value);
        p.FORM_ReplaceSelection(form, field->page.get(), wide.data());
        if (!p.FORM_ForceToKillFocus(form))
            return pdfium_false("FORM_ForceToKillFocus");
    }
    if (p.FPDFAnnot_GetFormFieldFlags(form, a) & RICH_TEXT_FIELD_FLAG) {
        if (auto ok = set_annotation_string(a, "RV", e.value); !ok)
            return ok;
    }
    // The form fill cuts a value at the field's MaxLen without a word: say so rather than
    // keep a value the user did not write.
    const std::string stored = field_value(form, a).value_or(std::string{});
    if (stored != e.value)
        return fail("Feld „{}“ nimmt höchstens {} Zeichen auf", field_name(form, a),
                    count_chars(stored));
    return {};
}

Status set_checkbox(OpenDocument &doc, const EditCommand::SetCheckbox &e) {
    auto field = find_field(doc, e.page, e.index);
    if (!field)
        return std::unexpected(std::move(field.error()));
    const pdf::FPDF_ANNOTATION a = field->annot.get();
    if (field->kind != FormFieldKind::CheckBox && field->kind != FormFieldKind::RadioButton)
        return fail("Kein Kontrollkästchen");
    const pdf::FPDF_FORMHANDLE form = doc.document.form();
    const auto &p = pdf::api();
    if (field->kind == FormFieldKind::RadioButton) {
        // Turning one button of a group off is no choice the user can make: the group keeps it.
        if (!e.ticked)
            return {};
        if (!state_entry(a, "AS"))
            return std::unexpected(pdfium_failure("PDFium: Optionsfeld ohne Erscheinungszustand"));
    }
    if (auto ok = stamp_modified(a); !ok)
        return ok;
    // PDFium reads the buttons right only while the page has its view in the form fill.
    FormPageView view(form, field->page.get());
    if (bool(p.FPDFAnnot_IsChecked(form, a)) == e.ticked)
        return {};
    if (read_only(form, a))
        return read_only_refusal(form, a);
    if (auto ok = focus(form, a); !ok)
        return ok;
    if (!p.FORM_OnChar(form, field->page.get(), ' ', 0))
        return pdfium_false("FORM_OnChar");
    if (!p.FORM_ForceToKillFocus(form))
        return pdfium_false("FORM_ForceToKillFocus");
    if (bool(p.FPDFAnnot_IsChecked(form, a)) != e.ticked)
        return read_only_refusal(form, a);
    return {};
}

Status flatten_forms(OpenDocument &doc, const EditCommand::FlattenForms &) {
    const int n = pdf::api().FPDF_GetPageCount(doc.document.handle());
    for (int i = 0; i < n; ++i) {
        auto page = load_page(doc, std::uint64_t(i));
        if (!page)
            return std::unexpected(std::move(page.error()));
        const int r = pdf::api().FPDFPage_Flatten(page->get(), 1);
        if (r == 2)
            continue;
        if (r != 1)
            return std::unexpected(
                pdfium_failure(fmt::format("PDFium: Seite {} nicht abgeflacht", i + 1)));
        if (auto ok = page->generate(); !ok)
            return ok;
    }
    return {};
}

} // namespace engine
