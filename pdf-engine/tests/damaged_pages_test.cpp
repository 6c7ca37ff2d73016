// A document with a damaged page: every page is listed, and the pages after the damaged one are
// shown, searched and have their fields listed.
#include <gtest/gtest.h>

#include "query_helpers.hpp"

namespace {

using namespace test::queries;
using test::engine_handle;
using test::make_pdf;
using test::PdfPage;
using test::summary_wait;
using test::TempDir;

// Nine pages of different heights, each showing "Seite N" and holding one text field "feldN";
// the page tree's third entry is no page at all (it names a number).
std::string nine_pages_third_damaged() {
    // 1 catalog, 2 page tree, 3 font, 4 the broken entry; then per page: page, content, field.
    std::vector<std::string> objects(4);
    std::string kids, fields;
    for (int n = 1; n <= 9; ++n) {
        if (n == 3) {
            kids += "4 0 R ";
            continue;
        }
        const int page = int(objects.size()) + 1;
        const std::string content =
            "BT /F1 24 Tf 72 100 Td (Seite " + std::to_string(n) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 " +
                          std::to_string(500 + n) + "] /Resources << /Font << /F1 3 0 R >> >> " +
                          "/Contents " + std::to_string(page + 1) + " 0 R /Annots [" +
                          std::to_string(page + 2) + " 0 R] >>");
        objects.push_back(stream_object(content));
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (feld" + std::to_string(n) +
                          ") /V (wert) /Rect [50 200 250 230] /P " + std::to_string(page) +
                          " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
        fields += std::to_string(page + 2) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 9 >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objects[3] = "42";
    return pdf_from_objects(objects);
}

TEST(DamagedPage, EveryPageIsListedAndReachable) {
    TempDir dir;
    Doc doc(dir, "damaged.pdf", nine_pages_third_damaged());
    ASSERT_TRUE(doc) << doc.error();

    // The summary: nine pages; the damaged one has the size of the page before it.
    const auto &s = doc.summary();
    ASSERT_EQ(s.page_count, 9u);
    ASSERT_EQ(s.page_sizes.size(), 9u);
    const float heights[] = {501, 502, 502, 504, 505, 506, 507, 508, 509};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(s.page_sizes[i].first, 400.0f);
        EXPECT_FLOAT_EQ(s.page_sizes[i].second, heights[i]);
    }

    // The damaged page fails to render (the canvas shows its placeholder); the ones after it do.
    EXPECT_FALSE(render_wait(doc.id(), 2, 0.5f));
    for (std::uint64_t i : {0u, 3u, 8u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(render_wait(doc.id(), i, 0.5f));
    }

    // Search and the field list skip the damaged page and go on.
    auto hits = search_wait(doc.id(), "Seite", false);
    ASSERT_TRUE(hits) << hits.error().full_text();
    std::vector<std::uint64_t> hit_pages;
    for (const auto &h : *hits)
        hit_pages.push_back(h.page);
    EXPECT_EQ(hit_pages, (std::vector<std::uint64_t>{0, 1, 3, 4, 5, 6, 7, 8}));
    auto nine = search_wait(doc.id(), "Seite 9", false);
    ASSERT_TRUE(nine);
    ASSERT_EQ(nine->size(), 1u);
    EXPECT_EQ((*nine)[0].page, 8u);

    auto fields = fields_wait(doc.id());
    ASSERT_TRUE(fields) << fields.error().full_text();
    std::vector<std::string> names;
    for (const auto &f : *fields)
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"feld1", "feld2", "feld4", "feld5", "feld6", "feld7",
                                               "feld8", "feld9"}));
}

TEST(DamagedPage, FirstPageDamagedTakesA4) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "null",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
    };
    TempDir dir;
    Doc doc(dir, "first.pdf", pdf_from_objects(objects));
    ASSERT_TRUE(doc) << doc.error();
    const auto &s = doc.summary();
    ASSERT_EQ(s.page_count, 2u);
    EXPECT_NEAR(s.page_sizes[0].first, 595.276f, 0.01f);
    EXPECT_NEAR(s.page_sizes[0].second, 841.89f, 0.01f);
    EXPECT_FLOAT_EQ(s.page_sizes[1].first, 300.0f);
    EXPECT_FLOAT_EQ(s.page_sizes[1].second, 400.0f);
}

} // namespace
