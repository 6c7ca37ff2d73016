// Printing through a CUPS server of the tests' own (support/private_cupsd.sh, started by CTest
// and reached through CUPS_SERVER): the queues as CUPS describes them, a job that lands on the
// queue as the sheets were drawn before, the same document written into a file, and jobs that
// end early.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "engine/created_files.hpp"
#include "engine/engine.hpp"
#include "print/print_job.hpp"
#include "print_ui/dialog_state.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"

namespace fs = std::filesystem;
using print::PrintJobEvent;

namespace {

// CUPS_SERVER holds the path of the server's socket. The folder around it also has the server's
// pid file and the out folder where printed jobs land. Without the variable the path is empty,
// which SetUp turns into a failure.
fs::path server_dir() {
    const char *s = std::getenv("CUPS_SERVER");
    return s ? fs::path(s).parent_path() : fs::path();
}

// The server answers once it lists both queues.
bool wait_for_queues() {
    // Tries up to 100 times with 100 ms between, so about 10 s plus the time the listing itself
    // takes. The count must be exactly two, so a half-started server with one queue is still
    // waited for.
    for (int i = 0; i < 100; ++i) {
        auto list = print::list_printers(platform::cups_printers());
        if (list.size() == 2)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Returns what the command wrote to standard output and drops its exit status. A command that
// cannot be started gives an empty string. Callers that need error messages as well add 2>&1 to
// the command.
std::string run(const std::string &cmd) {
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The pattern may match anywhere in the text. The patterns below use " +" because pdfinfo pads its
// columns with a varying number of spaces.
bool has(const std::string &text, const char *pattern) {
    return std::regex_search(text, std::regex(pattern));
}

// Blocks until the job ends and skips progress on the way. It consumes the events, so it can be
// called once per job. "(closed)" tells a channel that closed without a final event from a job
// that reported failure.
std::string final_text(engine::Receiver<PrintJobEvent> &rx) {
    while (auto e = rx.recv()) {
        if (auto *d = std::get_if<PrintJobEvent::Done>(&e->kind))
            return fmt::format("Done {}", d->sheets);
        if (auto *f = std::get_if<PrintJobEvent::Failed>(&e->kind))
            return "Failed " + f->text;
    }
    return "(closed)";
}

// An empty picture, 0 by 0 without pixels, stands for a file that could not be read as P6.
struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> px; // RGB
};

Ppm read_ppm(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Ppm p;
    int max = 0;
    in >> magic >> p.w >> p.h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with
    // >> would also swallow leading pixel bytes that happen to have the value of a space or a line
    // break.
    in.get();
    if (magic != "P6")
        return {};
    // The cast comes first so that the whole product is computed as size_t and not as int.
    p.px.resize(std::size_t(p.w) * p.h * 3);
    in.read(reinterpret_cast<char *>(p.px.data()), std::streamsize(p.px.size()));
    return p;
}

// How print documents were drawn before: every page converted into a buffer of its own, copied
// into a cairo image and painted onto a cairo PDF page. The sheets of today's documents must
// look the same.
class CairoReference final : public platform::PrintDevice {
  public:
    CairoReference(std::string printer, platform::Bytes record, const fs::path &file)
        : printer_(std::move(printer)), record_(std::move(record)) {
        // The size given here is only a start value: start_page sets the size for every sheet
        // before anything is drawn on it.
        surface_ = cairo_pdf_surface_create(file.c_str(), 595, 842);
        cr_ = cairo_create(surface_);
    }
    ~CairoReference() override {
        // The context holds a reference of its own to the surface, so both have to be released.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    platform::DeviceCaps caps() const override {
        // Asked again on each call, so that a record exchanged by reset takes effect from the next
        // page on.
        return *platform::cups_printers().device_caps(printer_, record_);
    }
    bool reset(const platform::Bytes &record) override {
        record_ = record;
        return true;
    }
    bool start_page() override {
        const auto c = caps();
        // Device pixels become PDF points by dividing by the resolution and multiplying by 72: 600
        // pixels at 600 dpi are one inch, or 72 points. Cairo wants the size of a page set before
        // the first drawing on it.
        cairo_pdf_surface_set_size(surface_, double(c.physical_width) / c.dpi_x * 72.0,
                                   double(c.physical_height) / c.dpi_y * 72.0);
        // Pairs with the restore in end_page. Clips in cairo intersect, so without the pair a
        // landscape sheet after a portrait one would be cut to the area the two have in common.
        cairo_save(cr_);
        cairo_rectangle(cr_, double(c.offset_x) / c.dpi_x * 72.0,
                        double(c.offset_y) / c.dpi_y * 72.0,
                        double(c.printable_width) / c.dpi_x * 72.0,
                        double(c.printable_height) / c.dpi_y * 72.0);
        cairo_clip(cr_);
        return true;
    }
    bool draw(const platform::SheetImage &img) override {
        // The caller's pixels are read-only and the conversion works in place, so it needs a copy.
        std::vector<std::uint8_t> bgra(img.rgba,
                                       img.rgba + std::size_t(img.width) * img.height * 4);
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            if (img.grey) {
                // The weights add up to 1000, so white stays 255. Pure red gives 299 * 255 / 1000
                // = 76, the grey that the IntoAFile test expects. With all three channels equal,
                // no swap of red and blue is needed.
                const auto g = std::uint8_t(
                    (299u * bgra[i] + 587u * bgra[i + 1] + 114u * bgra[i + 2]) / 1000u);
                bgra[i] = bgra[i + 1] = bgra[i + 2] = g;
            } else {
                // Cairo keeps an RGB24 pixel in a 32-bit word with blue in the lowest byte. On a
                // little-endian machine that is blue, green, red in memory, while the sheet image
                // has red first.
                std::swap(bgra[i], bgra[i + 2]);
            }
            bgra[i + 3] = 255;
        }
        cairo_surface_t *src =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(img.width), int(img.height));
        // Direct access to the pixels of a cairo image needs a flush before and mark_dirty after,
        // otherwise cairo may work with stale contents.
        cairo_surface_flush(src);
        unsigned char *dst = cairo_image_surface_get_data(src);
        // Cairo decides the length of a row in memory, so the rows are copied one by one and not
        // as a single block.
        const int stride = cairo_image_surface_get_stride(src);
        for (std::uint32_t y = 0; y < img.height; ++y)
            std::memcpy(dst + std::size_t(y) * stride, bgra.data() + std::size_t(y) * img.width * 4,
                        std::size_t(img.width) * 4);
        cairo_surface_mark_dirty(src);
        const auto c = caps();
        cairo_save(cr_);
        // The image's position counts from the corner of the printable area, so the offset of that
        // area is added to get the place on the paper.
        cairo_translate(cr_, double(c.offset_x + img.x) / c.dpi_x * 72.0,
                        double(c.offset_y + img.y) / c.dpi_y * 72.0);
        // Points per image pixel. An image 100 pixels wide that covers 600 device pixels at 600
        // dpi spans 72 points, so the factor is 0.72. The double in front keeps the divisions from
        // being integer ones.
        cairo_scale(cr_, double(img.w) / c.dpi_x * 72.0 / img.width,
                    double(img.h) / c.dpi_y * 72.0 / img.height);
        cairo_set_source_surface(cr_, src, 0, 0);
        // The filter belongs to the pattern that cairo_set_source_surface has just created, so it
        // has to be set after that call and again for every image.
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr_, 0, 0, img.width, img.height);
        cairo_fill(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(src);
        return true;
    }
    bool end_page() override {
        // Takes back the clip from start_page before the page is put out.
        cairo_restore(cr_);
        cairo_show_page(cr_);
        return true;
    }
    engine::Status finish() override {
        // Writes the rest of the PDF, so the file is complete and can be read while the device
        // still exists.
        cairo_surface_finish(surface_);
        return {};
    }
    void abort() override {}

  private:
    std::string printer_;
    platform::Bytes record_;
    cairo_surface_t *surface_ = nullptr;
    cairo_t *cr_ = nullptr;
};

// The CUPS printers, but every document goes to the reference into `file`.
class ReferencePrinters final : public platform::Printers {
  public:
    explicit ReferencePrinters(fs::path file) : file_(std::move(file)) {}
    // The listing, the driver record, the capabilities and the choices come from CUPS unchanged. A
    // job is therefore laid out for the same paper and margins, and only the drawing of the
    // document differs.
    std::vector<platform::SystemPrinter> list() override { return cups().list(); }
    engine::Result<platform::Bytes>
    driver_record(const std::string &name, const std::optional<platform::Bytes> &input) override {
        return cups().driver_record(name, input);
    }
    engine::Result<platform::DeviceCaps> device_caps(const std::string &name,
                                                     const platform::Bytes &record) override {
        return cups().device_caps(name, record);
    }
    engine::Result<platform::PrinterChoices> choices(const std::string &name) override {
        return cups().choices(name);
    }
    engine::Result<std::unique_ptr<platform::PrintDevice>>
    start_document(const std::string &name, const platform::Bytes &record, const std::string &,
                   const std::optional<fs::path> &) override {
        // The title and the output path of the caller are ignored. The document goes to the path
        // from the constructor, so two documents through one instance would use the same file.
        return std::make_unique<CairoReference>(name, record, file_);
    }

