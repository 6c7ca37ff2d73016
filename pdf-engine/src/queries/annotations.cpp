// Annotation and form-field queries.
#include <algorithm>
#include <array>

#include "pdfium/geometry.hpp"
#include "queries/queries.hpp"
#include "queries/query_support.hpp"
#include "queries/widget_readings.hpp"

namespace engine {
namespace {

// The value types entry_text can be told to accept. A value of a type missing from the caller's
// list reads as no entry at all, not as an error.
constexpr int kValueString = 3; // FPDF_OBJECT_STRING
constexpr int kValueName = 4;   // FPDF_OBJECT_NAME
constexpr int kValueStream = 7; // FPDF_OBJECT_STREAM

// The position in the table is the subtype number PDFium returns, so entries can't be reordered or
// dropped: index 20 must stay "Widget" and index 27 "XfaWidget".
constexpr std::array<const char *, 29> kSubtypeNames = {
    "Unknown",   "Text",    "Link",      "FreeText",  "Line",        "Square",
    "Circle",    "Polygon", "Polyline",  "Highlight", "Underline",   "Squiggly",
    "Strikeout", "Stamp",   "Caret",     "Ink",       "Popup",       "FileAttachment",
    "Sound",     "Movie",   "Widget",    "Screen",    "PrinterMark", "TrapNet",
    "Watermark", "ThreeD",  "RichMedia", "XfaWidget", "Redacted"};

// The range check comes before the cast to std::size_t, where a negative number would turn into a
// huge index. Both -1 and 29 end as entry 0, "Unknown".
std::string subtype_name(int subtype) {
    if (subtype < 0 || subtype >= int(kSubtypeNames.size()))
        subtype = 0;
    return kSubtypeNames[std::size_t(subtype)];
}

// The annotation's rectangle in the displayed frame; an unreadable one is the page-space zero
// rectangle, mapped like any other.
Rect annotation_rect(const PageGeometry &g, pdf::FPDF_ANNOTATION a) {
    pdf::FS_RECTF r{};
    Rect box;
    // The rectangle's fields are named, not positional, and are reordered here: lower y second,
    // upper y last, as page space has y growing upward.
    if (pdf::api().FPDFAnnot_GetRect(a, &r))
        box = Rect{r.left, r.bottom, r.right, r.top};
    return to_displayed(g, box);
}

// A dictionary entry read as text when its type is one of `types` and it holds at least one
// character; the length PDFium reports counts the terminating zero unit.
template <std::size_t N>
std::optional<std::string> entry_text(pdf::FPDF_ANNOTATION a, const char *key,
                                      const std::array<int, N> &types) {
    const auto &p = pdf::api();
    if (!p.FPDFAnnot_HasKey(a, key))
        return std::nullopt;
    // The type is checked before any text is fetched, so a caller that wants a string gets nothing
    // for a name or a stream under the same key.
    const int type = p.FPDFAnnot_GetValueType(a, key);
    if (std::find(types.begin(), types.end(), type) == types.end())
        return std::nullopt;
    // The call without a buffer only asks for the length in bytes. Two bytes are the terminating
    // unit alone, so an empty value counts as absent.
    const unsigned long bytes = p.FPDFAnnot_GetStringValue(a, key, nullptr, 0);
    if (bytes <= 2)
        return std::nullopt;
    // Rounding up keeps the buffer at least as large as the length passed to PDFium: 7 bytes would
    // give 4 units, not 3. The terminator stays in the buffer and utf16_to_utf8 drops it.
    std::vector<pdf::FPDF_WCHAR> buf((bytes + 1) / 2, 0);
    p.FPDFAnnot_GetStringValue(a, key, buf.data(), bytes);
    auto text = utf16_to_utf8(buf.data(), buf.size());
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

// Calls `visit(index, annotation, subtype)` for every annotation of the page in PDFium's order;
// one that cannot be fetched ends the walk.
template <class Visit> void walk_annotations(pdf::FPDF_PAGE page, Visit &&visit) {
    const auto &p = pdf::api();
    for (int i = 0; i < p.FPDFPage_GetAnnotCount(page); ++i) {
        // The handle closes the annotation at the end of each round, so `visit` must not keep the
        // pointer it is given.
        AnnotationHandle a(p.FPDFPage_GetAnnot(page, i));
        if (!a)
            break;
        visit(std::uint64_t(i), a.get(), p.FPDFAnnot_GetSubtype(a.get()));
    }
}

} // namespace

// Wider than the reading of "Contents": an appearance state is written as a name and rich text may
// be a stream, so both are accepted besides strings.
std::optional<std::string> state_entry(pdf::FPDF_ANNOTATION a, const char *key) {
    return entry_text(a, key, std::array{kValueString, kValueName, kValueStream});
}

// Unlike entry_text, this keeps an empty value apart from a missing one: 2 bytes give an empty
// string, 0 bytes give nothing. Broken surrogates also give nothing. ticked_state and the combo
// box branch of form_fields use the difference.
std::optional<std::string> field_value(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    const auto &p = pdf::api();
    const unsigned long bytes = p.FPDFAnnot_GetFormFieldValue(form, a, nullptr, 0);
    if (bytes == 0)
        return std::nullopt;
    std::vector<pdf::FPDF_WCHAR> buf((bytes + 1) / 2, 0);
    p.FPDFAnnot_GetFormFieldValue(form, a, buf.data(), bytes);
    return utf16_to_utf8(buf.data(), buf.size());
}

// Translates PDFium's field type numbers. Numbers outside 1 to 7 become Other; form_fields has
// already left out -1, which means the annotation is no form field.
FormFieldKind field_kind(int type) {
    switch (type) {
    case 6:
        return FormFieldKind::Text;
    case 2:
        return FormFieldKind::CheckBox;
    case 3:
        return FormFieldKind::RadioButton;
    case 4:
        return FormFieldKind::ComboBox;
    case 5:
        return FormFieldKind::ListBox;
    case 1:
        return FormFieldKind::PushButton;
    case 7:
        return FormFieldKind::Signature;
    default:
        return FormFieldKind::Other;
    }
}

// A widget whose appearance state is written down is on exactly when that state is not "Off":
// the on-state's name is the author's choice ("Yes", "1", "Auswahl2", ...). Without a state we
// fall back to what PDFium and the field value say.
std::optional<bool> ticked_state(FormFieldKind kind, pdf::FPDF_FORMHANDLE form,
                                 pdf::FPDF_ANNOTATION a) {
    // Other kinds have no on or off state, which is reported as nothing rather than as false.
    if (kind != FormFieldKind::CheckBox && kind != FormFieldKind::RadioButton)
        return std::nullopt;
    // An "AS" entry that is missing, empty or unreadable comes back as nothing and leads to the
    // fallbacks below; any other text settles the answer here.
    const auto as = state_entry(a, "AS");
    if (as)
        return *as != "Off";
    // Only a yes from PDFium is final. A no still lets the field value decide.
    if (pdf::api().FPDFAnnot_IsChecked(form, a))
        return true;
    const auto value = field_value(form, a);
    if (kind == FormFieldKind::CheckBox)
        return value && *value == "Yes";
    return !value; // equal to the absent state only when absent as well
}

// One entry per option in PDFium's order. An option whose label can't be read stays in the list
// with an empty label, so positions still match PDFium's option indices. A negative count gives an
// empty list.
std::vector<FormFieldOption> field_options(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    const auto &p = pdf::api();
    std::vector<FormFieldOption> out;
    const int n = p.FPDFAnnot_GetOptionCount(form, a);
    for (int k = 0; k < n; ++k) {
        FormFieldOption o;
        o.label = fetch_wide_text([&](pdf::FPDF_WCHAR *buf, unsigned long len) {
                      return p.FPDFAnnot_GetOptionLabel(form, a, k, buf, len);
                  }).value_or(std::string{});
        o.selected = p.FPDFAnnot_IsOptionSelected(form, a, k);
        out.push_back(std::move(o));
    }
    return out;
}

std::string field_name(pdf::FPDF_FORMHANDLE form, pdf::FPDF_ANNOTATION a) {
    return fetch_wide_text([&](pdf::FPDF_WCHAR *buf, unsigned long len) {
               return pdf::api().FPDFAnnot_GetFormFieldName(form, a, buf, len);
           })
        .value_or(std::string{});
}

// Fails only when the page can't be loaded; an annotation with an unreadable rectangle or text is
// still listed.
Result<std::vector<AnnotationInfo>> page_annotations(const OpenDocument &doc, std::uint64_t index) {
    auto loaded = query_page(doc, index);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    pdf::FPDF_PAGE page = (*loaded)->page();
    const PageGeometry g = page_geometry(page);
    std::vector<AnnotationInfo> out;
    walk_annotations(page, [&](std::uint64_t i, pdf::FPDF_ANNOTATION a, int subtype) {
        AnnotationInfo info;
        info.index = i;
        info.kind = subtype_name(subtype);
        info.rect = annotation_rect(g, a);
        // Contents is taken from a string value only, so a name or stream there leaves the field
        // empty.
        info.contents = entry_text(a, "Contents", std::array{kValueString});
        info.is_widget = subtype == kSubtypeWidget;
        out.push_back(std::move(info));
    });
    return out;
}

// Walks the whole document page by page and lists each widget that PDFium recognises as a form
// field. Pages that fail to load are passed over, so the result can be incomplete without being an
// error.
Result<std::vector<FormFieldInfo>> form_fields(const OpenDocument &doc) {
    std::vector<FormFieldInfo> out;
    const auto &p = pdf::api();
    // A negative count is raised to 0 first; cast to an unsigned type it would become an enormous
    // number of pages.
    const int count = std::max(0, p.FPDF_GetPageCount(doc.document.handle()));
    PageWalk walk(doc);
    for (std::uint64_t index = 0; index < std::uint64_t(count); ++index) {
        auto loaded = walk.page(index);
        if (!loaded)
            continue; // a damaged page has no fields to list; the pages after it do
        pdf::FPDF_PAGE page = (*loaded)->page();
        const pdf::FPDF_FORMHANDLE form = walk.form();
        const PageGeometry g = page_geometry(page);
        walk_annotations(page, [&](std::uint64_t i, pdf::FPDF_ANNOTATION a, int subtype) {
            if (subtype != kSubtypeWidget && subtype != kSubtypeXfaWidget)
                return;
            // Without a form handle no field property can be asked for, so the widgets are left
            // out and the query still succeeds.
            if (!form)
                return;
            const int type = p.FPDFAnnot_GetFormFieldType(form, a);
            if (type == -1)
                return;
            FormFieldInfo info;
            info.page = index;
            // The position counts all annotations of the page, not just widgets: a text field
            // behind one link has index 1. It matches the index page_annotations reports.
            info.index = i;
            info.kind = field_kind(type);
            info.rect = annotation_rect(g, a);
            const int flags = p.FPDFAnnot_GetFormFieldFlags(form, a);
            info.read_only = (flags & READ_ONLY_FIELD_FLAG) != 0;
            switch (info.kind) {
            case FormFieldKind::Text:
                // A rich text field takes its value from "RV" alone; if that entry is missing the
                // value stays empty and the plain value is not consulted.
                if (flags & RICH_TEXT_FIELD_FLAG)
                    info.value = state_entry(a, "RV");
                else
                    info.value = field_value(form, a);
                break;
            case FormFieldKind::ComboBox:
            case FormFieldKind::ListBox: {
                info.options = field_options(form, a);
                // The first selected option supplies the value, unless its label is empty. Further
                // selections in a list box show only in the `selected` marks of the options.
                const auto first = std::ranges::find_if(info.options, &FormFieldOption::selected);
                if (first != info.options.end() && !first->label.empty())
                    info.value = first->label;
                // Each flag is read only together with the kind it belongs to, so a stray bit on a
                // list box doesn't make it editable.
                info.editable =
                    info.kind == FormFieldKind::ComboBox && (flags & COMBO_EDIT_FIELD_FLAG) != 0;
                info.multi_select =
                    info.kind == FormFieldKind::ListBox && (flags & MULTI_SELECT_FIELD_FLAG) != 0;
                // A text of its own is no entry: the field's value is what the box shows.
                if (!info.value && info.editable)
                    info.value = field_value(form, a);
                break;
            }
            default:
                break;
            }
            // Needs info.kind to be set already, since the kind decides whether there is a state
            // and which fallback applies.
            info.ticked = ticked_state(info.kind, form, a);
            info.name = field_name(form, a);
            out.push_back(std::move(info));
        });
    }
    return out;
}

} // namespace engine
