// "Extras": the document tools, and the way to the desktop's choice of the default PDF program.
#include "panels/menus.hpp"

namespace panels {

std::vector<MenuEntry> extras_menu_entries(const MenuSnapshot &snap) {
    const CommandState s{.snap = snap};
    using C = Command;
    const MenuEntry sep{.kind = MenuEntry::Kind::Separator};
    return {
        command_entry(C::Watermark, s),
        command_entry(C::PageNumbers, s),
        command_entry(C::QrCode, s),
        sep,
        command_entry(C::Split, s),
        command_entry(C::Crop, s),
        command_entry(C::Resize, s),
        command_entry(C::ExtractImages, s),
        sep,
        command_entry(C::Compress, s),
        command_entry(C::Repair, s),
        sep,
        command_entry(C::Encrypt, s),
        command_entry(C::RemovePassword, s),
        command_entry(C::RemoveMetadata, s),
        // The document tools end here; what follows is enabled without a document.
        sep,
        command_entry(C::DefaultProgram, s),
    };
}

} // namespace panels
