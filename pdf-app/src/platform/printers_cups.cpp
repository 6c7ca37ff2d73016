// Printers through CUPS; print documents as PDF sheets streamed into a CUPS job, or into a file
// written whole before it takes its name. CUPS is opened when printers are first asked for, not
// at start: the program is not linked with it, its headers give the types and the functions'
// types, and the functions are called through a table.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/created_files.hpp"
#include "platform/library_table.hpp"
#include "platform/sheet_pdf.hpp"
#include "platform/system_printers.hpp"

namespace platform {

namespace {

// The functions of CUPS that the printers and the print documents call.
#define LUMORA_CUPS_FUNCTIONS(X)                                                                   \
    X(cupsAddOption)                                                                               \
    X(cupsCancelJob2)                                                                              \
    X(cupsCopyDestInfo)                                                                            \
    X(cupsCreateJob)                                                                               \
    X(cupsDoRequest)                                                                               \
    X(cupsEncryption)                                                                              \
    X(cupsFindDestDefault)                                                                         \
    X(cupsFindDestSupported)                                                                       \
    X(cupsFinishDocument)                                                                          \
    X(cupsFreeDestInfo)                                                                            \
    X(cupsFreeDests)                                                                               \
    X(cupsFreeOptions)                                                                             \
    X(cupsGetDestMediaByName)                                                                      \
    X(cupsGetDests2)                                                                               \
    X(cupsGetNamedDest)                                                                            \
    X(cupsLastError)                                                                               \
    X(cupsLastErrorString)                                                                         \
    X(cupsServer)                                                                                  \
    X(cupsStartDocument)                                                                           \
    X(cupsUser)                                                                                    \
    X(cupsWriteRequestData)                                                                        \
    X(httpAssembleURIf)                                                                            \
    X(httpClose)                                                                                   \
    X(httpConnect2)                                                                                \
    X(httpSetTimeout)                                                                              \
    X(ippAddString)                                                                                \
    X(ippAddStrings)                                                                               \
    X(ippDelete)                                                                                   \
    X(ippFindAttribute)                                                                            \
    X(ippGetCount)                                                                                 \
    X(ippGetInteger)                                                                               \
    X(ippGetResolution)                                                                            \
    X(ippGetString)                                                                                \
    X(ippNewRequest)                                                                               \
    X(ippPort)                                                                                     \
    X(pwgMediaForPWG)

struct Cups {
    SharedLibrary library;
    LUMORA_CUPS_FUNCTIONS(LUMORA_LIBRARY_SLOT)
};

// Each library is opened once, by the first caller (the dialog's printer search runs on a thread
// of its own), and kept.
engine::Result<Cups> open_cups() {
    return open_table<Cups>({"libcups.so.2"}, "Die Druckbibliothek CUPS",
                            [](auto &bind, Cups &t) { LUMORA_CUPS_FUNCTIONS(LUMORA_LIBRARY_BIND) });
}

engine::Result<const Cups *> cups_library() {
    return once<Cups, open_cups>();
}

// The table, for code that runs only after the library opened: every way in through
// CupsPrinters checks cups_library() first.
const Cups &cups() {
    return **cups_library();
}

struct DestDeleter {
    void operator()(cups_dest_t *d) const { cups().cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;
struct InfoDeleter {
    void operator()(cups_dinfo_t *i) const { cups().cupsFreeDestInfo(i); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoDeleter>;
struct HttpDeleter {
    void operator()(http_t *h) const { cups().httpClose(h); }
};
using HttpPtr = std::unique_ptr<http_t, HttpDeleter>;

constexpr int kA4Width = 21000, kA4Length = 29700; // hundredths of a millimetre

// A print server that takes the connection but never answers must not hold its caller for
// CUPS's own time limits of half a minute and more; each query gives up after this.
constexpr int kServerTimeoutMs = 3000;
const char *const kUnreachable = "Druckdienst nicht erreichbar";
// The server took the connection (it is there), but said nothing within the time limit: frozen
// or overloaded, which a restart of the service mends, unlike a missing one.
const char *const kNoAnswer =
    "Druckdienst antwortet nicht (er nimmt die Verbindung an, gibt aber keine Antwort)";
// The connection that carried a job broke: the server ended or went away during the job.
const char *const kGone = "Druckdienst nicht mehr erreichbar: die Verbindung brach während des "
                          "Auftrags ab";

// A connection of its own to the print server, with the short time limits; null when there is
// no server to reach.
HttpPtr connect_server() {
    HttpPtr http(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                     cups().cupsEncryption(), 1, kServerTimeoutMs, nullptr));
    if (http)
        cups().httpSetTimeout(http.get(), kServerTimeoutMs / 1000.0, nullptr, nullptr);
    return http;
}

// The server gave no answer at all, as opposed to an answer that says no.
bool no_answer(ipp_status_t status) {
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

// Whether the server answers a small request in time. cupsGetNamedDest goes on to look for the
// printer on the network with CUPS's own long time limits when its first request gets no answer,
// so a silent server is caught here first.
bool answers(http_t *http) {
    std::unique_ptr<ipp_t, decltype(cups().ippDelete)> response(
        cups().cupsDoRequest(http, cups().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"),
        cups().ippDelete);
    return response || !no_answer(cups().cupsLastError());
}

// A printer and what it tells about itself, over the connection that asked.
struct OpenDest {
    HttpPtr http;
    DestPtr dest;
    InfoPtr info;
};

engine::Result<OpenDest> open_dest(const std::string &name) {
    OpenDest d;
    const std::string context = fmt::format("Drucker „{}“ öffnen", name);
    if (!cups_library())
        return std::unexpected(engine::Error(cups_library().error()).context(context));
    d.http = connect_server();
    if (!d.http)
        return std::unexpected(engine::Error(kUnreachable).context(context));
    if (!answers(d.http.get()))
        return std::unexpected(engine::Error(kNoAnswer).context(context));
    d.dest.reset(cups().cupsGetNamedDest(d.http.get(), name.c_str(), nullptr));
    if (!d.dest) {
        const ipp_status_t status = cups().cupsLastError();
        std::string why = status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND
                              ? std::string("nicht gefunden")
                          : no_answer(status) ? std::string(kNoAnswer)
                                              : std::string(cups().cupsLastErrorString());
        return std::unexpected(engine::Error(why).context(context));
    }
    d.info.reset(cups().cupsCopyDestInfo(d.http.get(), d.dest.get()));
    return d;
}

std::vector<std::string> strings_of(ipp_attribute_t *attr) {
    std::vector<std::string> out;
    if (!attr)
        return out;
    for (int i = 0; i < cups().ippGetCount(attr); ++i)
        if (const char *s = cups().ippGetString(attr, i, nullptr))
            out.emplace_back(s);
    return out;
}

ipp_attribute_t *supported(OpenDest &d, const char *option) {
    return d.info ? cups().cupsFindDestSupported(d.http.get(), d.dest.get(), d.info.get(), option)
                  : nullptr;
}

std::optional<std::string> default_of(OpenDest &d, const char *option) {
    if (!d.info)
        return std::nullopt;
    ipp_attribute_t *a =
        cups().cupsFindDestDefault(d.http.get(), d.dest.get(), d.info.get(), option);
    if (!a)
        return std::nullopt;
    const char *s = cups().ippGetString(a, 0, nullptr);
    return s ? std::optional<std::string>(s) : std::nullopt;
}

bool has(const std::vector<std::string> &values, std::string_view v) {
    for (const auto &x : values)
        if (x == v)
            return true;
    return false;
}

bool two_sided(const std::vector<std::string> &sides) {
    for (const auto &s : sides)
        if (s.starts_with("two-sided"))
            return true;
    return false;
}

// A queue without a driver offers no media; it is taken as A4 without margins.
bool raw_queue(OpenDest &d) {
    return strings_of(supported(d, "media")).empty();
}

// Portrait caps of the record's media at the printer's resolution; `paper_pt` gets the paper's
// exact size in points, which the PDF pages take.
DeviceCaps caps_of(OpenDest &d, const PrinterRecord &record,
                   std::pair<double, double> *paper_pt = nullptr) {
    cups_size_t size{};
    size.width = kA4Width;
    size.length = kA4Length;
    if (!raw_queue(d)) {
        std::optional<std::string> media = record.get("media");
        if (!media)
            media = default_of(d, "media");
        cups_size_t found{};
        if (media &&
            cups().cupsGetDestMediaByName(d.http.get(), d.dest.get(), d.info.get(), media->c_str(),
                                          CUPS_MEDIA_FLAGS_DEFAULT, &found)) {
            size = found;
        } else if (media) {
            if (pwg_media_t *pwg = cups().pwgMediaForPWG(media->c_str())) {
                size.width = pwg->width;
                size.length = pwg->length;
            }
        }
    }
    int dpi_x = 300, dpi_y = 300;
    if (d.info) {
        if (ipp_attribute_t *r = cups().cupsFindDestDefault(d.http.get(), d.dest.get(),
                                                            d.info.get(), "printer-resolution")) {
            int yres = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int xres = cups().ippGetResolution(r, 0, &yres, &units);
            if (xres > 0 && yres > 0) {
                dpi_x = units == IPP_RES_PER_CM ? int(std::lround(xres * 2.54)) : xres;
                dpi_y = units == IPP_RES_PER_CM ? int(std::lround(yres * 2.54)) : yres;
            }
        }
    }
    if (paper_pt)
        *paper_pt = {size.width / 2540.0 * 72.0, size.length / 2540.0 * 72.0};
    auto px = [](int hundredths, int dpi) {
        return int(std::lround(double(hundredths) / 2540.0 * dpi));
    };
    DeviceCaps c;
    c.dpi_x = dpi_x;
    c.dpi_y = dpi_y;
    c.physical_width = px(size.width, dpi_x);
    c.physical_height = px(size.length, dpi_y);
    c.offset_x = px(size.left, dpi_x);
    c.offset_y = px(size.top, dpi_y);
    c.printable_width = px(size.width - size.left - size.right, dpi_x);
    c.printable_height = px(size.length - size.top - size.bottom, dpi_y);
    c.num_colors = has(strings_of(supported(d, "print-color-mode")), "color") ? 256 : 2;
    return c;
}

DeviceCaps oriented(DeviceCaps c, const PrinterRecord &record) {
    const auto o = record.get("orientation-requested");
    if (o && (*o == "4" || *o == "5")) {
        std::swap(c.dpi_x, c.dpi_y);
        std::swap(c.physical_width, c.physical_height);
        std::swap(c.offset_x, c.offset_y);
        std::swap(c.printable_width, c.printable_height);
    }
    return c;
}

// The job's options: everything but the orientation, which each page's size carries.
int job_options(const PrinterRecord &record, cups_option_t **options) {
    int n = 0;
    for (const auto &[k, v] : record.options)
        if (k != "orientation-requested")
            n = cups().cupsAddOption(k.c_str(), v.c_str(), n, options);
    n = cups().cupsAddOption("copies", "1", n, options);
    return n;
}

// How long the watch over a running job waits for the server before it lets the job go on.
constexpr int kWatchTimeoutMs = 3000;
// The job's state is asked for at most this often while pages are drawn.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

// The state of job `id` and the server's words for it; nothing when the server does not tell.
std::optional<std::pair<ipp_jstate_t, std::string>> job_state(http_t *http, int id) {
    ipp_t *request = cups().ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                            cups().ippPort(), "/jobs/%d", id);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                        cups().cupsUser());
    static const char *const kAttrs[] = {"job-state", "job-state-message"};
    cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                         nullptr, kAttrs);
    std::unique_ptr<ipp_t, decltype(cups().ippDelete)> response(
        cups().cupsDoRequest(http, request, "/jobs/"), cups().ippDelete);
    if (!response)
        return std::nullopt;
    ipp_attribute_t *state = cups().ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (!state)
        return std::nullopt;
    std::string message;
    if (ipp_attribute_t *m =
            cups().ippFindAttribute(response.get(), "job-state-message", IPP_TAG_TEXT))
        if (const char *s = cups().ippGetString(m, 0, nullptr))
            message = s;
    return std::pair(ipp_jstate_t(cups().ippGetInteger(state, 0)), message);
}

class PdfDevice final : public PrintDevice {
  public:
    // CUPS job, or file when `output` is set.
    std::string printer;
    DeviceCaps portrait;
    std::pair<double, double> paper_pt; // portrait
    PrinterRecord record;
    HttpPtr http;
    int job_id = 0;
    std::optional<std::filesystem::path> output;
    std::filesystem::path temp;
    std::FILE *file = nullptr;
    std::optional<SheetPdf> pdf;
    bool failed_write = false;
    bool done = false;
    // A second connection that asks for the job's state; the first one carries the document.
    HttpPtr watch;
    std::chrono::steady_clock::time_point last_watch{};

    ~PdfDevice() override {
        if (!done)
            abort();
    }

    bool write(std::string_view data) {
        if (done || failed_write)
            return false;
        bool ok;
        if (file)
            ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
        else
            ok = cups().cupsWriteRequestData(http.get(), data.data(), data.size()) ==
                 HTTP_STATUS_CONTINUE;
        if (!ok)
            failed_write = true;
        return ok;
    }

    DeviceCaps caps() const override { return oriented(portrait, record); }

    bool landscape() const {
        const auto o = record.get("orientation-requested");
        return o && (*o == "4" || *o == "5");
    }
    std::pair<double, double> page_size() const {
        return landscape() ? std::pair(paper_pt.second, paper_pt.first) : paper_pt;
    }

    bool reset(const Bytes &bytes) override {
        record = PrinterRecord::parse(bytes);
        return true;
    }

    bool start_page() override {
        const DeviceCaps c = caps();
        const auto [w, h] = page_size();
        // Drawing stops at the printable area, as on a printer.
        return pdf->start_page(w, h,
                               {double(c.offset_x) / c.dpi_x * 72.0,
                                double(c.offset_y) / c.dpi_y * 72.0,
                                double(c.printable_width) / c.dpi_x * 72.0,
                                double(c.printable_height) / c.dpi_y * 72.0});
    }

    bool draw(const SheetImage &img) override {
        const DeviceCaps c = caps();
        return pdf->image(img.rgba, img.width, img.height, img.grey,
                          {double(c.offset_x + img.x) / c.dpi_x * 72.0,
                           double(c.offset_y + img.y) / c.dpi_y * 72.0,
                           double(img.w) / c.dpi_x * 72.0, double(img.h) / c.dpi_y * 72.0}) &&
               !failed_write;
    }

    bool end_page() override { return pdf->end_page() && !failed_write; }

    std::optional<engine::Error> lost() const override {
        if (failed_write && !file)
            return engine::Error(kGone);
        return std::nullopt;
    }

    engine::Status finish() override {
        const bool written = pdf->finish();
        pdf.reset();
        if (!written || failed_write) {
            const std::string why =
                file ? std::string(std::strerror(EIO)) : std::string(cups().cupsLastErrorString());
            if (auto alive = job_alive(true); !alive) {
                abort();
                return alive;
            }
            abort();
            return engine::fail("Druckauftrag konnte nicht übergeben werden: {}", why);
        }
        if (file) {
            const bool flushed = std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
            const bool closed = std::fclose(file) == 0;
            file = nullptr;
            std::error_code ec;
            if (!flushed || !closed)
                ec = std::make_error_code(std::errc::io_error);
            else
                std::filesystem::rename(temp, *output, ec);
            if (ec) {
                std::filesystem::remove(temp, ec);
                done = true;
                return engine::fail("Druckauftrag konnte nicht übergeben werden: {}",
                                    std::strerror(EIO));
            }
            done = true;
            return {};
        }
        const ipp_status_t st = cups().cupsFinishDocument(http.get(), printer.c_str());
        const std::string why = cups().cupsLastErrorString();
        // A job cancelled while it was sent can still be taken whole; it is not printed.
        if (auto alive = job_alive(true); !alive) {
            done = true;
            return alive;
        }
        done = true;
        if (st > IPP_STATUS_OK_CONFLICTING)
            return engine::fail("Druckauftrag konnte nicht übergeben werden: {}", why);
        return {};
    }

    engine::Status job_alive(bool now) override {
        if (file || job_id <= 0)
            return {};
        const auto t = std::chrono::steady_clock::now();
        if (!now && t - last_watch < kWatchInterval)
            return {};
        last_watch = t;
        if (!watch) {
            watch.reset(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr,
                                            AF_UNSPEC, cups().cupsEncryption(), 1, kWatchTimeoutMs,
                                            nullptr));
            if (!watch)
                return {};
            cups().httpSetTimeout(watch.get(), kWatchTimeoutMs / 1000.0, nullptr, nullptr);
        }
        const auto state = job_state(watch.get(), job_id);
        if (!state || (state->first != IPP_JSTATE_CANCELED && state->first != IPP_JSTATE_ABORTED))
            return {};
        const char *const kCancelled = "Druckauftrag abgebrochen";
        if (state->second.empty())
            return std::unexpected(engine::Error(kCancelled));
        return std::unexpected(engine::Error(state->second).context(kCancelled));
    }

    void abort() override {
        if (done)
            return;
        done = true;
        pdf.reset(); // writes nothing more: the sink refuses once done
        if (file) {
            std::fclose(file);
            file = nullptr;
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return;
        }
        if (job_id > 0) {
            // The first connection is in the middle of a document; cancel on a second one.
            cups().cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job_id, 0);
        }
        http.reset();
    }
};

class CupsPrinters final : public Printers {
  public:
    std::vector<SystemPrinter> list() override {
        auto found = search();
        return found ? std::move(*found) : std::vector<SystemPrinter>{};
    }

