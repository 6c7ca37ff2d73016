/*
 * Plays the engine's side of the reply channels and checks what poll_replies makes of the answers.
 * A request on the tab, or a receiver put into a pending slot by hand, leaves a command in
 * FakeEngine; take() hands over the collected commands, and the test answers through their reply
 * senders. poll_replies then moves results into the tab, creates textures and appends error
 * messages, and its return value tells whether anything changed.
 */
#include <gtest/gtest.h>

#include "app/document_tab.hpp"
#include "support/fake_engine.hpp"

using engine::EngineCommand;

namespace {

// The ways a render reply can end: a bitmap, an engine error, a sender dropped without an answer,
// or a bitmap whose pixel data does not fit its size.
enum class Outcome { Value, Error, Closed, BadLength };

TEST(Poller, RenderOutcomes) {
    struct Case {
        const char *name;
        Outcome outcome;
        std::vector<std::string> errors;
        int textures;
    };
    const Case cases[] = {
        {"bitmap", Outcome::Value, {}, 1},
        {"error", Outcome::Error, {"Seite 3 rendern: kaputt"}, 0},
        {"closed", Outcome::Closed, {"Seite 3 rendern: Engine getrennt"}, 0},
        {"length mismatch",
         Outcome::BadLength,
         {"Seite 3 rendern: Seitenbild hat eine falsche Länge"},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeEngine fake;
        test::FakeTextures textures;
        app::DocumentTab tab(7, test::summary_of(3));
        // Page 2 counts from 0, which is why the expected messages speak of "Seite 3".
        tab.request_render(fake.handle(), 2, 100, 1.0f);
        auto cmds = fake.take();
        ASSERT_EQ(cmds.size(), 1u);
        // A reference into cmds, so the vector has to outlive the answer.
        auto &reply = test::as<EngineCommand::RenderPage>(cmds[0])->reply;
        switch (c.outcome) {
        case Outcome::Value:
            reply.send(test::bitmap(3, 2));
            break;
        case Outcome::Error:
            reply.send(engine::fail("kaputt"));
            break;
        case Outcome::Closed:
            // Destroys the sender without sending, which the tab sees as a closed channel.
            reply.reset();
            break;
        case Outcome::BadLength: {
            auto b = test::bitmap(3, 2);
            // One element less than a 3 x 2 bitmap needs; the tab has to reject it before a
            // texture is made.
            b.pixels.pop_back();
            reply.send(std::move(b));
            break;
        }
        }
        std::vector<std::string> errors;
        // A failure counts as a change too, since it brings a message to show.
        EXPECT_TRUE(tab.poll_replies(textures, errors));
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(*textures.live, c.textures);
        EXPECT_TRUE(tab.renders.pending.empty());
        // Neither a success nor a failure of this bucket is asked for again (a failure stays
        // remembered until the next summary); another bucket is.
        tab.request_render(fake.handle(), 2, 100, 1.0f);
        EXPECT_EQ(fake.take().size(), 0u);
        // Failures are stored by page and bucket. The expected texture count doubles as the
        // success flag: 0 means the render failed.
        EXPECT_EQ(tab.renders.failed.contains({2, 100}), c.textures == 0);
        tab.request_render(fake.handle(), 2, 120, 1.2f);
        EXPECT_EQ(fake.take().size(), 1u);
        // A new summary forgets cached and failed renders alike, so bucket 100 is requested again
        // in all four cases.
        tab.apply_summary(test::summary_of(3));
        tab.request_render(fake.handle(), 2, 100, 1.0f);
        EXPECT_EQ(fake.take().size(), 1u);
    }
}

TEST(Poller, NewRenderReplacesTheSameBucketOnly) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(1, test::summary_of(1));
    std::vector<std::string> errors;
    for (std::uint32_t bucket : {100u, 150u}) {
        tab.request_render(fake.handle(), 0, bucket, 1.0f);
        test::as<EngineCommand::RenderPage>(fake.take()[0])->reply.send(test::bitmap(1, 1));
        tab.poll_replies(textures, errors);
    }
    // A repeated render of bucket 100 (e.g. after the canvas evicted nothing) replaces it.
    auto [tx, rx] = engine::make_channel<engine::Result<engine::PageBitmap>>();
    // Put in by hand because request_render would skip bucket 100, which already has a texture.
    tab.renders.pending.emplace(canvas::RenderKey{0, 100}, std::move(rx));
    tx.send(test::bitmap(1, 1));
    tab.poll_replies(textures, errors);
    // Three bitmaps arrived but two textures live: the replaced one of bucket 100 was released.
    EXPECT_EQ(*textures.live, 2);
    ASSERT_EQ(tab.renders.cache.at(0).size(), 2u);
    // The replacement goes to the end, so the order changes from 100, 150 to 150, 100.
    EXPECT_EQ(tab.renders.cache.at(0)[0].bucket, 150u);
    EXPECT_EQ(tab.renders.cache.at(0)[1].bucket, 100u);
}

TEST(Poller, ListRepliesAndClosedChannels) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(1, test::summary_of(4));
    tab.request_annotations(fake.handle(), 0);
    tab.request_page_objects(fake.handle(), 0);
    // Form fields, outline and thumbnail are requested straight from the handle, so the test fills
    // the pending slots itself. Commands come out in the order of the requests, which the indices
    // 0 to 4 below rely on.
    tab.pending_form_fields = fake.handle().form_fields(1);
    tab.pending_outline = fake.handle().bookmarks(1);
    tab.thumbnails.pending.emplace(1, fake.handle().thumbnail(1, 1, 120));
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 5u);
    test::as<EngineCommand::Annotations>(cmds[0])->reply.reset();                 // closed: stays
    test::as<EngineCommand::PageObjects>(cmds[1])->reply.send(engine::fail("x")); // dropped
    test::as<EngineCommand::FormFields>(cmds[2])->reply.send(engine::fail("x"));  // empty list
    test::as<EngineCommand::Bookmarks>(cmds[3])->reply.send(
        std::vector<engine::BookmarkEntry>{{"Kapitel", 2, 0}});
    test::as<EngineCommand::Thumbnail>(cmds[4])->reply.send(test::bitmap(2, 3));
    std::vector<std::string> errors;
    EXPECT_TRUE(tab.poll_replies(textures, errors));
    // Unlike renders, failed or closed list requests produce no message.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(tab.annotations.pending.contains(0));
    EXPECT_FALSE(tab.objects.contains(0));
    EXPECT_FALSE(tab.objects.pending.contains(0));
    // A failed form field request still sets the optional, to an empty list, so it no longer looks
    // unanswered.
    ASSERT_TRUE(tab.form_fields);
    EXPECT_TRUE(tab.form_fields->empty());
    ASSERT_TRUE(tab.outline);
    EXPECT_EQ(tab.outline->at(0).title, "Kapitel");
    EXPECT_TRUE(tab.thumbnails.contains(1));
    // The name is built from document and page: d1t1 is the thumbnail of page 1 in document 1.
    EXPECT_EQ(textures.names, std::vector<std::string>{"d1t1"});
    // Nothing more in flight that can answer: no change.
    EXPECT_FALSE(tab.poll_replies(textures, errors));
}

