// Shared helpers of the engine tests: a started engine, fixtures, temporary folders, small PDFs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "pdf_bytes.hpp"

namespace test {

namespace fs = std::filesystem;

// One engine per test process, started on first use against the source tree's PDFium.
const engine::EngineHandle &engine_handle();

// A file of the real-world fixtures in tests/fixtures.
fs::path fixture(const std::string &name);

// A fresh empty folder, removed when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

  private:
    fs::path path_;
};

void write_file(const fs::path &path, const std::string &bytes);
std::string read_file(const fs::path &path);

// Opens a file through the engine and waits for the reply.
engine::Result<engine::OpenedDocument> open_wait(const fs::path &path,
                                                 std::optional<std::string> password = {});
engine::Result<engine::OpenedDocument> open_wait_on(const engine::EngineHandle &h,
                                                    const fs::path &path,
                                                    std::optional<std::string> password = {});

// A minimal valid PDF with the given page boxes ("0 0 595 842" each) and optional Info entries;
// each page shows `text` at 72, 720 in Helvetica when given.
struct PdfPage {
    std::string media_box = "0 0 595 842";
    std::optional<std::string> crop_box;
    int rotate = 0;
    std::string content; // raw content stream
};
std::string make_pdf(const std::vector<PdfPage> &pages,
                     const std::vector<std::pair<std::string, std::string>> &info = {});

} // namespace test
