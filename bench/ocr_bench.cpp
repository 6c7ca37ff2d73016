// Recognising page 1 of a real file at 300 dpi, taking turns in one run: through the
// recognition worker (render request, Tesseract, word boxes) and with the tesseract program on
// the same rendering saved as PNG. Prints seconds per page and the ratio. Both run on one
// OpenMP thread: Debian's Tesseract otherwise spreads a page over all cores and, on a busy
// machine, crawls.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stb/stb_image_write.h>

#include "bench_support.hpp"
#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/worker.hpp"

namespace {

constexpr int kRounds = 10;

// OpenMP reads its limit when the library loads, so the setting needs a fresh start.
void restart_with_one_thread(char **argv) {
    if (const char *limit = std::getenv("OMP_THREAD_LIMIT"); limit && std::string(limit) == "1")
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(1);
}

std::size_t via_worker(const engine::EngineHandle &engine, engine::DocId doc,
                       std::pair<float, float> size, const std::optional<std::string> &language) {
    auto [tx, rx] = engine::make_channel<ocr::OcrEvent>();
    ocr::OcrJob job{std::move(tx), engine, {0}, {size}, language, 1, doc};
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

void with_tesseract(const std::filesystem::path &png, const std::filesystem::path &out,
                    const std::string &lang) {
    const std::string cmd =
        "tesseract '" + png.string() + "' '" + out.string() + "' -l " + lang + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "tesseract failed\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    restart_with_one_thread(argv);
    const char *file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto opened = bench::start_and_open(file);
    if (!opened)
        return 1;
    const auto &engine = opened->engine;
    const auto size = opened->doc.summary.page_sizes.at(0);
    const float scale = ocr::render_scale(size.first, size.second);
    const auto language = ocr::choose_language(ocr::available_language_tags());
    const std::string lang = ocr::language_of_tag(language.value_or("en-US"));

    // The reference reads the very pixels the worker gets.
    auto rx = engine.render_page(opened->doc.id, 0, scale);
    auto bitmap = engine::wait_reply(rx);
    if (!bitmap) {
        std::fprintf(stderr, "%s\n", bitmap.error().full_text().c_str());
        return 1;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumora-ocr-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto png = dir / "page.png";
    if (!stbi_write_png(png.c_str(), int(bitmap->width), int(bitmap->height), 4,
                        bitmap->pixels.data(), int(bitmap->width) * 4)) {
        std::fprintf(stderr, "PNG not written\n");
        return 1;
    }

    std::size_t words = 0;
    const auto m = bench::alternate(
        kRounds, [&] { words = via_worker(engine, opened->doc.id, size, language); },
        [&] { with_tesseract(png, dir / "out", lang); });
    std::filesystem::remove_all(dir);
    std::printf("recognise page 1 (%ux%u px, %s, %zu words), median of %d rounds: worker %.2f s, "
                "tesseract CLI %.2f s\n",
                bitmap->width, bitmap->height, lang.c_str(), words, kRounds, m[0], m[1]);
    std::printf("worker / tesseract CLI = %.3f (goal < 1.00)\n", m[0] / m[1]);
    return 0;
}
