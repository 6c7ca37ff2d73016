/*
 * Table test for app::resolve_autotest_target, which turns a page position or an object text into
 * a screen point, or into no point. One complete view is built first, and the variants copied from
 * it each lack one thing or show another page. The case table pairs a view and a target with the
 * expected point, and one loop checks them. Page positions count y upwards from the bottom edge,
 * screen positions downwards.
 */
#include <gtest/gtest.h>

#include "app/autotest_target.hpp"

using app::AutotestView;
using autotest::AutotestTarget;
using autotest::Point;
namespace targets = autotest::targets;

namespace {

engine::PageObjectInfo object(std::optional<std::string> text, engine::Rect rect) {
    engine::PageObjectInfo info;
    info.text = std::move(text);
    info.rect = rect;
    return info;
}

TEST(AutotestTarget, Resolve) {
    // The key is the page index, so these objects lie on the second page. The entry without a text
    // comes first so that the empty-text case shows it being skipped.
    const std::map<std::uint64_t, std::vector<engine::PageObjectInfo>> objects = {
        {1,
         {object(std::nullopt, {0, 0, 10, 10}), object("TOTAL 1", {0, 0, 20, 20}),
          object("Total 2", {100, 200, 300, 400}), object("Total 3", {0, 0, 1, 1})}},
    };
    AutotestView two_pages;
    two_pages.has_tab = true;
    two_pages.page_rects = {{50, 10, 645, 852}, {50, 900, 1240, 2584}};
    two_pages.zoom = 2.0f;
    two_pages.page_sizes = {{595, 842}, {595, 842}};
    two_pages.current_page = 1;
    two_pages.objects = &objects;

    AutotestView no_tab = two_pages;
    no_tab.has_tab = false;
    AutotestView no_sizes = two_pages; // the summary lacks the pages: A4 height
    no_sizes.page_sizes.clear();
    AutotestView not_laid_out = two_pages;
    not_laid_out.page_rects.resize(1);
    AutotestView other_page = two_pages;
    other_page.current_page = 0;
    AutotestView not_fetched = two_pages;
    not_fetched.objects = nullptr;

    struct Case {
        const char *name;
        const AutotestView *view;
        AutotestTarget target;
        std::optional<Point> point;
    };
    // Expected points are left + zoom * x and top + zoom * (height - y): {1, 100, 742} gives 50 +
    // 2 * 100 = 250 and 900 + 2 * (842 - 742) = 1100. Objects resolve to the centre of their
    // rectangle.
    const Case cases[] = {
        {"no tab", &no_tab, targets::Page{0, 0, 0}, std::nullopt},
        {"top left corner", &two_pages, targets::Page{0, 0, 842}, Point{50, 10}},
        {"bottom left", &two_pages, targets::Page{0, 0, 0}, Point{50, 10 + 2 * 842}},
        {"second page", &two_pages, targets::Page{1, 100, 742}, Point{250, 1100}},
        {"page beyond layout", &two_pages, targets::Page{2, 0, 0}, std::nullopt},
        {"height fallback", &no_sizes, targets::Page{0, 0, 0}, Point{50, 10 + 2 * 841.89f}},
        {"not laid out", &not_laid_out, targets::Page{1, 0, 0}, std::nullopt},
        {"object centre", &two_pages, targets::Object{"Total"},
         Point{50 + 2 * 200, 900 + 2 * (842 - 300)}},
        {"empty text: first with a text", &two_pages, targets::Object{""},
         Point{50 + 2 * 10, 900 + 2 * (842 - 10)}},
        {"case sensitive", &two_pages, targets::Object{"total"}, std::nullopt},
        {"substring", &two_pages, targets::Object{"al 3"}, Point{51, 900 + 2 * (842 - 0.5f)}},
        {"current page only", &other_page, targets::Object{"Total"}, std::nullopt},
        {"list not fetched", &not_fetched, targets::Object{"Total"}, std::nullopt},
        {"object page not laid out", &not_laid_out, targets::Object{"Total"}, std::nullopt},
        {"object height fallback", &no_sizes, targets::Object{"Total"},
         Point{450, 900 + 2 * (841.89f - 300)}},
        {"object without tab", &no_tab, targets::Object{"Total"}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = app::resolve_autotest_target(*c.view, c.target);
        // Presence has to agree first, because the branch below reads c.point whenever p is set. A
        // mismatch ends the whole test, later cases included.
        ASSERT_EQ(p.has_value(), c.point.has_value());
        if (p) {
            EXPECT_FLOAT_EQ(p->x, c.point->x);
            EXPECT_FLOAT_EQ(p->y, c.point->y);
        }
    }
}

} // namespace
