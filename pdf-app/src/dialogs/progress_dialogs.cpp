/*
 * Draws a job's progress record as either its error with a close button or a bar with a note,
 * deciding afresh in each frame.
 */
#include "dialogs/progress_dialogs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "dialogs/modal_frame.hpp"

namespace dialogs {

ProgressBar progress_bar(std::string_view count_format, std::uint64_t done, std::uint64_t total) {
    ProgressBar bar;
    // Without a total the fraction keeps its default of 0 and no division by zero happens.
    if (total > 0)
        bar.fraction = std::min(1.0f, float(double(done) / double(total)));
    // The label names the item in hand: 3 done of 10 reads 4 and 10, and 10 of 10 stays at 10.
    bar.label = fmt::format(fmt::runtime(count_format), std::min(done + 1, total), total);
    return bar;
}

void progress_dialog_body(const JobProgressTexts &texts, const ProgressDialog &progress,
                          const host::Palette &palette, bool &close) {
    dialog_title_row(palette, glyph(texts.glyph), texts.title);
    if (progress.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.danger.vec4());
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(progress.error->c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::Dummy({0, 8});
        if (ImGui::Button("Schließen", {96, 30}))
            close = true;
        return;
    }
    const ProgressBar bar = progress_bar(texts.count_format, progress.done, progress.total);
    ImGui::ProgressBar(bar.fraction, {-1, 0}, bar.label.c_str());
    muted_text(texts.note, palette);
}

} // namespace dialogs
