// The command handlers the engine loop calls, one concern per source file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/document.hpp"
#include "engine/engine_command.hpp"
#include "pdfium/bind.hpp"

namespace engine {

namespace fs = std::filesystem;

// open.cpp
Result<OpenDocument> open_document(const Library &lib, const fs::path &path,
                                   const std::optional<std::string> &password);
Error map_pdfium_load_error(Error failure);
Result<OpenDocument> new_document(const Library &lib, float width, float height);
Result<OpenDocument> images_to_pdf(const Library &lib, const std::vector<fs::path> &paths);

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

// edit.cpp
Status apply_edit(OpenDocument &doc, const Library &lib, const EditCommand &edit);
Status undo_edit(OpenDocument &doc, const Library &lib);
Status redo_edit(OpenDocument &doc, const Library &lib);

// save.cpp
// A save over the document's own file is refused (ErrorKind::FileChangedOnDisk, nothing written)
// when another program has changed that file since it was opened or last saved, unless
// `on_change` says to overwrite it.
Status save_document_as(OpenDocument &doc, const fs::path &path,
                        OnDiskChange on_change = OnDiskChange::Refuse);
Status export_pages(const OpenDocument &doc, const Library &lib, const PageList &pages,
                    const fs::path &path);
Result<std::uint64_t> extract_images(const OpenDocument &doc, const PageList &pages,
                                     const fs::path &folder, const std::string &stem);
Result<std::vector<fs::path>> split_document(const OpenDocument &doc, const Library &lib,
                                             const std::vector<PageList> &groups,
                                             const fs::path &folder, const std::string &stem);

// The answer of a handler that a later version of the engine provides.
inline Error not_supported(std::string_view what) {
    return Error(fmt::format("{}: nicht unterstützt", what));
}

} // namespace engine
