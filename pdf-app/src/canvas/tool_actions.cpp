/*
 * Turns canvas gestures and keys into edits, prompts and selection changes. run_tool_hook picks a
 * handler by gesture kind and tool; the handler reads page data from the tab's caches and appends
 * actions through push or push_edit. Where data is missing, the handlers for text, objects and
 * annotations ask the engine for it and carry on with what is cached, so a gesture may have no
 * effect until the data has arrived. Drag progress lives in the shared CanvasState: updates
 * collect the freehand stroke there and the end hook consumes it. The geometry functions at the
 * bottom depend only on their arguments.
 */
#include "canvas/tool_actions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/document_view.hpp"
#include "canvas/hit_tests.hpp"
#include "canvas/tool_settings.hpp"
#include "canvas/view.hpp"
#include "engine/utf8.hpp"

namespace canvas {

namespace {

using A = CanvasAction;
using E = engine::EditCommand;

engine::Color color_of(const Color &c) {
    return {c[0], c[1], c[2], c[3]};
}

engine::Point point_of(Vec2 v) {
    return {v.x, v.y};
}

engine::Rect rect_of(const RectF &r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

void push(ToolContext &ctx, A action) {
    push_canvas_action(ctx.actions, std::move(action));
}

void push_edit(ToolContext &ctx, E edit) {
    push(ctx, A::Edit{std::move(edit)});
}

// Null means the page is not cached, which differs from a cached page with an empty list:
// selection_start requests characters only in the first case.
const std::vector<engine::CharBox> *cached_chars(const DocumentView &tab, std::uint64_t page) {
    auto it = tab.chars.find(page);
    return it == tab.chars.end() ? nullptr : &it->second;
}

const std::vector<engine::PageObjectInfo> *cached_objects(const DocumentView &tab,
                                                          std::uint64_t page) {
    auto it = tab.objects.find(page);
    return it == tab.objects.end() ? nullptr : &it->second;
}

void request_objects(ToolContext &ctx, std::uint64_t page) {
    if (ctx.engine)
        ctx.tab.request_page_objects(*ctx.engine, page);
}

// --- Text selection (Select and Highlight) -------------------------------------------------

void selection_start(ToolContext &ctx, const HookCall &c) {
    // The old selection goes even if nothing is hit, so a press away from text deselects. If the
    // characters are not cached yet, they are requested here and selection_update makes up for the
    // missing anchor during the drag.
    ctx.tab.selection.reset();
    if (const auto *chars = cached_chars(ctx.tab, c.page)) {
        if (auto i = char_at_point(*chars, c.point.x, c.point.y, true))
            ctx.tab.selection = TextSelection{c.page, *i, *i};
    } else if (ctx.engine) {
        ctx.tab.request_chars(*ctx.engine, c.page);
    }
}

void selection_update(ToolContext &ctx, const HookCall &c) {
    const auto *chars = cached_chars(ctx.tab, c.page);
    if (!chars)
        return;
    auto &sel = ctx.tab.selection;
    // The anchor stays and only the focus moves. The search is not strict here, so the selection
    // keeps following a pointer that has strayed far from the text.
    if (sel && sel->page == c.page) {
        if (auto i = char_at_point(*chars, c.point.x, c.point.y, false))
            sel->focus = *i;
        return;
    }
    // No character was near the press, or the characters came only during the drag.
    std::optional<std::size_t> i;
    // The press point is tried before the current point, so that a late selection is still
    // anchored where the drag began. Both ends start on the same character; the next update moves
    // the focus.
    if (ctx.state.drag)
        i = char_at_point(*chars, ctx.state.drag->start.x, ctx.state.drag->start.y, true);
    if (!i)
        i = char_at_point(*chars, c.point.x, c.point.y, true);
    if (i)
        sel = TextSelection{c.page, *i, *i};
}

void select_end(ToolContext &ctx) {
    // Only a selection whose text is known to be empty is dropped. If selected_text gives no
    // value, the selection stays.
    if (auto text = ctx.tab.selected_text(); text && text->empty())
        ctx.tab.selection.reset();
}

void select_click(ToolContext &ctx, const HookCall &c) {
    if (ctx.engine)
        ctx.tab.request_annotations(*ctx.engine, c.page);
    // An annotation under the click is opened and the text selection survives. A miss, or a page
    // whose annotations are not in the cache, clears the selection.
    if (auto it = ctx.tab.annotations.find(c.page); it != ctx.tab.annotations.end())
        if (const auto *a = annotation_at_point(it->second, c.point)) {
            push(ctx, A::OpenAnnotation{c.page, a->index});
            return;
        }
    ctx.tab.selection.reset();
}

// --- Object tool ----------------------------------------------------------------------------

void objects_start(ToolContext &ctx, const HookCall &c) {
    request_objects(ctx, c.page);
    const auto *objects = cached_objects(ctx.tab, c.page);
    if (!objects)
        return;
    // The pressed object becomes the selection and is also noted in the drag record, because
    // objects_end moves something only if its call names an object. A press on empty space leaves
    // the earlier selection alone; objects_click is what clears it.
    if (const auto *o = smallest_object_at(c.point, *objects)) {
        ctx.tab.selected_object = ObjectSelection{c.page, o->first_path};
        if (ctx.state.drag)
            ctx.state.drag->object = o->first_path;
    }
}

void objects_end(ToolContext &ctx, const HookCall &c) {
    if (!c.object)
        return;
    const float dx = c.current.x - c.start.x;
    const float dy = c.current.y - c.start.y;
    // Shifts below half a point in total are treated as a shaky click and make no edit: dx 0.3 and
    // dy 0.1 add up to 0.4 and are dropped.
    if (std::fabs(dx) + std::fabs(dy) < 0.5f)
        return;
    push_edit(ctx, E::MoveObjects{paths_to_edit(ctx.tab, c.page, *c.object), c.page, dx, dy});
}

void objects_click(ToolContext &ctx, const HookCall &c) {
    request_objects(ctx, c.page);
    const auto *objects = cached_objects(ctx.tab, c.page);
    const engine::PageObjectInfo *o = objects ? smallest_object_at(c.point, *objects) : nullptr;
    if (!o) {
        ctx.tab.selected_object.reset();
        return;
    }
    ctx.tab.selected_object = ObjectSelection{c.page, o->first_path};
    // The previous click must be compared before it is overwritten at the end of the function;
    // otherwise every click would look like a repeat of itself.
    const bool twice =
        is_repeat_click(c.page, o->first_path, ctx.now, ctx.state.last_object_click) ||
        c.double_click;
    if (twice && o->kind == engine::PageObjectKind::Text) {
        push(ctx, A::EditText{paths_to_edit(ctx.tab, c.page, o->first_path), o->text.value_or(""),
                              c.page});
        // Forgetting the click keeps the next one from pairing up with this double click and
        // opening the editor again.
        ctx.state.last_object_click.reset();
        return;
    }
    ctx.state.last_object_click = ObjectClick{o->first_path, c.page, ctx.now};
}

// --- Drawing and area tools -----------------------------------------------------------------

void freehand_update(ToolContext &ctx, const HookCall &c) {
    auto &stroke = ctx.state.stroke;
    if (stroke.empty()) {
        stroke.push_back(c.point);
        return;
    }
    // Thins out the stroke: a point is kept only if it lies more than 0.4 away from the last kept
    // one, measured as |dx| + |dy|. After (10, 10), the point (10.2, 10.1) is skipped at 0.3,
    // while (10.3, 10.2) is kept at 0.5.
    const Vec2 last = stroke.back();
    if (std::fabs(c.point.x - last.x) + std::fabs(c.point.y - last.y) > 0.4f)
        stroke.push_back(c.point);
}

// A highlight made from the selection leaves the selection to the edit: the new summary clears
// it, and an edit the engine refuses keeps it.
void highlight_end(ToolContext &ctx, const HookCall &c) {
    const auto color = color_of(ctx.settings.highlight);
    auto boxes = ctx.tab.selection_boxes();
    if (!boxes.empty()) {
        push_edit(ctx, E::Highlight{std::move(boxes), c.page, color});
        return;
    }
    // Without boxes there is no text to mark, so the dragged rectangle itself is highlighted,
    // unless the drag was tiny.
    ctx.tab.selection.reset();
    if (!c.tiny)
        push_edit(ctx, E::Highlight{{rect_of(c.rect)}, c.page, color});
}

// A click marks an existing selection, but only on the page that holds it, since the boxes are
// sent with the clicked page's number.
void highlight_click(ToolContext &ctx, const HookCall &c) {
    if (!ctx.tab.selection || ctx.tab.selection->page != c.page)
        return;
    auto boxes = ctx.tab.selection_boxes();
    if (boxes.empty())
        return;
    push_edit(ctx, E::Highlight{std::move(boxes), c.page, color_of(ctx.settings.highlight)});
}

void drawing_end(ToolContext &ctx, const HookCall &c) {
    const auto &s = ctx.settings;
    switch (c.tool) {
    case Tool::Freehand: {
        std::vector<engine::Point> points;
        for (Vec2 p : ctx.state.stroke)
            points.push_back(point_of(p));
        // The stroke is emptied even if no edit follows; freehand_update appends to whatever is
        // there, so leftovers would join the next stroke.
        ctx.state.stroke.clear();
        if (!points.empty())
            push_edit(ctx,
                      E::Freehand{{std::move(points)}, c.page, s.stroke_width, color_of(s.color)});
        return;
    }
    case Tool::Rect:
    case Tool::Ellipse:
        if (!c.tiny) {
            E::Shape shape{{c.rect.x0, c.rect.y0},
                           {c.rect.x1, c.rect.y1},
                           c.page,
                           color_of(s.color),
                           s.stroke_width,
                           engine::ShapeKind::Rectangle,
                           std::nullopt};
            shape.kind =
                c.tool == Tool::Rect ? engine::ShapeKind::Rectangle : engine::ShapeKind::Ellipse;
            // The fill stays nullopt unless it is switched on, which keeps an unfilled shape
            // distinct from one with a transparent fill.
            if (s.fill)
                shape.fill = color_of(s.fill_color);
            push_edit(ctx, std::move(shape));
        }
        return;
    case Tool::Line:
    // Lines use the raw start and end points rather than c.rect, because the direction matters:
    // the arrow's tip belongs where the drag ended.
    case Tool::Arrow:
        if (!c.tiny)
            push_edit(ctx, E::Line{c.page, point_of(c.start), point_of(c.current),
                                   color_of(s.color), s.stroke_width, c.tool == Tool::Arrow});
        return;
    case Tool::Redact:
        if (!c.tiny)
            push(ctx, A::ConfirmRedact{c.page, rect_of(c.rect)});
        return;
    case Tool::Eraser:
        if (!c.tiny)
            push_edit(ctx, E::RemoveObjectsInArea{rect_of(c.rect), c.page});
        return;
    case Tool::Image:
        // The chosen image remains in the state afterwards, so it can be placed again without
        // choosing it anew.
        if (ctx.state.chosen_image && !c.tiny) {
            const auto &img = *ctx.state.chosen_image;
            push_edit(ctx, E::InsertImage{img.bytes, c.page,
                                          image_rect_in_frame(c.rect, img.width, img.height)});
        }
        return;
    default:
        return;
    }
}

// --- Placing tools --------------------------------------------------------------------------

void place_click(ToolContext &ctx, const HookCall &c) {
    const auto &s = ctx.settings;
    const std::array<float, 2> at{c.point.x, c.point.y};
    switch (c.tool) {
    case Tool::Text:
        push(ctx, A::PlaceText{c.page, at});
        return;
    case Tool::Note:
        push(ctx, A::PlaceNote{c.page, at});
        return;
    case Tool::Stamp:
        push_edit(ctx, E::Stamp{s.stamp_text, c.page, point_of(c.point), s.stamp_size,
                                color_of(s.stamp_color)});
        return;
    case Tool::Image: {
        if (!ctx.state.chosen_image) {
            push(ctx, A::Notify{"Zuerst ein Bild wählen (rechte Leiste)."});
            return;
        }
        const auto &img = *ctx.state.chosen_image;
        const auto &sizes = ctx.tab.summary.page_sizes;
        const float w = engine::page_size_or_a4(sizes, c.page).first;
        push_edit(ctx, E::InsertImage{img.bytes, c.page,
                                      image_rect_at_click(c.point, w, img.width, img.height)});
        return;
    }
    case Tool::Signature: {
        const auto &sig = ctx.state.signature;
        if (sig.image) {
            // A loaded image takes precedence over drawn strokes and is always 160 points wide. At
            // 400 × 100 pixels it becomes 160 × 100 / 400 = 40 high, so a click at (100, 500)
            // gives the rectangle (100, 460) to (260, 500). The max avoids a division by zero.
            const float h = 160.0f * float(sig.image_height) /
                            float(std::max<std::uint32_t>(sig.image_width, 1));
            push_edit(ctx,
                      E::InsertImage{*sig.image,
                                     c.page,
                                     {c.point.x, c.point.y - h, c.point.x + 160.0f, c.point.y}});
            return;
        }
        if (sig.strokes.empty()) {
            push(ctx, A::Notify{"Zuerst eine Unterschrift zeichnen oder laden (rechte Leiste)."});
            return;
        }
        // The aspect is width over height: 2.0 gives 80 points. The floor of 0.2 caps the height
        // at 800 and covers the default aspect of 0.
        const float h = 160.0f / std::max(sig.aspect, 0.2f);
        push_edit(ctx, E::Freehand{place_signature_strokes(sig.strokes, c.point, 160.0f, h), c.page,
                                   1.6f, engine::Color{20, 30, 90, 255}});
        return;
    }
    default:
        return;
    }
}

} // namespace

// Gestures that a tool has no use for fall through quietly: Start and Update have branches for a
// few tools only, while drawing_end and place_click end in a default that does nothing, as for the
// hand tool.
void run_tool_hook(ToolContext &ctx, const HookCall &c) {
    const bool text_tool = c.tool == Tool::Select || c.tool == Tool::Highlight;
    switch (c.kind) {
    case HookKind::Start:
        if (text_tool)
            selection_start(ctx, c);
        else if (c.tool == Tool::Objects)
            objects_start(ctx, c);
        return;
    case HookKind::Update:
        if (text_tool)
            selection_update(ctx, c);
        else if (c.tool == Tool::Freehand)
            freehand_update(ctx, c);
        return;
    case HookKind::End:
        if (c.tool == Tool::Select)
            select_end(ctx);
        else if (c.tool == Tool::Highlight)
            highlight_end(ctx, c);
        else if (c.tool == Tool::Objects)
            objects_end(ctx, c);
        else
            drawing_end(ctx, c);
        return;
    case HookKind::Click:
        if (c.tool == Tool::Select)
            select_click(ctx, c);
        else if (c.tool == Tool::Highlight)
            highlight_click(ctx, c);
        else if (c.tool == Tool::Objects)
            objects_click(ctx, c);
        else
            place_click(ctx, c);
        return;
    }
}

void run_canvas_keys(ToolContext &ctx, Tool tool, std::span<const KeyEvent> keys,
                     bool keyboard_free) {
    if (!keyboard_free)
        return;
    // The delete and copy checks are independent, so one batch of keys can trigger both. Deletion
    // uses the page stored with the selection, which need not be the page under the pointer.
    if (tool == Tool::Objects && delete_key_pressed(keys) && ctx.tab.selected_object) {
        const auto &sel = *ctx.tab.selected_object;
        push_edit(ctx, E::DeleteObjects{paths_to_edit(ctx.tab, sel.page, sel.path), sel.page});
    }
    if (copy_shortcut_pressed(keys))
        if (auto text = ctx.tab.selected_text(); text && !text->empty())
            push(ctx, A::CopyText{std::move(*text)});
}

// Scans all characters and keeps the best so far. Horizontal distance is in page units and zero
// inside the box's width; vertical distance is the gap beyond the box divided by its height, so
// that large and small type compare fairly. Empty input, or input with only unusable boxes, gives
// nullopt.
std::optional<std::size_t> char_at_point(std::span<const engine::CharBox> chars, float x, float y,
                                         bool strict) {
    std::optional<std::size_t> best;
    float best_dx = 0, best_dy = 0, best_h = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto &c = chars[i];
        const float w = c.x1 - c.x0, h = c.y1 - c.y0;
        // Written as negated comparisons so that NaN sizes are skipped along with zero and
        // negative ones; the division by h below relies on this.
        if (!(w > 0) || !(h > 0))
            continue;
        if (engine::is_unicode_space(c.ch) && w < 0.1f)
            continue;
        const float dx =
            (c.x0 <= x && x <= c.x1) ? 0.0f : std::min(std::fabs(x - c.x0), std::fabs(x - c.x1));
        // With a box from y 100 to 110 and a point at y 125, the centre is 20 away; less the half
        // height of 5 that leaves 15, or 1.5 heights.
        const float dy = std::max(std::fabs(y - (c.y0 + c.y1) / 2) - h / 2, 0.0f) / h;
        bool better = false;
        if (!best)
            better = true;
        else if (std::fabs(dy - best_dy) < 0.3f)
            better = dx < best_dx;
        else
            better = dy < best_dy;
        if (better) {
            best = i;
            best_dx = dx;
            best_dy = dy;
            best_h = h;
        }
    }
    // For a character 10 points high, strict mode accepts up to 12 points above or below the box
    // and 40 points to the side.
    if (best && strict && (best_dy > 1.2f || best_dx > 4.0f * best_h))
        return std::nullopt;
    return best;
}

std::vector<engine::ObjectPath> paths_to_edit(const DocumentView &tab, std::uint64_t page,
                                              const engine::ObjectPath &path) {
    // A cached object with no member paths also falls back to the single path, so the result still
    // names the object.
    if (const auto *objects = cached_objects(tab, page))
        if (const auto *o = find_object_by_path(path, *objects); o && !o->member_paths.empty())
            return o->member_paths;
    return single_path_list(path);
}

engine::Rect image_rect_at_click(Vec2 at, float page_width, std::uint32_t iw, std::uint32_t ih) {
    // Pixels become points at 72 / 150. An image of 1500 × 750 would be 720 wide, but on a page
    // 595 wide the limit is 238, which gives a height of 119. Since y grows upwards, the rectangle
    // hangs down from the click.
    const float width = std::min(0.4f * page_width, float(iw) * 72.0f / 150.0f);
    const float height =
        width * float(std::max<std::uint32_t>(ih, 1)) / float(std::max<std::uint32_t>(iw, 1));
    return {at.x, at.y - height, at.x + width, at.y};
}

engine::Rect image_rect_in_frame(const RectF &frame, std::uint32_t iw, std::uint32_t ih) {
    // The frame's height is ignored in favour of the image's proportions. A 400 × 200 image in a
    // frame from (50, 100) to (250, 300) is 200 wide and 100 high, and so covers (50, 200) to
    // (250, 300).
    const float width = std::max(frame.width(), 8.0f);
    const float height =
        width * float(std::max<std::uint32_t>(ih, 1)) / float(std::max<std::uint32_t>(iw, 1));
    return {frame.x0, frame.y1 - height, frame.x0 + width, frame.y1};
}

std::vector<std::vector<engine::Point>>
place_signature_strokes(const std::vector<std::vector<Vec2>> &strokes, Vec2 at, float width,
                        float height) {
    std::vector<std::vector<engine::Point>> out;
    out.reserve(strokes.size());
    for (const auto &stroke : strokes) {
        auto &mapped = out.emplace_back();
        mapped.reserve(stroke.size());
        // Pad and page both have y pointing up, so nothing is flipped: y = 1 lands on the click's
        // height and y = 0 one full height below. With a 160 × 80 target and a click at (100,
        // 500), the point (0.5, 0.25) maps to (180, 440).
        for (Vec2 p : stroke)
            mapped.push_back({at.x + width * p.x, at.y - height + height * p.y});
    }
    return out;
}

std::vector<Vec2> ellipse_outline_points(int segments, Vec2 centre, const RectF &rect) {
    std::vector<Vec2> out;
    // At least one segment, because the angle is divided by n. The loop includes n itself, so 4
    // segments yield 5 points and a closed outline.
    const int n = std::max(segments, 1);
    out.reserve(std::size_t(n) + 1);
    const float rx = rect.width() / 2, ry = rect.height() / 2;
    for (int i = 0; i <= n; ++i) {
        const double a = double(i) / n * 2.0 * std::numbers::pi;
        out.push_back({centre.x + rx * float(std::cos(a)), centre.y + ry * float(std::sin(a))});
    }
    return out;
}

std::array<Vec2, 2> arrow_head_points(Vec2 start, Vec2 tip, float width, float zoom) {
    Vec2 u{tip.x - start.x, tip.y - start.y};
    const float len = std::hypot(u.x, u.y);
    // If start and tip coincide, the vector stays zero instead of being divided by zero; atan2(0,
    // 0) is then 0 and the head is drawn as for an arrow pointing right.
    if (len > 0)
        u = {u.x / len, u.y / len};
    const float theta = std::atan2(u.y, u.x);
    // The head grows with the line but never falls below 9 units times the zoom: at zoom 1, a
    // width of 2 gives 9 and a width of 3 gives 12.
    const float l = std::max(4.0f * width, 9.0f * zoom);
    std::array<Vec2, 2> out;
    const float as[2] = {-0.45f, 0.45f};
    for (int k = 0; k < 2; ++k) {
        // Adding π turns back towards the start, and the offset of 0.45 radians, about 26 degrees,
        // spreads the two strokes. From (0, 0) to a tip at (100, 0) with length 9, they end near
        // (91.9, 3.9) and (91.9, -3.9).
        const float a = theta + float(std::numbers::pi) + as[k];
        out[k] = {tip.x + l * std::cos(a), tip.y + l * std::sin(a)};
    }
    return out;
}

} // namespace canvas
