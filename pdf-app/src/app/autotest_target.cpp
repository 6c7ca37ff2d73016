/*
 * Turns a self-test target into a screen point, using the page layout and object cache in the
 * view. A page target carries its own coordinates; an object target is looked up by its text on
 * the current page and becomes the centre of its rectangle. Whatever cannot be found yields an
 * empty result.
 */
#include "app/autotest_target.hpp"

namespace app {
namespace {

std::optional<autotest::Point> to_screen(const AutotestView &view, std::uint64_t page, float x,
                                         float y) {
    if (page >= view.page_rects.size())
        return std::nullopt;
    const float h = engine::page_size_or_a4(view.page_sizes, page).second;
    const ScreenRect &r = view.page_rects[page];
    // PDF y grows upwards from the bottom edge, screen y downwards. With a page height of 800, y
    // 700, zoom 1.5 and the page's top at 20, the result is 20 + 1.5 × 100 = 170.
    return autotest::Point{r.x0 + view.zoom * x, r.y0 + view.zoom * (h - y)};
}

} // namespace

std::optional<autotest::Point> resolve_autotest_target(const AutotestView &view,
                                                       const autotest::AutotestTarget &target) {
    if (!view.has_tab)
        return std::nullopt;
    if (const auto *p = std::get_if<autotest::targets::Page>(&target))
        return to_screen(view, p->page, p->x, p->y);

    const auto &text = std::get<autotest::targets::Object>(target).text;
    if (!view.objects)
        return std::nullopt;
    const auto list = view.objects->find(view.current_page);
    if (list == view.objects->end())
        return std::nullopt;
    for (const auto &object : list->second) {
        // A part of the text is enough, and the first match in the list's order wins.
        if (!object.text || object.text->find(text) == std::string::npos)
            continue;
        const float cx = (object.rect.x0 + object.rect.x1) / 2;
        const float cy = (object.rect.y0 + object.rect.y1) / 2;
        return to_screen(view, view.current_page, cx, cy);
    }
    return std::nullopt;
}

} // namespace app
