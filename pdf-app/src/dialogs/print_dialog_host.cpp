// The print dialog's place in the modal window.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "dialogs/modal_frame.hpp"
#include "dialogs/print_dialog_host.hpp"
#include "print_ui/print_dialog.hpp"

namespace dialogs {

void print_dialog_body(host::Frame &frame, Modal::PrintDialog &dialog, const DialogInputs &inputs,
                       const host::Palette &palette, bool &close, ModalAction &action) {
    if (!dialog.state) {
        // Never opened without its state; drawn as a bare title so nothing is lost.
        dialog_title_row(palette, glyph(0xE3DC), "Drucken");
        return;
    }
    // Without a texture store the preview shows its placeholders.
    struct NoTextures final : host::TextureStore {
        host::Texture load(std::string, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>,
                           host::TextureOptions) override {
            return {};
        }
    };
    static NoTextures no_textures;
    print_ui::PrintDocView view;
    view.doc = inputs.doc;
    view.page_sizes = inputs.page_sizes;
    view.engine = inputs.engine ? &*inputs.engine : nullptr;
    view.current_page = inputs.current_page;
    view.window = inputs.window_handle;
    // The title row as every dialog has it; the print dialog draws what follows.
    dialog_title_row(palette, glyph(0xE3DC), "Drucken");
    auto outcome = print_ui::show_print_dialog(frame, palette, *dialog.state, view,
                                               inputs.textures ? *inputs.textures : no_textures);
    if (std::holds_alternative<print_ui::PrintDialogOutcome::Cancel>(outcome.kind)) {
        close = true;
    } else if (auto *s = std::get_if<print_ui::PrintDialogOutcome::Start>(&outcome.kind)) {
        action = ModalAction::StartPrint{std::move(s->settings), std::move(s->pages)};
        close = true;
    }
}

} // namespace dialogs
