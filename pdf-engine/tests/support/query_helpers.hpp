// Helpers of the text, annotation, object and outline tests: documents opened through the shared
// engine and closed on scope exit, waiting forms of the query requests, and rendering.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "engine/engine.hpp"
#include "test_support.hpp"

namespace test::queries {

// Documents of these tests are the shared helper's.
using Doc = OpenDoc;
using test::pdf_from_objects;

inline engine::Result<std::vector<engine::CharBox>> chars_wait(engine::DocId id,
                                                               std::uint64_t page) {
    auto rx = engine_handle().page_chars(id, page);
    return engine::wait_reply(rx);
}

inline engine::Result<std::string> text_wait(engine::DocId id, std::uint64_t page) {
    auto [tx, rx] = engine::make_channel<engine::Result<std::string>>();
    engine_handle().send(engine::EngineCommand::PageText{id, page, std::move(tx)});
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::SearchHit>>
search_wait(engine::DocId id, const std::string &query, bool match_case) {
    auto rx = engine_handle().search(id, query, match_case);
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::AnnotationInfo>> annotations_wait(engine::DocId id,
                                                                            std::uint64_t page) {
    auto rx = engine_handle().annotations(id, page);
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::FormFieldInfo>> fields_wait(engine::DocId id) {
    auto rx = engine_handle().form_fields(id);
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::PageObjectInfo>> objects_wait(engine::DocId id,
                                                                        std::uint64_t page) {
    auto rx = engine_handle().page_objects(id, page);
    return engine::wait_reply(rx);
}

inline engine::Result<std::vector<engine::BookmarkEntry>> bookmarks_wait(engine::DocId id) {
    auto rx = engine_handle().bookmarks(id);
    return engine::wait_reply(rx);
}

inline engine::Result<engine::PageBitmap> render_wait(engine::DocId id, std::uint64_t page,
                                                      float scale) {
    auto rx = engine_handle().render_page(id, page, scale);
    return engine::wait_reply(rx);
}

// A stream object's text with its length; `entries` go into its dictionary.
inline std::string stream_object(const std::string &data, const std::string &entries = {}) {
    return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data +
           "\nendstream";
}

// True when the render holds at least one dark pixel inside the displayed-frame rectangle.
inline bool has_ink(const engine::PageBitmap &bmp, float scale, const engine::Rect &r) {
    const float shown_height = float(bmp.height) / scale;
    const int c0 = std::max(0, int(std::floor(r.x0 * scale)));
    const int c1 = std::min(int(bmp.width), int(std::ceil(r.x1 * scale)));
    const int r0 = std::max(0, int(std::floor((shown_height - r.y1) * scale)));
    const int r1 = std::min(int(bmp.height), int(std::ceil((shown_height - r.y0) * scale)));
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            const auto *px = &bmp.pixels[(std::size_t(y) * bmp.width + std::size_t(x)) * 4];
            if ((int(px[0]) + px[1] + px[2]) / 3 < 160)
                return true;
        }
    return false;
}

// Expects a rectangle equal to `want` within `tol` points on every side.
inline void expect_rect_near(const engine::Rect &got, const engine::Rect &want, float tol = 0.01f) {
    EXPECT_NEAR(got.x0, want.x0, tol);
    EXPECT_NEAR(got.y0, want.y0, tol);
    EXPECT_NEAR(got.x1, want.x1, tol);
    EXPECT_NEAR(got.y1, want.y1, tol);
}

} // namespace test::queries
