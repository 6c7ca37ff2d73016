// What the engine loop answers about an open document: summary, renders, text, annotations,
// objects, bookmarks. None of them changes the document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/document.hpp"

namespace engine {

namespace fs = std::filesystem;

// summary.cpp
DocSummary document_summary(const OpenDocument &doc);

// render.cpp
// `reuse`: storage for the pixels, filled again when it is large enough.
Result<PageBitmap> render_page(const OpenDocument &doc, std::uint64_t page, float scale,
                               Bytes reuse = {});
Result<PageBitmap> render_thumbnail(const OpenDocument &doc, std::uint64_t page,
                                    std::uint32_t longest_side);
Status export_page_image(const OpenDocument &doc, std::uint64_t page, float dpi, bool as_jpeg,
                         const fs::path &path);

// text.cpp
Result<std::vector<CharBox>> page_text_chars(const OpenDocument &doc, std::uint64_t page);
Result<std::string> page_text(const OpenDocument &doc, std::uint64_t page);
Result<std::vector<SearchHit>> search_text(const OpenDocument &doc, const std::string &query,
                                           bool match_case);

// annotations.cpp
Result<std::vector<AnnotationInfo>> page_annotations(const OpenDocument &doc, std::uint64_t page);
Result<std::vector<FormFieldInfo>> form_fields(const OpenDocument &doc);

// objects.cpp
Result<std::vector<PageObjectInfo>> page_objects(const OpenDocument &doc, std::uint64_t page);
// The text of every text object of a page exactly as FPDFTextObj_GetText gives it, gathered in
// one walk over the text page's characters. FPDFTextObj_GetText walks all characters of the
// page for every object it is asked about: on a page of 30,000 text runs that is billions of
// steps.
class ObjectTexts {
  public:
    explicit ObjectTexts(pdf::FPDF_TEXTPAGE text_page);
    // Empty for an object without characters on the text page.
    std::string text(pdf::FPDF_PAGEOBJECT object) const;

  private:
    std::unordered_map<pdf::FPDF_PAGEOBJECT, std::string> texts_;
};

// bookmarks.cpp
Result<std::vector<BookmarkEntry>> bookmarks(const OpenDocument &doc);

} // namespace engine
