// Two edits of the active document that fetch their input first: the pages of another PDF,
// chosen in a file dialog, and the password the document was opened with.
#include "app/app.hpp"

namespace app {

void App::insert_pdf_dialog(std::size_t index) {
    if (refuse_while_pending())
        return;
    auto chosen = dialogs().open_files({.title = "PDF einfügen", .filters = {{"PDF", {"pdf"}}}});
    if (chosen.empty())
        return;
    (void)apply_edit(engine::EditCommand::InsertPagesFromFile{chosen.front(), std::nullopt, index});
}

void App::remove_password() {
    DocumentTab *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return;
    const engine::DocId doc = tab->id;
    await<std::optional<std::string>>(
        "Passwortschutz entfernen", doc, engine->send_password(doc),
        [doc](App &app, engine::Result<std::optional<std::string>> r) {
            if (!r) {
                app.report_error(r.error().message());
                return;
            }
            if (!*r) {
                app.report_error(
                    "Dokument wurde ohne Passwort geöffnet \u2013 es ist nicht verschlüsselt.");
                return;
            }
            (void)app.apply_edit_to(doc, engine::EditCommand::RemovePassword{std::move(**r)});
        });
}

} // namespace app
