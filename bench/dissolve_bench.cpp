// Dissolving the six figure pages of a real paper through the engine, against qpdf normalising
// every content stream of the same file (it tokenises and rewrites them all); and one object
// move on page 1. Rounds alternate in one run; prints the medians and the ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "document/document.hpp"
#include "edits/edit_testing.hpp"
#include "unwrap/unwrap.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 10;
constexpr std::uint64_t kFigurePages[] = {1, 5, 6, 9, 10, 12};

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool ok(const engine::Result<engine::DocSummary> &r) {
    if (!r)
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
    return bool(r);
}

} // namespace

int main(int argc, char **argv) {
    const std::string file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    auto run = bench::start_and_open(file.c_str());
    if (!run)
        return 1;
    const auto id = run->doc.id;
    const auto tmp = std::filesystem::temp_directory_path() / "lumora-dissolve-bench";
    std::filesystem::create_directories(tmp);
    const std::string normalize = "qpdf --qdf --normalize-content=y '" + file + "' '" +
                                  (tmp / "normalized.pdf").string() + "'";

    std::vector<double> ours, qpdf, move;
    for (int round = 0; round < std::max(kRounds, bench::kMinRounds); ++round) {
        auto dissolve = [&] {
            const auto t0 = Clock::now();
            for (std::uint64_t page : kFigurePages)
                if (!ok(run->engine.edit(
                        id, engine::EditCommand{engine::EditCommand::DissolveGroups{page}})))
                    std::exit(1);
            ours.push_back(since(t0));
            // Back to the original, so that every round dissolves the same forms.
            for (std::size_t i = 0; i < std::size(kFigurePages); ++i)
                if (!ok(run->engine.undo(id)))
                    std::exit(1);
        };
        auto reference = [&] {
            const auto t0 = Clock::now();
            if (std::system(normalize.c_str()) != 0)
                std::fprintf(stderr, "failed: %s\n", normalize.c_str());
            qpdf.push_back(since(t0));
        };
        if (round % 2) {
            reference();
            dissolve();
        } else {
            dissolve();
            reference();
        }

        // One object move on page 1 with its undo.
        const auto t0 = Clock::now();
        if (!ok(run->engine.edit(id, engine::EditCommand::MoveObjects{{{0}}, 0, 1, 0})) ||
            !ok(run->engine.undo(id)))
            return 1;
        move.push_back(since(t0));
        bench::wait_idle(run->engine);
    }
    std::filesystem::remove_all(tmp);
    const double a = bench::median(ours), b = bench::median(qpdf), m = bench::median(move);
    std::printf("dissolve 6 figure pages x%zu (medians): engine %.1f ms, qpdf --qdf "
                "--normalize-content=y %.1f ms, ratio engine/qpdf %.2f\n",
                ours.size(), a * 1000, b * 1000, a / b);
    std::printf("object move on page 1 (with its undo) %.1f ms\n", m * 1000);
    return 0;
}