TEST(Poller, SearchReplies) {
    // current is an index into the hits, goto_page a page counted from 0: the first hit has page
    // 3, so the view is sent to 3, which the reader knows as page 4.
    struct Case {
        const char *name;
        engine::Result<std::vector<engine::SearchHit>> reply;
        std::size_t hits;
        std::optional<std::uint64_t> current, goto_page;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"first hit on page 4",
         std::vector<engine::SearchHit>{{{}, "a", 3}, {{}, "a", 5}},
         2,
         0,
         3,
         {}},
        {"nothing found", std::vector<engine::SearchHit>{}, 0, std::nullopt, std::nullopt, {}},
        {"failed keeps old hits", engine::fail("zu lang"), 1, 0, std::nullopt, {"Suche: zu lang"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeEngine fake;
        test::FakeTextures textures;
        app::DocumentTab tab(1, test::summary_of(6));
        // An older result is already there. A successful reply replaces it, even with an empty
        // list, while a failed one leaves the hit and its current index alone.
        tab.search.hits.push_back({{}, "alt", 0});
        tab.search.current = 0;
        tab.search.pending = fake.handle().search(1, "a", false);
        test::as<EngineCommand::Search>(fake.take()[0])->reply.send(c.reply);
        std::vector<std::string> errors;
        EXPECT_TRUE(tab.poll_replies(textures, errors));
        // Cleared after a failure as well, otherwise the search would look as if it were still
        // running.
        EXPECT_FALSE(tab.search.pending);
        EXPECT_EQ(tab.search.hits.size(), c.hits);
        EXPECT_EQ(tab.search.current, c.current);
        // Only a search with hits moves the view.
        EXPECT_EQ(tab.goto_page, c.goto_page);
        EXPECT_EQ(errors, c.errors);
    }
}

} // namespace
