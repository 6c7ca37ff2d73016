/*
 * Draws the questions and notices of the modal window. Sentences and actions are built by plain
 * functions that need no ImGui; the bodies draw them, read the buttons and write `action` and
 * `close`. Closing a tab and saving a changed file offer two ways on and share `question_row`,
 * whose Choice each body translates into its own flag. Backing out sets `close` but leaves
 * `action` untouched. Pages are held from 0 and shown with one added. The two waiting notices at
 * the end take neither output, so they can't close themselves.
 */
#include "dialogs/question_dialogs.hpp"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "engine/utf8.hpp"
#include "host/fonts.hpp"
#include "panels/widgets.hpp"

namespace dialogs {

namespace {

ImVec4 col(host::Rgba c) {
    return c.vec4();
}

void text(std::string_view s) {
    // The precision argument passes the length, so the view needs no terminating zero. The text is
    // an argument and not the format, so a percent sign in a file name is printed as it is.
    ImGui::TextWrapped("%.*s", int(s.size()), s.data());
}

void coloured_text(std::string_view s, host::Rgba c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    text(s);
    ImGui::PopStyleColor();
}

// Keeps typing in this field: focus is asked for whenever no item is active, so a press on a
// button is not taken away before its release.
void keep_focus(const char *) {
    // The focus request applies to the next widget drawn, so call this directly before the input
    // field with nothing focusable between them.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
}

// The row of a question with two ways on and a way back: the accent button, the button that
// gives something up (in the danger colour) and "Abbrechen", which Escape also means.
enum class Choice { None, Accent, Danger, Cancel };

// Draws all three buttons before it answers, since a return after the first press would leave the
// others out of that frame.
Choice question_row(host::Frame &frame, const host::Palette &palette, const char *accent,
                    const char *danger, float width) {
    ImGui::Dummy({0, 12});
    const ImVec2 size{width, 30};
    const bool first = confirm_button(accent, palette.accent, palette, size);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.danger));
    const bool second = ImGui::Button(danger, size);
    // Popped before "Abbrechen" is drawn, so the danger colour stays on the middle button.
    ImGui::PopStyleColor();
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Abbrechen", size);
    // A click on either way on is tested first, so it wins over Escape in the same frame.
    if (first)
        return Choice::Accent;
    if (second)
        return Choice::Danger;
    return cancel || escape_pressed(frame) ? Choice::Cancel : Choice::None;
}

} // namespace

ModalAction password_result(const Modal::PasswordPrompt &prompt) {
    return ModalAction::OpenWithPassword{prompt.path, prompt.password};
}

// With `save` false the changes are discarded. continue_quit is handed through in both cases, so a
// close that began as part of quitting isn't mistaken for a single one.
ModalAction close_tab_result(const Modal::ConfirmClose &q, bool save) {
    return ModalAction::CloseTab{.index = q.index, .save = save, .continue_quit = q.continue_quit};
}

ModalAction redact_result(const Modal::RedactConfirm &q) {
    return ModalAction::Edit{engine::EditCommand::Redact{{q.rect}, q.page}};
}

ModalAction delete_annotation_result(const Modal::AnnotationDetails &d) {
    return ModalAction::Edit{engine::EditCommand::DeleteAnnotation{d.page, d.index}};
}

std::string confirm_close_text(const std::string &display_name) {
    return fmt::format("\u201E{}\u201C hat ungespeicherte \u00C4nderungen.", display_name);
}

ModalAction changed_file_result(const Modal::FileChangedOnDisk &q, bool overwrite) {
    return ModalAction::SaveChangedFile{.overwrite = overwrite, .path = q.path};
}

// Shows the file name without its folders, converted because a native path need not be valid
// UTF-8. The full stop is added here, so `reason` should come without one.
std::string changed_file_text(const Modal::FileChangedOnDisk &q) {
    return fmt::format("\u201E{}\u201C: {}.", engine::lossy_utf8(q.path.filename().native()),
                       q.reason);
}

