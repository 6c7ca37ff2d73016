// A printer system for tests: fixed printers with fixed device facts, counting every query, and
// print documents that record what was drawn instead of printing it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sheet_pdf.hpp"
#include "platform/system_printers.hpp"

namespace test {

// Keeps printing in memory: start_document puts a PrintedDocument into `documents` and shares it
// with the Device it returns, so the result outlives the device. Each start_page adds a sheet and
// each successful draw adds an image to the last one, so a page must be started before drawing.
// Settings travel as PrinterRecord bytes, and their orientation decides both the device facts and
// whether a sheet counts as landscape.
struct DrawnImage {
    std::uint32_t width = 0, height = 0;
    int x = 0, y = 0, w = 0, h = 0;
    std::uint8_t r = 0, g = 0, b = 0; // the first pixel as the sheet holds it (grey: r = g = b)
};

// Filled when the page starts; a later reset of the device does not change it.
struct DrawnSheet {
    bool landscape = false;
    std::string record; // the settings record the sheet was printed with
    std::vector<DrawnImage> images;
};

// `record` is the one the document was started with; sheets keep their own because a reset may
// come in between. Both flags stay false while the document is open.
struct PrintedDocument {
    std::string printer, title, record;
    std::optional<std::filesystem::path> output;
    std::vector<DrawnSheet> sheets;
    bool finished = false, aborted = false;
};

inline std::string text_of(const platform::Bytes &b) {
    return std::string(b.begin(), b.end());
}

class FakePrinters final : public platform::Printers {
  public:
    std::vector<platform::SystemPrinter> printers;
    // Portrait facts per printer; a printer without an entry gets A4 at 600 dpi.
    std::map<std::string, platform::DeviceCaps> caps;
    // Printers whose capability query fails.
    std::map<std::string, std::string> caps_failure;
    platform::PrinterChoices offered;
    // These only decide which defaults driver_record writes; an input record can still bring in
    // the option.
    bool duplex = true, color = true;

    // Counts device_caps calls, failed ones included, but not Device::caps.
    int queries = 0;
    std::vector<std::shared_ptr<PrintedDocument>> documents;
    // Guards the append to `documents` in start_document, the one place here that locks it.
    std::mutex mutex;

    // Millimetres to device pixels, rounded to nearest: at 600 dpi, 210 mm is 4960.6 and becomes
    // 4961, 297 mm becomes 7016. The whole sheet is printable.
    static platform::DeviceCaps a4(int dpi) {
        platform::DeviceCaps c;
        c.dpi_x = c.dpi_y = dpi;
        c.physical_width = int(210.0 / 25.4 * dpi + 0.5);
        c.physical_height = int(297.0 / 25.4 * dpi + 0.5);
        c.printable_width = c.physical_width;
        c.printable_height = c.physical_height;
        c.num_colors = 256;
        return c;
    }

    std::vector<platform::SystemPrinter> list() override { return printers; }

    // A print service that cannot be reached, and one that answers only once `before_search`
    // returns (it runs on the searching thread).
    bool unreachable = false;
    std::function<void()> before_search;

    engine::Result<std::vector<platform::SystemPrinter>> search() override {
        // Runs before `unreachable` and `printers` are read, so the hook can still change the
        // outcome of this very search.
        if (before_search)
            before_search();
        if (unreachable)
            return engine::fail("Druckdienst nicht erreichbar");
        return printers;
    }

    // Only driver_record asks this; device_caps, choices and start_document accept any name.
    bool known(const std::string &name) const {
        for (const auto &p : printers)
            if (p.name == name)
                return true;
        return false;
    }

    engine::Result<platform::Bytes>
    driver_record(const std::string &name, const std::optional<platform::Bytes> &input) override {
        if (!known(name))
            return std::unexpected(
                engine::Error("nicht gefunden").context(fmt::format("Drucker „{}“ öffnen", name)));
        platform::PrinterRecord r;
        r.set("media", "iso_a4_210x297mm");
        r.set("orientation-requested", "3");
        if (duplex)
            r.set("sides", "one-sided");
        if (color)
            r.set("print-color-mode", "color");
        r.set("copies", "1");
        // Applied last, over the defaults; options without a default are carried along too.
        if (input)
            for (auto &[k, v] : platform::PrinterRecord::parse(*input).options)
                r.set(k, v);
        return r.bytes();
    }

