// The document actions that write new files: page images, extracted pages, the parts of a
// split and the embedded images, each into a place the user picks. Each is a request whose reply
// the frame takes when it comes (App::await).
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/failure_text.hpp"
#include "app/file_names.hpp"
#include "engine/log.hpp"
#include "engine/utf8.hpp"
#include "print/page_ranges.hpp"

namespace app {

namespace {

// Only for text shown to the user: the requests are given the path itself, never this string.
std::string path_text(const std::filesystem::path &p) {
    return engine::lossy_utf8(p.native());
}

// Changes only a to z, so other bytes, such as those of an umlaut, stay as they are. The save
// dialog's filter label comes from here: "jpg" gives "JPG".
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// Where a folder picker for the tab's output starts: the document's own folder.
std::optional<std::filesystem::path> document_folder(const DocumentTab &tab) {
    // A bare name such as "a.pdf" has an empty parent path and counts as no folder, just like a
    // document without a path.
    if (tab.summary.path && !tab.summary.path->parent_path().empty())
        return tab.summary.path->parent_path();
    return std::nullopt;
}

// The pages of an image export, one request each, the next sent once the last has been
// answered: the frames go on between them and the window counts the pages.
struct PageImageRun {
    engine::DocId doc = 0;
    float dpi = 150;
    bool as_jpeg = false;
    std::filesystem::path folder;
    std::string base;
    std::string extension;
    std::uint64_t count = 0;
    // The 0-based page to send next, which is also the number of pages answered so far.
    std::uint64_t next = 0;
    // Pages answered with an error; they do not stop the run and are told as one number at its
    // end.
    std::uint64_t failed = 0;
};

// Sends one page per call and hands the run on by value to the reply's handler, which calls this
// again with `next` raised. With a count of 3, the calls with `next` 0, 1 and 2 send a page each,
// and the one with 3 tells the outcome.
void export_next_page(App &app, PageImageRun run) {
    // Closing the window or the document's tab ends the export after the page being written.
    if (run.next > 0 && run.next < run.count && app.closing_after_request(run.doc)) {
        app.notify(fmt::format("Export abgebrochen: {} von {} Seiten exportiert nach {}", run.next,
                               run.count, path_text(run.folder)));
        return;
    }
    // A run with a count of 0 ends here on its first call, before any request is sent.
    if (run.next == run.count || !app.engine) {
        // One failed page is enough to turn the closing message into an error. It gives only the
        // number; the reasons are in the log.
        if (run.failed > 0)
            app.report_error(fmt::format("{} Seiten konnten nicht exportiert werden", run.failed));
        else
            app.notify(
                fmt::format("{} Seiten exportiert nach {}", run.count, path_text(run.folder)));
        return;
    }
    // Copied out, like `doc` and `count` below, because the handler takes `run` by move in the
    // same call that is given these values. Arguments have no fixed order of evaluation, so
    // reading them from `run` there could find it already moved from.
    const std::uint64_t n = run.next;
    auto rx = app.engine->send_export_page_image(
        run.doc, n, run.dpi, run.folder / page_image_file_name(run.base, n, run.extension),
        run.as_jpeg);
    const engine::DocId doc = run.doc;
    const std::uint64_t count = run.count;
    app.await<std::monostate>(
        "Seiten als Bilder exportieren", doc, std::move(rx),
        [run = std::move(run)](App &app, engine::Result<std::monostate> r) mutable {
            if (!r) {
                // Logged, not shown, so that a long run with many bad pages does not raise a
                // message for each.
                engine::log::get(engine::log::kApp)->warn("export: {}", r.error().message());
                ++run.failed;
            }
            // Raised after a failure too; otherwise the same page would be sent again and the run
            // could go on without end.
            ++run.next;
            // Moves the captured run out, so the handler is good for one call.
            export_next_page(app, std::move(run));
        },
        n, count);
}

} // namespace

// With all pages the user picks a folder and the names are numbered by the run; with one page the
// user picks the file itself, and the numbered name is only a proposal.
void App::export_page_images(float dpi, bool as_jpeg, bool all_pages) {
    DocumentTab *tab = active_tab();
    // The check for a running request comes last, so it is made only when there is an engine and a
    // tab to work on.
    if (!engine || !tab || refuse_while_pending())
        return;
    const std::string extension = as_jpeg ? "jpg" : "png";
    std::string base = tab->summary.path ? file_stem_text(*tab->summary.path) : std::string();
    if (base.empty())
        base = "seite";
    // The request and its handler work with the id; the tab pointer is not kept beyond this call.
    const engine::DocId doc = tab->id;
    if (all_pages) {
        auto folder = dialogs().pick_folder("Zielordner", document_folder(*tab));
        if (!folder)
            return;
        // `next` and `failed` keep their defaults of 0, so the run starts at the first page.
        export_next_page(*this, PageImageRun{.doc = doc,
                                             .dpi = dpi,
                                             .as_jpeg = as_jpeg,
                                             .folder = std::move(*folder),
                                             .base = std::move(base),
                                             .extension = extension,
                                             .count = tab->summary.page_count});
        return;
    }
    // For "rechnung.pdf" with `current_page` 4, the PNG export proposes "rechnung-005.png".
    platform::SaveRequest request{.title = "Seite als Bild exportieren",
                                  .filters = {{upper(extension), {extension}}},
                                  .file_name =
                                      page_image_file_name(base, tab->current_page, extension)};
    request.folder = document_folder(*tab);
    // Read before the dialog opens, so the page sent is the one the proposed name was made from.
    const std::uint64_t page = tab->current_page;
    auto chosen = dialogs().save_file(request);
    if (!chosen)
        return;
    await<std::monostate>("Seite als Bild exportieren", doc,
                          engine->send_export_page_image(doc, page, dpi, *chosen, as_jpeg),
                          [path = *chosen](App &app, engine::Result<std::monostate> r) {
                              if (!r)
                                  app.report_error(failure_text("Export", path, r.error()));
                              else
                                  app.notify(fmt::format("Exportiert: {}", path_text(path)));
                          });
}

// Takes the list by value because it is moved into the request. The new file is opened once it has
// been written.
void App::extract_pages(std::vector<std::uint64_t> pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return;
    platform::SaveRequest request{.title = "Seiten in neue Datei extrahieren",
                                  .filters = {{"PDF", {"pdf"}}},
                                  .file_name = "auszug.pdf"};
    // "/a/bericht.pdf" proposes "bericht-auszug.pdf" in "/a"; a document without a path keeps
    // "auszug.pdf" and no folder.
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
    // Must be taken before `pages` is moved away below, as the message still needs the number.
    const std::size_t count = pages.size();
    await<std::monostate>("Seiten extrahieren", doc,
                          engine->send_export_pages(doc, std::move(pages), *chosen),
                          [path = *chosen, count](App &app, engine::Result<std::monostate> r) {
                              if (!r) {
                                  app.report_error(failure_text("Extrahieren", path, r.error()));
                                  return;
                              }
                              app.notify(fmt::format("{} Seiten extrahiert", count));
                              // Reached only on success, when the reply has confirmed the file.
                              app.open_path(path, std::nullopt);
                          });
}

void App::split_document(const std::vector<std::uint64_t> &pages, bool each_page) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return;
    // Worked out before the folder is asked for, so a choice without pages is refused without a
    // dialog. The list 0, 1, end marker, 2 gives two parts, or three with `each_page`.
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
    await<std::vector<std::filesystem::path>>(
        "PDF trennen", doc, engine->send_split(doc, std::move(parts), *folder, std::move(stem)),
        [folder = *folder](App &app, engine::Result<std::vector<std::filesystem::path>> r) {
            if (!r) {
                app.report_error(failure_text("Trennen", folder, r.error()));
                return;
            }
            // Counts the paths the engine returned, not the parts asked for.
            app.notify(fmt::format("{} Dateien geschrieben nach {}", r->size(), path_text(folder)));
        });
}

