#include "dialogs/update_dialog.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/utf8.hpp"
#include "host/fonts.hpp"
#include "updater/semver.hpp"

namespace dialogs {

namespace {

using Event = updater::UpdateEvent;

ImVec4 col(host::Rgba c) {
    return c.vec4();
}

void coloured(std::string_view text, host::Rgba c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

} // namespace

bool update_install_busy(const std::optional<Event> &last) {
    return last && (last->is<Event::Downloading>() || last->is<Event::Verified>() ||
                    last->is<Event::InstallerStarted>());
}

std::string update_version_line(const updater::Manifest &m) {
    return fmt::format("lumora {} auf {}", updater::running_version(), m.version);
}

bool update_notes_shown(const updater::Manifest &m) {
    return m.notes && !engine::only_white_space(*m.notes);
}

std::string update_status_line(const std::optional<Event> &last) {
    if (!last)
        return {};
    if (last->is<Event::Downloading>())
        return "Lade herunter …";
    if (last->is<Event::Verified>())
        return "Prüfsumme und Signatur geprüft. Installation startet …";
    if (last->is<Event::InstallerStarted>())
        return "Installer läuft. lumora wird jetzt beendet.";
    if (const auto *f = last->get<Event::Failed>())
        return fmt::format("Update fehlgeschlagen: {}", f->text);
    return {};
}

void update_dialog_result(const Modal::UpdateAvailable &d, bool install_clicked, bool later_clicked,
                          bool escape, bool &close, ModalAction &action) {
    if (update_install_busy(d.last_event))
        return;
    if (install_clicked)
        action = ModalAction::InstallUpdate{d.manifest};
    if (later_clicked || escape)
        close = true;
}

void update_available_body(host::Frame &frame, Modal::UpdateAvailable &d,
                           const host::Palette &palette, bool &close, ModalAction &action) {
    dialog_title_row(palette, glyph(0xE094), "Update verfügbar");
    const std::string version = update_version_line(d.manifest);
    ImGui::TextUnformatted(version.c_str());
    if (d.manifest.published)
        muted_text(fmt::format("Veröffentlicht {}", *d.manifest.published), palette);
    if (update_notes_shown(d.manifest)) {
        const std::string &notes = *d.manifest.notes;
        host::want_glyphs(notes);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, col(palette.card_alt));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 8});
        const float wrap_width = ImGui::GetContentRegionAvail().x - 16;
        const ImVec2 size = ImGui::CalcTextSize(notes.c_str(), nullptr, false, wrap_width);
        ImGui::BeginChild("##notes", {0, std::min(size.y + 16, 260.0f)}, false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(notes.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
    }
    if (d.manifest.mandatory)
        coloured("Dieses Update ist verpflichtend.", palette.warning);
    ImGui::Dummy({0, 6});

    const std::string status = update_status_line(d.last_event);
    if (d.last_event) {
        if (const auto *dl = d.last_event->get<updater::UpdateEvent::Downloading>()) {
            ImGui::ProgressBar(std::clamp(dl->fraction, 0.0f, 1.0f), {-1, 0});
            muted_text(status, palette);
        } else if (d.last_event->is<updater::UpdateEvent::Verified>()) {
            muted_text(status, palette);
        } else if (d.last_event->is<updater::UpdateEvent::InstallerStarted>()) {
            coloured(status, palette.success);
        } else if (d.last_event->is<updater::UpdateEvent::Failed>()) {
            coloured(status, palette.danger);
        }
    }
    ImGui::Dummy({0, 10});

    const bool busy = update_install_busy(d.last_event);
    ImGui::BeginDisabled(busy);
    ImGui::PushStyleColor(ImGuiCol_Button, col(palette.accent));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(palette.accent_hover));
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.on_accent));
    ImGui::PushFont(host::font(host::kBodyText, host::FontFamily::Proportional, true));
    const float padding = 2 * ImGui::GetStyle().FramePadding.x;
    const bool install = ImGui::Button(
        "Jetzt installieren",
        {std::max(140.0f, ImGui::CalcTextSize("Jetzt installieren").x + padding), 30});
    ImGui::PopFont();
    ImGui::PopStyleColor(3);
    ImGui::SameLine();
    const bool later =
        ImGui::Button("Später", {std::max(100.0f, ImGui::CalcTextSize("Später").x + padding), 30});
    ImGui::EndDisabled();
    update_dialog_result(d, install, later, escape_pressed(frame), close, action);
}

} // namespace dialogs
