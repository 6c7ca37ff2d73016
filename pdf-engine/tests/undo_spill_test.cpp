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

// The document's bytes with the trailer's file identifier blanked: PDFium makes a new one on
// every save.
std::string masked_bytes(engine::DocId id) {
    return bytes_without_trailer_id(id);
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
    OpenDoc doc(dir, "large.pdf", noise_image_pdf());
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
