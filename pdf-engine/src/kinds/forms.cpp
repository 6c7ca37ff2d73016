// Form filling and annotation removal: deleting an annotation, writing a text field, switching
// a check box or radio button, choosing the entries of a combo or list box.
//
// Values go in through PDFium's form fill, as if typed: it sets the value on the field (names
// for button states, the widget's own on-state), switches the group's other buttons off and
// draws a fresh appearance, so that a viewer and a later flattening show the new value. A text
// with characters beyond U+FFFF (emoji and the like), which the form fill drops, is written
// through the object model instead: the field's value and a fresh appearance.
#include <algorithm>
#include <set>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include "kinds/edits.hpp"
#include "model/object_model.hpp"
#include "queries/query_support.hpp"
#include "queries/widget_readings.hpp"
#include "rewrites/rewrite.hpp"

namespace engine {
namespace {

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

Result<FieldOnPage> find_field(OpenDocument &doc, std::uint64_t page_index, std::uint64_t index) {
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

// Whether the UTF-8 text holds a character beyond U+FFFF (a four-byte sequence).
bool beyond_bmp(std::string_view utf8) {
    return std::any_of(utf8.begin(), utf8.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

std::unexpected<Error> too_long_refusal(const std::string &name, long long limit) {
    return fail("Feld „{}“ nimmt höchstens {} Zeichen auf", name, limit);
}

// Annotation `index` of page `page` in the object model: the same entry of the page's /Annots
// that PDFium counts.
Result<QPDFObjectHandle> model_annotation(ObjectModel &m, std::uint64_t page, std::uint64_t index) {
    auto p = model_page(m, page);
    if (!p)
        return std::unexpected(std::move(p.error()));
    QPDFObjectHandle annots = p->getKey("/Annots");
    QPDFObjectHandle a;
    if (annots.isArray() && index < std::uint64_t(annots.getArrayNItems()))
        a = annots.getArrayItem(int(index));
    if (!a.isDictionary())
        return fail("Anmerkung {} der Seite nicht gefunden", index + 1);
    return a;
}

// The field's MaxLen, from the widget or the field above it; nothing without one.
std::optional<long long> max_len(QPDFObjectHandle widget) {
    QPDFObjectHandle v = QPDFFormFieldObjectHelper(widget).getInheritableFieldValue("/MaxLen");
    if (v.isInteger() && v.getIntValue() >= 0)
        return v.getIntValue();
    return std::nullopt;
}

// The MaxLen of the field of annotation `index` on page `page`, read from the saved document.
Result<std::optional<long long>> field_max_len(const OpenDocument &doc, std::uint64_t page,
                                               std::uint64_t index) {
    auto m = load_live_object_model(doc);
    if (!m)
        return std::unexpected(std::move(m.error()));
    std::optional<long long> limit;
    auto ok = guarded([&]() -> Status {
        auto a = model_annotation(*m, page, index);
        if (!a)
            return std::unexpected(std::move(a.error()));
        limit = max_len(*a);
        return {};
    });
    if (!ok)
        return std::unexpected(std::move(ok.error()));
    return limit;
}

// Writes `value` as the value of the field of the widget (its own or its parent's /V, and /RV on
// the widget for rich text) and gives the widget a fresh appearance. MaxLen counts characters.
Status set_field_text_in_model(OpenDocument &doc, const Library &lib,
                               const EditCommand::SetFieldText &e, const std::string &name,
                               bool rich) {
    RewriteSettings settings;
    settings.password = doc.password;
    return rewrite_through_object_model(
        doc, lib,
        [&](ObjectModel &m) -> Status {
            auto widget = model_annotation(m, e.page, e.index);
            if (!widget)
                return std::unexpected(std::move(widget.error()));
            if (auto limit = max_len(*widget);
                limit && std::uint64_t(count_chars(e.value)) > std::uint64_t(*limit))
                return too_long_refusal(name, *limit);
            QPDFAnnotationObjectHelper annot(*widget);
            QPDFFormFieldObjectHelper field =
                QPDFAcroFormDocumentHelper(m.pdf()).getFieldForAnnotation(annot);
            if (field.getObjectHandle().isNull())
                field = QPDFFormFieldObjectHelper(*widget);
            field.setV(new_text_string(e.value), false);
            if (rich)
                widget->replaceKey("/RV", new_text_string(e.value));
            field.generateAppearance(annot);
            return {};
        },
        settings);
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

Status set_field_text(OpenDocument &doc, const Library &lib, const EditCommand::SetFieldText &e) {
    std::string name;
    bool rich = false;
    {
        auto field = find_field(doc, e.page, e.index);
        if (!field)
            return std::unexpected(std::move(field.error()));
        const pdf::FPDF_ANNOTATION a = field->annot.get();
        const pdf::FPDF_FORMHANDLE form = doc.document.form();
        const auto &p = pdf::api();
        // A combo box takes a text of its own only when its Edit flag says so; otherwise its
        // entries are all it can hold (SetFieldChoice).
        const bool own_text =
            field->kind == FormFieldKind::Text ||
            (field->kind == FormFieldKind::ComboBox &&
             (p.FPDFAnnot_GetFormFieldFlags(form, a) & COMBO_EDIT_FIELD_FLAG) != 0);
        if (!own_text)
            return fail("Kein Textfeld");
        if (read_only(form, a))
            return read_only_refusal(form, a);
        if (auto ok = stamp_modified(a); !ok)
            return ok;
        name = field_name(form, a);
        rich = (p.FPDFAnnot_GetFormFieldFlags(form, a) & RICH_TEXT_FIELD_FLAG) != 0;
        if (!beyond_bmp(e.value)) {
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
            if (rich) {
                if (auto ok = set_annotation_string(a, "RV", e.value); !ok)
                    return ok;
            }
            const std::string stored = field_value(form, a).value_or(std::string{});
            if (stored == e.value)
                return {};
            // The form fill cuts a value at the field's MaxLen without a word: say so rather
            // than keep a value the user did not write.
            auto limit = field_max_len(doc, e.page, e.index);
            if (!limit)
                return std::unexpected(std::move(limit.error()));
            if (*limit && std::uint64_t(count_chars(e.value)) > std::uint64_t(**limit))
                return too_long_refusal(name, **limit);
            return fail("Feld „{}“ hat den Text nicht unverändert übernommen", name);
        }
    } // the page and the widget are closed before the document is written anew
    return set_field_text_in_model(doc, lib, e, name, rich);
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

Status set_field_choice(OpenDocument &doc, const EditCommand::SetFieldChoice &e) {
    auto field = find_field(doc, e.page, e.index);
    if (!field)
        return std::unexpected(std::move(field.error()));
    const pdf::FPDF_ANNOTATION a = field->annot.get();
    if (field->kind != FormFieldKind::ComboBox && field->kind != FormFieldKind::ListBox)
        return fail("Kein Auswahlfeld");
    const pdf::FPDF_FORMHANDLE form = doc.document.form();
    const auto &p = pdf::api();
    const std::string name = field_name(form, a);
    if (read_only(form, a))
        return read_only_refusal(form, a);
    const int count = p.FPDFAnnot_GetOptionCount(form, a);
    std::set<std::uint64_t> chosen(e.chosen.begin(), e.chosen.end());
    for (std::uint64_t k : chosen)
        if (count <= 0 || k >= std::uint64_t(count))
            return fail("Feld „{}“ hat keinen Eintrag {}", name, k + 1);
    const bool combo = field->kind == FormFieldKind::ComboBox;
    const bool multi = !combo && (p.FPDFAnnot_GetFormFieldFlags(form, a) & MULTI_SELECT_FIELD_FLAG);
    if (combo && chosen.size() != 1)
        return fail("Feld „{}“ braucht genau einen Eintrag", name);
    if (!multi && chosen.size() > 1)
        return fail("Feld „{}“ nimmt nur einen Eintrag", name);
    if (auto ok = stamp_modified(a); !ok)
        return ok;
    // The form fill writes the choice as a viewer does: the entries' export values into /V, their
    // positions into /I, and a fresh appearance that shows them.
    {
        FormPageView view(form, field->page.get());
        if (auto ok = focus(form, a); !ok)
            return ok;
        for (int k = 0; k < count; ++k) {
            const bool want = chosen.contains(std::uint64_t(k));
            if (bool(p.FPDFAnnot_IsOptionSelected(form, a, k)) == want)
                continue;
            // A single choice replaces the one before; only a multiple choice is cleared entry
            // by entry.
            if (!want && !multi)
                continue;
            if (!p.FORM_SetIndexSelected(form, field->page.get(), k, want))
                return pdfium_false("FORM_SetIndexSelected");
        }
        if (!p.FORM_ForceToKillFocus(form))
            return pdfium_false("FORM_ForceToKillFocus");
    }
    for (int k = 0; k < count; ++k)
        if (bool(p.FPDFAnnot_IsOptionSelected(form, a, k)) != chosen.contains(std::uint64_t(k)))
            return fail("Feld „{}“ hat die Auswahl nicht übernommen", name);
    return {};
}

} // namespace engine
