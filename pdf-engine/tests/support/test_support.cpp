/*
 * Lets a test build a PDF in memory, put it on disk and open it through the engine with blocking
 * calls. make_pdf writes the object texts in number order and leaves the file around them to
 * pdf_from_objects; write_file can then store the bytes in a TempDir. open_wait sends the request
 * to the one shared engine, open_wait_on to a handle the test supplies, and both return once the
 * reply is there.
 */
#include "test_support.hpp"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace test {

const engine::EngineHandle &engine_handle() {
    static const engine::EngineHandle handle = [] {
        auto h = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!h) {
            ADD_FAILURE() << "engine start: " << h.error().full_text();
            // ADD_FAILURE only records the failure and goes on, and without an engine there is no
            // handle to return a reference to, so the process ends here.
            std::abort();
        }
        return std::move(*h);
    }();
    return handle;
}

fs::path fixture(const std::string &name) {
    return fs::path(LUMORA_FIXTURES_DIR) / name;
}

TempDir::TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("lumora-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write access from the folder, which would keep its entries from being
    // deleted. Both calls report through ec, since a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

engine::Result<engine::OpenedDocument> open_wait(const fs::path &path,
                                                 std::optional<std::string> password) {
    return open_wait_on(engine_handle(), path, std::move(password));
}

engine::Result<engine::OpenedDocument> open_wait_on(const engine::EngineHandle &h,
                                                    const fs::path &path,
                                                    std::optional<std::string> password) {
    auto rx = h.open(path, std::move(password));
    return engine::wait_reply(rx);
}

std::string make_pdf(const std::vector<PdfPage> &pages,
                     const std::vector<std::pair<std::string, std::string>> &info) {
    std::vector<std::string> objects; // object i+1
    const int n = int(pages.size());
    // 1 catalog, 2 pages, 3 font, then per page: page object, content stream; last: info
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Page i is object 4 + 2i and its content 5 + 2i: two pages are 4 and 6, their contents 5 and
    // 7. The push order below must match.
    for (int i = 0; i < n; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        const auto &p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media_box + "]";
        if (p.crop_box)
            page += " /CropBox [" + *p.crop_box + "]";
        if (p.rotate)
            page += " /Rotate " + std::to_string(p.rotate);
        page += " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
                " 0 R >>";
        objects.push_back(page);
        // The length leaves out the line break before endstream.
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" +
                          p.content + "\nendstream");
    }
    const bool has_info = !info.empty();
    if (has_info) {
        std::string d = "<<";
        // Values go in verbatim, so callers pass PDF syntax such as (Title), parentheses included.
        for (const auto &[k, v] : info)
            d += " /" + k + " " + v;
        objects.push_back(d + " >>");
    }
    // Info was pushed last, so the count is its object number: 6 for one page.
    return pdf_from_objects(objects, has_info ? int(objects.size()) : 0);
}

} // namespace test
