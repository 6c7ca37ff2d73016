// Printing through a CUPS server of the tests' own (support/private_cupsd.sh, started by CTest
// and reached through CUPS_SERVER): the queues as CUPS describes them, a job that lands on the
// queue, the same document written into a file, and jobs that end early.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "engine/engine.hpp"
#include "print/print_job.hpp"
#include "print_ui/dialog_state.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/headless_gui.hpp"

namespace fs = std::filesystem;
using print::PrintJobEvent;

namespace {

fs::path server_dir() {
    const char *s = std::getenv("CUPS_SERVER");
    return s ? fs::path(s).parent_path() : fs::path();
}

// The server answers once it lists both queues.
bool wait_for_queues() {
    for (int i = 0; i < 100; ++i) {
        auto list = print::list_printers(platform::cups_printers());
        if (list.size() == 2)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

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

bool has(const std::string &text, const char *pattern) {
    return std::regex_search(text, std::regex(pattern));
}

std::string final_text(engine::Receiver<PrintJobEvent> &rx) {
    while (auto e = rx.recv()) {
        if (auto *d = std::get_if<PrintJobEvent::Done>(&e->kind))
            return fmt::format("Done {}", d->sheets);
        if (auto *f = std::get_if<PrintJobEvent::Failed>(&e->kind))
            return "Failed " + f->text;
    }
    return "(closed)";
}

class CupsPrinting : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        unsetenv("LUMORA_PRINT_TO_FILE");
        engine_ =
            new engine::Result<engine::EngineHandle>(engine::start_engine({LUMORA_PDFIUM_DIR}));
    }
    void SetUp() override {
        ASSERT_FALSE(server_dir().empty()) << "CUPS_SERVER names the private server's socket";
        ASSERT_TRUE(wait_for_queues());
        ASSERT_TRUE(*engine_);
    }
    // A portrait page filled red and a landscape page.
    engine::DocId make_document() {
        auto &e = **engine_;
        auto doc = e.new_document(595.276f, 841.89f);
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
    EXPECT_NEAR(m->offset_x_mm, 12 / 72.0 * 25.4, 0.1);
    EXPECT_NEAR(m->printable_width_mm, (595 - 24) / 72.0 * 25.4, 0.2);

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
    for (int i = 0; i < 100 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(out));
    const std::string info = run("pdfinfo -f 1 -l 2 '" + out.string() + "'");
    EXPECT_TRUE(has(info, "Pages: +2\n")) << info;
    EXPECT_TRUE(has(info, "Page +1 size: +59")) << info;
    EXPECT_TRUE(has(info, "Page +2 size: +84")) << info;
}

TEST_F(CupsPrinting, IntoAFile) {
    struct Case {
        const char *name;
        bool grayscale;
        int r, g, b; // the middle of page 1 at 10 dpi
    };
    const Case cases[] = {{"colour", false, 255, 0, 0}, {"grey", true, 76, 76, 76}};
    const fs::path dir = fs::temp_directory_path() / fmt::format("lumora-print-{}", ::getpid());
    fs::create_directories(dir);
    const engine::DocId doc = make_document();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / fmt::format("{}.pdf", c.name);
        setenv("LUMORA_PRINT_TO_FILE", file.c_str(), 1);
        app::PrintSettings s;
        s.printer = "lumora-test";
        s.grayscale = c.grayscale;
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
        const std::size_t mid = (std::size_t(h / 2) * w + w / 2) * 3;
        EXPECT_NEAR(px[mid], c.r, 3);
        EXPECT_NEAR(px[mid + 1], c.g, 3);
        EXPECT_NEAR(px[mid + 2], c.b, 3);
    }
    fs::remove_all(dir);
}

TEST_F(CupsPrinting, EngineGoneCancelsTheJob) {
    // The engine answers the first page and is gone before the second.
    test::FakeEngine fake;
    std::atomic<int> renders = 0;
    fake.respond([&](engine::EngineCommand &c) {
        if (auto *r = test::as<engine::EngineCommand::RenderPage>(c)) {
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
                std::lock_guard lock(mutex);
                renders.push_back(clock::now());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r->reply.send(test::bitmap(64, 64));
        }
    });
    app::PrintSettings s;
    s.printer = "lumora-test";
    std::vector<std::uint64_t> pages(60);
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = i;
    auto rx = print::spawn_print_job(fake.handle(), 1, "lang.pdf", pages, {}, s,
                                     platform::cups_printers());
    std::string last;
    while (auto e = rx.recv()) {
        if (auto *p = std::get_if<PrintJobEvent::Progress>(&e->kind); p && p->done == 3)
            break;
        if (!std::holds_alternative<PrintJobEvent::Progress>(e->kind)) {
            last = "ended early";
            break;
        }
    }
    ASSERT_EQ(last, "");
    run("cancel -a lumora-test 2>&1");
    const auto cancelled = clock::now();
    last = final_text(rx);
    const auto ended = clock::now();
    fake.stop();
    EXPECT_TRUE(last.starts_with("Failed Druckauftrag abgebrochen")) << last;
    EXPECT_LT(ended - cancelled, std::chrono::milliseconds(1500));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(renders.empty());
    EXPECT_LT(renders.back() - cancelled, std::chrono::seconds(1)) << "rendering went on";
    EXPECT_LT(renders.size(), pages.size());
}

TEST_F(CupsPrinting, StoppedServerNeverHoldsTheWindow) {
    // The server takes connections but answers nothing while it is stopped.
    std::ifstream pid_file(server_dir() / "cupsd.pid");
    pid_t cupsd = 0;
    pid_file >> cupsd;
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
    a.add_document_tab(1, test::summary_of(2));
    a.toasts.clear();
    using clock = std::chrono::steady_clock;
    auto longest = clock::duration::zero();
    auto timed = [&](auto &&step) {
        const auto t = clock::now();
        step();
        longest = std::max(longest, clock::now() - t);
    };
    ASSERT_EQ(::kill(cupsd, SIGSTOP), 0);
    bool searching = false;
    {
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{cupsd};
        timed([&] { a.open_print_dialog(); });
        const auto until = clock::now() + std::chrono::seconds(30);
        while (a.modal.get<app::Modal::PrintDialog>() && clock::now() < until) {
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
    EXPECT_LT(longest, std::chrono::milliseconds(500));
    EXPECT_TRUE(a.modal.is_none());
    EXPECT_EQ(test::toast_texts(a), std::vector<std::string>{"Druckdienst nicht erreichbar"});
    ASSERT_TRUE(wait_for_queues());
}

TEST_F(CupsPrinting, NoServerMeansNoPrintService) {
    const char *saved = std::getenv("CUPS_SERVER");
    const std::string keep = saved ? saved : "";
    setenv("CUPS_SERVER", (server_dir() / "nowhere.sock").c_str(), 1);
    cupsSetServer(nullptr);
    test::FakeEngine fake;
    app::App a;
    a.engine = fake.handle();
    a.add_document_tab(1, test::summary_of(1));
    a.toasts.clear();
    a.open_print_dialog();
    setenv("CUPS_SERVER", keep.c_str(), 1);
    cupsSetServer(nullptr);
    EXPECT_TRUE(a.modal.is_none());
    ASSERT_EQ(a.toasts.size(), 1u);
    EXPECT_EQ(a.toasts[0].text, "Druckdienst nicht erreichbar");
}
