// What the rest of the program learns about an open document as a whole.
#include <string>

#include "handlers.hpp"

namespace engine {
namespace {

// UTF-16LE to UTF-8; nullopt on an odd length or a broken surrogate pair.
std::optional<std::string> utf16le_to_utf8(const std::uint8_t* data, std::size_t bytes) {
    if (bytes % 2 != 0)
        return std::nullopt;
    std::string out;
    const std::size_t n = bytes / 2;
    auto unit = [&](std::size_t i) { return char16_t(data[2 * i] | (data[2 * i + 1] << 8)); };
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n)
                return std::nullopt;
            char32_t lo = unit(i + 1);
            if (lo < 0xDC00 || lo > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> meta_text(pdf::FPDF_DOCUMENT doc, const char* key) {
    const auto& p = pdf::api();
    const unsigned long len = p.FPDF_GetMetaText(doc, key, nullptr, 0);
    if (len == 0)
        return std::nullopt;
    std::vector<std::uint8_t> buf(len);
    p.FPDF_GetMetaText(doc, key, buf.data(), len);
    auto text = utf16le_to_utf8(buf.data(), buf.size());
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
    for (int i = 0; i < p.FPDF_GetPageCount(d); ++i) {
        PageHandle page(p.FPDF_LoadPage(d, i));
        if (!page)
            break; // a page that does not load ends the list
        s.page_sizes.emplace_back(p.FPDF_GetPageWidthF(page.get()),
                                  p.FPDF_GetPageHeightF(page.get()));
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
