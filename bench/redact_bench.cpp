// Redacting page 1 of a real paper through the engine, against the two tools a user would chain
// for the same result: a 200 dpi JPEG of the page by pdftoppm, and a plain qpdf rewrite of the
// file. Rounds alternate between the three in one run; prints the medians and both ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 10;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_of(const std::string &command) {
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
} // namespace

int main(int argc, char **argv) {
    const std::string file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto run = bench::start_and_open(file.c_str());
    if (!run)
        return 1;
    const auto tmp = std::filesystem::temp_directory_path() / "lumora-redact-bench";
    std::filesystem::create_directories(tmp);
    const std::string quoted = "'" + file + "'";
    const std::string ppm = "pdftoppm -r 200 -jpeg -f 1 -l 1 -singlefile " + quoted + " '" +
                            (tmp / "page").string() + "'";
    const std::string rewrite = "qpdf " + quoted + " '" + (tmp / "copy.pdf").string() + "'";

    std::vector<double> ours, poppler, qpdf;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        auto r =
            run->engine.edit(run->doc.id, engine::EditCommand::Redact{{{72, 600, 300, 700}}, 0});
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            return 1;
        }
        // Back to the original page, so that every round redacts the same content.
        if (auto u = run->engine.undo(run->doc.id); !u) {
            std::fprintf(stderr, "%s\n", u.error().full_text().c_str());
            return 1;
        }
        poppler.push_back(seconds_of(ppm));
        qpdf.push_back(seconds_of(rewrite));
    }
    std::filesystem::remove_all(tmp);
    const double a = median(ours), b = median(poppler), c = median(qpdf);
    std::printf("redact page 1 x%d (medians): engine %.1f ms, pdftoppm -r 200 -jpeg %.1f ms, "
                "qpdf rewrite %.1f ms\n",
                kRounds, a * 1000, b * 1000, c * 1000);
    std::printf("ratio engine/pdftoppm %.2f, engine/qpdf %.2f\n", a / b, a / c);
    return 0;
}
