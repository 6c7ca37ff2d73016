// The whole-document rewrites end to end through the engine on a real file: edit, save, open
// the saved file again, and read it with other programs (qpdf, pdftotext, pdfimages).
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "document/open.hpp"
#include "in_child.hpp"
#include "save/save.hpp"

namespace {

using namespace test;
using engine::EditCommand;

// `pdfimages -list` rows: object number -> "width x height".
std::map<int, std::string> image_sizes(const fs::path &file) {
    std::istringstream in(
        run_output("pdfimages -list " + shell_quote(file.string()) + " 2>/dev/null"));
    // Keyed by object number, so an image that is drawn on several pages counts once.
    std::map<int, std::string> out;
    std::string line;
    // The list opens with a line of column titles and a line of dashes; both are read and dropped
    // so that the loop starts at the first image.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string page, num, type, w, h, color, comp, bpc, enc, interp, obj;
        row >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> obj;
        // A row that ends early leaves obj empty, and std::stoi would throw on it.
        if (!obj.empty())
            out[std::stoi(obj)] = w + "x" + h;
    }
    return out;
}

// The mean difference per channel between two renders of the same size.
double mean_difference(const engine::PageBitmap &a, const engine::PageBitmap &b) {
    // Indexes b by the length of a, so the caller has to check that both sizes match first. Four
    // channels that differ by 0, 2, 4 and 2 give 8 / 4 = 2.0, which already misses the limit of
    // "below 2.0" used further down.
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

TEST(RewritesEndToEnd, EncryptSaveReopenAndAFullDisk) {
    TempDir dir;
    fs::copy_file(fixture("tracemonkey.pdf"), dir / "paper.pdf");
    const fs::path out = dir / "geschuetzt.pdf";
    {
        // The block ends the first document's life before the written file is opened again, so
        // what follows rests on the file alone.
        OpenDoc doc(dir / "paper.pdf");
        ASSERT_TRUE(doc) << doc.error();
        auto r = engine_handle().edit(doc.id(), EditCommand::Encrypt{"geheim", ""});
        ASSERT_TRUE(r) << r.error().full_text();
        auto saved = engine_handle().save(doc.id(), out);
        ASSERT_TRUE(saved) << saved.error().full_text();
    }
    auto without = open_wait(out);
    ASSERT_FALSE(without);
    EXPECT_TRUE(without.error().has_message("PASSWORD")) << without.error().full_text();
    {
        OpenDoc with(out, "geheim");
        ASSERT_TRUE(with) << with.error();
        EXPECT_EQ(with.summary().page_count, 14u);
    }
    // An outside reader finds the text with the password and finds none without it, which shows
    // that the content itself is encrypted and not merely refused by the engine.
    EXPECT_NE(pdf_text(out, "geheim").find("Abstract"), std::string::npos);
    EXPECT_EQ(pdf_text(out).find("Abstract"), std::string::npos);

    // Saving it again onto a full disk fails and leaves the saved file as it was.
    const std::string before = read_file(out);
    // The file size limit and the ignored signal hold for a whole process, so they are set in a
    // child. Its code tells the outcome: 0 when the save failed as wanted, 1 when it went through,
    // 2 when the file did not open.
    const int code = in_child([&] {
        auto rec = engine::open_document(engine::Library{}, out, std::string("geheim"));
        if (!rec)
            return 2;
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past 64 KiB (65536 bytes) now fails with an error, as on a full disk. With
        // SIGXFSZ at its default the process would be killed instead, before the save could clean
        // up or report anything.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rec->modified = true;
        return engine::save_document_as(*rec, out) ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(read_file(out) == before);
}

TEST(RewritesEndToEnd, CompressImagesSaveAndCompare) {
    TempDir dir;
    fs::copy_file(fixture("tracemonkey.pdf"), dir / "paper.pdf");
    const fs::path out = dir / "klein.pdf";
    const auto sizes_before = image_sizes(dir / "paper.pdf");
    ASSERT_FALSE(sizes_before.empty());

    OpenDoc doc(dir / "paper.pdf");
    ASSERT_TRUE(doc) << doc.error();
    std::vector<engine::PageBitmap> shown;
    // The reference pictures are taken before the edit, because the edit changes this same open
    // document.
    for (std::uint64_t p = 0; p < 3; ++p) {
        auto bmp = render_wait(doc.id(), p, 1);
        ASSERT_TRUE(bmp);
        shown.push_back(std::move(*bmp));
    }
    auto r = engine_handle().edit(doc.id(), EditCommand::CompressImages{48, 60});
    ASSERT_TRUE(r) << r.error().full_text();
    auto saved = engine_handle().save(doc.id(), out);
    ASSERT_TRUE(saved) << saved.error().full_text();
    EXPECT_LT(fs::file_size(out), fs::file_size(dir / "paper.pdf"));

    // Every image's longer side is now 48 pixels at most, and some were larger.
    const auto sizes_after = image_sizes(out);
    ASSERT_FALSE(sizes_after.empty());
    // Counts the images over the limit in the source, without which the check on the new sizes
    // could pass with nothing compressed. "100x40" has its x at index 3, so max(100, 40) = 100
    // adds one; "48x48" adds none.
    std::size_t larger_before = 0;
    for (const auto &[obj, wh] : sizes_before) {
        const auto x = wh.find('x');
        larger_before += std::max(std::stoi(wh.substr(0, x)), std::stoi(wh.substr(x + 1))) > 48;
    }
    EXPECT_GT(larger_before, 0u);
    // Rows are not matched by object number with those from before; just the sizes in the new file
    // count.
    for (const auto &[obj, wh] : sizes_after) {
        SCOPED_TRACE(wh);
        const auto x = wh.find('x');
        const int w = std::stoi(wh.substr(0, x)), h = std::stoi(wh.substr(x + 1));
        EXPECT_LE(std::max(w, h), 48);
    }

    OpenDoc again(out);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.summary().page_count, 14u);
    for (std::uint64_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        auto bmp = render_wait(again.id(), p, 1);
        ASSERT_TRUE(bmp);
        // The sizes have to agree before mean_difference walks both pixel arrays with one index,
        // so these two checks end the test rather than let it go on.
        ASSERT_EQ(bmp->width, shown[p].width);
        ASSERT_EQ(bmp->height, shown[p].height);
        EXPECT_LT(mean_difference(*bmp, shown[p]), 2.0);
    }
}

} // namespace
