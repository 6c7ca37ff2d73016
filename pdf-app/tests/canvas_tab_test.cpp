#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/document_tab.hpp"
#include "canvas/tab_pages.hpp"
#include "canvas/view.hpp"
#include "panels/left_rules.hpp"
#include "support/fake_engine.hpp"

using namespace std::chrono_literals;
using engine::EngineCommand;

namespace {

const canvas::Instant t0 = canvas::Instant{} + 100s;

struct Sent {
    std::uint64_t page;
    float scale;
};

// Takes the render requests the fake engine received, answering each with a bitmap of the size
// the engine would make at that scale (or a failure).
std::vector<Sent> answer(test::FakeEngine &fake, const app::DocumentTab &tab, bool fail = false) {
    std::vector<Sent> out;
    for (auto &cmd : fake.take()) {
        auto *r = test::as<EngineCommand::RenderPage>(cmd);
        if (!r)
            continue;
        out.push_back({r->page, r->scale});
        auto [w, h] = tab.summary.page_sizes[r->page];
        if (fail)
            r->reply.send(engine::fail("kaputt"));
        else
            r->reply.send(test::bitmap(std::uint32_t(std::lround(w * r->scale)),
                                       std::uint32_t(std::lround(h * r->scale))));
    }
    return out;
}

std::vector<std::uint32_t> buckets(const app::DocumentTab &tab, std::uint64_t page) {
    std::vector<std::uint32_t> out;
    if (auto it = tab.renders.cache.find(page); it != tab.renders.cache.end())
        for (const auto &t : it->second)
            out.push_back(t.bucket);
    return out;
}

} // namespace

// A zoom step on a real tab: the old texture is stretched at once, the new bucket is asked for
// once the view has settled, the new texture (of the width that bucket asks for) replaces the old
// one, and the old one goes 2 s after it was last drawn.
TEST(CanvasTab, ZoomStepReplacesTheTextureWithTheNewBucket) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(3, test::summary_of(4, {}, 612, 792), t0 - 10s);
    tab.zoom = 1.0f;
    const std::vector<std::size_t> visible{0};
    std::vector<std::string> errors;
    auto frame = [&](canvas::Instant now) {
        canvas::TabView v;
        v.zoom_changed_at = tab.zoom_changed_at;
        auto bucket = canvas::render_bucket(tab.zoom, 1.0f);
        auto pages = canvas::prepare_pages(tab, &fake.handle(), visible, bucket,
                                           canvas::zoom_settling(v, now), 1.0f, now);
        return pages.at(0).plan;
    };

    auto p = frame(t0);
    EXPECT_EQ(p.placeholder, canvas::Placeholder::Rendering);
    auto sent = answer(fake, tab);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].scale, 1.0f);
    tab.poll_replies(textures, errors, t0 + 20ms);
    EXPECT_EQ(buckets(tab, 0), (std::vector<std::uint32_t>{100}));
    EXPECT_TRUE(frame(t0 + 30ms).exact);

    // One zoom step.
    canvas::TabView v{tab.zoom, canvas::FitMode::None};
    canvas::zoom_in(v, t0 + 1s);
    tab.zoom = v.zoom;
    tab.zoom_changed_at = v.zoom_changed_at;
    p = frame(t0 + 1s + 50ms);
    ASSERT_TRUE(p.texture);
    EXPECT_FALSE(p.exact); // the 100 % texture, stretched
    EXPECT_TRUE(answer(fake, tab).empty());
    frame(t0 + 1s + 111ms);
    sent = answer(fake, tab);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].scale, 1.2f);
    frame(t0 + 1s + 120ms); // still pending: nothing sent twice
    EXPECT_TRUE(fake.take().empty());
    tab.poll_replies(textures, errors, t0 + 1s + 130ms);
    EXPECT_EQ(buckets(tab, 0), (std::vector<std::uint32_t>{100, 120}));
    EXPECT_EQ(tab.renders.cache[0][1].texture.width(), 734u); // 612 × 1.2
    EXPECT_EQ(tab.renders.cache[0][1].texture.name(), "d3p0b120");

    EXPECT_TRUE(frame(t0 + 1s + 140ms).exact);
    frame(t0 + 3s + 119ms);
    EXPECT_EQ(buckets(tab, 0), (std::vector<std::uint32_t>{100, 120}));
    frame(t0 + 3s + 120ms); // 2 s after the 100 % texture was last drawn
    EXPECT_EQ(buckets(tab, 0), (std::vector<std::uint32_t>{120}));
    EXPECT_TRUE(errors.empty());
}