  private:
    static platform::Printers &cups() { return platform::cups_printers(); }
    fs::path file_;
};

// The newest job of the test queue: its number and its value of `attribute`.
std::pair<int, std::string> newest_job(const char *attribute) {
    cups_job_t *jobs = nullptr;
    // Asks for the jobs of all users and in all states, because a small job may already be
    // finished when the test looks. The highest number is taken as the newest.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "lumora-test", 0, CUPS_WHICHJOBS_ALL);
    int id = 0;
    for (int i = 0; i < n; ++i)
        id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = fmt::format("ipp://localhost/jobs/{}", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    // cupsDoRequest frees the request, so only the response is deleted below. The string found in
    // it belongs to the response and is copied before that. A missing response or attribute leaves
    // the value empty.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::string value;
    if (ipp_attribute_t *a =
            response ? ippFindAttribute(response, attribute, IPP_TAG_ZERO) : nullptr)
        if (const char *s = ippGetString(a, 0, nullptr))
            value = s;
    ippDelete(response);
    return {id, value};
}

// The tests share one engine, which is started once for the suite. Each test that needs a real
// document makes its own, so edits do not carry over.
class CupsPrinting : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // LPDEST and PRINTER would override the server's default queue, and LUMORA_PRINT_TO_FILE
        // would send the jobs into a file. A developer's environment must not decide either.
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        unsetenv("LUMORA_PRINT_TO_FILE");
        engine_ =
            new engine::Result<engine::EngineHandle>(engine::start_engine({LUMORA_PDFIUM_DIR}));
    }
    // A fatal failure here makes GoogleTest skip the test body. The queues are waited for before
    // each test, since some tests freeze the server or point the client to another one.
    void SetUp() override {
        ASSERT_FALSE(server_dir().empty()) << "CUPS_SERVER names the private server's socket";
        ASSERT_TRUE(wait_for_queues());
        ASSERT_TRUE(*engine_);
    }
    // A portrait page filled red and a landscape page.
    engine::DocId make_document() {
        auto &e = **engine_;
        auto doc = e.new_document(595.276f, 841.89f);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(doc);
        engine::EditCommand::Shape red;
        red.from = {0, 0};
        red.to = {595, 842};
        red.color = {255, 0, 0, 255};
        red.fill = engine::Color{255, 0, 0, 255};
        EXPECT_TRUE(e.edit(doc->id, {red}));
        EXPECT_TRUE(e.edit(doc->id, {engine::EditCommand::InsertBlankPage{1, 841.89f, 595.276f}}));
        return doc->id;
    }
    static inline engine::Result<engine::EngineHandle> *engine_ = nullptr;
};

} // namespace

