// One heavy page (about 1.5 MB of content, tens of thousands of strokes and words, made in this
// run): each query asked three times in a row after a fresh open. The first one loads and
// parses the page (and its text); the second and third find it kept. Prints the medians over
// the rounds and the ratios of the later queries to the first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "pdf_bytes.hpp"

namespace {
constexpr int kRounds = 10;

std::string heavy_page_pdf() {
    // Short strokes, every twentieth line a short word instead. (Few words: the object list
    // reads each text object's text through PDFium, which walks the whole text page each time.)
    std::string content;
    for (int i = 0; content.size() < 1'500'000; ++i) {
        const int x = (i * 7) % 560, y = (i * 13) % 800;
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        if (i % 20)
            content += "0." + std::to_string(i % 10) + " 0 0 RG " + at + " m " +
                       std::to_string(x + 20) + " " + std::to_string(y + 15) + " l S\n";
        else
            content += "BT /F1 6 Tf " + at + " Td (Wort" + std::to_string(i % 100) + ") Tj ET\n";
    }
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
        ">> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return test::pdf_from_objects(objects);
}

} // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumora-page-cache-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "heavy.pdf").string();
    std::ofstream(file, std::ios::binary) << heavy_page_pdf();

    auto engine = engine::start_engine({LUMORA_PDFIUM_DIR});
    if (!engine) {
        std::fprintf(stderr, "%s\n", engine.error().full_text().c_str());
        return 1;
    }
    struct Query {
        const char *name;
        std::function<std::size_t(engine::DocId)> run; // the number of entries answered
    };
    auto check = [](auto r) -> std::size_t {
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            std::exit(1);
        }
        return r->size();
    };
    const Query queries[] = {
        {"annotation list",
         [&](engine::DocId id) {
             auto rx = engine->annotations(id, 0);
             return check(engine::wait_reply(rx));
         }},
        {"character boxes",
         [&](engine::DocId id) {
             auto rx = engine->page_chars(id, 0);
             return check(engine::wait_reply(rx));
         }},
        {"object list",
         [&](engine::DocId id) { return check(engine->page_objects_blocking(id, 0)); }},
    };
    for (const auto &q : queries) {
        std::vector<double> times[3];
        std::size_t entries = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto open_rx = engine->open(file, std::nullopt);
            auto opened = engine::wait_reply(open_rx);
            if (!opened) {
                std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
                return 1;
            }
            for (auto &slot : times)
                slot.push_back(bench::seconds_of([&] { entries = q.run(opened->id); }));
            engine->send(engine::EngineCommand::Close{opened->id});
        }
        const double m1 = bench::median(times[0]), m2 = bench::median(times[1]),
                     m3 = bench::median(times[2]);
        std::printf("%s of one heavy page (%zu entries), median of %d rounds: first %.1f ms, "
                    "second %.1f ms (%.3f of the first), third %.1f ms (%.3f)\n",
                    q.name, entries, kRounds, m1 * 1000, m2 * 1000, m2 / m1, m3 * 1000, m3 / m1);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