TEST(CanvasTab, FailedRenderIsReportedOnceAndShowsTheFailurePlaceholder) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(1, test::summary_of(2), t0 - 10s);
    const std::vector<std::size_t> visible{0, 1};
    std::vector<std::string> errors;
    canvas::prepare_pages(tab, &fake.handle(), visible, 100, false, 1.0f, t0);
    EXPECT_EQ(answer(fake, tab, true).size(), 2u);
    tab.poll_replies(textures, errors, t0);
    EXPECT_EQ(errors.size(), 2u);
    for (int i = 0; i < 5; ++i) {
        auto pages = canvas::prepare_pages(tab, &fake.handle(), visible, 100, false, 1.0f,
                                           t0 + (i + 1) * 16ms);
        EXPECT_EQ(pages.at(0).plan.placeholder, canvas::Placeholder::Failed);
        EXPECT_FALSE(pages.at(0).plan.repaint_soon);
        EXPECT_TRUE(fake.take().empty());
    }
    tab.poll_replies(textures, errors, t0 + 1s);
    EXPECT_EQ(errors.size(), 2u); // one toast per failed page, not one per frame

    // Another bucket tries again.
    canvas::prepare_pages(tab, &fake.handle(), visible, 120, false, 1.2f, t0 + 2s);
    EXPECT_EQ(answer(fake, tab).size(), 2u);
}

TEST(CanvasTab, ScrollingAwayFreesTexturesAndCancelsRenders) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(1, test::summary_of(10), t0 - 10s);
    std::vector<std::string> errors;
    canvas::prepare_pages(tab, &fake.handle(), std::vector<std::size_t>{0}, 100, false, 1.0f, t0);
    answer(fake, tab);
    tab.poll_replies(textures, errors, t0);
    canvas::prepare_pages(tab, &fake.handle(), std::vector<std::size_t>{1}, 100, false, 1.0f, t0);
    ASSERT_EQ(tab.renders.pending.size(), 1u); // page 2 in flight
    // Page 1 is now three pages out of view, page 2 four: all gone in the same frame.
    canvas::prepare_pages(tab, &fake.handle(), std::vector<std::size_t>{5}, 100, false, 1.0f,
                          t0 + 16ms);
    EXPECT_FALSE(tab.renders.cache.contains(0));
    EXPECT_FALSE(tab.renders.pending.contains({1, 100}));
    EXPECT_TRUE(tab.renders.pending.contains({5, 100}));
    // A zoom to another bucket abandons the render of the old one.
    canvas::prepare_pages(tab, &fake.handle(), std::vector<std::size_t>{5}, 120, true, 1.2f,
                          t0 + 32ms);
    EXPECT_TRUE(tab.renders.pending.empty());
}

// Paging through a long file, one page a frame, with every per-page list asked for as the canvas
// and the side panel ask for them, the thumbnail list scrolled along: what the tab keeps about
// its pages (renders, thumbnails, characters, annotations, page objects and the requests for
// them) is as much after three runs of pages as after the first.
TEST(CanvasTab, PagingThroughALongFileKeepsNoMoreAsItGoes) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    constexpr std::uint64_t kRun = 12;
    app::DocumentTab tab(1, test::summary_of(3 * kRun + 2), t0 - 10s);
    std::vector<std::string> errors;
    const auto answer_all = [&] {
        for (auto &cmd : fake.take()) {
            if (auto *r = test::as<EngineCommand::RenderPage>(cmd))
                r->reply.send(test::bitmap(4, 4));
            else if (auto *t = test::as<EngineCommand::Thumbnail>(cmd))
                t->reply.send(test::bitmap(2, 3));
            else if (auto *c = test::as<EngineCommand::PageChars>(cmd))
                c->reply.send(std::vector<engine::CharBox>(50));
            else if (auto *a = test::as<EngineCommand::Annotations>(cmd))
                a->reply.send(std::vector<engine::AnnotationInfo>(2));
            else if (auto *o = test::as<EngineCommand::PageObjects>(cmd))
                o->reply.send(std::vector<engine::PageObjectInfo>(5));
        }
    };
    const auto held = [&] {
        return tab.renders.cache.size() + tab.renders.pending.size() + tab.chars.cache.size() +
               tab.chars.pending.size() + tab.annotations.cache.size() +
               tab.annotations.pending.size() + tab.objects.cache.size() +
               tab.objects.pending.size() + tab.thumbnails.cache.size() +
               tab.thumbnails.pending.size();
    };
    canvas::Instant now = t0;
    const auto visit = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t page = from; page < to; ++page) {
            now += 100ms;
            tab.current_page = page;
            const std::vector<std::size_t> visible{page, page + 1};
            canvas::prepare_pages(tab, &fake.handle(), visible, 100, false, 1.0f, now);
            panels::SideView side = tab;
            for (std::uint64_t p : visible) {
                tab.request_chars(fake.handle(), p);
                tab.request_annotations(fake.handle(), p);
                tab.request_page_objects(fake.handle(), p);
                // The thumbnail list scrolled along.
                side.request_thumbnail(fake.handle(), p, 200);
            }
            const std::vector<std::uint64_t> tiles{page, page + 1};
            const auto [first, last] = panels::thumbnails_kept(tiles);
            side.keep_thumbnails(first, last);
            answer_all();
            tab.poll_replies(textures, errors, now);
        }
        return held();
    };
    const std::size_t after_one = visit(0, kRun);
    EXPECT_GT(after_one, 0u);
    EXPECT_EQ(visit(kRun, 3 * kRun), after_one);
    EXPECT_TRUE(errors.empty());
}

