// Forty edits of a 60 MB document (one page with a 5000 × 4000 noise image, made in this run),
// then all forty undone. Each edit takes its turn with the reference, a bare PDFium save of the
// same file into memory (the snapshot an edit must take at least). Prints the medians, and the
// peak resident memory: with forty full snapshots in memory it would pass 2.4 GB.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_bytes.hpp"

namespace {
constexpr int kEdits = 40;

} // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-undo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "large.pdf").string();
    std::ofstream(file, std::ios::binary) << test::noise_image_pdf();
    const auto file_size = std::filesystem::file_size(file);

    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }
    auto open_rx = engine->open(file, std::nullopt);
    auto opened = engine::wait_reply(open_rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        return 1;
    }
    const double rss_open = bench::peak_rss_mib();
    bench::BareDocument bare(file.c_str());

    auto edit = [&] {
        auto r = engine->edit(opened->id, engine::EditCommand::RotatePages{{0}, 1});
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
    };
    auto bare_save = [&] { (void)bench::bare_save(bare.get()); };
    const auto edits = bench::alternate(kEdits, edit, bare_save);
    const double rss_edits = bench::peak_rss_mib();

    std::vector<double> undos;
    for (int i = 0; i < kEdits; ++i)
        undos.push_back(bench::seconds_of([&] {
            auto r = engine->undo(opened->id);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
                std::exit(1);
            }
        }));
    const double rss_end = bench::peak_rss_mib();
    engine->send(engine::EngineCommand::Close{opened->id});
    bench::wait_idle(*engine);
    std::filesystem::remove_all(dir);

    std::printf("%d edits of a %.1f MB document, medians: edit %.1f ms, bare PDFium save %.1f ms "
                "(ratio %.2f), undo %.1f ms\n",
                kEdits, double(file_size) / 1e6, edits[0] * 1000, edits[1] * 1000,
                edits[0] / edits[1], bench::median(undos) * 1000);
    std::printf("peak resident memory: %.0f MiB after opening, %.0f MiB after the edits, %.0f MiB "
                "after the undos\n",
                rss_open, rss_edits, rss_end);
    return 0;
}
