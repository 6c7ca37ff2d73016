/*
 * Connects the menu, toolbar, tab bar and status bar to the application. The panel functions
 * follow one pattern: they gather a view of the App's state, let the panel draw it and return the
 * user's choice, and only then act on that choice. Drawing therefore does not change the App
 * directly, and actions that alter the tabs or settings run after the panel has finished with its
 * view. The remaining functions carry out single choices, or build the title shown on a tab.
 */
#include "app/bar_actions.hpp"

#include <vector>

#include "app/app.hpp"
#include "app/command_actions.hpp"
#include "canvas/view.hpp"
#include "engine/utf8.hpp"
#include "host/theme.hpp"
#include "panels/bars.hpp"
#include "panels/menus.hpp"

namespace app {

void menu_panel(App &app, host::Frame &frame) {
    const DocumentTab *tab = app.active_tab();
    const panels::MenuBarView view{
        .snap = take_menu_snapshot(app),
        .has_selection_text =
            [tab] {
                const auto text = tab ? tab->selected_text() : std::nullopt;
                return text && !text->empty();
            },
        .page_targets = page_menu_targets(tab).size(),
        .show_left = app.prefs.show_left,
        .show_right = app.prefs.show_right,
        .dark = app.prefs.dark,
        .tool = app.tool,
        .recent = app.prefs.recent,
    };
    // The view borrows from the App, so it is not used again below: opening a file or running a
    // command may change what it refers to.
    const panels::MenuChoice choice = panels::menu_panel(view, host::palette(app.prefs.dark));
    if (choice.recent)
        open_recent(app, *choice.recent);
    if (choice.tool)
        tools_menu_act(app, *choice.tool);
    if (choice.command)
        run_command(app, frame, *choice.command);
}

void toolbar_panel(App &app, host::Frame &frame) {
    const DocumentTab *tab = app.active_tab();
    const panels::ToolbarChoice choice = panels::toolbar_panel({
        .snap = take_menu_snapshot(app),
        .tool = app.tool,
        .zoom = tab ? tab->zoom : 1.0f,
        .show_left = app.prefs.show_left,
        .show_right = app.prefs.show_right,
        .dark = app.prefs.dark,
    });
    // The tab is fetched again because the pointer above is read-only and the zoom must be
    // written. Without a tab the choice is dropped.
    if (choice.zoom)
        if (auto *active = app.active_tab())
            canvas::set_manual_zoom(*active, *choice.zoom, app.now());
    if (choice.tool)
        app.set_tool(*choice.tool);
    if (choice.command)
        run_command(app, frame, *choice.command);
}

void tabs_panel(App &app) {
    // Titles stand in the order of app.tabs, so an index the panel returns is an index into that
    // list as well.
    std::vector<std::string> titles;
    titles.reserve(app.tabs.size());
    for (const DocumentTab &tab : app.tabs)
        titles.push_back(tab_title(tab));
    const panels::TabBarChoice choice =
        panels::tabs_panel(titles, app.active, host::palette(app.prefs.dark));
    if (choice.open)
        app.open_file_dialog();
    carry_out_tab_requests(app, choice.activate, choice.close);
}

// Both indices count the tabs as they were drawn, so activation comes first. With three tabs, once
// tab 0 is gone index 2 would lie past the end. The false tells close_document that this closing
// is not part of quitting.
void carry_out_tab_requests(App &app, std::optional<std::size_t> activate,
                            std::optional<std::size_t> close) {
    if (activate)
        app.active = *activate;
    if (close)
        app.close_document(*close, false);
}

void status_panel(App &app) {
    DocumentTab *tab = app.active_tab();
    // Stays empty without a tab, and the panel then gets a null pointer; the page-number text is
    // passed either way, as it belongs to the App and not to a tab.
    std::optional<panels::StatusTab> shown;
    if (tab)
        shown.emplace(tab->summary, *tab, tab->last_action);
    const auto page = panels::status_panel(shown ? &*shown : nullptr, app.tool, app.page_input,
                                           host::palette(app.prefs.dark));
    // Only records the wanted page in the tab; no scrolling happens here.
    if (tab && page)
        tab->goto_page = *page;
}

void open_recent(App &app, const std::filesystem::path &path) {
    // Only whether the file's metadata can be read counts here; whether it is a PDF the open
    // finds out.
    std::error_code ec;
    // The overload with an error code reports a failure without throwing, so an unreachable path
    // ends in the message below instead of an exception.
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) {
        app.report_error_str("Datei nicht mehr vorhanden");
        app.prefs.drop_missing_recent(path);
        return;
    }
    app.open_path(path, std::nullopt);
}

void tools_menu_act(App &app, canvas::Tool tool) {
    // Also for the tool already chosen: the drag, the stroke and the selection are reset.
    app.set_tool(tool);
}

std::string tab_title(const DocumentTab &tab) {
    // The name is passed through visible_text for display only, so the title must not be used as a
    // path. A modified document gets a bullet: "a.pdf" becomes "a.pdf •".
    std::string title = engine::visible_text(tab.display_name());
    if (tab.summary.modified)
        title += " \u2022";
    return title;
}

} // namespace app
