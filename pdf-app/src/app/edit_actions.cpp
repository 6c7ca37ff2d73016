// Saving, edits, undo and redo of the active document. Each sends its request and goes on with
// the reply when it comes (App::await).
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/failure_text.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace app {

namespace {

// Object edits name page objects; those that name them by path may name objects inside groups.
struct ObjectEdit {
    // Points into the edit it was taken from, so it must not be used once that edit has been
    // moved. Null for an edit that names no objects by path.
    std::vector<engine::ObjectPath> *paths = nullptr;
    std::uint64_t page = 0;
};

// Finds the paths without a list of edit types: an alternative qualifies when its traits call it
// an object edit and it has a `paths` member. The `requires` test is what lets alternatives
// without that member compile.
ObjectEdit object_edit(engine::EditCommand &edit) {
    return std::visit(
        [](auto &e) -> ObjectEdit {
            using K = std::decay_t<decltype(e)>;
            if constexpr (K::traits.object_edit() && requires { e.paths; })
                return {&e.paths, e.page};
            else
                return {};
        },
        edit.kind);
}

// Runs `then`, if any, with the outcome.
void call(Then &then, App &app, bool ok) {
    // `then` is optional, so outcomes go through here rather than calling it directly; an empty
    // one would throw if it were called like an empty std::function.
    if (then)
        then(app, ok);
}

// The outcome as the caller's return value sees it: true once a quick reply succeeded.
struct Outcome {
    // Shared with the recorded callback, because the reply may come after the function that made
    // this Outcome has returned.
    std::shared_ptr<bool> ok = std::make_shared<bool>(false);
    // Wraps the caller's `then` so that the outcome is kept as well.
    Then record(Then then) {
        // The flag is set before the caller's `then` runs, and it is set even when there is no
        // `then`.
        return [ok = ok, then = std::move(then)](App &app, bool r) mutable {
            *ok = r;
            call(then, app, r);
        };
    }
};

} // namespace

bool App::save_document(Then then) {
    // A document without a path has nowhere to be saved yet, so it takes the dialog's way.
    if (auto *tab = active_tab(); tab && tab->summary.path)
        return save_to_path(*tab->summary.path, std::move(then));
    return save_as_dialog(std::move(then));
}

bool App::save_as_dialog(Then then) {
    auto *tab = active_tab();
    // Checked before the dialog opens, so that nobody picks a place for a save that would then be
    // refused. save_to_path checks again after the choice.
    if (!tab || refuse_while_pending()) {
        call(then, *this, false);
        return false;
    }
    platform::SaveRequest request{.title = "Speichern unter",
                                  .filters = {{"PDF", {"pdf"}}},
                                  .file_name = tab->display_name()};
    if (tab->summary.path && !tab->summary.path->parent_path().empty())
        request.folder = tab->summary.path->parent_path();
    auto chosen = dialogs().save_file(request);
    if (!chosen) {
        call(then, *this, false);
        return false;
    }
    return save_to_path(std::move(*chosen), std::move(then));
}

bool App::save_to_path(std::filesystem::path path, Then then) {
    auto *tab = active_tab();
    if (!engine || !tab || refuse_while_pending()) {
        call(then, *this, false);
        return false;
    }
    Outcome outcome;
    const engine::DocId doc = tab->id;
    auto rx = engine->send_save(doc, path);
    // The reply carries the document's id, not the tab pointer: tabs can be closed or moved in
    // their vector before it comes. It also holds its own path, needed for the messages and the
    // recent list.
    ReplyThen<engine::DocSummary> saved = [doc, path, then = outcome.record(std::move(then))](
                                              App &app,
                                              engine::Result<engine::DocSummary> r) mutable {
        // The question about overwriting takes the path over, and this save counts as not done:
        // `then` hears false at once, so whatever was to follow a successful save does not go
        // ahead.
        if (!r && r.error().kind() == engine::ErrorKind::FileChangedOnDisk) {
            app.ask_before_overwriting(std::move(path), r.error());
            call(then, app, false);
            return;
        }
        app.take_save_reply(doc, path, std::move(r), std::move(then));
    };
    await("Speichern", doc, std::move(rx), std::move(saved));
    // True only if the reply was already handled inside await and was a success. A save still
    // under way also gives false, so a caller that needs the final outcome must pass `then`.
    return *outcome.ok;
}

void App::take_save_reply(engine::DocId doc, const std::filesystem::path &path,
                          engine::Result<engine::DocSummary> r, Then then) {
    DocumentTab *tab = tab_of(doc);
    if (!r) {
        report_error(failure_text("Speichern fehlgeschlagen", path, r.error()));
        // The folder refuses new files and the file cannot be written over safely: another
        // place is the way out.
        if (r.error().kind() == engine::ErrorKind::InPlaceSaveUnsafe && tab) {
            // save_as_dialog works on the active tab, so the tab whose save failed is made active
            // first; the pointer difference is its index in `tabs`. `then` moves on to the new
            // attempt and hears that one's outcome instead of false here.
            active = std::size_t(tab - tabs.data());
            save_as_dialog(std::move(then));
            return;
        }
        call(then, *this, false);
        return;
    }
    if (!tab) {
        call(then, *this, false);
        return;
    }
    // Assigned directly and not through apply_summary: saving leaves the content as it was, so the
    // cached pages and lists still hold.
    tab->summary = std::move(*r);
    tab->last_action = "Gespeichert";
    push_recent(prefs.recent, path);
    notify(fmt::format("Gespeichert: {}", engine::file_name_text(path)));
    call(then, *this, true);
}

bool App::apply_edit(engine::EditCommand edit, Then then) {
    auto *tab = active_tab();
    if (!engine || !tab) {
        call(then, *this, false);
        return false;
    }
    return apply_edit_to(tab->id, std::move(edit), std::move(then));
}

bool App::apply_edit_to(engine::DocId doc, engine::EditCommand edit, Then then) {
    if (!engine || !tab_of(doc) || refuse_while_pending()) {
        call(then, *this, false);
        return false;
    }
    // Copied out before the edit is moved into the request, since the reply still needs it for the
    // error text and for last_action.
    std::string label(edit.label());
    engine::log::get(engine::log::kApp)->debug("apply {}", label);
    Outcome outcome;
    // The form card's sent values stay noted while the edit runs: only its answer tells
    // whether they were taken.
    form_field_buffers.section.awaiting = doc;
    auto rx = engine->send_edit(doc, std::move(edit));
    ReplyThen<engine::DocSummary> taken = [doc, label, then = outcome.record(std::move(then))](
                                              App &app,
                                              engine::Result<engine::DocSummary> r) mutable {
        // Cleared before the outcome is looked at, so failure and a closed tab end the wait too.
        // On failure the typed form values stay in their buffers; they are dropped only after the
        // new summary is in.
        app.form_field_buffers.section.awaiting.reset();
        DocumentTab *tab = app.tab_of(doc);
        if (!r) {
            app.report_error(failure_text(label, r.error()));
            call(then, app, false);
            return;
        }
        if (!tab) {
            call(then, app, false);
            return;
        }
        tab->apply_summary(std::move(*r));
        tab->last_action = label;
        drop_form_buffers(app.form_field_buffers, doc);
        call(then, app, true);
    };
    await(label, doc, std::move(rx), std::move(taken));
    return *outcome.ok;
}

namespace {

// After the dissolve: the page's objects read anew, the one that stands where the old one stood
// chosen, and the edit sent for its members.
void edit_dissolved(App &app, engine::DocId doc, std::uint64_t page, engine::Rect old_rect,
                    engine::PageObjectKind old_kind, engine::EditCommand edit,
                    engine::Result<std::vector<engine::PageObjectInfo>> listed) {
    DocumentTab *tab = app.tab_of(doc);
    if (!listed) {
        app.report_error(fmt::format("Objekte lesen: {}", listed.error().message()));
        return;
    }
    if (!tab)
        return;
    // Dissolving changes the paths, so the object is known again by its kind and the place of its
    // centre. With the old centre at (100, 200), a candidate at (102, 201) is 2 + 1 = 3 away and
    // wins over one at (150, 200), which is 50 away.
    const float cx = (old_rect.x0 + old_rect.x1) / 2, cy = (old_rect.y0 + old_rect.y1) / 2;
    std::optional<std::size_t> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto &o = (*listed)[i];
        if (o.kind != old_kind)
            continue;
        const float d = std::fabs((o.rect.x0 + o.rect.x1) / 2 - cx) +
                        std::fabs((o.rect.y0 + o.rect.y1) / 2 - cy);
        // The first object of the right kind is taken whatever its distance; after that only a
        // strictly nearer one replaces it, so a tie goes to the earlier in the list.
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    std::optional<engine::PageObjectInfo> chosen;
    // Copied before the list is moved into the cache below, after which `listed` can no longer be
    // indexed. The list is cached even when nothing matched.
    if (best)
        chosen = (*listed)[*best];
    tab->objects[page] = std::move(*listed);
    if (!chosen) {
        app.report_error("Objekt nach dem Auflösen nicht wiedergefunden");
        return;
    }
    // The selection follows to the new path. The edit's paths are then looked up afresh, as the
    // edit has been moved since run_edit found them; they cannot be null, because only edits with
    // paths are sent this way.
    tab->selected_object = canvas::ObjectSelection{page, chosen->first_path};
    *object_edit(edit).paths = chosen->member_paths;
    app.apply_edit(std::move(edit));
}

} // namespace

// Edits that reach into a group take three steps: dissolve the page's groups, read its objects
// again, then send the edit with the new paths. Each step starts from the reply of the one before,
// and a failure ends the chain. All other edits go straight to apply_edit.
void App::run_edit(engine::EditCommand edit) {
    ObjectEdit target = object_edit(edit);
    if (!target.paths) {
        apply_edit(std::move(edit));
        return;
    }
    // A path of one element, such as {4}, names an object on the page itself; {4, 1} lies inside a
    // group. One nested path is enough for the long way, and it also proves that the list is not
    // empty, so front() below is valid.
    const bool nested = std::ranges::any_of(
        *target.paths, [](const engine::ObjectPath &p) { return p.size() > 1; });
    if (!nested) {
        apply_edit(std::move(edit));
        return;
    }
    auto *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return;
    const std::uint64_t page = target.page;
    const engine::PageObjectInfo *old = nullptr;
    // Only cached objects are searched, so a page whose list is not there ends in the same message
    // as an object that is gone.
    if (auto it = tab->objects.find(page); it != tab->objects.end())
        for (const auto &o : it->second)
            if (o.first_path == target.paths->front()) {
                old = &o;
                break;
            }
    if (!old) {
        report_error("Objekt nicht mehr gefunden");
        return;
    }
    // Copied now, because `old` points into the cached object list, which apply_summary discards
    // when the dissolve succeeds.
    const engine::Rect old_rect = old->rect;
    const engine::PageObjectKind old_kind = old->kind;
    const engine::DocId doc = tab->id;

    // A failed dissolve leaves the tab as it was, and must not let the edit hit another object.
    apply_edit(
        engine::EditCommand::DissolveGroups{page},
        [doc, page, old_rect, old_kind, edit = std::move(edit)](App &app, bool dissolved) mutable {
            // Looked up again, since the user may have switched or closed tabs during the
            // dissolve; the edit is then given up without a message.
            DocumentTab *now = app.active_tab();
            if (!dissolved || !now || now->id != doc || !app.engine)
                return;
            // Taken before the call, because the arguments may be evaluated in any order and the
            // lambda's capture moves the edit away.
            std::string label(edit.label());
            app.await<std::vector<engine::PageObjectInfo>>(
                std::move(label), doc, app.engine->page_objects(doc, page),
                [doc, page, old_rect, old_kind, edit = std::move(edit)](
                    App &app, engine::Result<std::vector<engine::PageObjectInfo>> listed) mutable {
                    edit_dissolved(app, doc, page, old_rect, old_kind, std::move(edit),
                                   std::move(listed));
                });
        });
}

namespace {

// Undo and redo: the same reply, taken under their own names.
void step_history(App &app, bool forward) {
    auto *tab = app.active_tab();
    // With nothing to undo or redo this returns without a message and sends nothing.
    if (!app.engine || !tab || !(forward ? tab->summary.can_redo : tab->summary.can_undo) ||
        app.refuse_while_pending())
        return;
    const engine::DocId doc = tab->id;
    const char *label = forward ? "Wiederholen" : "Rückgängig";
    auto rx = forward ? app.engine->send_redo(doc) : app.engine->send_undo(doc);
    // Set before await, as in apply_edit_to, because the reply that clears it may already be
    // handled inside that call.
    app.form_field_buffers.section.awaiting = doc;
    app.await<engine::DocSummary>(label, doc, std::move(rx),
                                  [doc, label](App &app, engine::Result<engine::DocSummary> r) {
                                      app.form_field_buffers.section.awaiting.reset();
                                      if (!r) {
                                          // The content did not change, so the caches, last_action
                                          // and the typed form values all stay.
                                          app.report_error(r.error().message());
                                          return;
                                      }
                                      DocumentTab *tab = app.tab_of(doc);
                                      if (!tab)
                                          return;
                                      tab->apply_summary(std::move(*r));
                                      tab->last_action = label;
                                      // The typed values were the undone state's; showing them
                                      // again would re-apply it.
                                      drop_form_buffers(app.form_field_buffers, doc);
                                  });
}

} // namespace

void App::undo() {
    step_history(*this, false);
}

void App::redo() {
    step_history(*this, true);
}

} // namespace app