// The page comes in counted from 0: page 0 is announced as "Seite 1".
std::string redact_text(std::uint64_t page) {
    return fmt::format("Seite {} wird als Bild (200 dpi) neu eingebettet, der markierte Bereich "
                       "ist danach schwarz.",
                       page + 1);
}

void password_prompt_body(host::Frame &frame, Modal::PasswordPrompt &prompt,
                          const host::Palette &palette, bool &close, ModalAction &action) {
    dialog_title_row(palette, glyph(0xE2FE), "Passwort erforderlich");
    muted_text(engine::lossy_utf8(prompt.path.native()), palette);
    ImGui::Dummy({0, 6});
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Has to stay right before the password field, which is the widget that takes the focus.
    keep_focus("##password");
    // With EnterReturnsTrue the call reports the Enter key and not each change of the text.
    const bool entered = ImGui::InputTextWithHint("##password", "Passwort", &prompt.password,
                                                  ImGuiInputTextFlags_Password |
                                                      ImGuiInputTextFlags_EnterReturnsTrue);
    if (prompt.wrong)
        coloured_text("Passwort falsch.", palette.danger);
    auto [confirmed, cancelled] = dialog_button_row(frame, palette, "Öffnen", false);
    // Enter in the field counts only if the frame reports the key press too. An empty password
    // isn't refused here; it goes out like any other.
    if (confirmed || (entered && enter_pressed(frame))) {
        action = password_result(prompt);
        close = true;
    }
    if (cancelled)
        close = true;
}

void confirm_close_body(host::Frame &frame, const Modal::ConfirmClose &q,
                        const std::string &display_name, const host::Palette &palette, bool &close,
                        ModalAction &action) {
    dialog_title_row(palette, glyph(0xE4E0), "Änderungen speichern?");
    text(confirm_close_text(display_name));
    const Choice choice = question_row(frame, palette, "Speichern", "Verwerfen", 110);
    // "Speichern" gives save = true and "Verwerfen" gives save = false. Cancel skips this, so the
    // dialog closes without any action for the tab.
    if (choice == Choice::Accent || choice == Choice::Danger)
        action = close_tab_result(q, choice == Choice::Accent);
    if (choice != Choice::None)
        close = true;
}

void changed_file_body(host::Frame &frame, const Modal::FileChangedOnDisk &q,
                       const host::Palette &palette, bool &close, ModalAction &action) {
    dialog_title_row(palette, glyph(0xE4E0), "Datei inzwischen geändert");
    text(changed_file_text(q));
    ImGui::Dummy({0, 4});
    coloured_text("Überschreiben ersetzt die Fassung auf der Festplatte, und was dort geändert "
                  "wurde, geht verloren.",
                  palette.warning);
    muted_text("Ihre Änderungen bleiben im Fenster, was Sie auch wählen.", palette);
    const Choice choice = question_row(frame, palette, "Speichern unter", "Überschreiben", 130);
    // The danger button carries the true flag here, the reverse of confirm_close_body: the accent
    // button is "Speichern unter" and yields overwrite = false.
    if (choice == Choice::Accent || choice == Choice::Danger)
        action = changed_file_result(q, choice == Choice::Danger);
    if (choice != Choice::None)
        close = true;
}

void redact_confirm_body(host::Frame &frame, const Modal::RedactConfirm &q,
                         const host::Palette &palette, bool &close, ModalAction &action) {
    dialog_title_row(palette, glyph(0xE224), "Bereich schwärzen?");
    text(redact_text(q.page));
    ImGui::Dummy({0, 4});
    coloured_text("Der Inhalt darunter ist unwiderruflich weg, und die Seite verliert ihre "
                  "Textebene (keine Suche/Kopie mehr). Rückgängig ist nur bis zum Speichern "
                  "möglich.",
                  palette.warning);
    auto [confirmed, cancelled] = dialog_button_row(frame, palette, "Schwärzen", true);
    // The redaction command is built only after this confirm; cancelling closes the window without
    // an edit.
    if (confirmed) {
        action = redact_result(q);
        close = true;
    }
    if (cancelled)
        close = true;
}

