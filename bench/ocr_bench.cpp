// Recognising pages of a real file at 300 dpi through the recognition worker (render request,
// Tesseract, word boxes), against the tesseract program on the same renderings saved as PNG,
// run with one OpenMP thread (OMP_THREAD_LIMIT=1 in its environment). The worker gets no such
// help: it runs with whatever limit the program sets for itself. Three figures:
//   - page 1 on the machine as it is: worker and tesseract program, taking turns;
//   - page 1 under a load of 4 busy loops per core, started for the measurement and ended after
//     it, against the same page without that load;
//   - pages 1 to 10 in one job ("OCR alle"), against the program run page by page.
// The busy loops run in a session of their own, as another user's work would (the scheduler
// shares the machine between sessions first); with --same-session they share this one.
//
//   bench_ocr [pdf] [--same-session]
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

#include <stb/stb_image_write.h>

#include "bench_support.hpp"
#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/worker.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 10;
// The loaded and the ten-page figures take minutes a round; their rounds are fewer.
constexpr int kLongRounds = 3;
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

void with_tesseract(const fs::path &png, const fs::path &out, const std::string &lang) {
    const std::string cmd = "OMP_THREAD_LIMIT=1 tesseract '" + png.string() + "' '" + out.string() +
                            "' -l " + lang + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "tesseract failed\n");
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
    const char *file = LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    bool same_session = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--same-session") == 0)
            same_session = true;
        else
            file = argv[i];
    }
    auto opened = bench::start_and_open(file);
    if (!opened)
        return 1;
    const auto &engine = opened->engine;
    const auto &doc = opened->doc;
    const auto language = ocr::choose_language(ocr::available_language_tags());
    const std::string lang = ocr::language_of_tag(language.value_or("en-US"));
    const std::uint64_t job_pages = std::min<std::uint64_t>(kJobPages, doc.summary.page_count);

    // The reference reads the very pixels the worker gets.
    const auto dir = fs::temp_directory_path() / ("lumora-ocr-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> pngs;
    std::uint32_t width = 0, height = 0;
    for (std::uint64_t page = 0; page < job_pages; ++page) {
        const auto size = doc.summary.page_sizes.at(page);
        const float scale = ocr::render_scale(size.first, size.second);
        auto rx = engine.render_page(doc.id, page, scale);
        auto bitmap = engine::wait_reply(rx);
        if (!bitmap) {
            std::fprintf(stderr, "%s\n", bitmap.error().full_text().c_str());
            return 1;
        }
        pngs.push_back(dir / ("page" + std::to_string(page) + ".png"));
        if (!stbi_write_png(pngs.back().c_str(), int(bitmap->width), int(bitmap->height), 4,
                            bitmap->pixels.data(), int(bitmap->width) * 4)) {
            std::fprintf(stderr, "PNG not written\n");
            return 1;
        }
        if (page == 0)
            width = bitmap->width, height = bitmap->height;
    }

    std::size_t words = 0;
    const std::string idle_load = load_average();
    const auto one = bench::alternate(
        kRounds, [&] { words = via_worker(engine, doc, {0}, language); },
        [&] { with_tesseract(pngs[0], dir / "out", lang); });
    std::printf("recognise page 1 (%ux%u px, %s, %zu words), median of %d rounds, load %s: "
                "worker %.2f s, tesseract program (1 thread) %.2f s\n",
                width, height, lang.c_str(), words, kRounds, idle_load.c_str(), one[0], one[1]);
    std::printf("  worker / tesseract program = %.3f (goal < 1.00)\n", one[0] / one[1]);

    // Under load: the loaded rounds and the plain ones take turns, the load started anew for
    // each loaded round.
    std::vector<double> loaded, plain, loaded_ref;
    std::string loaded_avg;
    for (int round = 0; round < kLongRounds; ++round) {
        plain.push_back(bench::seconds_of([&] { via_worker(engine, doc, {0}, language); }));
        const pid_t load = start_load(!same_session);
        loaded.push_back(bench::seconds_of([&] { via_worker(engine, doc, {0}, language); }));
        loaded_ref.push_back(
            bench::seconds_of([&] { with_tesseract(pngs[0], dir / "out", lang); }));
        loaded_avg = load_average();
        stop_load(load);
    }
    const double l = bench::median(loaded), p = bench::median(plain);
    std::printf("page 1 with %ld busy loops (%s), median of %d rounds: worker %.2f s loaded "
                "(load %s), %.2f s without; tesseract program (1 thread) loaded %.2f s\n",
                4 * ::sysconf(_SC_NPROCESSORS_ONLN),
                same_session ? "in this session" : "in a session of their own", kLongRounds, l,
                loaded_avg.c_str(), p, bench::median(loaded_ref));
    std::printf("  loaded / without = %.3f (goal <= 3.00)\n", l / p);

    std::vector<std::uint64_t> all(job_pages);
    for (std::uint64_t i = 0; i < job_pages; ++i)
        all[i] = i;
    std::vector<double> job, pages_ref;
    const std::string job_load = load_average();
    for (int round = 0; round < kLongRounds; ++round) {
        const bool worker_first = round % 2 == 0;
        const auto worker = [&] {
            job.push_back(bench::seconds_of([&] { via_worker(engine, doc, all, language); }));
        };
        const auto reference = [&] {
            pages_ref.push_back(bench::seconds_of([&] {
                for (const auto &png : pngs)
                    with_tesseract(png, dir / "out", lang);
            }));
        };
        if (worker_first)
            worker(), reference();
        else
            reference(), worker();
    }
    fs::remove_all(dir);
    const double j = bench::median(job), r = bench::median(pages_ref);
    std::printf("recognise pages 1-%llu in one job, median of %d rounds, load %s: worker %.2f s, "
                "tesseract program page by page (1 thread) %.2f s\n",
                static_cast<unsigned long long>(job_pages), kLongRounds, job_load.c_str(), j, r);
    std::printf("  worker / tesseract program = %.3f (goal <= 1.20)\n", j / r);
    return 0;
}
