// The last few pages that queries of one document loaded, each with its text page once one was
// asked for, kept for the next query of the same page: a heavy page is parsed once, not on
// every request. Owned by the document and dropped whenever the document changes (edit, undo,
// redo, reload) and before it is closed. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "pdfium_api.hpp"

namespace engine {

// One loaded page and its text page; both are closed with it, the text page first.
class CachedPage {
  public:
    explicit CachedPage(pdf::FPDF_PAGE page) : page_(page) {}
    ~CachedPage();
    CachedPage(const CachedPage &) = delete;
    CachedPage &operator=(const CachedPage &) = delete;

    pdf::FPDF_PAGE page() const { return page_; }
    // The page's text page, loaded on first use.
    Result<pdf::FPDF_TEXTPAGE> text();

  private:
    pdf::FPDF_PAGE page_ = nullptr;
    pdf::FPDF_TEXTPAGE text_ = nullptr;
};

class PageCache {
  public:
    // How many pages one document keeps.
    static constexpr std::size_t kPages = 4;

    // The page at `index`: the kept one, or loaded now (with the checks and failures of
    // open_page) and kept in place of the one least recently asked for. The caller's reference
    // keeps the page open even when it falls out of the cache meanwhile.
    Result<std::shared_ptr<CachedPage>> get(pdf::FPDF_DOCUMENT doc, std::uint64_t index);
    // The kept page at `index`, if there is one; nothing is loaded.
    std::shared_ptr<CachedPage> kept(std::uint64_t index) const;
    void clear() { pages_.clear(); }
    std::size_t size() const { return pages_.size(); }
    // How many pages this cache has loaded from its document, kept ones not counted again.
    std::uint64_t loads() const { return loads_; }

  private:
    std::vector<std::pair<std::uint64_t, std::shared_ptr<CachedPage>>> pages_; // most recent last
    std::uint64_t loads_ = 0;
};

} // namespace engine