// `details` is passed in apart from `d`: the text shown comes from it, while the page number and
// the delete action come from `d`. An empty optional shows the "not found" line in place of the
// text.
void annotation_details_body(host::Frame &frame, const Modal::AnnotationDetails &d,
                             const std::optional<AnnotationDetailsText> &details,
                             const host::Palette &palette, bool &close, ModalAction &action) {
    dialog_title_row(palette, glyph(0xE17A), "Anmerkung");
    if (!details) {
        muted_text("Nicht gefunden.", palette);
    } else {
        ImGui::PushFont(host::font(host::kBodyText, host::FontFamily::Proportional, true));
        text(details->kind);
        ImGui::PopFont();
        if (details->contents) {
            ImGui::PushStyleColor(ImGuiCol_ChildBg, col(palette.card_alt));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 8});
            // The 16 px are the padding of 8 on the left and right. The text must be measured at
            // the width it will wrap to inside the child: 300 px available leaves 284.
            const float wrap_width = ImGui::GetContentRegionAvail().x - 16;
            const ImVec2 text_size =
                ImGui::CalcTextSize(details->contents->c_str(), nullptr, false, wrap_width);
            // The height needs to be known before the child opens, so it is the measured text plus
            // 8 px above and below. A child without a border ignores WindowPadding unless this
            // flag is set, and the sum would then be wrong.
            ImGui::BeginChild("##contents", {0, text_size.y + 16}, false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
            text(*details->contents);
            // EndChild is due whatever BeginChild returned. The two style values and the colour
            // are popped after it, matching the pushes above.
            ImGui::EndChild();
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor();
        }
        muted_text(fmt::format("Seite {}", d.page + 1), palette);
    }
    ImGui::Dummy({0, 10});
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.danger));
    const bool del = ImGui::Button(fmt::format("{} Löschen", glyph(0xE4A6)).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::Button("Schließen"))
        close = true;
    // Deleting closes the window as well. The tests are independent, so Escape in the same frame
    // doesn't take back a press of the delete button.
    if (del) {
        action = delete_annotation_result(d);
        close = true;
    }
    if (escape_pressed(frame))
        close = true;
}

void images_busy_body(const host::Palette &palette) {
    dialog_title_row(palette, glyph(0xE2CA), "PDF aus Bildern");
    panels::turning_arc(10, ImGui::GetColorU32(ImGuiCol_Text), 2.5f, 24);
    ImGui::TextUnformatted("Bilder werden eingelesen …");
}

void request_running_body(const Modal::RequestRunning &r, const host::Palette &palette) {
    // The title is run-time text, so its characters are announced to the font code before the row
    // below draws them.
    host::want_glyphs(r.title);
    dialog_title_row(palette, glyph(0xE2B2), r.title);
    panels::turning_arc(10, ImGui::GetColorU32(ImGuiCol_Text), 2.5f, 24);
    ImGui::TextUnformatted("Bitte warten …");
    // A count is shown only for more than one page. It borrows just the label of progress_bar: 0
    // done of 3 reads "Seite 1 von 3".
    if (r.total > 1) {
        const std::string count = progress_bar("Seite {} von {}", r.done, r.total).label;
        ImGui::TextUnformatted(count.c_str());
    }
    // Tells the user what will close once the request ends; for other values of `closes` no line
    // is added.
    if (r.closes == Modal::ClosesAfter::Window)
        ImGui::TextUnformatted("Das Fenster wird danach geschlossen.");
    else if (r.closes == Modal::ClosesAfter::Tab)
        ImGui::TextUnformatted("Das Dokument wird danach geschlossen.");
}

} // namespace dialogs