    engine::Result<std::vector<SystemPrinter>> search() override {
        if (!cups_library())
            return std::unexpected(cups_library().error());
        HttpPtr http = connect_server();
        if (!http)
            return engine::fail(kUnreachable);
        cups_dest_t *dests = nullptr;
        const int n = cups().cupsGetDests2(http.get(), &dests);
        std::vector<SystemPrinter> out;
        for (int i = 0; i < n; ++i)
            if (dests[i].name && !dests[i].instance)
                out.push_back({dests[i].name, dests[i].is_default != 0});
        cups().cupsFreeDests(n, dests);
        if (n == 0 && no_answer(cups().cupsLastError()))
            return engine::fail(kNoAnswer);
        return out;
    }

    engine::Result<Bytes> driver_record(const std::string &name,
                                        const std::optional<Bytes> &input) override {
        auto d = open_dest(name);
        if (!d)
            return std::unexpected(std::move(d.error()));
        PrinterRecord r;
        if (raw_queue(*d))
            r.set("media", "iso_a4_210x297mm");
        else if (auto media = default_of(*d, "media"))
            r.set("media", *media);
        r.set("orientation-requested", "3");
        const auto sides = strings_of(supported(*d, "sides"));
        if (two_sided(sides))
            r.set("sides", default_of(*d, "sides").value_or("one-sided"));
        if (has(strings_of(supported(*d, "print-color-mode")), "color"))
            r.set("print-color-mode", default_of(*d, "print-color-mode").value_or("color"));
        r.set("copies", "1");
        if (input)
            for (auto &[k, v] : PrinterRecord::parse(*input).options)
                r.set(k, v);
        return r.bytes();
    }

