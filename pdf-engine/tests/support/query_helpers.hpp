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

#include "engine/engine.hpp"
#include "test_support.hpp"

namespace test::queries {

class Doc {
  public:
    explicit Doc(const fs::path &path, std::optional<std::string> password = {}) {
        auto r = open_wait(path, std::move(password));
        if (r)
            id_ = r->id;
        else
            error_ = r.error().full_text();
    }
    // Writes `bytes` into `dir` and opens that file.
    Doc(const TempDir &dir, const std::string &name, const std::string &bytes)
        : Doc((write_file(dir / name, bytes), dir / name)) {}
    ~Doc() {
        if (id_)
            engine_handle().send(engine::EngineCommand::Close{id_});
    }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    explicit operator bool() const { return id_ != 0; }
    engine::DocId id() const { return id_; }
    const std::string &error() const { return error_; }

  private:
    engine::DocId id_ = 0;
    std::string error_;
};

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

// A PDF whose object i + 1 is objects[i]; object 1 is the catalog.
inline std::string pdf_from_objects(const std::vector<std::string> &objects) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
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
