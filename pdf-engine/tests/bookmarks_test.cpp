/*
 * Checks that a PDF's outline comes back as a flat list in pre-order, with title, depth and target
 * page for the entries. Documents come from fixture files or are put together object by object by
 * outline_pdf, opened as a Doc, read through bookmarks_wait and compared by expect_entries. The
 * hand-made outlines cover missing titles and targets, links that run in circles, and nesting
 * thousands of levels deep.
 */
#include <gtest/gtest.h>

#include "query_helpers.hpp"

using namespace test::queries;
namespace fs = std::filesystem;

namespace {

// Two pages (objects 4 and 5) and an outline whose root (object 3) has `first` as its first
// item; `items` are objects 7, 8, ...
std::string outline_pdf(const std::vector<std::string> &items, int first = 7) {
    // A string's place in this vector, counted from one, is its object number. The six fixed
    // objects must therefore stay six and in this order, or the references inside them and the
    // items' numbers from 7 on would point elsewhere. With no items the catalog leaves out
    // /Outlines, so nothing leads to object 3 and its dangling /First.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R" + std::string(items.empty() ? "" : " /Outlines 3 0 R") +
            " >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Outlines /First " + std::to_string(first) + " 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R >>",
        stream_object(""),
    };
    objects.insert(objects.end(), items.begin(), items.end());
    return pdf_from_objects(objects);
}

// What one entry should look like: depth 0 is the top level, pages count from zero, and no page
// means that the entry leads to no page of this document.
struct Want {
    std::string title;
    std::uint64_t depth;
    std::optional<std::uint64_t> page;
};

void expect_entries(const std::vector<engine::BookmarkEntry> &got, const std::vector<Want> &want) {
    // A wrong count leaves this helper at once, so the loop below cannot index past the end of
    // `got`.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].title);
        EXPECT_EQ(got[i].title, want[i].title);
        EXPECT_EQ(got[i].depth, want[i].depth);
        EXPECT_EQ(got[i].page, want[i].page);
    }
}

} // namespace