TEST_F(CupsPrinting, QueuesAndTheirFacts) {
    const auto list = print::list_printers(platform::cups_printers());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (print::PrinterEntry{"lumora-test", true}));
    EXPECT_EQ(list[1], (print::PrinterEntry{"raw-beta", false}));

    struct Case {
        const char *printer;
        std::string line;
        bool duplex;
    };
    // The duplex part appears at the end of the line only for the queue that can print on both
    // sides; the other line simply ends earlier.
    const Case cases[] = {
        {"lumora-test", "A4 · 210 × 297 mm · 600 dpi · Farbe · Duplex", true},
        {"raw-beta", "A4 · 210 × 297 mm · 300 dpi · Schwarzweiß", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        auto m = print::query_printer_metrics(platform::cups_printers(), c.printer, std::nullopt);
        ASSERT_TRUE(m) << m.error().full_text();
        EXPECT_EQ(print_ui::capability_line(*m), c.line);
        EXPECT_EQ(m->duplex, c.duplex);
    }
    // 12 pt margins on the driver's A4.
    auto m = print::query_printer_metrics(platform::cups_printers(), "lumora-test", std::nullopt);
    // 12 points are 12 / 72 * 25.4 = 4.23 mm. The printable width is 595 - 24 = 571 points, or
    // about 201.4 mm. The tolerances leave room for rounding to device pixels.
    EXPECT_NEAR(m->offset_x_mm, 12 / 72.0 * 25.4, 0.1);
    EXPECT_NEAR(m->printable_width_mm, (595 - 24) / 72.0 * 25.4, 0.2);

    // No queue has this name, so the query must return an error that names the printer instead of
    // made-up facts.
    auto gone = print::query_printer_metrics(platform::cups_printers(), "weg", std::nullopt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().full_text(), "Drucker „weg“ öffnen: nicht gefunden");
}

TEST_F(CupsPrinting, JobLandsOnTheQueue) {
    const engine::DocId doc = make_document();
    app::PrintSettings s;
    s.printer = "lumora-test";
    auto rx = print::spawn_print_job(**engine_, doc, "Bericht.pdf", {0, 1},
                                     {{595.276f, 841.89f}, {841.89f, 595.276f}}, s,
                                     platform::cups_printers());
    ASSERT_EQ(final_text(rx), "Done 2");

    // Earlier tests leave jobs in the history, so the one just sent is picked by its number. The
    // title is copied inside the loop because cupsFreeJobs releases the strings.
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "lumora-test", 0, CUPS_WHICHJOBS_ALL);
    ASSERT_GT(n, 0);
    int id = 0;
    std::string title;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > id) {
            id = jobs[i].id;
            title = jobs[i].title;
        }
    cupsFreeJobs(n, jobs);
    EXPECT_EQ(title, "lumora – Bericht.pdf");
    const fs::path out = server_dir() / "out" / fmt::format("job-{}", id);
    // Done means that the document was handed over, not that the queue has processed it. The
    // output file can appear later and gets up to 10 s.
    for (int i = 0; i < 100 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(out));
    const std::string info = run("pdfinfo -f 1 -l 2 '" + out.string() + "'");
    EXPECT_TRUE(has(info, "Pages: +2\n")) << info;
    // Only the first digits of the width are compared: 59 for portrait A4, which is about 595
    // points wide, and 84 for landscape with about 842. This tolerates the driver's rounding and
    // still catches a turned or swapped page.
    EXPECT_TRUE(has(info, "Page +1 size: +59")) << info;
    EXPECT_TRUE(has(info, "Page +2 size: +84")) << info;
}

