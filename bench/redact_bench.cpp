// Redacting one page through the engine, against the tools a user would chain for the same
// result: a 200 dpi JPEG of the page by pdftoppm, and a plain qpdf rewrite of the file.
//
// Two files: a real paper (page 1), and a 55-page file made here whose pages all share one
// Resources dictionary and each draw a JPEG of their own (page 28), where the redaction has to
// cut every page's resources down so that the redacted picture leaves the file. Rounds alternate
// the contenders in one run (the order shifts from round to round); prints the medians and the
// ratios.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "images/image_codec.hpp"
#include "pdf_bytes.hpp"

namespace {
namespace fs = std::filesystem;

constexpr int kSharedPages = 55;

double command_seconds(const std::string &command) {
    return bench::seconds_of([&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

std::string quoted(const fs::path &p) {
    return "'" + p.string() + "'";
}

// 55 pages of 300 × 300 points, each drawing its own 320 × 320 JPEG of noise and naming it,
// with the page's number, through the one Resources dictionary all of them share.
std::string shared_resources_pdf() {
    const int n = kSharedPages;
    const int first_image = 4 + 2 * n; // objects: catalog, pages, resources, font, pages...
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "", ""};
    std::string kids, xobjects;
    for (int i = 0; i < n; ++i) {
        kids += std::to_string(5 + 2 * i) + " 0 R ";
        xobjects += "/Im" + std::to_string(i) + " " + std::to_string(first_image + 1 + i) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    objects[2] = "<< /Font << /F1 4 0 R >> /XObject << " + xobjects + ">> >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < n; ++i) {
        const std::string content = "q 200 0 0 200 50 50 cm /Im" + std::to_string(i) +
                                    " Do Q BT /F1 18 Tf 50 270 Td (Seite " + std::to_string(i + 1) +
                                    ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources 3 0 R "
                          "/Contents " +
                          std::to_string(6 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    std::uint32_t x = 1;
    for (int i = 0; i < n; ++i) {
        engine::RgbaImage img{320, 320, std::vector<std::uint8_t>(320 * 320 * 4, 255)};
        for (std::size_t k = 0; k < img.pixels.size(); ++k)
            if (k % 4 != 3)
                img.pixels[k] = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
        auto jpeg = engine::encode_jpeg(img, 75);
        const std::string data = jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 320 /Height 320 /ColorSpace "
                          "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                          std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    return test::pdf_from_objects(objects);
}

// Rounds of the engine's redaction of `page` of an open document (undone after each round, off
// the clock) against the commands. Returns the medians, the engine's first; nothing when the
// engine failed.
std::vector<double> rounds(const engine::EngineHandle &engine, engine::DocId doc,
                           std::uint64_t page, engine::Rect box,
                           const std::vector<std::string> &commands) {
    bool failed = false;
    std::vector<std::function<double()>> contenders;
    contenders.push_back([&]() -> double {
        engine::Result<engine::DocSummary> r;
        const double s = bench::seconds_of([&] {
            r = engine.edit(doc, engine::EditCommand::Redact{{box}, page});
        });
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
            failed = true;
        } else if (auto u = engine.undo(doc); !u) {
            // Back to the original page, so that every round redacts the same content.
            std::fprintf(stderr, "%s\n", u.error().full_text().c_str());
            failed = true;
        }
        return s;
    });
    for (const auto &c : commands)
        contenders.push_back([c] { return command_seconds(c); });
    auto medians = bench::alternate_timed(bench::kMinRounds, contenders);
    if (failed)
        return {};
    return medians;
}

} // namespace

int main(int argc, char **argv) {
    const fs::path paper = argc > 1 ? argv[1] : LUMORA_FIXTURES_DIR "/tracemonkey.pdf";
    const fs::path tmp = fs::temp_directory_path() / "lumora-redact-bench";
    fs::create_directories(tmp);

    auto run = bench::start_and_open(paper.c_str());
    if (!run)
        return 1;
    const auto p = rounds(run->engine, run->doc.id, 0, {72, 600, 300, 700},
                          {"pdftoppm -r 200 -jpeg -f 1 -l 1 -singlefile " + quoted(paper) + " " +
                               quoted(tmp / "page"),
                           "qpdf " + quoted(paper) + " " + quoted(tmp / "copy.pdf")});
    if (p.empty())
        return 1;
    std::printf("redact page 1 of %s x%d (medians): engine %.1f ms, pdftoppm -r 200 -jpeg %.1f "
                "ms, qpdf rewrite %.1f ms\n",
                paper.filename().c_str(), bench::kMinRounds, p[0] * 1000, p[1] * 1000, p[2] * 1000);
    std::printf("ratio engine/pdftoppm %.2f, engine/qpdf %.2f\n", p[0] / p[1], p[0] / p[2]);

    const fs::path shared = tmp / "shared-resources.pdf";
    {
        const std::string pdf = shared_resources_pdf();
        std::FILE *f = std::fopen(shared.c_str(), "wb");
        const bool written = f && std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
        if (f)
            std::fclose(f);
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", shared.c_str());
            return 1;
        }
    }
    auto rx = run->engine.open(shared, std::nullopt);
    auto opened = engine::wait_reply(rx);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().full_text().c_str());
        return 1;
    }
    const std::uint64_t page = kSharedPages / 2;
    const auto s = rounds(run->engine, opened->id, page, {40, 40, 260, 260},
                          {"qpdf " + quoted(shared) + " " + quoted(tmp / "shared-copy.pdf")});
    if (s.empty())
        return 1;
    std::printf("redact page %llu of %d sharing one Resources dictionary (%.1f MB) x%d "
                "(medians): engine %.1f ms, qpdf rewrite %.1f ms\n",
                (unsigned long long)page + 1, kSharedPages, double(fs::file_size(shared)) / 1e6,
                bench::kMinRounds, s[0] * 1000, s[1] * 1000);
    std::printf("ratio engine/qpdf %.2f\n", s[0] / s[1]);
    fs::remove_all(tmp);
    return 0;
}
