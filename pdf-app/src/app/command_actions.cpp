/*
 * Maps command ids to their effects through a constant table that pairs each id with a function
 * taking one context. A run takes a snapshot of the active document's state, turns page commands
 * away when that document has no pages, then finds the table entry and calls it with the
 * application, the frame and the snapshot. Actions take page numbers from the snapshot but fetch
 * the active tab again where they need the tab itself. Page numbers are zero-based throughout and
 * become one-based only in text that prefills a dialog.
 */
#include "app/command_actions.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/page_set.hpp"
#include "canvas/view.hpp"
#include "host/events.hpp"
#include "host/theme.hpp"
#include "platform/launch.hpp"

namespace app {

namespace {

// Stores the mode on the active tab and computes no zoom here. Fitting the width leaves goto_page
// alone, so only the whole-page mode asks for a jump.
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
    // A launcher set on the application takes the place of the platform call, so the command can
    // run without opening the desktop's settings. Both give back a result that is tested the same
    // way below.
    auto r = app.launcher ? app.launcher(command) : platform::launch_uri(command);
    if (r)
        app.notify("Systemeinstellungen geöffnet: dort \u201Elumora\u201C für .pdf wählen.");
    else
        app.report_error(fmt::format("Einstellungen öffnen: {}", r.error().message()));
}

} // namespace

// Reads the state once, so that the check in run_command and the action that follows work from the
// same numbers. With two tabs and an active index of 5, has_document is true while the tab's
// values stay at their defaults.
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

// A selection wins over the current page even when that page is not part of it: with pages 2 and 5
// selected and page 7 current, the result is 2 and 5.
std::vector<std::uint64_t> page_menu_targets(const DocumentTab *active) {
    if (!active)
        return {};
    if (!active->selected_pages.empty())
        return collect_page_set(active->selected_pages);
    // A tab without pages keeps current_page at 0, so this still yields page 0 there. Callers have
    // to rule that case out themselves.
    return {active->current_page};
}

