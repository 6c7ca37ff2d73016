// Recognition through the recognition worker (render request, Tesseract, word boxes) against
// what a user would run by hand, both on a scanned copy of the file (recognition leaves pages
// that carry text alone, so a paper is measured through its scan: each page's image at 300 dpi
// alone on a page of its size): poppler's pdftoppm rendering the page at 300 dpi, piped as PPM
// (uncompressed, so that no PNG coding is on either clock) into the tesseract program with one
// OpenMP thread (`pdftoppm -r 300 -f N -l N file | OMP_THREAD_LIMIT=1 tesseract stdin out -l
// deu`). Both clocks hold the rendering. The worker gets no such help: it runs with whatever
// thread limit the program sets for itself. Two figures:
//   - page 1 under a load of 4 busy loops per core, which this program starts before each loaded
//     round and kills after it, against page 1 without that load, the rounds taking turns;
//   - pages 1 to 10 in one job ("OCR alle"), against the reference run page by page, taking turns.
// The busy loops run in a session of their own, as another user's work would (the scheduler
// shares the machine between sessions first); with --same-session they share this one.
//
//   bench_ocr [pdf] [--same-session] [--rounds N] [--job-rounds N] [--job-pages N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "ocr/languages.hpp"
#include "ocr/worker.hpp"

namespace {

namespace fs = std::filesystem;

// The loaded figure takes a quarter of a minute a round on an idle machine, the ten-page one
// well over a minute; the defaults keep the whole run within a few minutes.
constexpr int kLoadedRounds = 10;
constexpr int kJobRounds = 3;
constexpr std::uint64_t kJobPages = 10;

std::size_t via_worker(const engine::EngineHandle &engine, const engine::OpenedDocument &doc,
                       const std::vector<std::uint64_t> &pages,
                       const std::optional<std::string> &language) {
    auto [tx, rx] = engine::make_channel<ocr::OcrEvent>();
    std::vector<std::pair<float, float>> sizes;
    for (auto p : pages)
        sizes.push_back(doc.summary.page_sizes.at(p));
    ocr::OcrJob job{std::move(tx), engine, pages, sizes, language, pages.size(), doc.id};
    ocr::ocr_worker_main(std::move(job));
    std::size_t words = 0;
    while (auto e = rx.try_recv().value) {
        if (auto *f = std::get_if<ocr::OcrEvent::Failed>(&e->kind)) {
            std::fprintf(stderr, "%s\n", f->text.c_str());
            std::exit(1);
        }
        if (auto *d = std::get_if<ocr::OcrEvent::Done>(&e->kind))
            for (const auto &p : d->pages)
                words += p.words.size();
    }
    return words;
}

// The pages of `doc` as a scanner gives them, written to `out`: each page's image at 300 dpi,
// the only thing on a page of the page's size.
bool write_scan(const engine::EngineHandle &engine, const engine::OpenedDocument &doc,
                std::uint64_t pages, const fs::path &dir, const fs::path &out) {
    std::vector<fs::path> images;
    for (std::uint64_t p = 0; p < pages; ++p) {
        images.push_back(dir / ("page-" + std::to_string(p) + ".png"));
        if (auto ok = engine.export_page_image(doc.id, p, 300, images.back(), false); !ok) {
            std::fprintf(stderr, "%s\n", ok.error().full_text().c_str());
            return false;
        }
    }
    auto rx = engine.from_images(images);
    auto scan = engine::wait_reply(rx);
    if (!scan) {
        std::fprintf(stderr, "%s\n", scan.error().full_text().c_str());
        return false;
    }
    for (std::uint64_t p = 0; p < pages; ++p) {
        const auto [w, h] = doc.summary.page_sizes.at(p);
        if (auto ok = engine.edit(scan->id, engine::EditCommand::ResizePages{{p}, w, h}); !ok) {
            std::fprintf(stderr, "%s\n", ok.error().full_text().c_str());
            return false;
        }
    }
    if (auto ok = engine.save(scan->id, out); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().full_text().c_str());
        return false;
    }
    engine.send(engine::EngineCommand::Close{scan->id});
    for (const auto &image : images)
        fs::remove(image);
    return true;
}

// The page as a user would recognise it by hand: rendered by poppler at 300 dpi and piped into
// the tesseract program on one thread.
std::string reference_command(const std::string &file, std::uint64_t page, const fs::path &out,
                              const std::string &lang) {
    const std::string n = std::to_string(page + 1);
    return "pdftoppm -r 300 -f " + n + " -l " + n + " '" + file +
           "' | OMP_THREAD_LIMIT=1 tesseract stdin '" + out.string() + "' -l " + lang;
}

