/*
 * Carries out a command through one switch over its id, with the application and the frame as the
 * targets of the work. A snapshot of the active document's state is taken before the switch and
 * supplies page counts and the current page, while cases that change or read the tab itself fetch
 * it again and do nothing when there is none. Edits go through apply_edit, questions to the user
 * through open_modal, and quitting through the frame's event. Page indexes are zero-based, except
 * in text meant for a dialog field.
 */
#include "app/commands.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/page_set.hpp"
#include "app/theme.hpp"
#include "canvas/view.hpp"
#include "host/events.hpp"
#include "platform/launch.hpp"

namespace app {

namespace {

// Only records the wish on the tab; no zoom value is worked out here. Without an active tab the
// call has no effect.
void set_fit(App &app, FitMode fit) {
    auto *tab = app.active_tab();
    if (!tab)
        return;
    tab->fit = fit;
    // The whole page is the page the reader is at, from its top.
    if (fit == FitMode::Page)
        tab->goto_page = tab->current_page;
}

void open_default_program_settings(App &app) {
    // The program does not register itself; it opens the desktop's settings where the user
    // chooses it.
    const auto command = platform::default_apps_settings_command();
    // The application's own launcher, when set, replaces the platform's, and the outcome of either
    // is reported to the user in the same way.
    auto r = app.launcher ? app.launcher(command) : platform::launch_uri(command);
    if (r)
        app.notify("Systemeinstellungen geöffnet: dort \u201Elumora\u201C für .pdf wählen.");
    else
        app.report_error(fmt::format("Einstellungen öffnen: {}", r.error().message()));
}

} // namespace

// The bounds check on the active index guards the access to the tabs, which may be empty. Without
// a valid tab the fields below it keep the values the struct starts with.
panels::MenuSnapshot take_menu_snapshot(const App &app) {
    panels::MenuSnapshot s;
    s.has_document = !app.tabs.empty();
    if (app.active < app.tabs.size()) {
        const auto &sum = app.tabs[app.active].summary;
        s.can_undo = sum.can_undo;
        s.can_redo = sum.can_redo;
        s.page_count = sum.page_count;
        s.current_page = app.tabs[app.active].current_page;
        s.no_pages = sum.page_count == 0;
    }
    return s;
}

// The current page counts only when nothing is selected: with page 4 current and page 1 selected,
// the result is page 1 alone.
std::vector<std::uint64_t> page_menu_targets(const DocumentTab *active) {
    if (!active)
        return {};
    if (!active->selected_pages.empty())
        return collect_page_set(active->selected_pages);
    return {active->current_page};
}

// The order matters: the snapshot comes first, since the check for a document without pages reads
// it, and that check comes before any case can act.
void run_command(App &app, host::Frame &frame, panels::Command command) {
    using C = panels::Command;
    using E = engine::EditCommand;
    using M = Modal;
    const panels::MenuSnapshot snap = take_menu_snapshot(app);
    // The menus grey these out; a shortcut must not reach them either.
    if (snap.no_pages && panels::command_row(command).enabled == panels::Enabled::Pages)
        return;
    // There is no default case, so a command without a case of its own falls out of the switch and
    // does nothing, and a compiler that checks enum switches can point out one that was forgotten.
    switch (command) {
    case C::New:
        return app.new_blank_document();
    case C::FromImages:
        return app.images_to_pdf_dialog();
    case C::Open:
        return app.open_file_dialog();
    case C::Save:
        app.save_document();
        return;
    case C::SaveAs:
        // The dialog reports success as a value, which a void function cannot pass on, so the
        // result is dropped and the return stands on its own line.
        app.save_as_dialog();
        return;
    case C::ExportImage:
        return app.open_modal(M::ExportPageImages{
            .dpi = 150, .format = dialogs::ImageFormat::Png, .all_pages = false});
    case C::Extract:
        // Turns the zero-based index into the number a reader sees: index 6 is filled in as "7".
        return app.open_modal(M::ExtractPages{fmt::format("{}", snap.current_page + 1)});
    case C::Append:
        // The page count is one past the last zero-based index, so the insert position lies after
        // the last page: 4 in a document with pages 0 to 3.
        return app.insert_pdf_dialog(snap.page_count);
    case C::Print:
        return app.open_print_dialog();
    case C::Close:
        return app.close_document(app.active, false);
    case C::Quit:
        // The same request as the window's close button: unsaved tabs are asked about first.
        frame.send(host::CloseCommand{});
        return;
    case C::Undo:
        return app.undo();
    case C::Redo:
        return app.redo();
    case C::Copy:
        // Both conditions must hold before the clipboard is touched: an active tab, and a
        // selection whose characters are loaded. Otherwise the command ends silently.
        if (const DocumentTab *tab = app.active_tab())
            if (auto text = tab->selected_text()) {
                ImGui::SetClipboardText(text->c_str());
                app.notify("Kopiert");
            }
        return;
    case C::OcrPage:
        return app.start_ocr({snap.current_page});
    // The braces give the local vector its own scope; without them the later case labels would
    // jump past its initialisation, which C++ does not allow.
    case C::OcrAll: {
        std::vector<std::uint64_t> pages(snap.page_count);
        for (std::size_t i = 0; i < pages.size(); ++i)
            pages[i] = i;
        return app.start_ocr(std::move(pages));
    }
    case C::Find:
        // Shows the left side, switches it to the search and asks for the input focus, so the
        // command works whatever was visible before.
        app.prefs.show_left = true;
        app.prefs.left_tab = LeftTab::Search;
        app.search_focus = true;
        return;
    case C::RotateLeft:
        // The two rotations share their targets and differ only in the sign of the turn.
        app.apply_edit(E::RotatePages{page_menu_targets(app.active_tab()), -1});
        return;
    case C::RotateRight:
        app.apply_edit(E::RotatePages{page_menu_targets(app.active_tab()), 1});
        return;
    case C::InsertBlank:
        return app.open_modal(M::InsertBlankPage{.index = snap.current_page + 1});
    case C::InsertFromFile:
        return app.insert_pdf_dialog(snap.current_page + 1);
    case C::Dissolve:
        app.apply_edit(E::DissolveGroups{snap.current_page});
        return;
    case C::MovePages:
        return app.open_modal(M::MovePages{fmt::format("{}", snap.current_page + 1), ""});
    case C::DeletePages: {
        // The entry is greyed out while every page is a target; the engine refuses it anyway.
        auto targets = page_menu_targets(app.active_tab());
        // With 3 pages and 3 targets nothing is sent; with 2 targets the edit goes out and one
        // page is left. The targets are moved only after their number has been compared.
        if (snap.page_count > targets.size())
            app.apply_edit(E::DeletePages{std::move(targets)});
        return;
    }
    case C::ZoomIn:
        if (auto *tab = app.active_tab())
            canvas::zoom_in(*tab, app.now());
        return;
    case C::ZoomOut:
        if (auto *tab = app.active_tab())
            canvas::zoom_out(*tab, app.now());
        return;
    case C::ActualSize:
        // The tab is fetched here rather than taken from the snapshot, because the zoom functions
        // change the tab itself.
        if (auto *tab = app.active_tab())
            canvas::set_manual_zoom(*tab, 1.0f, app.now());
        return;
    case C::FitWidth:
        return set_fit(app, FitMode::Width);
    case C::FitPage:
        return set_fit(app, FitMode::Page);
    case C::ToggleLeft:
        app.prefs.show_left = !app.prefs.show_left;
        return;
    case C::ToggleRight:
        app.prefs.show_right = !app.prefs.show_right;
        return;
    case C::ToggleDark:
        app.prefs.dark = !app.prefs.dark;
        // Reads the preference just flipped above, so swapping the two lines would apply the old
        // theme.
        apply_theme(app.prefs.dark);
        return;
    case C::Watermark:
        return app.open_modal(M::Watermark{});
    case C::PageNumbers:
        return app.open_modal(M::PageNumbers{});
    case C::QrCode:
        return app.open_modal(M::InsertQrCode{});
    case C::Split:
        return app.open_modal(M::SplitDocument{});
    case C::Crop:
        return app.open_modal(M::CropPages{});
    case C::Resize:
        return app.open_modal(M::ResizePages{});
    case C::ExtractImages:
        return app.extract_images_dialog(true);
    case C::Compress:
        return app.open_modal(M::CompressDocument{});
    case C::Repair:
        // The reminder follows the rebuild whatever its outcome; a refusal has shown its reason
        // first.
        app.apply_edit(E::Repair{});
        app.notify("Dokument neu aufgebaut \u2013 jetzt speichern.");
        return;
    case C::Encrypt:
        return app.open_modal(M::EncryptDocument{});
    case C::RemovePassword:
        return app.remove_password();
    case C::RemoveMetadata:
        app.apply_edit(E::RemoveMetadata{});
        return;
    case C::DefaultProgram:
        return open_default_program_settings(app);
    case C::Updates:
        return app.check_for_updates();
    case C::ShortcutHelp:
        return app.open_modal(M::ShortcutHelp{});
    case C::About:
        return app.open_modal(M::About{});
    }
}

} // namespace app
