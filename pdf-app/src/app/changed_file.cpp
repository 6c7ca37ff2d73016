// A save over the document's own file that found it changed by another program meanwhile: the
// question, and what its answer does. The document and its edits stay as they are whatever the
// user chooses.
#include <memory>

#include "app/app.hpp"
#include "engine/log.hpp"

namespace app {

void App::ask_before_overwriting(std::filesystem::path path, const engine::Error &why) {
    engine::log::get(engine::log::kApp)
        ->warn("Speichern angehalten, nichts geschrieben: {}", why.full_text());
    // The engine's innermost text says what happened to the file (replaced, cut short, written
    // over).
    open_modal(Modal::FileChangedOnDisk{std::move(path), why.root_cause()});
}

bool App::answer_changed_file(const ModalAction::SaveChangedFile &answer) {
    if (!answer.overwrite)
        return save_as_dialog();
    auto *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return false;
    const engine::DocId doc = tab->id;
    auto saved = std::make_shared<bool>(false);
    await<engine::DocSummary>(
        "Speichern", doc, engine->send_save(doc, answer.path, engine::OnDiskChange::Overwrite),
        [doc, path = answer.path, saved](App &app, engine::Result<engine::DocSummary> r) {
            app.take_save_reply(doc, path, std::move(r), [saved](App &, bool ok) { *saved = ok; });
        });
    return *saved;
}

} // namespace app
