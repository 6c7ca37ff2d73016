// Printing a real paper through the print job to a CUPS queue that takes PDF (from the job's
// start to its last event, the document handed over whole), against poppler writing the same
// file as PDF through cairo (pdftocairo -pdf), taking turns in one run, at 14 pages (the paper)
// and 100 pages (the paper repeated by qpdf). The queue is a private CUPS server started for the
// run (tests/support/private_cupsd.sh). Prints the medians and the ratio at each size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "print/print_job.hpp"

namespace fs = std::filesystem;

namespace {

void print_once(const engine::EngineHandle &engine, const engine::OpenedDocument &doc) {
    std::vector<std::uint64_t> pages;
    for (std::uint64_t i = 0; i < doc.summary.page_count; ++i)
        pages.push_back(i);
    print::PrintSettings s;
    s.printer = "lumora-test";
    auto rx = print::spawn_print_job(engine, doc.id, "tracemonkey.pdf", pages,
                                     doc.summary.page_sizes, s, platform::cups_printers());
    while (auto e = rx.recv()) {
        if (auto *f = std::get_if<print::PrintJobEvent::Failed>(&e->kind)) {
            std::fprintf(stderr, "print: %s\n", f->text.c_str());
            std::exit(1);
        }
        if (std::holds_alternative<print::PrintJobEvent::Done>(e->kind))
            return;
    }
    std::fprintf(stderr, "print: the job ended without its last event\n");
    std::exit(1);
}

} // namespace

int main() {
    const std::string paper = std::string(LUMORA_FIXTURES_DIR) + "/tracemonkey.pdf";
    const fs::path dir = fs::temp_directory_path() / fmt::format("lumora-print-bench-{}", getpid());
    const std::string script =
        std::string(LUMORA_SOURCE_DIR) + "/pdf-app/tests/support/private_cupsd.sh";
    const fs::path server = dir / "cupsd";
    bench::run_or_exit("'" + script + "' start '" + server.string() + "'");
    setenv("CUPS_SERVER", (server / "cups.sock").c_str(), 1);
    unsetenv("LUMORA_PRINT_TO_FILE");
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    // 7 × 14 pages and 2 more.
    const std::string hundred = (dir / "hundred.pdf").string();
    std::string repeat;
    for (int i = 0; i < 7; ++i)
        repeat += "'" + paper + "' ";
    bench::run_or_exit("qpdf --empty --pages " + repeat + "'" + paper + "' 1-2 -- '" + hundred +
                       "'");
    // The queue must list the test printer before the first round.
    for (int i = 0; i < 100 && platform::cups_printers().list().empty(); ++i)
        usleep(100000);
    // PDFium is bound once a process: one engine opens both files.
    auto started = bench::start_and_open(paper.c_str());
    if (!started) {
        bench::run_or_exit("'" + script + "' stop '" + server.string() + "'");
        return 1;
    }
    auto more_reply = started->engine.open(hundred, std::nullopt);
    auto more = engine::wait_reply(more_reply);
    if (!more) {
        std::fprintf(stderr, "%s\n", more.error().full_text().c_str());
        bench::run_or_exit("'" + script + "' stop '" + server.string() + "'");
        return 1;
    }
    const std::pair<std::string, engine::OpenedDocument> files[] = {{paper, started->doc},
                                                                    {hundred, *more}};
    for (const auto &[file, doc] : files) {
        const auto t = bench::alternate(
            bench::kMinRounds,
            [&] {
                print_once(started->engine, doc);
                bench::clear_folder(server / "out");
            },
            [&] {
                bench::run_or_exit("pdftocairo -pdf '" + file + "' '" +
                                   (dir / "cairo.pdf").string() + "'");
            });
        const auto pages = (unsigned long long)doc.summary.page_count;
        std::printf("%llu pages: print job to CUPS %.3f s, pdftocairo -pdf %.3f s, "
                    "ours / pdftocairo %.2f\n",
                    pages, t[0], t[1], t[0] / t[1]);
        std::fflush(stdout);
    }
    bench::run_or_exit("'" + script + "' stop '" + server.string() + "'");
    fs::remove_all(dir);
    return 0;
}
