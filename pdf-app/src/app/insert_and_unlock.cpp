// Two edits of the active document that fetch their input first: the pages of another PDF,
// chosen in a file dialog, and the password the document was opened with.
#include "app/app.hpp"

namespace app {

void App::insert_pdf_dialog(std::size_t index) {
    auto chosen = dialogs().open_files({.title = "PDF einfügen", .filters = {{"PDF", {"pdf"}}}});
    if (chosen.empty())
        return;
    (void)apply_edit(engine::EditCommand::InsertPagesFromFile{chosen.front(), std::nullopt, index});
}

void App::remove_password() {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    auto r = engine->password(tab->id);
    if (!r) {
        report_error(r.error().message());
        return;
    }
    if (!*r) {
        report_error("Dokument wurde ohne Passwort geöffnet \u2013 es ist nicht verschlüsselt.");
        return;
    }
    (void)apply_edit(engine::EditCommand::RemovePassword{std::move(**r)});
}

} // namespace app
