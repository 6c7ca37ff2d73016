#pragma once
// Every icon glyph the program draws: code points of the embedded Phosphor icon font.
//
// The font atlas bakes these glyphs of the icon font and no others (the whole private-use block
// at every text size made the atlas 4096 x 8192 pixels). So an icon that is drawn but missing
// here shows as "?":
//
//   WHEN YOU DRAW A NEW ICON, ADD ITS CODE POINT TO kIcons BELOW (one row, any place).
//
// The font test (host_fonts_test.cpp) reads every source file under pdf-app/src and fails on an
// icon code point that is not in this table, whichever way it is written ("\uE256",
// "\xEE\x89\x96", glyph(0xE256), a raw UTF-8 character), and checks each row is in every font.
#include <array>

namespace host::icons {

struct Icon {
    char32_t code;
    const char *use; // where it is drawn, for the reader
};

// clang-format off
inline constexpr std::array kIcons{
    // Start screen, toasts.
    Icon{0xE256, "open"},
    Icon{0xE230, "new document"},
    Icon{0xE2CA, "from images, image tool"},
    Icon{0xE4E0, "error line, close question"},
    Icon{0xE4F8, "error toast"},
    Icon{0xE184, "information toast"},
    // Tools.
    Icon{0xE1DC, "select tool"},
    Icon{0xE746, "objects tool, QR code"},
    Icon{0xE298, "hand tool"},
    Icon{0xE48A, "text tool, OCR"},
    Icon{0xEC76, "highlight tool"},
    Icon{0xE3B4, "freehand tool"},
    Icon{0xE45E, "rectangle tool"},
    Icon{0xE18A, "ellipse tool"},
    Icon{0xE6D2, "line tool"},
    Icon{0xE092, "arrow tool"},
    Icon{0xE348, "note tool"},
    Icon{0xEA48, "stamp tool, watermark"},
    Icon{0xEBAC, "signature tool"},
    Icon{0xE224, "redact tool"},
    Icon{0xE21E, "eraser tool"},
    // Dialog titles.
    Icon{0xE2FE, "password, encryption"},
    Icon{0xE17A, "annotation details"},
    Icon{0xE4A6, "delete"},
    Icon{0xE2D8, "shortcut help"},
    Icon{0xE236, "blank page"},
    Icon{0xEAF0, "export page image"},
    Icon{0xEAE0, "extract pages, split"},
    Icon{0xE534, "move pages"},
    Icon{0xE094, "update available"},
    Icon{0xE2F2, "page numbers"},
    Icon{0xE1D4, "crop pages"},
    Icon{0xE2B2, "a request still running"},
    Icon{0xE626, "resize pages"},
    Icon{0xE0A6, "compress"},
    Icon{0xE3DC, "print"},
    // Menus.
    Icon{0xE248, "save"},
    Icon{0xEAF4, "save as"},
    Icon{0xE4F6, "close"},
    Icon{0xE710, "append PDF, insert pages, pages tab"},
    Icon{0xE038, "undo"},
    Icon{0xE036, "redo"},
    Icon{0xE1CA, "copy"},
    Icon{0xE30C, "find"},
    Icon{0xE30E, "zoom out"},
    Icon{0xE310, "zoom in"},
    Icon{0xE014, "rotate left"},
    Icon{0xE016, "rotate right"},
    Icon{0xE702, "default PDF program"},
    Icon{0xE2CE, "about"},
    // Toolbar, tab bar, status bar, left panel.
    Icon{0xE472, "theme switch (dark)"},
    Icon{0xE330, "theme switch (light)"},
    Icon{0xE434, "properties panel on/off"},
    Icon{0xEC24, "side panel on/off"},
    Icon{0xE3D4, "open from the tab bar"},
    Icon{0xE138, "previous page"},
    Icon{0xE13A, "next page"},
    Icon{0xE0EA, "bookmarks"},
    Icon{0xE13C, "previous hit"},
    Icon{0xE136, "next hit"},
};
// clang-format on

} // namespace host::icons
