// What the rest of the program learns about an open document as a whole.
#include <algorithm>
#include <string>

#include "handlers.hpp"
#include "query_support.hpp"

namespace engine {
namespace {

constexpr float kA4Width = 595.276f;
constexpr float kA4Height = 841.89f;

std::optional<std::string> meta_text(pdf::FPDF_DOCUMENT doc, const char* key) {
    const auto& p = pdf::api();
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

DocSummary document_summary(const OpenDocument& doc) {
    const auto& p = pdf::api();
    DocSummary s;
    pdf::FPDF_DOCUMENT d = doc.document.handle();
    // Sizes come from the page tree without loading the pages: at open and after every edit
    // this is the one walk over all pages. Every page PDFium counts is listed; one whose size
    // cannot be read (a damaged page) takes the size of the page before it, the first one A4.
    const int count = std::max(0, p.FPDF_GetPageCount(d));
    s.page_sizes.reserve(std::size_t(count));
    pdf::FS_SIZEF last{kA4Width, kA4Height};
    for (int i = 0; i < count; ++i) {
        pdf::FS_SIZEF size{};
        if (p.FPDF_GetPageSizeByIndexF(d, i, &size))
            last = size;
        s.page_sizes.emplace_back(last.width, last.height);
    }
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
    return s;
}

} // namespace engine