TEST_F(CupsPrinting, SheetsLandAsThePreviousPathDrewThem) {
    // A red portrait page, a blank landscape page and a portrait page with a blue band, so that
    // the order, the orientation and the colour of every sheet show in its render.
    const engine::DocId doc = make_document();
    auto &e = **engine_;
    // make_document gives two pages, so index 2 appends the third.
    ASSERT_TRUE(e.edit(doc, {engine::EditCommand::InsertBlankPage{2, 595.276f, 841.89f}}));
    engine::EditCommand::Shape blue;
    blue.page = 2;
    blue.from = {100, 300};
    blue.to = {500, 500};
    blue.color = {0, 0, 255, 255};
    blue.fill = engine::Color{0, 0, 255, 255};
    ASSERT_TRUE(e.edit(doc, {blue}));
    const print::PageSizes sizes = {{595.276f, 841.89f}, {841.89f, 595.276f}, {595.276f, 841.89f}};

    struct Case {
        const char *name;
        std::function<void(app::PrintSettings &)> tweak;
        int sheets;
        const char *sides; // the job's "sides"; nullptr: not asked for
    };
    // Sheets follow from three pages: two per sheet need 2, with the second half empty, four per
    // sheet need 1, and two copies need 6 in either order. Duplex still counts 3, so the number
    // stands for printed sides and not for pieces of paper.
    const Case cases[] = {
        {"one per sheet", [](auto &) {}, 3, nullptr},
        {"two per sheet", [](auto &s) { s.per_sheet = 2; }, 2, nullptr},
        {"four per sheet", [](auto &s) { s.per_sheet = 4; }, 1, nullptr},
        {"copies collated", [](auto &s) { s.copies = 2; }, 6, nullptr},
        {"copies one after the other",
         [](auto &s) {
             s.copies = 2;
             s.collate = false;
         },
         6, nullptr},
        {"grey", [](auto &s) { s.grayscale = true; }, 3, nullptr},
        {"reverse", [](auto &s) { s.reverse = true; }, 3, nullptr},
        {"duplex", [](auto &s) { s.duplex = print::Duplex::LongEdge; }, 3, "two-sided-long-edge"},
    };
    // The process id in the name keeps test runs at the same time apart.
    const fs::path dir = fs::temp_directory_path() / fmt::format("lumora-sheets-{}", ::getpid());
    fs::create_directories(dir);
    // With a page range pdfinfo prints one size line per page. The result has one pair of width
    // and height for each line found, so its length also shows whether pages are missing.
    auto size_lines = [](const fs::path &file, int pages) {
        const std::string info = run(fmt::format("pdfinfo -f 1 -l {} '{}'", pages, file.string()));
        std::vector<std::pair<double, double>> out;
        const std::regex line(R"(Page +\d+ size: +([\d.]+) x ([\d.]+))");
        for (std::sregex_iterator it(info.begin(), info.end(), line), end; it != end; ++it)
            out.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::PrintSettings s;
        s.printer = "lumora-test";
        c.tweak(s);
        auto rx = print::spawn_print_job(e, doc, "Blätter.pdf", {0, 1, 2}, sizes, s,
                                         platform::cups_printers());
        ASSERT_EQ(final_text(rx), fmt::format("Done {}", c.sheets));
        // The number leads to the output file of this case. Reading the attribute from the server
        // shows that the option arrived there, which the file itself would not tell.
        const auto [id, sides] = newest_job("sides");
        const fs::path landed = server_dir() / "out" / fmt::format("job-{}", id);
        for (int i = 0; i < 100 && !fs::exists(landed); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(fs::exists(landed));
        if (c.sides)
            EXPECT_EQ(sides, c.sides);

        const fs::path reference = dir / fmt::format("{}.pdf", c.name);
        // The same pages, sizes and settings go through the reference device, so a difference
        // between the two files comes from how the sheets were written and not from their layout.
        ReferencePrinters before(reference);
        auto ref_rx = print::spawn_print_job(e, doc, "Blätter.pdf", {0, 1, 2}, sizes, s, before);
        ASSERT_EQ(final_text(ref_rx), fmt::format("Done {}", c.sheets));

        const auto got = size_lines(landed, c.sheets), want = size_lines(reference, c.sheets);
        ASSERT_EQ(got.size(), std::size_t(c.sheets));
        ASSERT_EQ(want.size(), std::size_t(c.sheets));
        for (int k = 0; k < c.sheets; ++k) {
            SCOPED_TRACE(fmt::format("sheet {}", k + 1));
            EXPECT_NEAR(got[k].first, want[k].first, 0.5);
            EXPECT_NEAR(got[k].second, want[k].second, 0.5);
            auto render = [&](const fs::path &file, const char *name) {
                const fs::path out = dir / name;
                // -singlefile leaves the page number out of the file name, so the path of the
                // result is known. At 24 dpi a portrait A4 sheet is about 198 by 281 pixels,
                // enough to show order, position and colour. The next sheet overwrites the
                // picture.
                run(fmt::format("pdftoppm -r 24 -f {0} -l {0} -singlefile '{1}' '{2}'", k + 1,
                                file.string(), out.string()));
                return read_ppm(dir / fmt::format("{}.ppm", name));
            };
            const Ppm a = render(landed, "landed"), b = render(reference, "before");
            ASSERT_FALSE(a.px.empty());
            // The loop below walks both pixel arrays with one index, which needs equal dimensions.
            ASSERT_EQ(std::tie(a.w, a.h), std::tie(b.w, b.h));
            // The two ways of placing an image may round its edge to the neighbouring pixel of
            // the render; everything else must match.
            double sum = 0;
            // Counts the channel values that are off by more than 64 of 255. One shifted pixel
            // column on a portrait sheet is about 1 / 198, or 0.5 %, and stays below the limit of
            // 1 %. A missing band or a turned sheet does not.
            std::size_t far = 0;
            for (std::size_t i = 0; i < a.px.size(); ++i) {
                const int d = std::abs(int(a.px[i]) - int(b.px[i]));
                sum += d;
                far += d > 64;
            }
            EXPECT_LE(sum / double(a.px.size()), 1.5);
            EXPECT_LE(double(far) / double(a.px.size()), 0.01);
        }
    }
    // After a failure the PDFs and pictures stay in the folder to be looked at.
    if (!HasFailure())
        fs::remove_all(dir);
}

TEST_F(CupsPrinting, IntoAFile) {
    struct Case {
        const char *name;
        bool grayscale;
        int r, g, b; // the middle of page 1 at 10 dpi
    };
    // Red turns into 299 * 255 / 1000 = 76 in all three channels when it is printed in grey.
    const Case cases[] = {{"colour", false, 255, 0, 0}, {"grey", true, 76, 76, 76}};
    const fs::path dir = fs::temp_directory_path() / fmt::format("lumora-print-{}", ::getpid());
    fs::create_directories(dir);
    const engine::DocId doc = make_document();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / fmt::format("{}.pdf", c.name);
        // Has to be set before the job starts and stay until the job has ended; it is removed
        // right after, so that later jobs go to the queue again.
        setenv("LUMORA_PRINT_TO_FILE", file.c_str(), 1);
        app::PrintSettings s;
        s.printer = "lumora-test";
        s.grayscale = c.grayscale;
        // Two copies of two pages make four sheets. In collated order the second is landscape and
        // the third portrait again; with the copies one after the other the second would be
        // portrait. The size checks below tell the two apart.
        s.copies = 2;
        auto rx = print::spawn_print_job(**engine_, doc, "a.pdf", {0, 1},
                                         {{595.276f, 841.89f}, {841.89f, 595.276f}}, s,
                                         platform::cups_printers());
        ASSERT_EQ(final_text(rx), "Done 4");
        unsetenv("LUMORA_PRINT_TO_FILE");
        const std::string info = run("pdfinfo -f 1 -l 4 '" + file.string() + "'");
        EXPECT_TRUE(has(info, "Pages: +4\n")) << info;
        EXPECT_TRUE(has(info, "Page +2 size: +84")) << info;
        EXPECT_TRUE(has(info, "Page +3 size: +59")) << info;
        // Nothing but the finished file is left in the folder.
        int files = 0;
        // A leftover spool file counts 100 and any other file 1. The few PDFs and pictures of both
        // cases stay far below 100, so the sum reaches it only when a spool file is left.
        for (const auto &e : fs::directory_iterator(dir))
            files += e.path().filename().string().find(".part-") != std::string::npos ? 100 : 1;
        EXPECT_LT(files, 100);
        const fs::path ppm = dir / c.name;
        run(fmt::format("pdftoppm -r 10 -f 1 -l 1 '{}' '{}'", file.string(), ppm.string()));
        const fs::path image = dir / fmt::format("{}-1.ppm", c.name);
        std::ifstream in(image, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        std::vector<unsigned char> px(std::size_t(w) * h * 3);
        in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
        ASSERT_EQ(magic, "P6");
        // Rows follow one another with three bytes per pixel. For a picture of 83 by 117 pixels
        // the middle is row 58, column 41, so the index is (58 * 83 + 41) * 3 = 14565.
        const std::size_t mid = (std::size_t(h / 2) * w + w / 2) * 3;
        EXPECT_NEAR(px[mid], c.r, 3);
        EXPECT_NEAR(px[mid + 1], c.g, 3);
        EXPECT_NEAR(px[mid + 2], c.b, 3);
    }
    fs::remove_all(dir);
}

// The spool file holds the printed document: it is the user's alone from its creation on,
// whatever the umask, and so is the file it becomes; a spool file of the same name left by an
// earlier run is not written into again.
TEST_F(CupsPrinting, SpoolFileIsTheUsersAlone) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("lumora-spool-{}", ::getpid());
    fs::create_directories(dir);
    const engine::DocId doc = make_document();
    struct Case {
        const char *name;
        bool left_behind;
    };
    for (const Case &c : {Case{"fresh", false}, Case{"over a left spool file", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / fmt::format("{}.pdf", c.left_behind ? "alt" : "neu");
        // The spool file is named after the target with the process id behind it. The job runs in
        // this same process, so a file made here under that name stands exactly in its way.
        const fs::path part = fs::path(file.string() + fmt::format(".part-{}", ::getpid()));
        if (c.left_behind) {
            std::ofstream(part) << "alt";
            // Opening an existing file for writing keeps its mode, so with 0644 a reused spool
            // file would show in the permissions checked at the end.
            fs::permissions(part, fs::perms(0644));
        }
        std::mutex mutex;
        std::vector<std::pair<fs::path, mode_t>> born;
        // The callback may run on the job's thread, hence the lock. It holds references to locals
        // of this loop and is taken off again before they go out of scope.
        engine::testing::watch_created_files([&](const fs::path &p, mode_t mode) {
            std::lock_guard lock(mutex);
            born.emplace_back(p, mode);
        });
        // A umask of 0 removes no permission bits, so the 0600 seen below must come from the
        // creating call itself. The umask belongs to the whole process and is put back as soon as
        // the job is over.
        const mode_t before = ::umask(0);
        setenv("LUMORA_PRINT_TO_FILE", file.c_str(), 1);
        app::PrintSettings s;
        s.printer = "lumora-test";
        auto rx = print::spawn_print_job(**engine_, doc, "a.pdf", {0}, {{595.276f, 841.89f}}, s,
                                         platform::cups_printers());
        // The result is kept and checked later, because a failed ASSERT returns at once and would
        // leave the environment variable, the umask and the watcher in place.
        const std::string outcome = final_text(rx);
        unsetenv("LUMORA_PRINT_TO_FILE");
        ::umask(before);
        engine::testing::watch_created_files({});
        ASSERT_EQ(outcome, "Done 1");
        std::lock_guard lock(mutex);
        // One creation, under the spool name: the old spool file was not reused, and no second
        // file was reported for the finished document.
        ASSERT_EQ(born.size(), 1u);
        EXPECT_EQ(born[0].first, part);
        EXPECT_EQ(born[0].second, mode_t(0600));
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
        EXPECT_TRUE(has(run("pdfinfo '" + file.string() + "'"), "Pages: +1\n"));
    }
    fs::remove_all(dir);
}

TEST_F(CupsPrinting, EngineGoneCancelsTheJob) {
    // The engine answers the first page and is gone before the second.
    test::FakeEngine fake;
    std::atomic<int> renders = 0;
    fake.respond([&](engine::EngineCommand &c) {
        if (auto *r = test::as<engine::EngineCommand::RenderPage>(c)) {
            // The counter is 0 for the first request and 1 for the second, which therefore gets no
            // answer. It is atomic because the fake may answer on another thread.
            if (renders++ == 0)
                r->reply.send(test::bitmap(8, 8));
        }
    });
    app::PrintSettings s;
    s.printer = "lumora-test";
    auto rx = print::spawn_print_job(fake.handle(), 1, "weg.pdf", {0, 1}, {}, s,
                                     platform::cups_printers());
    EXPECT_EQ(final_text(rx), "Failed Render-Thread beendet");
    fake.stop();

    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "lumora-test", 0, CUPS_WHICHJOBS_ALL);
    // The start value is not among the states accepted below, so an empty job list fails the test
    // too.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int id = 0;
    std::string title;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > id) {
            id = jobs[i].id;
            state = jobs[i].state;
            title = jobs[i].title;
        }
    cupsFreeJobs(n, jobs);
    EXPECT_EQ(title, "lumora – weg.pdf");
    EXPECT_TRUE(state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) << int(state);
    // The page that had already been sent must not come out of the printer either.
    EXPECT_FALSE(fs::exists(server_dir() / "out" / fmt::format("job-{}", id)));
}

