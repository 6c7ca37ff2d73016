// Saving, edits, undo and redo of the active document. Each waits for the engine's reply.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/failure_text.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace app {

namespace {

// Object edits name page objects; those that name them by path may name objects inside groups.
struct ObjectEdit {
    std::vector<engine::ObjectPath> *paths = nullptr;
    std::uint64_t page = 0;
};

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

} // namespace

bool App::save_document() {
    if (auto *tab = active_tab(); tab && tab->summary.path)
        return save_to_path(*tab->summary.path);
    return save_as_dialog();
}

bool App::save_as_dialog() {
    auto *tab = active_tab();
    if (!tab)
        return false;
    platform::SaveRequest request{.title = "Speichern unter",
                                  .filters = {{"PDF", {"pdf"}}},
                                  .file_name = tab->display_name()};
    if (tab->summary.path && !tab->summary.path->parent_path().empty())
        request.folder = tab->summary.path->parent_path();
    auto chosen = dialogs().save_file(request);
    if (!chosen)
        return false;
    return save_to_path(std::move(*chosen));
}

bool App::save_to_path(std::filesystem::path path) {
    auto *tab = active_tab();
    if (!engine || !tab)
        return false;
    auto r = engine->save(tab->id, path);
    if (!r && r.error().kind() == engine::ErrorKind::FileChangedOnDisk) {
        ask_before_overwriting(std::move(path), r.error());
        return false;
    }
    return take_save_reply(*tab, path, std::move(r));
}

bool App::take_save_reply(DocumentTab &tab, const std::filesystem::path &path,
                          engine::Result<engine::DocSummary> r) {
    if (!r) {
        report_error(failure_text("Speichern fehlgeschlagen", path, r.error()));
        // The folder refuses new files and the file cannot be written over safely: another
        // place is the way out.
        if (r.error().kind() == engine::ErrorKind::InPlaceSaveUnsafe)
            return save_as_dialog();
        return false;
    }
    tab.summary = std::move(*r);
    tab.last_action = "Gespeichert";
    push_recent(prefs.recent, path);
    notify(fmt::format("Gespeichert: {}", engine::file_name_text(path)));
    return true;
}

bool App::apply_edit(engine::EditCommand edit) {
    auto *tab = active_tab();
    if (!engine || !tab)
        return false;
    return apply_edit_to(tab->id, std::move(edit));
}

bool App::apply_edit_to(engine::DocId doc, engine::EditCommand edit) {
    auto it = std::ranges::find(tabs, doc, &DocumentTab::id);
    if (!engine || it == tabs.end())
        return false;
    DocumentTab *tab = &*it;
    const std::string label(edit.label());
    engine::log::get(engine::log::kApp)->debug("apply {}", label);
    auto r = engine->edit(tab->id, std::move(edit));
    if (!r) {
        report_error(failure_text(label, r.error()));
        return false;
    }
    tab->apply_summary(std::move(*r));
    tab->last_action = label;
    drop_form_buffers(form_field_buffers, tab->id);
    return true;
}

void App::run_edit(engine::EditCommand edit) {
    ObjectEdit target = object_edit(edit);
    if (!target.paths) {
        apply_edit(std::move(edit));
        return;
    }
    const bool nested = std::ranges::any_of(
        *target.paths, [](const engine::ObjectPath &p) { return p.size() > 1; });
    if (!nested) {
        apply_edit(std::move(edit));
        return;
    }
    auto *tab = active_tab();
    if (!engine || !tab)
        return;
    const std::uint64_t page = target.page;
    const engine::PageObjectInfo *old = nullptr;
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
    const engine::Rect old_rect = old->rect;
    const engine::PageObjectKind old_kind = old->kind;
    const engine::DocId doc = tab->id;

    // A failed dissolve leaves the tab as it was, and must not let the edit hit another object.
    const bool dissolved = apply_edit(engine::EditCommand::DissolveGroups{page});
    tab = active_tab();
    if (!dissolved || !tab || tab->id != doc)
        return;

    auto listed = engine->page_objects_blocking(doc, page);
    if (!listed) {
        report_error(fmt::format("Objekte lesen: {}", listed.error().message()));
        return;
    }
    const float cx = (old_rect.x0 + old_rect.x1) / 2, cy = (old_rect.y0 + old_rect.y1) / 2;
    std::optional<std::size_t> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto &o = (*listed)[i];
        if (o.kind != old_kind)
            continue;
        const float d = std::fabs((o.rect.x0 + o.rect.x1) / 2 - cx) +
                        std::fabs((o.rect.y0 + o.rect.y1) / 2 - cy);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    std::optional<engine::PageObjectInfo> chosen;
    if (best)
        chosen = (*listed)[*best];
    tab->objects[page] = std::move(*listed);
    if (!chosen) {
        report_error("Objekt nach dem Auflösen nicht wiedergefunden");
        return;
    }
    tab->selected_object = canvas::ObjectSelection{page, chosen->first_path};
    *target.paths = chosen->member_paths;
    apply_edit(std::move(edit));
}

void App::undo() {
    auto *tab = active_tab();
    if (!engine || !tab || !tab->summary.can_undo)
        return;
    auto r = engine->undo(tab->id);
    if (!r) {
        report_error(r.error().message());
        return;
    }
    tab->apply_summary(std::move(*r));
    tab->last_action = "Rückgängig";
    // The typed values were the undone state's; showing them again would re-apply it.
    drop_form_buffers(form_field_buffers, tab->id);
}

void App::redo() {
    auto *tab = active_tab();
    if (!engine || !tab || !tab->summary.can_redo)
        return;
    auto r = engine->redo(tab->id);
    if (!r) {
        report_error(r.error().message());
        return;
    }
    tab->apply_summary(std::move(*r));
    tab->last_action = "Wiederholen";
    drop_form_buffers(form_field_buffers, tab->id);
}

} // namespace app
