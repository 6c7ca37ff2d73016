// What the frame does with the dialog's answer.
#include <fmt/format.h>

#include "app/app.hpp"

namespace app {

namespace {

// An empty `doc` matches no tab, so callers treat it like a document that has been closed.
std::optional<std::size_t> index_of(const std::vector<DocumentTab> &tabs,
                                    std::optional<engine::DocId> doc) {
    if (!doc)
        return std::nullopt;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == *doc)
            return i;
    return std::nullopt;
}

// A bound action acts on its dialog's tab, made active again; false when that tab is gone.
bool activate_bound(std::vector<DocumentTab> &tabs, std::size_t &active, bool bound,
                    std::optional<engine::DocId> doc) {
    // An unbound action runs on whichever tab is active now, and `active` stays untouched.
    if (!bound)
        return true;
    auto i = index_of(tabs, doc);
    if (!i)
        return false;
    active = *i;
    return true;
}

// Takes the tab of `doc` out of the window (its changes, if any, are given up or saved) and
// goes on with the quit when it was part of one.
void remove_tab(App &app, engine::DocId doc, bool continue_quit) {
    if (auto i = index_of(app.tabs, doc)) {
        // Moved out before the erase, so the tab's contents live to the end of this block, after
        // the engine has been sent the close and the form buffers are dropped.
        DocumentTab removed = std::move(app.tabs[*i]);
        app.tabs.erase(app.tabs.begin() + std::ptrdiff_t(*i));
        if (app.engine)
            app.engine->send(engine::EngineCommand::Close{doc});
        // Keeps `active` a valid index: with three tabs and the last one active (2), removing it
        // leaves two and `active` becomes 1. With no tabs left it is 0.
        if (app.active >= app.tabs.size())
            app.active = app.tabs.empty() ? 0 : app.tabs.size() - 1;
        drop_form_buffers(app.form_field_buffers, doc);
    }
    // Outside the search on purpose: a tab that is already gone must not stop the quit.
    if (continue_quit)
        app.quit_pending = true;
}

} // namespace

// Carries out the first alternative that matches. The pointers refer into `action`, which is this
// call's own copy, so paths, edits and page lists can be moved out of it.
void App::carry_out_modal_action(ModalAction action) {
    using A = ModalAction;
    if (auto *o = action.get<A::OpenWithPassword>()) {
        open_path(std::move(o->path), std::move(o->password));
    } else if (auto *e = action.get<A::Edit>()) {
        if (activate_bound(tabs, active, e->bound, e->doc))
            run_edit(std::move(e->edit));
    } else if (auto *x = action.get<A::ExportPageImages>()) {
        if (activate_bound(tabs, active, x->bound, x->doc))
            export_page_images(x->scale, x->as_jpeg, x->all_pages);
    } else if (auto *p = action.get<A::ExtractPages>()) {
        if (activate_bound(tabs, active, p->bound, p->doc))
            extract_pages(std::move(p->pages));
    } else if (auto *sp = action.get<A::SplitDocument>()) {
        if (activate_bound(tabs, active, sp->bound, sp->doc))
            split_document(sp->pages, sp->each_page);
    } else if (auto *sig = action.get<A::SignatureReady>()) {
        take_signature(std::move(sig->signature));
    } else if (auto *u = action.get<A::InstallUpdate>()) {
        install_update_asked(std::move(u->manifest));
    } else if (auto *sp = action.get<A::StartPrint>()) {
        start_print_job(std::move(sp->settings), std::move(sp->pages));
    } else if (auto *q = action.get<A::MakeQrCode>()) {
        make_qr_code(q->text);
    } else if (auto *c = action.get<A::CloseTab>()) {
        std::optional<std::size_t> index;
        if (c->bound) {
            index = index_of(tabs, c->doc);
        } else {
            // The clamp affects the active tab alone. With three tabs, index 5 activates tab 2,
            // but `index` stays empty and nothing is closed.
            active = tabs.empty() ? 0 : std::min<std::size_t>(c->index, tabs.size() - 1);
            if (c->index < tabs.size())
                index = c->index;
        }
        // There is no tab to close, so a quit in progress goes straight on to its next step.
        if (!index) {
            if (c->continue_quit)
                quit_pending = true;
            return;
        }
        active = *index;
        // Taken by value because the save may finish in a later frame, when `action` no longer
        // exists and the tab may sit at another index. remove_tab looks the id up again.
        const engine::DocId id = tabs[*index].id;
        const bool continue_quit = c->continue_quit;
        if (!c->save) {
            remove_tab(*this, id, continue_quit);
            return;
        }
        // The tab closes, and the quit goes on, only once its save has succeeded.
        Then close_after = [id, continue_quit](App &app, bool saved) {
            if (saved)
                remove_tab(app, id, continue_quit);
        };
        // A document without a path has to be given one first. Both ways hand on `close_after`, so
        // a save that reports false leaves the tab open and does not set `quit_pending`.
        if (tabs[*index].summary.path)
            save_to_path(*tabs[*index].summary.path, std::move(close_after));
        else
            save_as_dialog(std::move(close_after));
    } else if (auto *changed = action.get<A::SaveChangedFile>()) {
        if (activate_bound(tabs, active, changed->bound, changed->doc))
            answer_changed_file(*changed);
    } else if (auto *err = action.get<A::Error>()) {
        report_error(std::move(err->text));
    }
}

} // namespace app
