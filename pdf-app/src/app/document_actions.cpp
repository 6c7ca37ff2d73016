// Opening and closing documents: the application's steps that add, find and remove its tabs.
#include "app/app.hpp"

namespace app {

// The pointer leads into the tab container, so it must not be kept across a call that adds or
// removes tabs. It is null when the active index names no tab.
DocumentTab *App::active_tab() {
    return active < tabs.size() ? &tabs[active] : nullptr;
}

// File dialogs set on the application take precedence over the native ones.
platform::FileDialogs &App::dialogs() {
    return file_dialogs ? *file_dialogs : platform::native_file_dialogs();
}

host::TextureStore &App::textures() {
    // Created on the first call and then shared by all later calls, even across application
    // objects.
    static host::GlTextureStore gl;
    return texture_store ? *texture_store : gl;
}

void App::open_path(std::filesystem::path path, std::optional<std::string> password) {
    if (!engine)
        return;
    // A file that is already open is not opened again; its tab becomes the active one, and a
    // password passed along is ignored.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].summary.path && paths_equal(*tabs[i].summary.path, path)) {
            active = i;
            return;
        }
    }
    // The pending entry keeps only the fact that a password was sent, not the password, which is
    // moved into the request.
    const bool sent = password.has_value();
    auto reply = engine->open(path, std::move(password));
    pending_opens.push_back(PendingOpen{std::move(path), std::move(reply), sent});
}

void App::open_file_dialog() {
    auto files = dialogs().open_files(
        {.title = "PDF öffnen", .filters = {{"PDF", {"pdf"}}}, .multiple = true});
    for (auto &f : files)
        open_path(std::move(f), std::nullopt);
}

// The path has to be read before the summary is moved into the new tab. The new tab goes to the
// end, which makes the last index the active one.
void App::add_document_tab(engine::DocId doc, engine::DocSummary summary) {
    if (summary.path)
        push_recent(prefs.recent, *summary.path);
    tabs.emplace_back(doc, std::move(summary), now());
    active = tabs.size() - 1;
}

void App::new_blank_document() {
    if (!engine || refuse_while_pending())
        return;
    await<engine::OpenedDocument>("Neues Dokument", std::nullopt,
                                  engine->send_new_document(595.276f, 841.89f),
                                  [](App &app, engine::Result<engine::OpenedDocument> r) {
                                      if (!r) {
                                          app.report_error(r.error().message());
                                          return;
                                      }
                                      app.add_document_tab(r->id, std::move(r->summary));
                                  });
}

void App::images_to_pdf_dialog() {
    if (!engine)
        return;
    auto files = dialogs().open_files(
        {.title = "Bilder wählen",
         .filters = {{"Bilder", {"png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff"}}},
         .multiple = true});
    if (files.empty())
        return;
    images_reply = engine->from_images(std::move(files));
    modal = Modal::ImagesToPdfBusy{};
}

void App::open_modal(Modal m) {
    // The dialog is tied to the document by id, because tab indexes shift when another tab closes.
    m.doc = active < tabs.size() ? std::optional<engine::DocId>(tabs[active].id) : std::nullopt;
    m.stamped = true;
    modal = std::move(m);
}

void App::close_document(std::size_t index, bool continue_quit) {
    // The tab of the running request closes once its reply has been taken: what follows from it
    // (a save's summary, an edit's) still has its tab, and the question about unsaved changes
    // sees them.
    if (index < tabs.size() && requests.pending && requests.pending->doc == tabs[index].id) {
        requests.closing_doc = tabs[index].id;
        // Captures the id instead of the index, since tabs may have moved by the time the request
        // is done. If the tab is gone by then, only a quit in progress is carried on.
        when_idle([doc = tabs[index].id, continue_quit](App &app) {
            // Cleared only while it still names this document; a later close of another tab may
            // have overwritten it.
            if (app.requests.closing_doc == doc)
                app.requests.closing_doc.reset();
            for (std::size_t i = 0; i < app.tabs.size(); ++i)
                if (app.tabs[i].id == doc)
                    return app.close_document(i, continue_quit);
            if (continue_quit)
                app.quit_pending = true;
        });
        return;
    }
    if (index < tabs.size()) {
        // An edited tab is brought to the front and stays open; the question carries the index and
        // the quit flag for the answer.
        if (tabs[index].summary.modified) {
            active = index;
            open_modal(Modal::ConfirmClose{index, continue_quit});
            return;
        }
        // Copied before the erase, because the engine and the form buffers still need the id
        // afterwards.
        const engine::DocId id = tabs[index].id;
        DocumentTab removed = std::move(tabs[index]);
        tabs.erase(tabs.begin() + std::ptrdiff_t(index));
        if (engine)
            engine->send(engine::EngineCommand::Close{id});
        // Keeps the index in range: closing the last of three tabs while it is active moves it
        // from 2 to 1, and closing the only tab gives 0.
        if (active >= tabs.size())
            active = tabs.empty() ? 0 : tabs.size() - 1;
        drop_form_buffers(form_field_buffers, id);
    }
    if (continue_quit)
        quit_pending = true;
}

} // namespace app
