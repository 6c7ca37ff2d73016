// A watermark, page numbers, both, and both with the file saved, on every page of books of 14,
// 352 and 1,400 pages, against qpdf laying a one-page stamp over every page of the same file and
// writing it (`qpdf --overlay stamp.pdf --repeat=1`). The books are made with qpdf in this run, of
// three kinds: the source's pages repeated (pages share their fonts and images), copies of the
// source merged (distinct pages: no two share an object), and copies of different fixture files
// merged (distinct pages of mixed producers). Each edit is undone off the clock, so that every
// round stamps the same pages. Prints, for every book, the medians, the ratios (ours / qpdf) and
// qpdf's time, and the peak resident memory of both sides: ours of one open, both marks and a save
// in this process (its high-water mark set back before), qpdf's as the kernel reports it for the
// child (wait4), and their ratio. Arguments: the source file, the rounds, then the book lengths
// (14 352 1400 unless given); `--books=shared,distinct,mixed` picks the kinds (all unless given).
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

// One page with one line of text in a standard font: what qpdf lays over every page.
std::string stamp_pdf() {
    const char *objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
        ">> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        "<< /Length 45 >>\nstream\nBT /F1 48 Tf 0.8 g 150 400 Td (ENTWURF) Tj ET\nendstream"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        out += line;
    }
    out += "trailer << /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

extern "C" char **environ;

// Runs `args` (args[0] found on PATH) and gives the child's peak resident set in MiB.
double run_peak(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // qpdf's exit code 3 means it wrote the file with warnings.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3)) {
        std::fprintf(stderr, "%s failed (%d)\n", argv[0], status);
        std::exit(1);
    }
    return double(usage.ru_maxrss) / 1024.0; // kilobytes
}

// This process's resident high-water mark, in MiB, from the kernel's count.
double high_water_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Gives freed memory back and sets the high-water mark back to what is resident now.
void reset_high_water() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void check(const engine::Result<engine::DocSummary> &r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string source = LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    int rounds = bench::kMinRounds;
    std::vector<int> sizes;
    std::vector<std::string> kinds;
    for (int i = 1, plain = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--books=")) {
            std::stringstream list(arg.substr(8));
            for (std::string kind; std::getline(list, kind, ',');)
                kinds.push_back(kind);
        } else if (plain++ == 0) {
            source = arg;
        } else if (plain == 2) {
            rounds = std::max(std::atoi(arg.c_str()), 1);
        } else {
            sizes.push_back(std::max(std::atoi(arg.c_str()), 1));
        }
    }
    if (sizes.empty())
        sizes = {14, 352, 1400};
    if (kinds.empty())
        kinds = {"shared", "distinct", "mixed"};
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-stamp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string stamp = (dir / "stamp.pdf").string();
    const std::string stamped = (dir / "stamped.pdf").string();
    std::ofstream(stamp, std::ios::binary) << stamp_pdf();
    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }

    for (const std::string &kind : kinds)
        for (const int pages : sizes) {
            const std::string book =
                (dir / ("book-" + kind + "-" + std::to_string(pages) + ".pdf")).string();
            const bool made =
                kind == "shared"
                    ? bench::make_book(dir, {source}, pages, bench::Pages::Shared, book)
                : kind == "distinct"
                    ? bench::make_book(dir, {source}, pages, bench::Pages::Distinct, book)
                : kind == "mixed" ? bench::make_book(dir, bench::mixed_sources(LUMORA_FIXTURES_DIR),
                                                     pages, bench::Pages::Distinct, book)
                                  : false;
            if (!made) {
                std::fprintf(stderr, "qpdf could not make the %s %d-page book\n", kind.c_str(),
                             pages);
                return 1;
            }
            std::vector<std::uint64_t> all;
            for (std::uint64_t i = 0; i < std::uint64_t(pages); ++i)
                all.push_back(i);
            const auto watermark = engine::EditCommand{engine::EditCommand::Watermark{
                all, "ENTWURF", 48, engine::Color{200, 0, 0, 96}, 45}};
            const auto numbers = engine::EditCommand{engine::EditCommand::PageNumbers{
                all, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre}};
            const std::string saved = (dir / "saved.pdf").string();
            auto open = [&] {
                auto rx = engine->open(book, std::nullopt);
                auto opened = engine::wait_reply(rx);
                if (!opened) {
                    std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
                    std::exit(1);
                }
                return opened->id;
            };

            // Ours from the open to the saved file, on a document opened for it alone.
            bench::wait_idle(*engine);
            reset_high_water();
            const double before = high_water_mib();
            {
                const auto id = open();
                check(engine->edit(id, watermark));
                check(engine->edit(id, numbers));
                check(engine->save(id, saved));
                engine->send(engine::EngineCommand::Close{id});
                bench::wait_idle(*engine);
            }
            const double our_peak = high_water_mib();

            const auto id = open();
            auto timed = [&](std::vector<engine::EditCommand> edits, bool save = false) {
                return [&engine, id, edits, save, saved] {
                    const double s = bench::seconds_of([&] {
                        for (const auto &e : edits)
                            check(engine->edit(id, e));
                        if (save)
                            check(engine->save(id, saved));
                    });
                    for (std::size_t i = 0; i < edits.size(); ++i)
                        check(engine->undo(id));
                    bench::wait_idle(*engine);
                    return s;
                };
            };
            std::vector<double> qpdf_peaks;
            const std::vector<std::string> overlay{"qpdf",       book, "--overlay", stamp,
                                                   "--repeat=1", "--", stamped};
            const auto t = bench::alternate_timed(
                rounds,
                {timed({watermark}), timed({numbers}), timed({watermark, numbers}),
                 timed({watermark, numbers}, true), [&] {
                     return bench::seconds_of([&] { qpdf_peaks.push_back(run_peak(overlay)); });
                 }});
            engine->send(engine::EngineCommand::Close{id});
            bench::wait_idle(*engine);
            const double qpdf_peak = bench::median(qpdf_peaks);
            std::printf("%s book, %d pages, medians of %d rounds: watermark %.0f ms (ratio %.2f), "
                        "page numbers %.0f ms (ratio %.2f), both %.0f ms (ratio %.2f), both and "
                        "save %.0f ms (ratio %.2f), qpdf --overlay %.0f ms; peak resident memory: "
                        "ours %.0f MiB (%.0f before the open), qpdf %.0f MiB (ratio %.2f)\n",
                        kind.c_str(), pages, std::max(rounds, bench::kMinRounds), t[0] * 1000,
                        t[0] / t[4], t[1] * 1000, t[1] / t[4], t[2] * 1000, t[2] / t[4],
                        t[3] * 1000, t[3] / t[4], t[4] * 1000, our_peak, before, qpdf_peak,
                        our_peak / qpdf_peak);
            std::fflush(stdout);
            std::filesystem::remove(book);
        }
    std::filesystem::remove_all(dir);
    return 0;
}