// A selection on a page scrolled away keeps that page's characters, so that it can still be
// copied; the object selected keeps its page's objects.
TEST(CanvasTab, SelectionsKeepTheirPagesListsWhenScrolledAway) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::DocumentTab tab(1, test::summary_of(20), t0 - 10s);
    std::vector<std::string> errors;
    tab.chars.cache[1] = std::vector<engine::CharBox>(3);
    tab.objects.cache[2] = std::vector<engine::PageObjectInfo>(1);
    tab.annotations.cache[3] = std::vector<engine::AnnotationInfo>(1);
    tab.selection = canvas::TextSelection{1, 0, 2};
    tab.selected_object = canvas::ObjectSelection{2, {0}};
    tab.current_page = 15;
    canvas::prepare_pages(tab, &fake.handle(), std::vector<std::size_t>{15}, 100, false, 1.0f, t0);
    EXPECT_TRUE(tab.chars.contains(1));
    EXPECT_TRUE(tab.objects.contains(2));
    EXPECT_FALSE(tab.annotations.contains(3));
}

// A document just opened asks for its first page at the zoom of its first fit, in the frame
// that lays it out: it changed from no other zoom, and nothing is there to stretch. A later
// change of the fit (the window made wider) still settles before anything is rendered again.
TEST(CanvasTab, ANewTabRendersAtItsFirstFitAtOnce) {
    test::FakeEngine fake;
    app::DocumentTab tab(5, test::summary_of(3, {}, 612, 792), t0);
    canvas::CanvasState state;
    const auto frame = [&](float width, canvas::Instant now) {
        canvas::ViewFrameInput in;
        in.canvas_size = {width, 800};
        in.now = now;
        const auto vf =
            canvas::update_view(tab, state, tab.summary.page_sizes, tab.summary.page_count, in);
        canvas::prepare_pages(tab, &fake.handle(), vf.visible,
                              canvas::render_bucket(tab.zoom, 1.0f),
                              canvas::zoom_settling(tab, now), 1.0f, now);
        return answer(fake, tab);
    };
    auto sent = frame(676, t0 + 16ms); // fits 612 points at 100 %
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].page, 0u);
    EXPECT_FLOAT_EQ(sent[0].scale, 1.0f);

    EXPECT_TRUE(frame(982, t0 + 1s).empty()); // 150 %: settling
    sent = frame(982, t0 + 1s + 120ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].scale, 1.5f);
}

// The engine answers in turn, so a new tab's first page goes to it before the thumbnails: they
// are asked for once that page is drawn, or once its render has failed.
TEST(CanvasTab, ThumbnailsWaitForTheFirstPage) {
    struct Case {
        const char *name;
        bool render_fails;
    };
    for (const Case c : {Case{"page drawn", false}, Case{"render failed", true}}) {
        SCOPED_TRACE(c.name);
        test::FakeEngine fake;
        test::FakeTextures textures;
        std::vector<std::string> errors;
        app::DocumentTab tab(2, test::summary_of(3, {}, 612, 792), t0);
        canvas::CanvasState state;
        // The left panel asks for a thumbnail; how many the engine got, the renders answered.
        const auto thumbnails_sent = [&] {
            panels::SideView side = tab;
            side.request_thumbnail(fake.handle(), 0, 200);
            std::size_t thumbnails = 0;
            for (auto &cmd : fake.take()) {
                if (test::as<EngineCommand::Thumbnail>(cmd))
                    ++thumbnails;
                else if (auto *r = test::as<EngineCommand::RenderPage>(cmd))
                    r->reply.send(c.render_fails
                                      ? engine::Result<engine::PageBitmap>(engine::fail("kaputt"))
                                      : test::bitmap(612, 792));
            }
            return thumbnails;
        };
        EXPECT_EQ(thumbnails_sent(), 0u) << "before the canvas laid the tab out";
        canvas::ViewFrameInput in;
        in.canvas_size = {676, 800};
        in.now = t0 + 16ms;
        const auto vf =
            canvas::update_view(tab, state, tab.summary.page_sizes, tab.summary.page_count, in);
        canvas::prepare_pages(tab, &fake.handle(), vf.visible, canvas::render_bucket(tab.zoom, 1),
                              false, 1.0f, in.now);
        EXPECT_EQ(thumbnails_sent(), 0u) << "while the first page renders";
        tab.poll_replies(textures, errors, t0 + 40ms);
        EXPECT_EQ(thumbnails_sent(), 1u);
        EXPECT_EQ(errors.size(), c.render_fails ? 1u : 0u);
    }
}
