// The document actions that write new files: page images, extracted pages, the parts of a
// split and the embedded images, each into a place the user picks.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/failure_text.hpp"
#include "app/file_names.hpp"
#include "engine/log.hpp"
#include "engine/utf8.hpp"
#include "print/page_ranges.hpp"

namespace app {

namespace {

std::string path_text(const std::filesystem::path &p) {
    return engine::lossy_utf8(p.native());
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// Where a folder picker for the tab's output starts: the document's own folder.
std::optional<std::filesystem::path> document_folder(const DocumentTab &tab) {
    if (tab.summary.path && !tab.summary.path->parent_path().empty())
        return tab.summary.path->parent_path();
    return std::nullopt;
}

} // namespace

void App::export_page_images(float dpi, bool as_jpeg, bool all_pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    const std::string extension = as_jpeg ? "jpg" : "png";
    std::string base = tab->summary.path ? file_stem_text(*tab->summary.path) : std::string();
    if (base.empty())
        base = "seite";
    const engine::DocId doc = tab->id;
    if (all_pages) {
        auto folder = dialogs().pick_folder("Zielordner", document_folder(*tab));
        if (!folder)
            return;
        const std::uint64_t count = tab->summary.page_count;
        std::uint64_t failed = 0;
        for (std::uint64_t n = 0; n < count; ++n) {
            auto r = engine->export_page_image(
                doc, n, dpi, *folder / page_image_file_name(base, n, extension), as_jpeg);
            if (!r) {
                engine::log::get(engine::log::kApp)->warn("export: {}", r.error().message());
                ++failed;
            }
        }
        if (failed > 0)
            report_error(fmt::format("{} Seiten konnten nicht exportiert werden", failed));
        else
            notify(fmt::format("{} Seiten exportiert nach {}", count, path_text(*folder)));
        return;
    }
    platform::SaveRequest request{.title = "Seite als Bild exportieren",
                                  .filters = {{upper(extension), {extension}}},
                                  .file_name =
                                      page_image_file_name(base, tab->current_page, extension)};
    request.folder = document_folder(*tab);
    const std::uint64_t page = tab->current_page;
    auto chosen = dialogs().save_file(request);
    if (!chosen)
        return;
    auto r = engine->export_page_image(doc, page, dpi, *chosen, as_jpeg);
    if (!r)
        report_error(failure_text("Export", *chosen, r.error()));
    else
        notify(fmt::format("Exportiert: {}", path_text(*chosen)));
}

void App::extract_pages(std::vector<std::uint64_t> pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    platform::SaveRequest request{.title = "Seiten in neue Datei extrahieren",
                                  .filters = {{"PDF", {"pdf"}}},
                                  .file_name = "auszug.pdf"};
    if (tab->summary.path) {
        const auto proposed = derived_file_name(*tab->summary.path, "-auszug", "pdf");
        request.file_name = engine::file_name_text(proposed);
        if (!proposed.parent_path().empty())
            request.folder = proposed.parent_path();
    }
    const engine::DocId doc = tab->id;
    auto chosen = dialogs().save_file(request);
    if (!chosen)
        return;
    const std::size_t count = pages.size();
    auto r = engine->export_pages(doc, std::move(pages), *chosen);
    if (!r) {
        report_error(failure_text("Extrahieren", *chosen, r.error()));
        return;
    }
    notify(fmt::format("{} Seiten extrahiert", count));
    open_path(*chosen, std::nullopt);
}

void App::split_document(const std::vector<std::uint64_t> &pages, bool each_page) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    auto parts = split_parts(pages, each_page);
    if (parts.empty()) {
        report_error("Keine Seiten gewählt");
        return;
    }
    std::string stem = tab->summary.path ? file_stem_text(*tab->summary.path) : std::string();
    if (stem.empty())
        stem = "dokument";
    const engine::DocId doc = tab->id;
    auto folder = dialogs().pick_folder("Zielordner für die Teile", document_folder(*tab));
    if (!folder)
        return;
    auto r = engine->split(doc, std::move(parts), *folder, std::move(stem));
    if (!r) {
        report_error(failure_text("Trennen", *folder, r.error()));
        return;
    }
    notify(fmt::format("{} Dateien geschrieben nach {}", r->size(), path_text(*folder)));
}

void App::extract_images_dialog(bool all_pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab)
        return;
    std::vector<std::uint64_t> pages = all_pages ? print::all_page_indices(tab->summary.page_count)
                                                 : std::vector<std::uint64_t>{tab->current_page};
    const engine::DocId doc = tab->id;
    std::string stem = tab->summary.path ? file_stem_text(*tab->summary.path) : std::string();
    if (stem.empty())
        stem = "bild";
    auto folder = dialogs().pick_folder("Zielordner für Bilder", document_folder(*tab));
    if (!folder)
        return;
    auto r = engine->extract_images(doc, std::move(pages), *folder, std::move(stem));
    if (!r)
        report_error(failure_text("Bilder extrahieren", *folder, r.error()));
    else if (*r > 0)
        notify(fmt::format("{} Bilder gespeichert nach {}", *r, path_text(*folder)));
    else
        report_error("Keine eingebetteten Bilder gefunden");
}

} // namespace app
