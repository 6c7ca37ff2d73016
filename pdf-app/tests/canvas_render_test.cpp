/*
 * Checks the rules that decide which page textures are drawn, requested, kept and freed, using
 * fake textures and made-up times instead of a GPU and a clock. Zoom and pixel density give a
 * bucket, the visible pages give a keep set, and both steer the pruning of textures and of pending
 * renders. Planning a page then picks a texture, stamps it as used and says whether a render is
 * needed. That stamp is what later pruning measures age from, so the timeline test prunes before
 * it plans, as a frame would.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "canvas/render_cache.hpp"
#include "canvas/view.hpp"

using namespace canvas;
using namespace std::chrono_literals;

namespace {

const Instant t0 = Instant{} + 100s;

// Stands in for a page texture: counts how many are alive so tests see what was freed.
struct FakeTexture {
    // The functions under test get by with bucket and last_used; id and alive serve only the
    // tests.
    std::uint32_t bucket = 0;
    Instant last_used{};
    int id = 0;
    std::shared_ptr<int> alive;
};

// Makes fake textures and counts the living ones through the use count of one shared pointer, so
// no destructor has to be written.
struct Textures {
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    FakeTexture make(std::uint32_t bucket, Instant used, int id) {
        // Shares ownership with the factory's pointer: each texture raises the use count by one
        // and gives it back when destroyed. A copied texture would count as well.
        return {bucket, used, id, std::shared_ptr<int>(alive, alive.get())};
    }
    // Less one for the factory's own pointer: three living textures make a use count of 4.
    long count() const { return alive.use_count() - 1; }
};

// Lets one comparison check both which textures are left and their order.
std::vector<int> ids(const std::vector<FakeTexture> &list) {
    std::vector<int> out;
    for (const auto &t : list)
        out.push_back(t.id);
    return out;
}

} // namespace

// A bucket is zoom times pixels per point in whole percent: 0.125 gives 12.5 and rounds to 13.
// Negative, NaN and huge values need handling before the conversion, because casting a float that
// does not fit an unsigned integer is undefined in C++.
TEST(CanvasRender, BucketRounding) {
    struct Case {
        const char *name;
        float zoom;
        float ppp;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"100 % on a 1.25 display", 1.0f, 1.25f, 125}, {"one zoom step", 1.2f, 1.0f, 120},
        {"two zoom steps", 1.44f, 1.0f, 144},          {"rounds to nearest", 1.234f, 1.0f, 123},
        {"rounds up from .5", 0.125f, 1.0f, 13},       {"zoom 8 on a 2x display", 8.0f, 2.0f, 1600},
        {"negative gives 0", -1.0f, 1.0f, 0},          {"NaN gives 0", NAN, 1.0f, 0},
        {"saturates", 8.0f, 1e9f, 4294967295u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_bucket(c.zoom, c.ppp), c.want);
    }
}

// Keeps two pages on either side of each visible one, sorted and without duplicates: 5 and 6 give
// 3 to 7 and 4 to 8, merged into 3 to 8. The lower end stops at 0, where an unsigned index would
// wrap round. The upper end is open, as the page count is not passed in.
TEST(CanvasRender, KeepSet) {
    struct Case {
        const char *name;
        std::vector<std::size_t> visible;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {"none visible", {}, {}},
        {"first page", {0}, {0, 1, 2}},
        {"second page", {1}, {0, 1, 2, 3}},
        {"two pages in the middle", {5, 6}, {3, 4, 5, 6, 7, 8}},
        {"pages past the end are harmless", {9}, {7, 8, 9, 10, 11}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pages_near_visible(c.visible), c.want);
    }
}

TEST(CanvasRender, RenderScaleCap) {
    // The product of both factors would be 16, but the result is capped so that 800 points become
    // at most 6000 pixels: 6000 / 800 = 7.5.
    EXPECT_FLOAT_EQ(render_scale(8.0f, 2.0f, 800), 7.5f); // 600 × 800 page
    // About 1052 pixels, well under the cap, so the scale is simply zoom times density.
    EXPECT_FLOAT_EQ(render_scale(1.0f, 1.25f, 841.89f), 1.25f);
    EXPECT_NEAR(render_scale(8.0f, 1.0f, 841.89f) * 841.89f, 6000, 0.01);
}

TEST(CanvasRender, TextureChoice) {
    Textures tx;
    struct Case {
        const char *name;
        std::vector<std::uint32_t> buckets;
        std::uint32_t current;
        // A position in the list, not a bucket. For bucket 120 among 50, 100 and 200 the distances
        // are 70, 20 and 80, so position 1 is wanted.
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"empty", {}, 100, std::nullopt},
        {"exact wins over an earlier near one", {119, 120}, 120, 1},
        {"nearest substitute", {50, 100, 200}, 120, 1},
        {"tie: the earlier one", {110, 130}, 120, 0},
        {"tie the other way round", {130, 110}, 120, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeTexture> list;
        for (auto b : c.buckets)
            list.push_back(tx.make(b, t0, 0));
        EXPECT_EQ(choose_texture(list, c.current), c.want);
    }
}

// A render is requested only if there is no exact texture, the zoom is not settling and the last
// render did not fail. Placeholders appear only when there is no texture at all. An early repaint
// is wanted in just one row, the one that is settling with nothing to draw.
TEST(CanvasRender, PagePlans) {
    Textures tx;
    struct Case {
        const char *name;
        std::vector<std::uint32_t> buckets;
        bool settling;
        bool failed;
        bool want_texture;
        bool exact;
        bool request;
        Placeholder placeholder;
        bool repaint;
    };
    const Case cases[] = {
        {"nothing yet", {}, false, false, false, false, true, Placeholder::Rendering, false},
        {"nothing yet while settling",
         {},
         true,
         false,
         false,
         false,
         false,
         Placeholder::Rendering,
         true},
        {"exact texture", {120}, false, false, true, true, false, Placeholder::None, false},
        {"substitute asks for the right bucket",
         {100},
         false,
         false,
         true,
         false,
         true,
         Placeholder::None,
         false},
        {"substitute while settling",
         {100},
         true,
         false,
         true,
         false,
         false,
         Placeholder::None,
         false},
        {"failed render with a substitute",
         {100},
         false,
         true,
         true,
         false,
         false,
         Placeholder::None,
         false},
        {"failed render without texture",
         {},
         false,
         true,
         false,
         false,
         false,
         Placeholder::Failed,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeTexture> list;
        for (auto b : c.buckets)
            list.push_back(tx.make(b, t0, 0));
        auto plan =
            plan_page(c.buckets.empty() ? nullptr : &list, 120, t0 + 1s, c.settling, c.failed);
        EXPECT_EQ(plan.texture.has_value(), c.want_texture);
        EXPECT_EQ(plan.exact, c.exact);
        EXPECT_EQ(plan.request_render, c.request);
        EXPECT_EQ(plan.placeholder, c.placeholder);
        EXPECT_EQ(plan.repaint_soon, c.repaint);
        if (plan.texture) {
            // Planning marks the chosen texture as used now. Without this, a substitute still on
            // screen would age and be pruned.
            EXPECT_EQ(list[*plan.texture].last_used, t0 + 1s);
        }
    }
    // Page indexes count from 0, the text shown to the user from 1.
    EXPECT_EQ(rendering_placeholder_text(2), "Seite 3 wird gerendert \xE2\x80\xA6");
    EXPECT_EQ(failed_placeholder_text(0), "Seite 1 konnte nicht gerendert werden");
}

// Zooming from 100 % to 120 %: the old texture is stretched at once, the new render is asked for
// 111 ms after the zoom step, and the old texture goes 2 s after the new one is first drawn.
TEST(CanvasRender, RetentionAndSubstitutionTimeline) {
    Textures tx;
    std::map<std::size_t, std::vector<FakeTexture>> textures;
    textures[0].push_back(tx.make(100, t0, 1));
    TabView view;
    view.zoom = 1.2f;
    view.zoom_changed_at = t0; // the zoom step
    const std::uint32_t bucket = render_bucket(view.zoom, 1.0f);
    ASSERT_EQ(bucket, 120u);
    const std::vector<std::size_t> keep = pages_near_visible(std::vector<std::size_t>{0});

    struct Step {
        // Time since the zoom step. The steps build on each other, since textures and their stamps
        // carry over, so their order matters.
        std::chrono::milliseconds at;
        bool arrive_new = false; // the 120 % render comes back before this frame
        bool want_request;
        int want_drawn;
        std::vector<int> want_left;
    };
    const Step steps[] = {
        {0ms, false, false, 1, {1}},
        {60ms, false, false, 1, {1}},
        {111ms, false, true, 1, {1}},
        {149ms, false, true, 1, {1}},    // still pending; the tab sends nothing twice
        {150ms, true, false, 2, {1, 2}}, // new texture first drawn; the old one last at 149 ms
        {2148ms, false, false, 2, {1, 2}},
        {2149ms, false, false, 2, {2}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.at.count());
        Instant now = t0 + s.at;
        // Arrives before pruning and planning, so the same frame can already draw it.
        if (s.arrive_new)
            textures[0].push_back(tx.make(120, now, 2));
        // Pruning sees the stamps of the previous frame. The old texture was last stamped at 149
        // ms: at 2148 ms it is 1999 ms old and stays, at 2149 ms it reaches 2 s and goes.
        prune_page_textures(textures, keep, bucket, now);
        // Fetched after pruning, which can remove a page's whole entry and leave an earlier
        // reference dangling.
        auto &list = textures[0];
        auto plan = plan_page(&list, bucket, now, zoom_settling(view, now), false);
        EXPECT_EQ(plan.request_render, s.want_request);
        ASSERT_TRUE(plan.texture);
        EXPECT_EQ(list[*plan.texture].id, s.want_drawn);
        EXPECT_EQ(ids(list), s.want_left);
    }
    EXPECT_EQ(tx.count(), 1);
}

TEST(CanvasRender, RetainPageRenders) {
    Textures tx;
    std::vector<FakeTexture> list{tx.make(100, t0, 1), tx.make(120, t0, 2),
                                  tx.make(144, t0 + 1s, 3), tx.make(90, t0 - 1s, 4)};
    // Ages are now 2 s, 2 s, 1 s and 3 s. Reaching 2 s is enough to be dropped, so 1 and 4 go,
    // while 2 is just as old as 1 but has the current bucket.
    retain_page_renders(list, 120, t0 + 2s);
    EXPECT_EQ(ids(list), (std::vector<int>{2, 3})); // current bucket stays however old
    EXPECT_EQ(tx.count(), 2);
}

TEST(CanvasRender, PruneCacheOutsideKeepSet) {
    Textures tx;
    std::unordered_map<std::size_t, std::vector<FakeTexture>> textures;
    textures[0].push_back(tx.make(120, t0, 1));
    // Has the current bucket and was just used, so only its distance can remove it.
    textures[3].push_back(tx.make(120, t0, 2));      // three pages past the visible one
    textures[2].push_back(tx.make(100, t0 - 5s, 3)); // in the keep set but stale
    textures[1].push_back(tx.make(100, t0, 4));      // in the keep set, fresh substitute
    prune_page_textures(textures, pages_near_visible(std::vector<std::size_t>{0}), 120, t0);
    // Counts pages, not textures: page 2 loses its only texture, and its entry must go too instead
    // of staying behind as an empty list.
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_TRUE(textures.contains(0));
    EXPECT_TRUE(textures.contains(1));
    EXPECT_EQ(tx.count(), 2);
}

// The key is page and bucket, and both must fit. With page 5 visible the keep set is 3 to 7, so
// page 7 stays and page 8 goes.
TEST(CanvasRender, PendingRendersOfOtherBucketsAndFarPagesDropped) {
    using Key = std::pair<std::uint64_t, std::uint32_t>;
    struct Case {
        const char *name;
        Key key;
        bool kept;
    };
    const Case cases[] = {
        {"visible page, current bucket", {5, 120}, true},
        {"near page, current bucket", {7, 120}, true},
        {"visible page, old bucket", {5, 100}, false},
        {"page three away", {8, 120}, false},
    };
    std::map<Key, std::unique_ptr<int>> pending;
    // The keys are all different, so each case gets its own entry; emplace would silently ignore a
    // repeated one.
    for (const auto &c : cases)
        pending.emplace(c.key, std::make_unique<int>(1));
    drop_pending_renders(pending, pages_near_visible(std::vector<std::size_t>{5}), 120);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pending.contains(c.key), c.kept);
    }
}
