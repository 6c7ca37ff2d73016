/*
 * Drives the canvas input rules with hand-made data, without a window or a real document. The
 * tests are independent and share no state. Host events are folded into one frame's pointer, key
 * and wheel input, a tool and the pointer's situation are turned into a cursor, and points are
 * matched against objects and annotations. Most tests walk a table of cases, and SCOPED_TRACE puts
 * the row's label into the failure message. A new rule usually needs just a new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/cursor_choice.hpp"
#include "canvas/hit_tests.hpp"
#include "canvas/host_input.hpp"
#include "host/cursors.hpp"

using namespace canvas;
using host::CursorKind;
using host::custom_cursor_image;
using namespace std::chrono_literals;

// Button releases are kept but key releases are not: the seven events give three pointer entries
// and two keys, and the text event adds to neither list.
TEST(CanvasInput, HostEventsInOrder) {
    std::vector<host::Event> events{
        host::PointerMoved{10, 20},
        host::PointerButtonEvent{host::PointerButton::Left, true, 11, 21, {}},
        host::KeyEvent{host::Key::PageDown, true, false, {}},
        host::KeyEvent{host::Key::PageDown, false, false, {}}, // releases do not count
        host::KeyEvent{host::Key::R, true, true, {.shift = true}},
        host::PointerButtonEvent{host::PointerButton::Middle, false, 12, 22, {}},
        host::TextEvent{"r"},
    };
    auto fe = read_frame_events(events);
    // ASSERT rather than EXPECT, because the lines below index the list and a short one would be
    // read past its end.
    ASSERT_EQ(fe.pointer.size(), 3u);
    EXPECT_EQ(fe.pointer[0].kind, PointerKind::Move);
    EXPECT_EQ(fe.pointer[1].kind, PointerKind::Press);
    EXPECT_EQ(fe.pointer[1].button, Button::Primary);
    EXPECT_EQ(fe.pointer[1].pos, (Vec2{11, 21}));
    EXPECT_EQ(fe.pointer[2].kind, PointerKind::Release);
    EXPECT_EQ(fe.pointer[2].button, Button::Middle);
    ASSERT_EQ(fe.keys.size(), 2u);
    EXPECT_EQ(fe.keys[0].key, Key::PageDown);
    EXPECT_EQ(fe.keys[1].key, Key::R);
    EXPECT_TRUE(fe.keys[1].mods.shift);
    // Stays unset without a wheel event. WheelEvents checks the other side: it is set even when no
    // modifier was held.
    EXPECT_FALSE(fe.wheel_mods);
}

// One notch is worth 50 points of scrolling or a zoom factor of 1.2. With Ctrl an event only zooms
// and its scroll stays 0, so -50 points become one notch out, 1 / 1.2.
TEST(CanvasInput, WheelEvents) {
    using host::WheelUnit;
    struct Case {
        const char *name;
        std::vector<host::Event> events;
        // Totals for the whole event list, not for one event: scrolling adds up (50 + 50 = 100),
        // while zoom factors multiply (1.2 × 1.2 = 1.44), with 1 meaning no zoom.
        Vec2 scroll;
        float zoom;
    };
    const Case cases[] = {
        {"one notch down", {host::WheelEvent{0, -1, {}, WheelUnit::Lines}}, {0, -50}, 1.0f},
        {"points pass through", {host::WheelEvent{3, 120, {}, WheelUnit::Points}}, {3, 120}, 1.0f},
        {"two events add up",
         {host::WheelEvent{0, 1, {}, WheelUnit::Lines},
          host::WheelEvent{0, 1, {}, WheelUnit::Lines}},
         {0, 100},
         1.0f},
        {"Ctrl+notch zooms",
         {host::WheelEvent{0, 1, {.ctrl = true}, WheelUnit::Lines}},
         {0, 0},
         1.2f},
        {"Ctrl+50 points is one notch",
         {host::WheelEvent{0, -50, {.ctrl = true}, WheelUnit::Points}},
         {0, 0},
         1.0f / 1.2f},
        {"zoom steps multiply",
         {host::WheelEvent{0, 1, {.ctrl = true}, WheelUnit::Lines},
          host::WheelEvent{0, 1, {.ctrl = true}, WheelUnit::Lines}},
         {0, 0},
         1.44f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto fe = read_frame_events(c.events);
        EXPECT_NEAR(fe.wheel.scroll.x, c.scroll.x, 1e-4);
        EXPECT_NEAR(fe.wheel.scroll.y, c.scroll.y, 1e-4);
        EXPECT_NEAR(fe.wheel.zoom_factor, c.zoom, 1e-5);
        EXPECT_TRUE(fe.wheel_mods);
    }
}

TEST(CanvasInput, Cursors) {
    struct Case {
        Tool tool;
        bool over_page;
        bool over_object;
        // Panning wins over the tool's own cursor, which is why the Rect row expects Grabbing.
        bool panning;
        CursorKind want;
    };
    const Case cases[] = {
        {Tool::Select, true, false, false, CursorKind::Text},
        {Tool::Select, false, false, false, CursorKind::Arrow},
        {Tool::Objects, true, true, false, CursorKind::Move},
        {Tool::Objects, true, false, false, CursorKind::Arrow},
        {Tool::Hand, true, false, false, CursorKind::OpenHand},
        {Tool::Hand, true, false, true, CursorKind::Grabbing},
        {Tool::Rect, true, false, true, CursorKind::Grabbing}, // middle-button pan
        {Tool::Text, true, false, false, CursorKind::PointingHand},
        {Tool::Note, false, false, false, CursorKind::PointingHand},
        {Tool::Stamp, true, false, false, CursorKind::PointingHand},
        {Tool::Signature, true, false, false, CursorKind::PointingHand},
        {Tool::Freehand, true, false, false, CursorKind::Crosshair},
        {Tool::Eraser, false, false, false, CursorKind::Crosshair},
    };
    for (const auto &c : cases) {
        // Select, Objects and Hand have two rows each under the same label; the wanted cursor
        // tells them apart.
        SCOPED_TRACE(std::string(tool_name(c.tool)));
        EXPECT_EQ(canvas_cursor(c.tool, c.over_page, c.over_object, c.panning), c.want);
    }
    // Our own cursors come with an image, ImGui's do not.
    for (CursorKind k :
         {CursorKind::Crosshair, CursorKind::Move, CursorKind::OpenHand, CursorKind::Grabbing}) {
        // Looked up through the ImGui id, so the mapping from kind to id is tested together with
        // the image.
        auto img = custom_cursor_image(imgui_cursor_id(k));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->rgba.size(), std::size_t(img->width * img->height * 4));
        EXPECT_EQ(img->hot_x, img->width / 2);
        long opaque = 0;
        // Index 3 is the alpha byte of the first pixel and each pixel takes four bytes, so this
        // visits 3, 7, 11 and so on. A fully transparent image would pass the size check above but
        // fail here.
        for (std::size_t i = 3; i < img->rgba.size(); i += 4)
            opaque += img->rgba[i] == 255;
        EXPECT_GT(opaque, 20);
    }
    for (CursorKind k : {CursorKind::Arrow, CursorKind::Text, CursorKind::PointingHand})
        EXPECT_FALSE(custom_cursor_image(imgui_cursor_id(k)));
}

TEST(CanvasHitTest, ObjectsAnnotationsAndRepeatClicks) {
    using engine::PageObjectKind;
    std::vector<engine::PageObjectInfo> objects(4);
    objects[0] = {{0}, {}, PageObjectKind::Image, {0, 0, 500, 500}};
    objects[1] = {{1}, {}, PageObjectKind::Text, {100, 100, 200, 120}};
    // Ties with objects[1] at 100 × 20 points, so the first case also proves that the earlier of
    // two equal objects wins.
    objects[2] = {{2, 0}, {}, PageObjectKind::Path, {100, 100, 200, 120}}; // same size, later
    // The smallest of the four, and alone at (605, 605), since the image ends at 500. Only its
    // kind can keep it from being picked.
    objects[3] = {{3}, {}, PageObjectKind::Form, {600, 600, 610, 610}};
    struct Case {
        const char *name;
        Vec2 p;
        // Compared by address: the hit test returns a pointer into objects, so that vector must
        // not grow once this table is built.
        const engine::PageObjectInfo *want;
    };
    const Case cases[] = {
        {"small text inside a large image", {150, 110}, &objects[1]},
        {"edge included", {200, 120}, &objects[1]},
        {"only the image", {400, 400}, &objects[0]},
        {"a form group is never picked", {605, 605}, nullptr},
        {"nothing", {700, 10}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smallest_object_at(c.p, objects), c.want);
    }
    EXPECT_EQ(find_object_by_path({2, 0}, objects), &objects[2]);
    // A path has to match in full; the leading part of {2, 0} finds nothing.
    EXPECT_EQ(find_object_by_path({2}, objects), nullptr);
    EXPECT_EQ(single_path_list({4, 5}), (std::vector<engine::ObjectPath>{{4, 5}}));

    std::vector<engine::AnnotationInfo> annots(2);
    // Covers both points tested below and comes first in the list, yet is passed over both times:
    // (55, 55) gives the note on top of it and (10, 10) gives nothing.
    annots[0] = {0, "Widget", {0, 0, 100, 100}, std::nullopt, true};
    annots[1] = {1, "Text", {50, 50, 60, 60}, std::nullopt, false};
    EXPECT_EQ(annotation_at_point(annots, {55, 55}), &annots[1]);
    EXPECT_EQ(annotation_at_point(annots, {10, 10}), nullptr);

    // Well past the clock's zero, so that t0 - 5s is still a positive time.
    const Instant t0 = Instant{} + 100s;
    // The path comes first here and the page second, the reverse of the arguments of
    // is_repeat_click.
    const std::optional<ObjectClick> last = ObjectClick{{1}, 3, t0};
    struct Click {
        const char *name;
        std::size_t page;
        engine::ObjectPath path;
        Instant at;
        bool repeat;
    };
    const Click clicks[] = {
        {"449 ms later", 3, {1}, t0 + 449ms, true},
        {"450 ms later", 3, {1}, t0 + 450ms, false},
        {"other object", 3, {2}, t0 + 100ms, false},
        {"other page", 4, {1}, t0 + 100ms, false},
        {"clock behind counts as 0", 3, {1}, t0 - 5s, true},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.name);
        // A repeat needs the same page, the same path and less than 450 ms since the last click;
        // the limit itself is already too late.
        EXPECT_EQ(is_repeat_click(c.page, c.path, c.at, last), c.repeat);
    }
    EXPECT_FALSE(is_repeat_click(3, {1}, t0, std::nullopt));
}
