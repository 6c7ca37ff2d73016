// Small helpers of the render, save and edit tests: an open document closed on scope exit,
// waiting for renders, pixels, and running pdftotext.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "images/image_codec.hpp"
#include "test_support.hpp"

namespace test {

// A document opened through the shared engine and closed again when the object goes away.
class OpenDoc {
  public:
    explicit OpenDoc(const fs::path &path, std::optional<std::string> password = {}) {
        auto r = open_wait(path, std::move(password));
        if (r) {
            id_ = r->id;
            summary_ = r->summary;
        } else {
            error_ = r.error().full_text();
        }
    }
    // Writes `bytes` into `dir` and opens that file.
    OpenDoc(const TempDir &dir, const std::string &name, const std::string &bytes)
        : OpenDoc((write_file(dir / name, bytes), dir / name)) {}
    ~OpenDoc() {
        if (id_)
            engine_handle().send(engine::EngineCommand::Close{id_});
    }
    OpenDoc(const OpenDoc &) = delete;
    OpenDoc &operator=(const OpenDoc &) = delete;

    explicit operator bool() const { return id_ != 0; }
    engine::DocId id() const { return id_; }
    const engine::DocSummary &summary() const { return summary_; }
    const std::string &error() const { return error_; }

  private:
    engine::DocId id_ = 0;
    engine::DocSummary summary_;
    std::string error_;
};

inline engine::Result<engine::PageBitmap> render_wait(engine::DocId id, std::uint64_t page,
                                                      float scale) {
    auto rx = engine_handle().render_page(id, page, scale);
    return engine::wait_reply(rx);
}

inline engine::Result<engine::PageBitmap> thumbnail_wait(engine::DocId id, std::uint64_t page,
                                                         std::uint32_t side) {
    auto rx = engine_handle().thumbnail(id, page, side);
    return engine::wait_reply(rx);
}

inline engine::Result<engine::DocSummary> summary_wait(engine::DocId id) {
    auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
    engine_handle().send(engine::EngineCommand::Summary{id, std::move(tx)});
    return engine::wait_reply(rx);
}

inline engine::Result<engine::Bytes> bytes_wait(engine::DocId id) {
    auto [tx, rx] = engine::make_channel<engine::Result<engine::Bytes>>();
    engine_handle().send(engine::EngineCommand::DocumentBytes{id, std::move(tx)});
    return engine::wait_reply(rx);
}

// The document's bytes with the trailer's file identifier blanked (PDFium makes a new one on
// every save); cheap on a large document, whose identifier stands in the trailer at the end.
inline std::string bytes_without_trailer_id(engine::DocId id) {
    auto bytes = bytes_wait(id);
    EXPECT_TRUE(bytes);
    if (!bytes)
        return {};
    std::string s(bytes->begin(), bytes->end());
    const auto at = s.rfind("/ID");
    if (at != std::string::npos) {
        const auto end = s.find(']', at);
        if (end != std::string::npos)
            s.replace(at, end + 1 - at, "/ID[]");
    }
    return s;
}

// R, G, B, A of one pixel.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &) const = default;
};
inline Rgba pixel(const engine::PageBitmap &bmp, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * bmp.width + x) * 4;
    return {bmp.pixels[i], bmp.pixels[i + 1], bmp.pixels[i + 2], bmp.pixels[i + 3]};
}

// The output of a shell command (stdout only); empty when it cannot run.
inline std::string run_output(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> p(::popen(command.c_str(), "r"), &::pclose);
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p.get()))
        out.append(buf, n);
    return out;
}

// The lines of a program's output, without their line feeds.
inline std::vector<std::string> output_lines(const std::string &out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::string shell_quote(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text of a PDF file as pdftotext reads it (with the user password when given).
inline std::string pdf_text(const fs::path &file, const std::string &password = {}) {
    std::string cmd = "pdftotext -q -layout ";
    if (!password.empty())
        cmd += "-upw " + shell_quote(password) + " ";
    return run_output(cmd + shell_quote(file.string()) + " - 2>/dev/null");
}

// What `qpdf --check` says of a file; empty when it found nothing wrong.
inline std::string qpdf_complaints(const fs::path &file) {
    const std::string out =
        run_output("qpdf --check " + shell_quote(file.string()) + " 2>&1; echo rc=$?");
    return out.find("No syntax or stream encoding errors") != std::string::npos &&
                   out.find("rc=0") != std::string::npos
               ? std::string()
               : out;
}

// A pdftoppm render of one page at 72 dpi, and what poppler said on standard error meanwhile.
struct PopplerRender {
    engine::PageBitmap bmp;
    std::string complaints;
};
// The first page unless `options` (pdftoppm's, before the file) say otherwise: "-f 2 -l 2" for
// the second, "-f 1 -l 1 -hide-annotations" for the first without its annotations.
inline PopplerRender poppler_render(const std::filesystem::path &file,
                                    const std::string &options = "-f 1 -l 1") {
    const std::string stem = (file.parent_path() / ("render-" + file.stem().string())).string();
    PopplerRender out;
    out.complaints = run_output("pdftoppm -r 72 " + options + " -png -singlefile " +
                                shell_quote(file.string()) + " " + shell_quote(stem) + " 2>&1");
    auto img = engine::decode_image_file(stem + ".png");
    if (!img) {
        ADD_FAILURE() << img.error().full_text();
        return out;
    }
    out.bmp.width = img->width;
    out.bmp.height = img->height;
    out.bmp.pixels = std::move(img->pixels);
    return out;
}

} // namespace test