namespace {

using C = panels::Command;
using E = engine::EditCommand;
using M = Modal;
using Ctx = CommandContext;

// clang-format off
const CommandAction kActions[] = {
    {C::New, [](Ctx &c) { c.app.new_blank_document(); }},
    {C::FromImages, [](Ctx &c) { c.app.images_to_pdf_dialog(); }},
    {C::Open, [](Ctx &c) { c.app.open_file_dialog(); }},
    {C::Save, [](Ctx &c) { c.app.save_document(); }},
    {C::SaveAs, [](Ctx &c) { c.app.save_as_dialog(); }},
    {C::ExportImage, [](Ctx &c) {
         c.app.open_modal(M::ExportPageImages{.dpi = 150, .format = dialogs::ImageFormat::Png, .all_pages = false});
     }},
    {C::Extract, [](Ctx &c) {
         // The dialog takes text with one-based page numbers: current page 0 is filled in as "1".
         c.app.open_modal(M::ExtractPages{fmt::format("{}", c.snap.current_page + 1)});
     }},
    {C::Append, [](Ctx &c) { c.app.insert_pdf_dialog(c.snap.page_count); }},
    {C::Print, [](Ctx &c) { c.app.open_print_dialog(); }},
    {C::Close, [](Ctx &c) { c.app.close_document(c.app.active, false); }},
    // The same request as the window's close button: unsaved tabs are asked about first.
    {C::Quit, [](Ctx &c) { c.frame.send(host::CloseCommand{}); }},
    {C::Undo, [](Ctx &c) { c.app.undo(); }},
    {C::Redo, [](Ctx &c) { c.app.redo(); }},
    {C::Copy, [](Ctx &c) {
         // Without a selection, or while the characters of its page are not loaded, selected_text
         // gives nothing. The clipboard then keeps its content and no notice appears.
         if (const DocumentTab *tab = c.app.active_tab())
             if (auto text = tab->selected_text()) {
                 ImGui::SetClipboardText(text->c_str());
                 c.app.notify("Kopiert");
             }
     }},
    {C::OcrPage, [](Ctx &c) { c.app.start_ocr({c.snap.current_page}); }},
    {C::OcrAll, [](Ctx &c) {
         // Lists every zero-based page index: a page count of 3 gives 0, 1, 2.
         std::vector<std::uint64_t> pages(c.snap.page_count);
         for (std::size_t i = 0; i < pages.size(); ++i)
             pages[i] = i;
         c.app.start_ocr(std::move(pages));
     }},
    {C::Find, [](Ctx &c) {
         // All three settings are needed: the left side may be hidden or show another tab, and the
         // focus flag alone would not bring the search up.
         c.app.prefs.show_left = true;
         c.app.prefs.left_tab = panels::LeftTab::Search;
         c.app.search_focus = true;
     }},
    {C::RotateLeft, [](Ctx &c) {
         c.app.apply_edit(E::RotatePages{page_menu_targets(c.app.active_tab()), -1});
     }},
    {C::RotateRight, [](Ctx &c) {
         c.app.apply_edit(E::RotatePages{page_menu_targets(c.app.active_tab()), 1});
     }},
    {C::InsertBlank, [](Ctx &c) {
         // One past the current page's zero-based index, so 1 while the first page is current.
         c.app.open_modal(M::InsertBlankPage{.index = c.snap.current_page + 1});
     }},
    {C::InsertFromFile, [](Ctx &c) { c.app.insert_pdf_dialog(c.snap.current_page + 1); }},
    {C::Dissolve, [](Ctx &c) { c.app.apply_edit(E::DissolveGroups{c.snap.current_page}); }},
    {C::MovePages, [](Ctx &c) {
         c.app.open_modal(M::MovePages{fmt::format("{}", c.snap.current_page + 1), ""});
     }},
    {C::DeletePages, [](Ctx &c) {
         // The entry is greyed out while every page is a target; the engine refuses it anyway.
         auto targets = page_menu_targets(c.app.active_tab());
         // The comparison is strict so that at least one page remains: 5 pages with 5 targets does
         // nothing, 5 with 4 goes ahead. It also stops the case without a tab, where 0 is compared
         // with 0.
         if (c.snap.page_count > targets.size())
             c.app.apply_edit(E::DeletePages{std::move(targets)});
     }},
    {C::ZoomIn, [](Ctx &c) {
         if (auto *tab = c.app.active_tab())
             canvas::zoom_in(*tab, c.app.now());
     }},
    {C::ZoomOut, [](Ctx &c) {
         if (auto *tab = c.app.active_tab())
             canvas::zoom_out(*tab, c.app.now());
     }},
    {C::ActualSize, [](Ctx &c) {
         if (auto *tab = c.app.active_tab())
             canvas::set_manual_zoom(*tab, 1.0f, c.app.now());
     }},
    {C::FitWidth, [](Ctx &c) { set_fit(c.app, FitMode::Width); }},
    {C::FitPage, [](Ctx &c) { set_fit(c.app, FitMode::Page); }},
    {C::ToggleLeft, [](Ctx &c) { c.app.prefs.show_left = !c.app.prefs.show_left; }},
    {C::ToggleRight, [](Ctx &c) { c.app.prefs.show_right = !c.app.prefs.show_right; }},
    {C::ToggleDark, [](Ctx &c) {
         // The preference is flipped first because the theme is applied from its new value.
         c.app.prefs.dark = !c.app.prefs.dark;
         host::apply_theme(c.app.prefs.dark);
     }},
    {C::Watermark, [](Ctx &c) { c.app.open_modal(M::Watermark{}); }},
    {C::PageNumbers, [](Ctx &c) { c.app.open_modal(M::PageNumbers{}); }},
    {C::QrCode, [](Ctx &c) { c.app.open_modal(M::InsertQrCode{}); }},
    {C::Split, [](Ctx &c) { c.app.open_modal(M::SplitDocument{}); }},
    {C::Crop, [](Ctx &c) { c.app.open_modal(M::CropPages{}); }},
    {C::Resize, [](Ctx &c) { c.app.open_modal(M::ResizePages{}); }},
    {C::ExtractImages, [](Ctx &c) { c.app.extract_images_dialog(true); }},
    {C::Compress, [](Ctx &c) { c.app.open_modal(M::CompressDocument{}); }},
    {C::Repair, [](Ctx &c) {
         // The reminder follows the rebuild whatever its outcome; a refusal has shown its reason
         // first.
         c.app.apply_edit(E::Repair{});
         c.app.notify("Dokument neu aufgebaut \u2013 jetzt speichern.");
     }},
    {C::Encrypt, [](Ctx &c) { c.app.open_modal(M::EncryptDocument{}); }},
    {C::RemovePassword, [](Ctx &c) { c.app.remove_password(); }},
    {C::RemoveMetadata, [](Ctx &c) { c.app.apply_edit(E::RemoveMetadata{}); }},
    {C::DefaultProgram, [](Ctx &c) { open_default_program_settings(c.app); }},
    {C::Updates, [](Ctx &c) { c.app.check_for_updates(); }},
    {C::ShortcutHelp, [](Ctx &c) { c.app.open_modal(M::ShortcutHelp{}); }},
    {C::About, [](Ctx &c) { c.app.open_modal(M::About{}); }},
};
// clang-format on

} // namespace

// The span points at an array with static storage, so it stays valid for the whole run of the
// program.
std::span<const CommandAction> command_actions() {
    return kActions;
}

void run_command(App &app, host::Frame &frame, panels::Command command) {
    const panels::MenuSnapshot snap = take_menu_snapshot(app);
    // The menus grey these out; a shortcut must not reach them either.
    if (snap.no_pages && panels::command_row(command).enabled == panels::Enabled::Pages)
        return;
    // Searches by id, so the order of the table does not matter. If an id stood in it twice, the
    // first entry would win; an id without an entry does nothing.
    const auto action = std::ranges::find(kActions, command, &CommandAction::id);
    if (action == std::end(kActions))
        return;
    // The context holds references, among them one to the local snapshot. An action that defers
    // work has to copy the values it needs, because the context ends with this call.
    CommandContext context{app, frame, snap};
    action->run(context);
}

} // namespace app