TEST(Bookmarks, FixtureOutlinesInPreOrder) {
    struct Case {
        const char *file;
        std::vector<Want> want;
    };
    // The entries without a page still have to be listed, with their title and depth, and the
    // children of such an entry keep their own targets.
    const Case cases[] = {
        {"nested_outline.pdf",
         {{"1. Introduction", 0, 0},
          {"1.1 Background", 1, 1},
          {"1.2 Motivation", 1, 2},
          {"2. Main Content", 0, 3},
          {"2.1 First Topic", 1, 4},
          {"2.2 Second Topic", 1, 5},
          {"3. Conclusion", 0, 6},
          {"3.1 Summary", 1, 7},
          {"3.2 Future Work", 1, 8}}},
        {"outlines_for_editor.pdf",
         {{"Page 1 - explicit dest", 0, 0},
          {"Page 2 - named dest", 0, 1},
          {"External URL", 0, std::nullopt},
          {"Next Page action", 0, std::nullopt},
          {"Remote PDF link", 0, std::nullopt}, // page 1 of another file
          {"Chapter", 0, 0},
          {"Section 1", 1, 1},
          {"Section 2", 1, 2},
          {"Subsection", 1, 4},
          {"Deep item", 2, 3},
          {"No dest parent", 0, std::nullopt},
          {"Child with dest", 1, 4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Doc doc(test::fixture(c.file));
        ASSERT_TRUE(doc) << doc.error();
        auto got = bookmarks_wait(doc.id());
        ASSERT_TRUE(got) << got.error().full_text();
        expect_entries(*got, c.want);
    }
}

TEST(Bookmarks, OutlinesMadeHere) {
    struct Case {
        const char *name;
        std::vector<std::string> items;
        std::vector<Want> want;
    };
    // In the looping cases an item already listed must not appear again. For the sibling loop the
    // links run 7, 8, 7, and the list ends after P and Q. In the parent loop K's /First leads back
    // to P; K is listed at depth 1, and the walk still goes on to P's sibling R.
    const Case cases[] = {
        {"no outline", {}, {}},
        {"one item without children",
         {"<< /Title (C) /Parent 3 0 R /Dest [5 0 R /Fit] >>"},
         {{"C", 0, 1}}},
        {"children and grandchildren",
         {
             /* 7 */ "<< /Title (X) /Parent 3 0 R /First 8 0 R /Dest [4 0 R /Fit] >>",
             /* 8 */ "<< /Title (Y1) /Parent 7 0 R /Next 9 0 R /First 10 0 R >>",
             /* 9 */ "<< /Title (Y2) /Parent 7 0 R /Dest [5 0 R /XYZ 0 0 0] >>",
             /* 10 */ "<< /Title (Z) /Parent 8 0 R /Dest [4 0 R /Fit] >>",
         },
         {{"X", 0, 0}, {"Y1", 1, std::nullopt}, {"Z", 2, 0}, {"Y2", 1, 1}}},
        {"every top-level item",
         {
             /* 7 */ "<< /Title (A) /Parent 3 0 R /Next 8 0 R /First 9 0 R >>",
             /* 8 */ "<< /Title (B) /Parent 3 0 R >>",
             /* 9 */ "<< /Title (A1) /Parent 7 0 R >>",
         },
         {{"A", 0, std::nullopt}, {"A1", 1, std::nullopt}, {"B", 0, std::nullopt}}},
        {"destinations elsewhere and titles in UTF-16",
         {
             /* 7 */ "<< /Title <FEFF0047007200FC00DF0065> /Parent 3 0 R /Next 8 0 R "
                     "/Dest [11 0 R /Fit] >>",
             /* 8 */ "<< /Parent 3 0 R /Next 9 0 R /Dest [5 0 R /Fit] >>",
             /* 9 */
             "<< /Title (Fern) /Parent 3 0 R /Next 10 0 R /A << /S /GoToR /F (x.pdf) "
             "/D [1 /Fit] >> >>",
             /* 10 */ "<< /Title (Sprung) /Parent 3 0 R /A << /S /GoTo /D [5 0 R /Fit] >> >>",
             /* 11 */ "(keine Seite)",
         },
         {{"Gr\xC3\xBC\xC3\x9F"
           "e",
           0, std::nullopt},
          {"", 0, 1},
          {"Fern", 0, std::nullopt},
          {"Sprung", 0, 1}}},
        {"a sibling loop ends",
         {
             /* 7 */ "<< /Title (P) /Parent 3 0 R /Next 8 0 R >>",
             /* 8 */ "<< /Title (Q) /Parent 3 0 R /Next 7 0 R >>",
         },
         {{"P", 0, std::nullopt}, {"Q", 0, std::nullopt}}},
        {"a child that points back to its parent ends",
         {
             /* 7 */ "<< /Title (P) /Parent 3 0 R /First 8 0 R /Next 9 0 R >>",
             /* 8 */ "<< /Title (K) /Parent 7 0 R /First 7 0 R >>",
             /* 9 */ "<< /Title (R) /Parent 3 0 R >>",
         },
         {{"P", 0, std::nullopt}, {"K", 1, std::nullopt}, {"R", 0, std::nullopt}}},
    };
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder and one file name; the Doc of one case is destroyed at the
        // end of its round, before the next document is made.
        Doc doc(dir, "outline.pdf", outline_pdf(c.items));
        ASSERT_TRUE(doc) << doc.error();
        auto got = bookmarks_wait(doc.id());
        ASSERT_TRUE(got) << got.error().full_text();
        expect_entries(*got, c.want);
    }
}

TEST(Bookmarks, DeepOutlineIsListedWhole) {
    // Each item is the only child of the one before: far deeper than a call per level could go on
    // a small stack, and still a legal outline.
    constexpr int kDepth = 20000;
    std::vector<std::string> items;
    for (int i = 0; i < kDepth; ++i) {
        // Item i is object 7 + i. Its parent is the outline root, object 3, for i = 0 and the
        // object before it otherwise: item 1 is object 8 with /Parent 7 and /First 9.
        std::string item = "<< /Title (L" + std::to_string(i) + ") /Parent " +
                           std::to_string(i == 0 ? 3 : 7 + i - 1) + " 0 R";
        // The last item gets no /First, as it would name an object that does not exist.
        if (i + 1 < kDepth)
            item += " /First " + std::to_string(7 + i + 1) + " 0 R";
        items.push_back(item + " >>");
    }
    test::TempDir dir;
    Doc doc(dir, "deep.pdf", outline_pdf(items));
    ASSERT_TRUE(doc) << doc.error();
    auto got = bookmarks_wait(doc.id());
    ASSERT_TRUE(got) << got.error().full_text();
    ASSERT_EQ(got->size(), std::size_t(kDepth));
    // Samples the chain at 0, 997, 1994 and so on up to 19940; the size check above covers the
    // number of entries.
    for (int i = 0; i < kDepth; i += 997) {
        EXPECT_EQ((*got)[std::size_t(i)].title, "L" + std::to_string(i));
        EXPECT_EQ((*got)[std::size_t(i)].depth, std::uint64_t(i));
    }
    // The last sample falls short of the end, so the deepest entry, at depth 19999, is checked by
    // itself.
    EXPECT_EQ(got->back().depth, std::uint64_t(kDepth - 1));
}
