// Scans made in the tests: lines of text set by the engine on a page, rasterised by the engine
// and put back as the only thing on a page of their own, the way a scanner's file holds a sheet.
// The sheet can lie turned in the scan (fed sideways or upside down), and the scan's page can
// carry a /Rotate of its own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/engine_command.hpp"

namespace scan_pages {

// A scratch folder for the images on the way, removed with the object.
struct Folder {
    std::filesystem::path path;
    Folder() {
        char pattern[] = "/tmp/lumora-scan-XXXXXX";
        if (const char *made = ::mkdtemp(pattern))
            path = made;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
};

struct Line {
    std::string text;
    float x = 72, y = 700, size = 12;
    bool bold = false;
};

struct Sheet {
    float width = 595.276f, height = 841.89f; // points, upright
    std::vector<Line> lines;
};

struct ScanOptions {
    int paper_turn = 0; // quarter turns clockwise of the sheet in the image
    int page_turn = 0;  // quarter turns clockwise of the scan's page (/Rotate)
    float dpi = 300;
};

// A one-page document holding only the sheet's image at `dpi`, its page as large as the sheet
// (turned with the paper); `folder` takes the image file on the way.
inline engine::Result<engine::DocId> make_scan(const engine::EngineHandle &h,
                                               const std::filesystem::path &folder,
                                               const Sheet &sheet, const ScanOptions &o = {}) {
    using engine::EditCommand;
    auto source = h.new_document(sheet.width, sheet.height);
    if (!source)
        return std::unexpected(std::move(source.error()));
    for (const auto &line : sheet.lines) {
        EditCommand::InsertText t;
        t.text = line.text;
        t.x = line.x;
        t.y = line.y;
        t.size = line.size;
        t.bold = line.bold;
        if (auto ok = h.edit(source->id, EditCommand(std::move(t))); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    if (o.paper_turn % 4 != 0)
        if (auto ok = h.edit(source->id, EditCommand::RotatePages{{0}, o.paper_turn}); !ok)
            return std::unexpected(std::move(ok.error()));
    static int made = 0;
    const auto png = folder / fmt::format("sheet-{}.png", ++made);
    if (auto ok = h.export_page_image(source->id, 0, o.dpi, png, false); !ok)
        return std::unexpected(std::move(ok.error()));
    auto rx = h.from_images({png});
    auto scan = engine::wait_reply(rx);
    if (!scan)
        return std::unexpected(std::move(scan.error()));
    // The import lays pixels out at 150 per inch; the page gets the sheet's size back, so that
    // the image holds `dpi` pixels per inch of it.
    const bool across = o.paper_turn % 2 != 0;
    EditCommand::ResizePages size{
        {0}, across ? sheet.height : sheet.width, across ? sheet.width : sheet.height};
    if (auto ok = h.edit(scan->id, EditCommand(size)); !ok)
        return std::unexpected(std::move(ok.error()));
    if (o.page_turn % 4 != 0)
        if (auto ok = h.edit(scan->id, EditCommand::RotatePages{{0}, o.page_turn}); !ok)
            return std::unexpected(std::move(ok.error()));
    return scan->id;
}

// Where a point of the upright sheet (points, origin bottom left) is shown once the sheet is
// turned clockwise by `turn` quarter turns.
inline engine::Point turned_point(const Sheet &sheet, int turn, engine::Point p) {
    switch ((turn % 4 + 4) % 4) {
    case 1:
        return {p.y, sheet.width - p.x};
    case 2:
        return {sheet.width - p.x, sheet.height - p.y};
    case 3:
        return {sheet.height - p.y, p.x};
    default:
        return p;
    }
}

} // namespace scan_pages
