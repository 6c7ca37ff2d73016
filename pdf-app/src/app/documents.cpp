// Opening and closing documents.
#include <algorithm>
#include <cctype>

#include "app/app.hpp"

namespace app {

namespace {

constexpr std::size_t kMaxRecent = 10;

// Path elements as the comparison sees them. On Linux only "/" separates: a backslash and a
// colon are ordinary characters of a file name, so "/p/a\\b.pdf" is one file in /p and
// "c:/x" is a relative path whose first folder is "c:".
std::vector<std::string> path_elements(const std::filesystem::path &p) {
    const std::string &s = p.native();
    std::vector<std::string> out;
    std::size_t i = 0;
    if (i < s.size() && s[i] == '/')
        out.push_back("/");
    while (i < s.size()) {
        const std::size_t j = s.find('/', i);
        std::string part = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!part.empty() && part != ".")
            out.push_back(std::move(part));
        if (j == std::string::npos)
            break;
        i = j + 1;
    }
    return out;
}

} // namespace

bool paths_equal(const std::filesystem::path &a, const std::filesystem::path &b) {
    return path_elements(a) == path_elements(b);
}

void push_recent(std::vector<std::filesystem::path> &recent, const std::filesystem::path &path) {
    std::erase_if(recent, [&](const std::filesystem::path &p) { return paths_equal(p, path); });
    recent.insert(recent.begin(), path);
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
}

bool has_pdf_extension(const std::filesystem::path &path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..")
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "pdf";
}

std::string file_stem_text(const std::filesystem::path &path) {
    if (file_name_text(path).empty())
        return {};
    return lossy_utf8(path.stem().native());
}

DocumentTab *App::active_tab() {
    return active < tabs.size() ? &tabs[active] : nullptr;
}

platform::FileDialogs &App::dialogs() {
    return file_dialogs ? *file_dialogs : platform::native_file_dialogs();
}

TextureStore &App::textures() {
    static host::GlTextureStore gl;
    return texture_store ? *texture_store : gl;
}

void App::open_path(std::filesystem::path path, std::optional<std::string> password) {
    if (!engine)
        return;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].summary.path && paths_equal(*tabs[i].summary.path, path)) {
            active = i;
            return;
        }
    }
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

void App::add_document_tab(engine::DocId doc, engine::DocSummary summary) {
    if (summary.path)
        push_recent(prefs.recent, *summary.path);
    tabs.emplace_back(doc, std::move(summary), now());
    active = tabs.size() - 1;
}

void App::new_blank_document() {
    if (!engine)
        return;
    auto r = engine->new_document(595.276f, 841.89f);
    if (!r) {
        report_error(r.error().message());
        return;
    }
    add_document_tab(r->id, std::move(r->summary));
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
    m.doc = active < tabs.size() ? std::optional<engine::DocId>(tabs[active].id) : std::nullopt;
    m.stamped = true;
    modal = std::move(m);
}

void App::close_document(std::size_t index, bool continue_quit) {
    if (index < tabs.size()) {
        if (tabs[index].summary.modified) {
            active = index;
            open_modal(Modal::ConfirmClose{index, continue_quit});
            return;
        }
        const engine::DocId id = tabs[index].id;
        DocumentTab removed = std::move(tabs[index]);
        tabs.erase(tabs.begin() + std::ptrdiff_t(index));
        if (engine)
            engine->send(engine::EngineCommand::Close{id});
        if (active >= tabs.size())
            active = tabs.empty() ? 0 : tabs.size() - 1;
        drop_form_buffers(form_field_buffers, id);
    }
    if (continue_quit)
        quit_pending = true;
}

} // namespace app