void App::extract_images_dialog(bool all_pages) {
    DocumentTab *tab = active_tab();
    if (!engine || !tab || refuse_while_pending())
        return;
    // Both cases become a list of 0-based pages, so a single request serves them.
    std::vector<std::uint64_t> pages = all_pages ? print::all_page_indices(tab->summary.page_count)
                                                 : std::vector<std::uint64_t>{tab->current_page};
    const engine::DocId doc = tab->id;
    std::string stem = tab->summary.path ? file_stem_text(*tab->summary.path) : std::string();
    if (stem.empty())
        stem = "bild";
    auto folder = dialogs().pick_folder("Zielordner für Bilder", document_folder(*tab));
    if (!folder)
        return;
    await<std::uint64_t>(
        "Bilder extrahieren", doc,
        engine->send_extract_images(doc, std::move(pages), *folder, std::move(stem)),
        [folder = *folder](App &app, engine::Result<std::uint64_t> r) {
            // A reply of 0 is no engine error, but it is still shown as one, since nothing was
            // found to save.
            if (!r)
                app.report_error(failure_text("Bilder extrahieren", folder, r.error()));
            else if (*r > 0)
                app.notify(fmt::format("{} Bilder gespeichert nach {}", *r, path_text(folder)));
            else
                app.report_error("Keine eingebetteten Bilder gefunden");
        });
}

} // namespace app