void with_tesseract(const std::string &file, std::uint64_t page, const fs::path &out,
                    const std::string &lang) {
    const std::string cmd =
        "set -o pipefail; " + reference_command(file, page, out, lang) + " >/dev/null 2>&1";
    const std::string shell = "bash -c \"" + cmd + "\"";
    if (std::system(shell.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

// 4 × the cores of busy loops until the returned process group is ended; each loop also ends
// by itself after ten minutes, should this program die first.
pid_t start_load(bool own_session) {
    const long loops = 4 * std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const pid_t leader = ::fork();
    if (leader == 0) {
        if (own_session)
            ::setsid();
        else
            ::setpgid(0, 0);
        for (long i = 0; i < loops; ++i)
            if (::fork() == 0) {
                ::alarm(600);
                for (;;)
                    asm volatile("" ::: "memory"); // spins, never optimised away
            }
        ::alarm(600);
        ::pause();
        ::_exit(0);
    }
    // Let the loops spread over the cores before anything is measured.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return leader;
}

void stop_load(pid_t leader) {
    ::kill(-leader, SIGKILL);
    int status = 0;
    ::waitpid(leader, &status, 0);
}

std::string load_average() {
    double one = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = 0;
        std::fclose(f);
    }
    return std::to_string(one).substr(0, 5);
}

} // namespace

int main(int argc, char **argv) {
    std::string file = LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    bool same_session = false;
    int loaded_rounds = kLoadedRounds, job_rounds = kJobRounds;
    std::uint64_t job_pages = kJobPages;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--same-session") == 0)
            same_session = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            loaded_rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--job-rounds") == 0 && i + 1 < argc)
            job_rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--job-pages") == 0 && i + 1 < argc)
            job_pages = std::uint64_t(std::max(1, std::atoi(argv[++i])));
        else
            file = argv[i];
    }
    auto paper = bench::start_and_open(file.c_str());
    if (!paper)
        return 1;
    const auto &engine = paper->engine;
    const auto dir = fs::temp_directory_path() / ("lumora-ocr-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    job_pages = std::min<std::uint64_t>(job_pages, paper->doc.summary.page_count);
    const fs::path scan = dir / "scan.pdf";
    if (!write_scan(engine, paper->doc, job_pages, dir, scan))
        return 1;
    auto scan_rx = engine.open(scan, std::nullopt);
    auto opened = engine::wait_reply(scan_rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        return 1;
    }
    const auto &doc = *opened;
    const auto language = ocr::choose_language(ocr::available_language_tags());
    const std::string lang = ocr::language_of_tag(language.value_or("en-US"));
    std::printf("scanned copy of pages 1-%llu of %s\n", static_cast<unsigned long long>(job_pages),
                file.c_str());
    file = scan.string();
    std::printf("reference per page: %s\n", reference_command(file, 0, dir / "out", lang).c_str());

    // Under load: a plain round and a loaded one take turns, the load started anew for each
    // loaded round and ended before the next plain one.
    std::vector<double> loaded, plain;
    std::size_t words = 0;
    std::string loaded_avg;
    const long loops = 4 * ::sysconf(_SC_NPROCESSORS_ONLN);
    for (int round = 0; round < loaded_rounds; ++round) {
        plain.push_back(bench::seconds_of([&] { words = via_worker(engine, doc, {0}, language); }));
        const pid_t load = start_load(!same_session);
        loaded.push_back(bench::seconds_of([&] { via_worker(engine, doc, {0}, language); }));
        loaded_avg = load_average();
        stop_load(load);
    }
    const double l = bench::median(loaded), p = bench::median(plain);
    std::printf("page 1 (%s, %zu words) with %ld busy loops (%s), median of %d rounds: worker "
                "%.2f s loaded (load %s), %.2f s without\n",
                lang.c_str(), words, loops,
                same_session ? "in this session" : "in a session of their own", loaded_rounds, l,
                loaded_avg.c_str(), p);
    std::printf("  ratio loaded / without = %.2f (target <= 3.00)\n", l / p);
    std::fflush(stdout);

    std::vector<std::uint64_t> all(job_pages);
    for (std::uint64_t i = 0; i < job_pages; ++i)
        all[i] = i;
    const std::string job_load = load_average();
    std::vector<double> job, by_hand;
    for (int round = 0; round < job_rounds; ++round) {
        const auto worker = [&] {
            job.push_back(bench::seconds_of([&] { via_worker(engine, doc, all, language); }));
        };
        const auto reference = [&] {
            by_hand.push_back(bench::seconds_of([&] {
                for (const auto page : all)
                    with_tesseract(file, page, dir / "out", lang);
            }));
        };
        if (round % 2 == 0)
            worker(), reference();
        else
            reference(), worker();
    }
    const double t[] = {bench::median(job), bench::median(by_hand)};
    fs::remove_all(dir);
    std::printf("pages 1-%llu in one job (\"OCR alle\"), median of %d rounds, load %s: worker "
                "%.2f s, reference page by page %.2f s\n",
                static_cast<unsigned long long>(job_pages), job_rounds, job_load.c_str(), t[0],
                t[1]);
    std::printf("  ratio worker / reference = %.2f (target <= 1.20)\n", t[0] / t[1]);
    return 0;
}
