/*
 * Serves repeated page queries from a short list ordered by last use, the newest at the back. A
 * hit moves its entry to the back, while a miss loads the page and drops the front entry when the
 * list is full. Pages are shared pointers, so a dropped one closes only once its last holder lets
 * go.
 */
#include "document/page_cache.hpp"

#include <algorithm>

#include "document/document.hpp"

namespace engine {

CachedPage::~CachedPage() {
    const auto &p = pdf::api();
    if (text_)
        p.FPDFText_ClosePage(text_);
    if (page_)
        p.FPDF_ClosePage(page_);
}

Result<pdf::FPDF_TEXTPAGE> CachedPage::text() {
    if (!text_)
        text_ = pdf::api().FPDFText_LoadPage(page_);
    if (!text_)
        return std::unexpected(pdfium_failure("PDFium: Textseite nicht verfügbar"));
    return text_;
}

std::shared_ptr<CachedPage> PageCache::kept(std::uint64_t index) const {
    for (const auto &[at, page] : pages_)
        if (at == index)
            return page;
    return nullptr;
}

void PageCache::hand_over(DroppedPages &out) {
    for (auto &[at, page] : pages_)
        out.push_back(std::move(page));
    pages_.clear();
}

Result<std::shared_ptr<CachedPage>> PageCache::get(pdf::FPDF_DOCUMENT doc,
                                                   const std::shared_ptr<const void> &document,
                                                   std::uint64_t index) {
    auto held = std::find_if(pages_.begin(), pages_.end(),
                             [&](const auto &entry) { return entry.first == index; });
    if (held != pages_.end()) {
        // Moves the hit to the back and keeps the order of the rest: with pages 5, 2, 7, 9 kept,
        // asking for 2 leaves 5, 7, 9, 2.
        std::rotate(held, held + 1, pages_.end());
        return pages_.back().second;
    }
    auto loaded = open_page(doc, index);
    if (!loaded)
        return std::unexpected(std::move(loaded.error()));
    auto page = std::make_shared<CachedPage>(loaded->release(), document);
    ++loads_;
    // Room is made only after the load succeeded, so a failed request costs no kept page.
    if (pages_.size() >= kPages)
        pages_.erase(pages_.begin());
    pages_.emplace_back(index, page);
    return page;
}

} // namespace engine
