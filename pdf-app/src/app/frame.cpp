// The steps of the frame that keep documents and dialogs moving.
#include <fmt/format.h>

#include "app/app.hpp"

namespace app {

void App::poll_pending_opens() {
    for (std::size_t i = 0; i < pending_opens.size();) {
        auto r = pending_opens[i].reply.try_recv();
        if (r.status == engine::RecvStatus::Empty) {
            ++i;
            continue;
        }
        PendingOpen entry = std::move(pending_opens[i]);
        pending_opens.erase(pending_opens.begin() + std::ptrdiff_t(i));
        if (r.status == engine::RecvStatus::Closed) {
            report_error("Engine antwortet nicht");
            continue;
        }
        auto &result = *r.value;
        if (result) {
            add_document_tab(result->id, std::move(result->summary));
            notify(fmt::format("Geöffnet: {}", file_name_text(entry.path)));
        } else if (result.error().has_message("PASSWORD")) {
            // The marker is one whole message of the chain; a file path in an outer context
            // that happens to contain the word does not count.
            open_modal(Modal::PasswordPrompt{entry.path, {}, entry.password_sent});
        } else {
            report_error(fmt::format("Öffnen fehlgeschlagen: {}", result.error().message()));
        }
    }
}

void App::poll_images_reply() {
    if (!images_reply)
        return;
    auto r = images_reply->try_recv();
    if (r.status != engine::RecvStatus::Value)
        return;
    images_reply.reset();
    modal = Modal{};
    if (*r.value)
        add_document_tab((*r.value)->id, std::move((*r.value)->summary));
    else
        report_error(fmt::format("PDF aus Bildern: {}", r.value->error().message()));
}

void App::poll_tabs(host::Frame &frame) {
    std::vector<std::string> errors;
    for (auto &tab : tabs)
        if (tab.poll_replies(textures(), errors, now()))
            frame.request_repaint();
    for (auto &e : errors)
        report_error(std::move(e));
}

void App::open_dropped_files(const std::vector<std::filesystem::path> &paths) {
    for (const auto &p : paths)
        if (has_pdf_extension(p))
            open_path(p, std::nullopt);
}

namespace {

std::optional<std::size_t> first_modified(const std::vector<DocumentTab> &tabs) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].summary.modified)
            return i;
    return std::nullopt;
}

} // namespace

void App::handle_close_request(host::Frame &frame) {
    if (!frame.close_requested || quit_pending || exit_requested)
        return;
    if (auto i = first_modified(tabs)) {
        frame.send(host::CancelCloseCommand{});
        close_document(*i, true);
    }
}

void App::continue_quit(host::Frame &frame) {
    if (!quit_pending)
        return;
    if (auto i = first_modified(tabs)) {
        quit_pending = false;
        close_document(*i, true);
    } else {
        frame.send(host::CloseCommand{});
    }
}

} // namespace app
