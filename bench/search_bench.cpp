// Searching one word over a real paper through the engine, against pdftotext piped into grep
// over the same file, taking turns in one run. Prints the median time per search of each and
// the ratio (engine / pdftotext + grep); below 1 means the engine is faster.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "engine/engine.hpp"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 10;

// Runs a shell line and returns the first number it prints, -1 when it fails.
long run_count(const std::string &line) {
    FILE *p = ::popen(line.c_str(), "r");
    if (!p)
        return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1)
        n = -1;
    ::pclose(p);
    return n;
}
} // namespace

int main(int argc, char **argv) {
    const std::string file = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const std::string word = argc > 2 ? argv[2] : "trace";
    auto session = bench::start_and_open(file.c_str());
    if (!session)
        return 1;
    const engine::EngineHandle *engine = &session->engine;
    const engine::OpenedDocument *opened = &session->doc;

    // The word and path go to the shell quoted; both come from this program's own arguments.
    const std::string line = "pdftotext '" + file + "' - | grep -o -i -F -- '" + word + "' | wc -l";
    std::size_t hits = 0;
    long lines = 0;
    const auto m = bench::alternate(
        kRounds,
        [&] {
            auto srx = engine->search(opened->id, word, false);
            auto r = engine::wait_reply(srx);
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
                std::exit(1);
            }
            hits = r->size();
        },
        [&] { lines = run_count(line); });
    const double via_engine = m[0], via_tools = m[1];
    if (lines < 0) {
        std::fprintf(stderr, "pdftotext | grep failed\n");
        return 1;
    }

    std::printf("search '%s', median of %d rounds: engine %.2f ms (%zu hits), pdftotext+grep %.2f "
                "ms (%ld matches), "
                "ratio %.2f\n",
                word.c_str(), kRounds, via_engine * 1000, hits, via_tools * 1000, lines,
                via_engine / via_tools);
    engine->send(engine::EngineCommand::Close{opened->id});
    return 0;
}
