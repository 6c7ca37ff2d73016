// What the rest of the program learns about an open document as a whole.
#include <algorithm>
#include <string>

#include "queries/queries.hpp"
#include "queries/query_support.hpp"

namespace engine {
namespace {

constexpr float kA4Width = 595.276f;
constexpr float kA4Height = 841.89f;

std::optional<std::string> meta_text(pdf::FPDF_DOCUMENT doc, const char *key) {
    const auto &p = pdf::api();
    const unsigned long len = p.FPDF_GetMetaText(doc, key, nullptr, 0);
    if (len == 0)
        return std::nullopt;
    std::vector<std::uint8_t> buf(len);
    p.FPDF_GetMetaText(doc, key, buf.data(), len);
    auto text = utf16le_bytes_to_utf8(buf.data(), buf.size());
    if (!text)
        return std::nullopt;
    while (!text->empty() && text->back() == '\0')
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return text;
}

} // namespace

PageSizes read_page_sizes(pdf::FPDF_DOCUMENT doc) {
    const auto &p = pdf::api();
    const int count = std::max(0, p.FPDF_GetPageCount(doc));
    PageSizes sizes;
    sizes.reserve(std::size_t(count));
    pdf::FS_SIZEF last{kA4Width, kA4Height};
    for (int i = 0; i < count; ++i) {
        pdf::FS_SIZEF size{};
        if (p.FPDF_GetPageSizeByIndexF(doc, i, &size))
            last = size;
        sizes.emplace_back(last.width, last.height);
    }
    return sizes;
}

PageSizes current_page_sizes(const OpenDocument &doc) {
    return doc.page_sizes ? *doc.page_sizes : read_page_sizes(doc.document.handle());
}

DocSummary document_summary(const OpenDocument &doc) {
    DocSummary s;
    pdf::FPDF_DOCUMENT d = doc.document.handle();
    // Sizes come from the page tree without loading the pages: at open and after every edit
    // this is the one walk over all pages. After an undo or redo the snapshot brings them.
    s.page_sizes = current_page_sizes(doc);
    s.page_count = s.page_sizes.size();
    s.title = meta_text(d, "Title");
    s.author = meta_text(d, "Author");
    s.subject = meta_text(d, "Subject");
    s.keywords = meta_text(d, "Keywords");
    s.path = doc.path;
    s.can_undo = !doc.undo.empty();
    s.can_redo = !doc.redo.empty();
    s.modified = doc.modified;
    s.has_form = doc.document.has_form();
    // Read from the catalog's AcroForm (XFA entry, NeedsRendering), also without XFA support.
    switch (pdf::api().FPDF_GetFormType(d)) {
    case pdf::FORMTYPE_XFA_FULL:
        s.xfa = XfaForm::Full;
        break;
    case pdf::FORMTYPE_XFA_FOREGROUND:
        s.xfa = XfaForm::Foreground;
        break;
    default:
        break;
    }
    return s;
}

} // namespace engine
