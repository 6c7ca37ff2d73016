// The system's printers: listing, a printer's settings record, its device facts and print
// documents drawn sheet by sheet. CUPS serves it on Linux; tests put a fake one in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/error.hpp"

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// One printer as the system lists it, in the system's order; the name is not checked yet.
struct SystemPrinter {
    std::string name;
    bool is_default = false;
};

// What a printer reports for one settings record, in device pixels at its resolution, like a
// printer device context.
struct DeviceCaps {
    int dpi_x = 0, dpi_y = 0;
    int physical_width = 0, physical_height = 0; // the whole paper
    int offset_x = 0, offset_y = 0;              // unprintable margin, left and top
    int printable_width = 0, printable_height = 0;
    int num_colors = 2; // 2: the device prints black and white only
};

// The values the properties popup offers for one printer; empty lists mean "not offered".
struct PrinterChoices {
    std::vector<std::string> media;       // PWG media names
    std::vector<std::string> sides;       // "one-sided", "two-sided-long-edge", …
    std::vector<std::string> color_modes; // "color", "monochrome", …
};

// One image on a sheet: the engine's RGBA pixels as rendered (alpha is not looked at), rows
// from the top, stretched over the destination rectangle (device pixels, origin at the
// printable area's top-left); with `grey` the sheet gets their grey values (pack_row).
struct SheetImage {
    const std::uint8_t *rgba = nullptr;
    std::uint32_t width = 0, height = 0;
    int x = 0, y = 0, w = 1, h = 1;
    bool grey = false;
};

// An open print document. Every call after a failure may fail again; abort() cancels what was
// sent, so nothing is printed.
class PrintDevice {
  public:
    virtual ~PrintDevice() = default;
    virtual DeviceCaps caps() const = 0;
    // Switches the settings record between sheets (a new orientation); false on failure.
    virtual bool reset(const Bytes &record) = 0;
    virtual bool start_page() = 0;
    // The pixels are not used once it returns.
    virtual bool draw(const SheetImage &image) = 0;
    virtual bool end_page() = 0;
    // Hands the document over; the error says why the system refused it, or that the job was
    // cancelled in the queue meanwhile.
    virtual engine::Status finish() = 0;
    virtual void abort() = 0;
    // Why the device can take nothing more, when the reason is not the step that failed: the
    // print service went away during the job.
    virtual std::optional<engine::Error> lost() const { return std::nullopt; }
    // Fails with "Druckauftrag abgebrochen" (and the system's reason) once the job has been
    // cancelled or aborted in the print queue. Asks the system at most a few times a second
    // unless `now`; a document without a queue job never fails here.
    virtual engine::Status job_alive(bool now) {
        (void)now;
        return {};
    }
};

class Printers {
  public:
    virtual ~Printers() = default;
    // Never fails: a failure gives a shorter or empty list.
    virtual std::vector<SystemPrinter> list() = 0;
    // The same list, but a print service that cannot be reached fails with "Druckdienst nicht
    // erreichbar", one that takes the connection but does not answer within a few seconds with
    // "Druckdienst antwortet nicht …".
    virtual engine::Result<std::vector<SystemPrinter>> search() { return list(); }
    // The printer's settings record: `input` over the printer's own defaults. Fails with
    // "Drucker „{}“ öffnen" over the system's reason when the printer cannot be opened.
    virtual engine::Result<Bytes> driver_record(const std::string &name,
                                                const std::optional<Bytes> &input) = 0;
    virtual engine::Result<DeviceCaps> device_caps(const std::string &name,
                                                   const Bytes &record) = 0;
    virtual engine::Result<PrinterChoices> choices(const std::string &name) = 0;
    // Starts a document named `title` on the printer, or, with `output`, into that file.
    virtual engine::Result<std::unique_ptr<PrintDevice>>
    start_document(const std::string &name, const Bytes &record, const std::string &title,
                   const std::optional<std::filesystem::path> &output) = 0;
};

// CUPS (the server of CUPS_SERVER, else the default one) with PDF sheets (SheetPdf).
Printers &cups_printers();

// The settings record: CUPS options as "name=value" lines, in a fixed order of names.
struct PrinterRecord {
    std::vector<std::pair<std::string, std::string>> options;

    std::optional<std::string> get(const std::string &name) const;
    void set(const std::string &name, std::string value);
    void erase(const std::string &name);
    Bytes bytes() const;
    // Lines without "=" are skipped; a later line wins.
    static PrinterRecord parse(const Bytes &bytes);
};

// The short form name of a PWG media name ("iso_a4_210x297mm" → "A4"); the name itself when the
// table does not know it.
std::string form_name_of(const std::string &pwg_media);

} // namespace platform