    // Neither counts as a query nor looks at caps_failure, so a document can start on a printer
    // whose capability query fails.
    platform::DeviceCaps portrait(const std::string &name) const {
        auto it = caps.find(name);
        return it != caps.end() ? it->second : a4(600);
    }

    // Expects portrait facts, since turning twice would undo the swap. With "4", A4 at 600 dpi
    // goes from 4961 x 7016 to 7016 x 4961.
    static platform::DeviceCaps turned(platform::DeviceCaps c, const platform::Bytes &record) {
        const auto o = platform::PrinterRecord::parse(record).get("orientation-requested");
        if (o == "4") {
            std::swap(c.dpi_x, c.dpi_y);
            std::swap(c.physical_width, c.physical_height);
            std::swap(c.offset_x, c.offset_y);
            std::swap(c.printable_width, c.printable_height);
        }
        return c;
    }

    engine::Result<platform::DeviceCaps> device_caps(const std::string &name,
                                                     const platform::Bytes &record) override {
        ++queries;
        if (auto it = caps_failure.find(name); it != caps_failure.end())
            return engine::fail(it->second);
        return turned(portrait(name), record);
    }

    engine::Result<platform::PrinterChoices> choices(const std::string &) override {
        return offered;
    }

    class Device final : public platform::PrintDevice {
      public:
        std::shared_ptr<PrintedDocument> doc;
        // Stays portrait; caps() turns a copy by the current record, so a reset can change the
        // orientation.
        platform::DeviceCaps base;
        platform::Bytes record;
        // Fails the draw of this sheet (0-based), for error paths.
        int fail_draw_on = -1;
        platform::DeviceCaps caps() const override { return turned(base, record); }
        bool reset(const platform::Bytes &r) override {
            record = r;
            return true;
        }
        bool start_page() override {
            DrawnSheet s;
            s.landscape =
                platform::PrinterRecord::parse(record).get("orientation-requested") == "4";
            s.record = text_of(record);
            doc->sheets.push_back(std::move(s));
            return true;
        }
        bool draw(const platform::SheetImage &i) override {
            // The current sheet's index. A failed draw records no image. Before the first page the
            // index is -1, which equals the default of fail_draw_on, so the draw fails.
            if (int(doc->sheets.size()) - 1 == fail_draw_on)
                return false;
            std::uint8_t px[3];
            // Converts a single pixel, so the image needs at least one.
            platform::pack_row(i.rgba, 1, i.grey, px);
            if (i.grey)
                px[1] = px[2] = px[0];
            // Positional, so the order must follow the fields of DrawnImage.
            doc->sheets.back().images.push_back(
                {i.width, i.height, i.x, i.y, i.w, i.h, px[0], px[1], px[2]});
            return true;
        }
        bool end_page() override { return true; }
        engine::Status finish() override {
            doc->finished = true;
            return {};
        }
        void abort() override { doc->aborted = true; }
    };
    // Copied into each device at start_document; later changes do not reach documents already
    // open.
    int fail_draw_on = -1;

    engine::Result<std::unique_ptr<platform::PrintDevice>>
    start_document(const std::string &name, const platform::Bytes &record, const std::string &title,
                   const std::optional<std::filesystem::path> &output) override {
        auto doc = std::make_shared<PrintedDocument>();
        doc->printer = name;
        doc->title = title;
        doc->record = text_of(record);
        doc->output = output;
        {
            std::lock_guard lock(mutex);
            // Listed before anything is drawn, so aborted and unfinished documents show up as
            // well.
            documents.push_back(doc);
        }
        auto dev = std::make_unique<Device>();
        dev->doc = doc;
        dev->base = portrait(name);
        dev->record = record;
        dev->fail_draw_on = fail_draw_on;
        return std::unique_ptr<platform::PrintDevice>(std::move(dev));
    }
};

} // namespace test