TEST_F(CupsPrinting, JobCancelledInTheQueueEndsAsCancelled) {
    // Pages come slowly, so the job is still being sent when the queue cancels it.
    using clock = std::chrono::steady_clock;
    test::FakeEngine fake;
    std::mutex mutex;
    std::vector<clock::time_point> renders;
    fake.respond([&](engine::EngineCommand &c) {
        if (auto *r = test::as<engine::EngineCommand::RenderPage>(c)) {
            {
                // The lock covers only the entry in the list and is released before the pause, so
                // the test can read the list without waiting for a page.
                std::lock_guard lock(mutex);
                renders.push_back(clock::now());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r->reply.send(test::bitmap(64, 64));
        }
    });
    app::PrintSettings s;
    s.printer = "lumora-test";
    // Sixty pages at 100 ms each take about 6 s when rendered one after the other, which leaves
    // enough time to cancel after the third.
    std::vector<std::uint64_t> pages(60);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = i;
    auto rx = print::spawn_print_job(fake.handle(), 1, "lang.pdf", pages, {}, s,
                                     platform::cups_printers());
    std::string last;
    while (auto e = rx.recv()) {
        // Reaching the third page leaves `last` empty. A final event before that sets it and fails
        // the check below with a clear text.
        if (auto *p = std::get_if<PrintJobEvent::Progress>(&e->kind); p && p->done == 3)
            break;
        if (!std::holds_alternative<PrintJobEvent::Progress>(e->kind)) {
            last = "ended early";
            break;
        }
    }
    ASSERT_EQ(last, "");
    // Cancels from outside, as a user would in the system's queue window, so the job has to find
    // out from the server.
    run("cancel -a lumora-test 2>&1");
    const auto cancelled = clock::now();
    last = final_text(rx);
    const auto ended = clock::now();
    fake.stop();
    EXPECT_TRUE(last.starts_with("Failed Druckauftrag abgebrochen")) << last;
    EXPECT_LT(ended - cancelled, std::chrono::milliseconds(1500));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(renders.empty());
    // Two limits show that the job really stopped: no page was begun a second or more after the
    // cancelling, and fewer than all 60 were asked for.
    EXPECT_LT(renders.back() - cancelled, std::chrono::seconds(1)) << "rendering went on";
    EXPECT_LT(renders.size(), pages.size());
}

TEST_F(CupsPrinting, StoppedServerNeverHoldsTheWindow) {
    // The server takes connections but answers nothing while it is stopped.
    std::ifstream pid_file(server_dir() / "cupsd.pid");
    pid_t cupsd = 0;
    pid_file >> cupsd;
    // If the pid file cannot be read, the number stays 0, and kill with 0 would stop the test's
    // own process group.
    ASSERT_GT(cupsd, 0);
    test::HeadlessGui gui{{1440, 920}, true};
    test::FakeEngine fake;
    fake.respond([](engine::EngineCommand &c) {
        if (auto *r = test::as<engine::EngineCommand::RenderPage>(c))
            r->reply.send(test::bitmap(8, 8));
    });
    test::FakeTextures textures;
    app::App a;
    a.engine = fake.handle();
    a.texture_store = &textures;
    a.started = a.clock();
    // The frames are about printing; no update check is due.
    a.prefs.last_update_check = a.unix_now();
    a.add_document_tab(1, test::summary_of(2));
    // Starts with no messages, so the list compared at the end holds only what printing added.
    a.toasts.clear();
    using clock = std::chrono::steady_clock;
    auto longest = clock::duration::zero();
    // Keeps the longest time that a single step held the caller. The pauses between frames are
    // outside of it, so they do not count.
    auto timed = [&](auto &&step) {
        const auto t = clock::now();
        step();
        longest = std::max(longest, clock::now() - t);
    };
    // A stopped process keeps its listening socket, and the kernel goes on accepting connections
    // for it. Connecting therefore works while every answer is missing, unlike with a server that
    // is gone.
    ASSERT_EQ(::kill(cupsd, SIGSTOP), 0);
    bool searching = false;
    {
        // Wakes the server at the end of the block, however the block is left. Otherwise it would
        // stay frozen for the tests that follow.
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{cupsd};
        timed([&] { a.open_print_dialog(); });
        // Ends the loop after 30 s if the dialog does not close by itself; the check for an open
        // modal below then fails instead of the test hanging.
        const auto until = clock::now() + std::chrono::seconds(30);
        while (a.modal.get<app::Modal::PrintDialog>() && clock::now() < until) {
            // The pointer is fetched anew in each round, since the update may close the dialog and
            // with it the object behind the pointer. Seeing the search in one frame is enough.
            const auto *d = a.modal.get<app::Modal::PrintDialog>();
            searching = searching || (d->state && d->state->search);
            timed([&] {
                ImGui::NewFrame();
                host::Frame f;
                a.update(f);
                ImGui::Render();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    fake.stop();
    EXPECT_TRUE(searching) << "the dialog waited with \"Drucker werden gesucht …\"";
    // Covers the opening and every frame: asking the print service must not block the window for
    // half a second, even with no answer coming.
    EXPECT_LT(longest, std::chrono::milliseconds(500));
    EXPECT_TRUE(a.modal.is_none());
    // It is there but frozen: not the words for a print service that is missing.
    EXPECT_EQ(test::toast_texts(a),
              std::vector<std::string>{
                  "Druckdienst antwortet nicht (er nimmt die Verbindung an, gibt aber keine "
                  "Antwort)"});
    // Makes sure that the woken server answers again before the next test relies on it.
    ASSERT_TRUE(wait_for_queues());
}

// Renders every page as a small bitmap after `delay`, so that a job is still being sent while
// the test acts.
void render_slowly(test::FakeEngine &fake, std::chrono::milliseconds delay) {
    // The delay is captured by value, because the callback is used long after this function has
    // returned.
    fake.respond([delay](engine::EngineCommand &c) {
        if (auto *r = test::as<engine::EngineCommand::RenderPage>(c)) {
            std::this_thread::sleep_for(delay);
            r->reply.send(test::bitmap(64, 64));
        }
    });
}

// Page indexes count from 0, so 3 gives 0, 1, 2.
std::vector<std::uint64_t> first_pages(std::size_t n) {
    std::vector<std::uint64_t> pages(n);
    for (std::size_t i = 0; i < n; ++i)
        pages[i] = i;
    return pages;
}

TEST_F(CupsPrinting, QuittingDuringAJobLeavesNoJobInTheQueue) {
    test::FakeEngine fake;
    render_slowly(fake, std::chrono::milliseconds(100));
    // lpstat -o lists jobs that are not finished. The queue has to be empty first, or the output
    // at the end could not be put down to this job. With 2>&1 an error message does not pass for
    // an empty queue.
    const std::string before = run("lpstat -o lumora-test 2>&1");
    ASSERT_EQ(before, "");
    {
        // The block ends the life of the App, and its destruction is what the test is about. The
        // fake engine is declared outside, so it still answers while the App shuts down.
        app::App a;
        a.engine = fake.handle();
        a.add_document_tab(1, test::summary_of(40));
        app::PrintSettings s;
        s.printer = "lumora-test";
        a.printing.start(a, s, first_pages(40));
        std::string queued;
        // Looks every 50 ms until the job shows up, so that the App goes away while pages are
        // still being sent: 40 pages at 100 ms take about 4 s.
        for (int i = 0; i < 100 && queued.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            queued = run("lpstat -o lumora-test 2>&1");
        }
        ASSERT_NE(queued, "") << "the job is in the queue while it is sent";
    } // the program ends with the job half sent
    EXPECT_EQ(run("lpstat -o lumora-test 2>&1"), "");
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "lumora-test", 0, CUPS_WHICHJOBS_ALL);
    int id = 0;
    ipp_jstate_t last = IPP_JSTATE_PENDING;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > id) {
            id = jobs[i].id;
            last = jobs[i].state;
        }
    cupsFreeJobs(n, jobs);
    // Gone from the list of open jobs could also mean printed, so the history has to say that the
    // job was cancelled.
    EXPECT_EQ(last, IPP_JSTATE_CANCELED);
    fake.stop();
}

TEST_F(CupsPrinting, ServerGoneMidJobSaysThePrintServiceIsGone) {
    // A server of this test's own, so that the others keep theirs.
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("lumora-cupsd-gone-{}", ::getpid());
    const std::string script = LUMORA_CUPSD_SCRIPT;
    ASSERT_EQ(std::system(("'" + script + "' start '" + dir.string() + "'").c_str()), 0);
    // Copied into a string, because setenv may make the pointer from getenv invalid.
    const std::string keep = std::getenv("CUPS_SERVER");
    // Runs on a failed ASSERT as well. It first turns the client back to the shared server and
    // then stops this one, which in the normal course has been stopped already, so the result is
    // ignored. The error_code form of remove_all keeps the destructor from throwing.
    struct Restore {
        std::string keep, script;
        fs::path dir;
        ~Restore() {
            setenv("CUPS_SERVER", keep.c_str(), 1);
            cupsSetServer(nullptr);
            (void)std::system(("'" + script + "' stop '" + dir.string() + "'").c_str());
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } restore{keep, script, dir};
    setenv("CUPS_SERVER", (dir / "cups.sock").c_str(), 1);
    // libcups remembers the server it uses. Passing null drops that choice, so that the changed
    // CUPS_SERVER is read again.
    cupsSetServer(nullptr);
    ASSERT_TRUE(wait_for_queues());

    test::FakeEngine fake;
    render_slowly(fake, std::chrono::milliseconds(100));
    app::PrintSettings s;
    s.printer = "lumora-test";
    auto rx = print::spawn_print_job(fake.handle(), 1, "weg.pdf", first_pages(40), {}, s,
                                     platform::cups_printers());
    while (auto e = rx.recv()) {
        auto *p = std::get_if<PrintJobEvent::Progress>(&e->kind);
        // Any event other than progress means that the job is over, and then stopping the server
        // would test nothing.
        ASSERT_NE(p, nullptr) << "the job ended before the server went";
        if (p->done == 3)
            break;
    }
    // About 37 of the 40 pages are still to come, so the connection breaks in the middle of the
    // document. The message has to speak of a lost service and not of one that was missing from
    // the start.
    ASSERT_EQ(std::system(("'" + script + "' stop '" + dir.string() + "'").c_str()), 0);
    EXPECT_EQ(final_text(rx), "Failed Druckdienst nicht mehr erreichbar: die Verbindung brach "
                              "während des Auftrags ab");
    fake.stop();
}

TEST_F(CupsPrinting, NoServerMeansNoPrintService) {
    const char *saved = std::getenv("CUPS_SERVER");
    const std::string keep = saved ? saved : "";
    // No socket exists under this name, so connecting fails at once, in contrast to the frozen
    // server, which has to be waited for.
    setenv("CUPS_SERVER", (server_dir() / "nowhere.sock").c_str(), 1);
    cupsSetServer(nullptr);
    test::FakeEngine fake;
    app::App a;
    a.engine = fake.handle();
    a.add_document_tab(1, test::summary_of(1));
    a.toasts.clear();
    a.open_print_dialog();
    // Put back before the checks, so that a failing one does not leave the later tests without a
    // server.
    setenv("CUPS_SERVER", keep.c_str(), 1);
    cupsSetServer(nullptr);
    // No frame has run since the dialog was asked for, so a missing service is noticed and
    // reported within open_print_dialog itself, without a dialog staying open.
    EXPECT_TRUE(a.modal.is_none());
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, "Druckdienst nicht erreichbar");
}
