// The last few pages that queries of one document loaded, each with its text page once one was
// asked for, kept for the next query of the same page: a heavy page is parsed once, not on
// every request. Owned by the document and dropped whenever the document changes (edit, undo,
// redo, reload) and before it is closed. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "pdfium/pdfium_api.hpp"

namespace engine {

// One loaded page and its text page; both are closed with it, the text page first. It holds
// the load it came from (`document`), which closes only after its last page.
class CachedPage {
  public:
    CachedPage(pdf::FPDF_PAGE page, std::shared_ptr<const void> document)
        : page_(page), document_(std::move(document)) {}
    ~CachedPage();
    CachedPage(const CachedPage &) = delete;
    CachedPage &operator=(const CachedPage &) = delete;

    pdf::FPDF_PAGE page() const { return page_; }
    // The page's text page, loaded on first use.
    Result<pdf::FPDF_TEXTPAGE> text();

  private:
    pdf::FPDF_PAGE page_ = nullptr;
    pdf::FPDF_TEXTPAGE text_ = nullptr;
    std::shared_ptr<const void> document_; // released after the page is closed
};

// Pages let go of, to be closed later.
using DroppedPages = std::vector<std::shared_ptr<CachedPage>>;

class PageCache {
  public:
    // How many pages one document keeps.
    static constexpr std::size_t kPages = 4;

    // The page at `index`: the kept one, or loaded now (with the checks and failures of
    // open_page) and kept in place of the one least recently asked for; a loaded page holds
    // `document`, the load `doc` belongs to. The caller's reference keeps the page open even
    // when it falls out of the cache meanwhile.
    Result<std::shared_ptr<CachedPage>>
    get(pdf::FPDF_DOCUMENT doc, const std::shared_ptr<const void> &document, std::uint64_t index);
    // The kept page at `index`, if there is one; nothing is loaded.
    std::shared_ptr<CachedPage> kept(std::uint64_t index) const;
    void clear() { pages_.clear(); }
    // Moves every kept page to `out`, to be closed there.
    void hand_over(DroppedPages &out);
    // After pages were deleted or moved: every kept page takes the index `new_index` gives it;
    // one it gives none (a deleted page) goes to `out`.
    template <class F> void renumber(F &&new_index, DroppedPages &out) {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<CachedPage>>> kept;
        for (auto &[at, page] : pages_) {
            if (const std::optional<std::uint64_t> to = new_index(at))
                kept.emplace_back(*to, std::move(page));
            else
                out.push_back(std::move(page));
        }
        pages_ = std::move(kept);
    }
    std::size_t size() const { return pages_.size(); }
    // How many pages this cache has loaded from its document, kept ones not counted again.
    std::uint64_t loads() const { return loads_; }

  private:
    std::vector<std::pair<std::uint64_t, std::shared_ptr<CachedPage>>> pages_; // most recent last
    std::uint64_t loads_ = 0;
};

} // namespace engine
