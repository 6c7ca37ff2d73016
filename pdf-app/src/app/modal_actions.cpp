// What the frame does with the dialog's answer.
#include <fmt/format.h>

#include "app/app.hpp"

namespace app {

namespace {

std::optional<std::size_t> index_of(const std::vector<DocumentTab> &tabs,
                                    std::optional<engine::DocId> doc) {
    if (!doc)
        return std::nullopt;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == *doc)
            return i;
    return std::nullopt;
}

} // namespace

void App::carry_out_modal_action(ModalAction action) {
    using A = ModalAction;
    if (auto *o = action.get<A::OpenWithPassword>()) {
        open_path(std::move(o->path), std::move(o->password));
    } else if (auto *e = action.get<A::Edit>()) {
        if (e->bound) {
            auto i = index_of(tabs, e->doc);
            if (!i)
                return; // the tab it was meant for is gone
            active = *i;
        }
        run_edit(std::move(e->edit));
    } else if (auto *c = action.get<A::CloseTab>()) {
        std::optional<std::size_t> index;
        if (c->bound) {
            index = index_of(tabs, c->doc);
        } else {
            active = tabs.empty() ? 0 : std::min<std::size_t>(c->index, tabs.size() - 1);
            if (c->index < tabs.size())
                index = c->index;
        }
        if (index) {
            active = *index;
            if (c->save) {
                const bool saved = tabs[*index].summary.path
                                       ? save_to_path(*tabs[*index].summary.path)
                                       : save_as_dialog();
                if (!saved)
                    return;
            }
            const engine::DocId id = tabs[*index].id;
            DocumentTab removed = std::move(tabs[*index]);
            tabs.erase(tabs.begin() + std::ptrdiff_t(*index));
            if (engine)
                engine->send(engine::EngineCommand::Close{id});
            if (active >= tabs.size())
                active = tabs.empty() ? 0 : tabs.size() - 1;
            form_field_buffers.clear();
        }
        if (c->continue_quit)
            quit_pending = true;
    } else if (auto *err = action.get<A::Error>()) {
        report_error(std::move(err->text));
    }
}

} // namespace app
