/*
 * Covers the state a DocumentTab keeps for one document: which requests it sends, how it scales
 * renders, what a new summary discards, and how selected text and the display name are derived.
 * Requests are skipped while the same one is pending or already answered. Answers take effect only
 * when poll_replies runs, and apply_summary resets what depended on the old pages, so the tests go
 * through request, answer, poll and summary in that order.
 */
#include <gtest/gtest.h>

#include "app/document_tab.hpp"
#include "support/fake_engine.hpp"

using engine::EngineCommand;

namespace {

TEST(DocumentTab, RenderIsRequestedOncePerPageAndBucket) {
    test::FakeEngine fake;
    app::DocumentTab tab(3, test::summary_of(2));
    tab.request_render(fake.handle(), 0, 125, 1.25f);
    tab.request_render(fake.handle(), 0, 125, 1.25f); // pending
    tab.request_render(fake.handle(), 0, 150, 1.5f);  // other bucket
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 2u);
    auto *first = test::as<EngineCommand::RenderPage>(cmds[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->doc, 3u);
    // The scale is zoom times ppp; the tab starts at zoom 1, so ppp 1.25 gives 1.25.
    EXPECT_FLOAT_EQ(first->scale, 1.25f);

    // Answered: a texture of bucket 125 now exists, so no second request for it.
    first->reply.send(test::bitmap(4, 4));
    test::FakeTextures textures;
    std::vector<std::string> errors;
    EXPECT_TRUE(tab.poll_replies(textures, errors));
    // The key is page and bucket, not the exact scale: ppp 1.3 with bucket 125 still finds the
    // existing texture.
    tab.request_render(fake.handle(), 0, 125, 1.3f);
    EXPECT_TRUE(fake.take().empty());
    // The texture name combines document 3, page 0 and bucket 125.
    EXPECT_EQ(textures.names, std::vector<std::string>{"d3p0b125"});
}

TEST(DocumentTab, RenderScaleIsCappedAtTheLongSide) {
    struct Case {
        const char *name;
        std::uint64_t page;
        float zoom, ppp, expected;
    };
    // The long side is limited to 6000 pixels. At 8 x 2 = 16 a page 800 high would need 12800, so
    // the scale drops to 6000 / 800 = 7.5. At 1.25 it needs 1000 and stays as it is. Page 5 does
    // not exist in a document of one page, so its long side is taken as 841.89.
    const Case cases[] = {
        {"600x800 at zoom 8, 2 ppp", 0, 8.0f, 2.0f, 7.5f},
        {"small zoom unchanged", 0, 1.0f, 1.25f, 1.25f},
        {"unknown page uses 841.89", 5, 8.0f, 1.0f, 6000.0f / 841.89f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeEngine fake;
        app::DocumentTab tab(1, test::summary_of(1));
        tab.zoom = c.zoom;
        // The bucket comes from the uncapped zoom, 1600 in the first case; only the scale sent to
        // the engine is limited.
        tab.request_render(fake.handle(), c.page, app::zoom_bucket(c.zoom, c.ppp), c.ppp);
        auto cmds = fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_NEAR(test::as<EngineCommand::RenderPage>(cmds[0])->scale, c.expected, 1e-4);
    }
}

TEST(DocumentTab, ZoomBucket) {
    struct Case {
        float zoom, ppp;
        std::uint32_t bucket;
    };
    // The bucket is zoom x ppp x 100 as a whole number: 2.5 x 2 gives 500 and 1.004 gives 100. A
    // negative zoom ends at 0 instead of wrapping around in the unsigned type.
    const Case cases[] = {
        {1.0f, 1.25f, 125}, {1.004f, 1.0f, 100}, {-1.0f, 1.0f, 0}, {2.5f, 2.0f, 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(app::zoom_bucket(c.zoom, c.ppp), c.bucket);
    }
}

TEST(DocumentTab, ListsAreRequestedOnceAndDroppedOnNewSummary) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(2, test::summary_of(5));
    tab.request_annotations(fake.handle(), 1);
    tab.request_annotations(fake.handle(), 1);
    tab.request_page_objects(fake.handle(), 1);
    tab.request_page_objects(fake.handle(), 1);
    tab.request_render(fake.handle(), 4, 100, 1.0f);
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 3u);
    test::as<EngineCommand::Annotations>(cmds[0])->reply.send(
        std::vector<engine::AnnotationInfo>{{.index = 0, .kind = "Text"}});
    test::as<EngineCommand::PageObjects>(cmds[1])->reply.send(
        std::vector<engine::PageObjectInfo>{});
    test::as<EngineCommand::RenderPage>(cmds[2])->reply.send(test::bitmap(2, 2));
    std::vector<std::string> errors;
    ASSERT_TRUE(tab.poll_replies(textures, errors));
    EXPECT_EQ(tab.annotations.at(1).size(), 1u);
    // The answer was an empty list, yet the page counts as loaded, so the requests below send
    // nothing.
    EXPECT_TRUE(tab.objects.contains(1));
    EXPECT_EQ(*textures.live, 1);
    tab.request_annotations(fake.handle(), 1);
    tab.request_page_objects(fake.handle(), 1);
    EXPECT_TRUE(fake.take().empty());

    // A request in flight when the summary changes is never read afterwards.
    tab.request_annotations(fake.handle(), 2);
    // Keeps the sender alive past the summary change so that it can answer late.
    auto late = fake.take();
    tab.current_page = 4;
    tab.selected_pages = {0, 3, 4};
    tab.selection = canvas::TextSelection{1, 0, 2};
    tab.search.query = "x";
    tab.search.searched = "x";
    tab.search.hits.push_back({});
    tab.search.current = 0;
    tab.last_action = "Seiten drehen";
    tab.apply_summary(test::summary_of(3));
    // Dropping the cached renders also releases their textures.
    EXPECT_EQ(*textures.live, 0);
    EXPECT_TRUE(tab.annotations.empty());
    EXPECT_TRUE(tab.objects.empty());
    EXPECT_TRUE(tab.annotations.pending.empty());
    // Page 4 no longer exists with 3 pages, so the last one, index 2, becomes current. Selected
    // pages are not moved but removed: of 0, 3 and 4 only 0 remains.
    EXPECT_EQ(tab.current_page, 2u);
    EXPECT_EQ(tab.selected_pages, (std::set<std::uint64_t>{0}));
    // Dropped although page 1 still exists, because its character indices refer to the old
    // content.
    EXPECT_FALSE(tab.selection);
    EXPECT_TRUE(tab.search.hits.empty());
    EXPECT_FALSE(tab.search.current);
    // The hits are gone, so the record of what was searched is emptied too, while the typed query
    // stays.
    EXPECT_EQ(tab.search.searched, "");
    EXPECT_EQ(tab.search.query, "x");
    EXPECT_EQ(tab.last_action, "Seiten drehen");
    test::as<EngineCommand::Annotations>(late[0])->reply.send(
        std::vector<engine::AnnotationInfo>{});
    EXPECT_FALSE(tab.poll_replies(textures, errors));
    EXPECT_TRUE(tab.annotations.empty());
    // Asked again after the summary change.
    tab.request_annotations(fake.handle(), 1);
    EXPECT_EQ(fake.take().size(), 1u);

    tab.apply_summary(test::summary_of(0));
    // With no pages there is no last index; the result must be 0 and not the wrapped value of 0 -
    // 1.
    EXPECT_EQ(tab.current_page, 0u);
}

// Builds a character box from its lower and upper corners; y grows upwards, so a line at 80 lies
// below one at 100.
engine::CharBox ch(char32_t c, float x0, float y0, float x1, float y1) {
    return {c, x0, y0, x1, y1};
}

TEST(DocumentTab, SelectedTextAndBoxes) {
    // anchor and focus are both included, may come in either order and may point past the last
    // character. boxes counts the highlight rectangles after neighbours on a line have been
    // joined.
    struct Case {
        const char *name;
        std::vector<engine::CharBox> chars;
        std::uint64_t anchor, focus;
        std::optional<std::string> text;
        std::size_t boxes;
    };
    // A line break in the text comes from the change in position, not from the feed characters, so
    // a feed between two lines does not double it. A wide gap affects only the boxes: with
    // characters 10 high, 30 - 5 = 25 is bridged and 40 - 5 = 35 starts a second box, but the text
    // is "ab" both times. The flat x gets a break before it, none after it and no box.
    const Case cases[] = {
        {"two lines",
         {ch('a', 0, 100, 5, 110), ch('b', 6, 100, 11, 110), ch('c', 0, 80, 5, 90)},
         0,
         2,
         "ab\nc",
         2},
        {"reversed", {ch('a', 0, 100, 5, 110), ch('b', 6, 100, 11, 110)}, 1, 0, "ab", 1},
        {"past the end", {ch('a', 0, 100, 5, 110)}, 0, 9, "a", 1},
        {"line feeds are not copied, never two",
         {ch('a', 0, 100, 5, 110), ch('\n', 0, 0, 0, 0), ch('\r', 0, 0, 0, 0),
          ch('c', 0, 80, 5, 90)},
         0,
         3,
         "a\nc",
         2},
        {"only blanks", {ch(' ', 0, 100, 5, 110), ch(' ', 6, 100, 11, 110)}, 0, 1, "", 1},
        {"gap of 25 joins", {ch('a', 0, 100, 5, 110), ch('b', 30, 100, 35, 110)}, 0, 1, "ab", 1},
        {"gap of 35 splits", {ch('a', 0, 100, 5, 110), ch('b', 40, 100, 45, 110)}, 0, 1, "ab", 2},
        {"zero height is no reference",
         {ch('a', 0, 100, 5, 110), ch('x', 6, 50, 7, 50), ch('b', 8, 100, 13, 110)},
         0,
         2,
         "a\nxb",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::DocumentTab tab(1, test::summary_of(1));
        tab.chars[0] = c.chars;
        tab.selection = canvas::TextSelection{0, c.anchor, c.focus};
        EXPECT_EQ(tab.selected_text(), c.text);
        EXPECT_EQ(tab.selection_boxes().size(), c.boxes);
    }
    // Without loaded characters there is no text at all, which differs from the empty string that
    // a selection of blanks gives.
    app::DocumentTab tab(1, test::summary_of(1));
    tab.selection = canvas::TextSelection{0, 0, 1};
    EXPECT_FALSE(tab.selected_text());
    EXPECT_TRUE(tab.selection_boxes().empty());
}

TEST(DocumentTab, DisplayName) {
    struct Case {
        std::optional<std::filesystem::path> path;
        std::string name;
    };
    // A path ending in a slash has no file name and falls back like a missing path. The byte FF is
    // not valid UTF-8 and becomes U+FFFD, written here as EF BF BD.
    const Case cases[] = {{std::nullopt, "Unbenannt.pdf"},
                          {"/tmp/Bericht.pdf", "Bericht.pdf"},
                          {"/tmp/", "Unbenannt.pdf"},
                          {"/tmp/a\xff.pdf", "a\xEF\xBF\xBD.pdf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::DocumentTab tab(1, test::summary_of(1, c.path));
        EXPECT_EQ(tab.display_name(), c.name);
    }
}

} // namespace
