// A page opened for editing through PDFium, with the regeneration of its content under control.
#pragma once

#include <cstdint>
#include <set>

#include "document/document.hpp"

namespace engine {

// A page opened by an edit. It starts under per-object generation: every object inserted
// through it regenerates the page content at once. Under single generation the edit regenerates
// once after its last change; a change left without regeneration is regenerated (its failure
// unreported) when the page is released.
class EditPage {
  public:
    // `regenerated` (when given) gets `index` at every regeneration.
    EditPage(pdf::FPDF_DOCUMENT doc, PageHandle page, std::uint64_t index = 0,
             std::set<std::uint64_t> *regenerated = nullptr)
        : doc_(doc), page_(std::move(page)), index_(index), regenerated_(regenerated) {}
    EditPage(EditPage &&) noexcept = default;
    EditPage &operator=(EditPage &&) = delete;
    ~EditPage();

    pdf::FPDF_PAGE get() const { return page_.get(); }
    pdf::FPDF_DOCUMENT document() const { return doc_; }

    void set_single_generation() { per_object_ = false; }

    // Inserts an object into the page; under per-object generation the content follows at once.
    Status insert(pdf::FPDF_PAGEOBJECT object);
    // Records a change made directly on the page (annotations, object changes).
    Status changed();
    // FPDFPage_GenerateContent now.
    Status generate();

  private:
    pdf::FPDF_DOCUMENT doc_ = nullptr;
    PageHandle page_;
    std::uint64_t index_ = 0;
    std::set<std::uint64_t> *regenerated_ = nullptr;
    bool per_object_ = true;
    bool pending_ = false;
};

// Opens a page of the record for editing: the index must be below the page count (as signed
// 32-bit numbers), otherwise the page-access error. Its regenerations go into `doc.regenerated`.
Result<EditPage> load_page(OpenDocument &doc, std::uint64_t index);

} // namespace engine
