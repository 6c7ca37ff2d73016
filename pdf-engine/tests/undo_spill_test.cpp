// Undo snapshots of a large document: most of them live in the spill file, and undoing every
// edit still gives the very bytes the document started with.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"

namespace {

using namespace test;
using engine::EditCommand;

// One page showing a 5000 × 4000 RGB image of noise: a 60 MB file. The image is run-length
// coded (in literal runs), since PDFium would deflate an unfiltered stream on every save.
std::string sixty_megabyte_pdf() {
    const std::size_t size = std::size_t(5000) * 4000 * 3;
    std::string pixels;
    pixels.reserve(size + size / 128 + 1);
    std::uint32_t x = 12345;
    for (std::size_t at = 0; at < size; at += 128) {
        const std::size_t run = std::min<std::size_t>(128, size - at);
        pixels += char(run - 1);
        for (std::size_t k = 0; k < run; ++k) {
            x = x * 1103515245u + 12345u;
            pixels += char(x >> 24);
        }
    }
    pixels += char(128); // end of data
    const std::string content = "q 400 0 0 320 50 50 cm /Im0 Do Q";
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 420] /Resources << /XObject << /Im0 5 0 "
        "R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 5000 /Height 4000 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /RunLengthDecode /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    });
}

// The document's bytes with the trailer's file identifier blanked: PDFium makes a new one on
// every save.
std::string masked_bytes(engine::DocId id) {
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

// Resident memory of this process in bytes.
std::uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(UndoSpill, FortyEditsOfALargeFileAllUndone) {
    TempDir dir;
    OpenDoc doc(dir, "large.pdf", sixty_megabyte_pdf());
    ASSERT_TRUE(doc) << doc.error();
    const std::string original = masked_bytes(doc.id());
    ASSERT_GT(original.size(), 60'000'000u);

    for (int i = 0; i < 40; ++i) {
        auto r = engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1});
        ASSERT_TRUE(r) << i << ": " << r.error().full_text();
    }
    // Forty full copies would be 2.4 GB; in memory only the budget's share of them is held.
    EXPECT_LT(resident_bytes(), 1ull << 30);

    for (int i = 0; i < 40; ++i) {
        auto r = engine_handle().undo(doc.id());
        ASSERT_TRUE(r) << i << ": " << r.error().full_text();
        EXPECT_EQ(r->can_undo, i < 39);
        EXPECT_TRUE(r->can_redo);
    }
    EXPECT_FALSE(engine_handle().undo(doc.id()));
    EXPECT_TRUE(masked_bytes(doc.id()) == original);
}

} // namespace