    engine::Result<DeviceCaps> device_caps(const std::string &name, const Bytes &bytes) override {
        auto d = open_dest(name);
        if (!d)
            return std::unexpected(std::move(d.error()).context(
                fmt::format("Drucker-DC für „{}“ konnte nicht erzeugt werden", name)));
        const auto record = PrinterRecord::parse(bytes);
        return oriented(caps_of(*d, record), record);
    }

    engine::Result<PrinterChoices> choices(const std::string &name) override {
        auto d = open_dest(name);
        if (!d)
            return std::unexpected(std::move(d.error()));
        PrinterChoices c;
        c.media = strings_of(supported(*d, "media"));
        const auto sides = strings_of(supported(*d, "sides"));
        if (two_sided(sides))
            c.sides = sides;
        const auto modes = strings_of(supported(*d, "print-color-mode"));
        if (has(modes, "color"))
            c.color_modes = modes;
        return c;
    }

    engine::Result<std::unique_ptr<PrintDevice>>
    start_document(const std::string &name, const Bytes &bytes, const std::string &title,
                   const std::optional<std::filesystem::path> &output) override {
        auto d = open_dest(name);
        if (!d)
            return std::unexpected(
                engine::Error(fmt::format("Drucker „{}“ konnte nicht geöffnet werden", name)));
        auto dev = std::make_unique<PdfDevice>();
        dev->printer = name;
        dev->record = PrinterRecord::parse(bytes);
        dev->portrait = caps_of(*d, dev->record, &dev->paper_pt);
        dev->output = output;
        if (output) {
            dev->temp = *output;
            dev->temp += fmt::format(".part-{}", ::getpid());
            // The spool holds the printed document: the user's alone from its creation on. A
            // file of that name left by an earlier run is removed, not reused with its mode.
            ::unlink(dev->temp.c_str());
            const int fd =
                engine::create_file(dev->temp, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            dev->file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
            if (!dev->file) {
                const int err = errno;
                if (fd >= 0)
                    ::close(fd);
                dev->done = true;
                return engine::fail(
                    "Druckauftrag konnte nicht gestartet werden ({}) – Auftrag abgebrochen?",
                    engine::system_error_text(err));
            }
        } else {
            dev->http.reset(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr,
                                                AF_UNSPEC, cups().cupsEncryption(), 1, 30000,
                                                nullptr));
            if (!dev->http) {
                dev->done = true;
                return engine::fail(
                    "Druckauftrag konnte nicht gestartet werden ({}) – Auftrag abgebrochen?",
                    cups().cupsLastErrorString());
            }
            cups_option_t *options = nullptr;
            const int n = job_options(dev->record, &options);
            dev->job_id =
                cups().cupsCreateJob(dev->http.get(), name.c_str(), title.c_str(), n, options);
            cups().cupsFreeOptions(n, options);
            if (dev->job_id <= 0) {
                dev->done = true;
                return engine::fail(
                    "Druckauftrag konnte nicht gestartet werden ({}) – Auftrag abgebrochen?",
                    cups().cupsLastErrorString());
            }
            if (cups().cupsStartDocument(dev->http.get(), name.c_str(), dev->job_id, title.c_str(),
                                         CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
                const std::string why = cups().cupsLastErrorString();
                dev->abort();
                return engine::fail(
                    "Druckauftrag konnte nicht gestartet werden ({}) – Auftrag abgebrochen?", why);
            }
        }
        dev->pdf.emplace([d = dev.get()](std::string_view data) { return d->write(data); }, title);
        return std::unique_ptr<PrintDevice>(std::move(dev));
    }
};

} // namespace

Printers &cups_printers() {
    static CupsPrinters printers;
    return printers;
}

} // namespace platform
