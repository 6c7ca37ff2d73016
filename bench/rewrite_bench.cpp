// Whole-document rewrites through the engine against the qpdf program on the same file, in one
// run, ours and qpdf's taking turns: image recompression (edit and save) against
// `qpdf --optimize-images`, and RC4 128-bit encryption against
// `qpdf --encrypt u o 128 --use-aes=n --` (with --allow-weak-crypto, which qpdf 11 wants for RC4).
// Prints the median time of each, the ratio (engine / qpdf; below 1 means the engine is faster) and
// the sizes of the written files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bench_support.hpp"
#include "engine/engine.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Being odd, this gives the median a true middle: of 11 sorted times, index 5 has five on either
// side.
constexpr int kRounds = 11;

// Takes its own copy, so sorting leaves the caller's round order alone. The list must not be
// empty; an even count would give the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The step stands left of `&&`, so it runs even when `ok` is already false, and one failure keeps
// `ok` false for the rest of the run.
double seconds_of(const std::function<bool()> &step, bool &ok) {
    const auto t0 = Clock::now();
    ok = step() && ok;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string quoted(const fs::path &p) {
    return "'" + p.string() + "'";
}

// One operation done both ways. The vectors gain one time in seconds per round, while the sizes
// are overwritten and so describe the last round's files.
struct Pair {
    const char *name;
    engine::EditCommand edit;
    std::string qpdf_args; // between "qpdf" and the two file names
    std::vector<double> ours, theirs;
    std::uintmax_t our_size = 0, their_size = 0;
};

} // namespace

int main(int argc, char **argv) {
    const fs::path source = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    // The process id in the name keeps runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("lumora-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "in.pdf", ours_out = dir / "ours.pdf", qpdf_out = dir / "qpdf.pdf";
    fs::copy_file(source, input, fs::copy_options::overwrite_existing);

    auto session = bench::start_and_open(input.c_str());
    if (!session)
        return 1;
    const auto &engine = session->engine;
    const auto id = session->doc.id;

    std::vector<Pair> pairs;
    pairs.push_back({"CompressImages (max 64 px, quality 75)",
                     engine::EditCommand::CompressImages{64, 75},
                     "--optimize-images",
                     {},
                     {}});
    pairs.push_back({"Encrypt (RC4 128)",
                     engine::EditCommand::Encrypt{"u", "o"},
                     "--allow-weak-crypto --encrypt u o 128 --use-aes=n --",
                     {},
                     {}});

    bool ok = true;
    // A failure ends the loop only after the current round, so the remaining steps of that round
    // still run.
    for (int round = 0; round < kRounds && ok; ++round) {
        for (auto &p : pairs) {
            // The clock covers the edit and the save but not the open, which happened once before
            // the loop; qpdf's time covers its whole process, started through the shell.
            p.ours.push_back(seconds_of(
                [&] {
                    auto r = engine.edit(id, p.edit);
                    if (!r) {
                        std::fprintf(stderr, "%s: %s\n", p.name, r.error().full_text().c_str());
                        return false;
                    }
                    auto saved = engine.save(id, ours_out);
                    if (!saved)
                        std::fprintf(stderr, "%s\n", saved.error().full_text().c_str());
                    return bool(saved);
                },
                ok));
            p.our_size = fs::exists(ours_out) ? fs::file_size(ours_out) : 0;
            // Undone outside the timed step, so that the next edit starts from the document as
            // opened. After a failure there may be no edit to take back, so it is skipped.
            if (ok && !engine.undo(id))
                ok = false;

            const std::string line = "qpdf " + p.qpdf_args + " " + quoted(input) + " " +
                                     quoted(qpdf_out) + " >/dev/null 2>&1";
            p.theirs.push_back(seconds_of(
                [&] {
                    const int rc = std::system(line.c_str());
                    // `std::system` returns a wait status, not the exit code: on Linux an exit
                    // with 3 arrives as 768, hence the macro.
                    const bool done = rc == 0 || WEXITSTATUS(rc) == 3; // 3: with warnings
                    if (!done)
                        std::fprintf(stderr, "fehlgeschlagen: %s\n", line.c_str());
                    return done;
                },
                ok));
            p.their_size = fs::exists(qpdf_out) ? fs::file_size(qpdf_out) : 0;
        }
    }
    engine.send(engine::EngineCommand::Close{id});
    if (!ok) {
        fs::remove_all(dir);
        return 1;
    }

    std::printf("%s, %ju bytes, median of %d rounds\n", source.filename().c_str(),
                fs::file_size(input), kRounds);
    for (const auto &p : pairs) {
        // Medians are in seconds and printed as milliseconds: 0.05 against 0.1 gives 50.0 ms,
        // 100.0 ms and a time ratio of 0.50.
        const double a = median(p.ours), b = median(p.theirs);
        std::printf("%s: engine %.1f ms -> %ju bytes, qpdf %.1f ms -> %ju bytes, time ratio %.2f, "
                    "size ratio %.2f\n",
                    p.name, a * 1000, p.our_size, b * 1000, p.their_size, a / b,
                    double(p.our_size) / double(p.their_size));
    }
    fs::remove_all(dir);
    return 0;
}
