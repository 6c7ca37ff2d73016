// Pages opened by edits, with the content regeneration they owe the page.
#include "document/edit_page.hpp"

namespace engine {

namespace {
Error content_failure() {
    return pdfium_failure("PDFium: Seiteninhalt konnte nicht erzeugt werden");
}
} // namespace

EditPage::~EditPage() {
    // A late regeneration has no one left to report to; the page is closed either way.
    if (page_ && pending_) {
        pdf::api().FPDFPage_GenerateContent(page_.get());
        if (regenerated_)
            regenerated_->insert(index_);
    }
}

Status EditPage::insert(pdf::FPDF_PAGEOBJECT object) {
    pdf::api().FPDFPage_InsertObject(page_.get(), object);
    return changed();
}

Status EditPage::changed() {
    if (per_object_)
        return generate();
    pending_ = true;
    return {};
}

Status EditPage::generate() {
    pending_ = false;
    if (regenerated_)
        regenerated_->insert(index_);
    if (!pdf::api().FPDFPage_GenerateContent(page_.get()))
        return std::unexpected(content_failure());
    return {};
}

Result<EditPage> load_page(OpenDocument &doc, std::uint64_t index) {
    auto page = open_page(doc.document.handle(), index);
    if (!page)
        return std::unexpected(std::move(page.error()));
    return EditPage(doc.document.handle(), std::move(*page), index, &doc.regenerated);
}

} // namespace engine
