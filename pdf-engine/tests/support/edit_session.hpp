// Helpers of the edit tests: a document made in the test and edited and queried as the user
// interface does it, and a close look at saved bytes through PDFium on the test thread.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "queries/queries.hpp"
#include "test_support.hpp"

namespace test {

inline engine::Result<engine::DocSummary> session_summary(engine::DocId id) {
    auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
    engine_handle().send(engine::EngineCommand::Summary{id, std::move(tx)});
    return engine::wait_reply(rx);
}

// One document opened through the engine from PDF bytes written into a temporary folder; edits,
// undo, redo and the queries go through the engine's requests. Closed when the object goes away.
class EditSession {
  public:
    explicit EditSession(const std::string &pdf, std::optional<std::string> password = {}) {
        write_file(dir_ / "doc.pdf", pdf);
        auto r = open_wait(dir_ / "doc.pdf", std::move(password));
        if (r)
            id_ = r->id;
        else
            error_ = r.error().full_text();
    }
    ~EditSession() {
        if (id_)
            engine_handle().send(engine::EngineCommand::Close{id_});
    }
    EditSession(const EditSession &) = delete;
    EditSession &operator=(const EditSession &) = delete;

    explicit operator bool() const { return id_ != 0; }
    const std::string &error() const { return error_; }
    engine::DocId id() const { return id_; }
    const TempDir &dir() const { return dir_; }

    engine::Result<engine::DocSummary> edit(engine::EditCommand e) const {
        return engine_handle().edit(id_, std::move(e));
    }
    engine::Result<engine::DocSummary> undo() const { return engine_handle().undo(id_); }
    engine::Result<engine::DocSummary> redo() const { return engine_handle().redo(id_); }
    engine::Result<engine::DocSummary> summary() const { return session_summary(id_); }
    engine::Result<std::vector<engine::PageObjectInfo>> objects(std::uint64_t page) const {
        return engine_handle().page_objects_blocking(id_, page);
    }
    engine::Result<std::vector<engine::AnnotationInfo>> annotations(std::uint64_t page) const {
        auto rx = engine_handle().annotations(id_, page);
        return engine::wait_reply(rx);
    }
    engine::Result<engine::PageBitmap> render(std::uint64_t page, float scale = 1) const {
        auto rx = engine_handle().render_page(id_, page, scale);
        return engine::wait_reply(rx);
    }
    engine::Result<std::vector<engine::SearchHit>> search(std::string query) const {
        auto rx = engine_handle().search(id_, std::move(query), false);
        return engine::wait_reply(rx);
    }
    engine::Result<std::vector<engine::BookmarkEntry>> bookmarks() const {
        auto rx = engine_handle().bookmarks(id_);
        return engine::wait_reply(rx);
    }
    engine::Result<engine::Bytes> bytes() const {
        auto [tx, rx] = engine::make_channel<engine::Result<engine::Bytes>>();
        engine_handle().send(engine::EngineCommand::DocumentBytes{id_, std::move(tx)});
        return engine::wait_reply(rx);
    }

  private:
    TempDir dir_;
    engine::DocId id_ = 0;
    std::string error_;
};

// Saved bytes with the trailer's /ID masked, which changes with every save.
inline std::string without_id(const engine::Bytes &bytes) {
    std::string s(bytes.begin(), bytes.end());
    for (std::size_t at = s.find("/ID"); at != std::string::npos; at = s.find("/ID", at + 3)) {
        const std::size_t open = s.find('[', at);
        const std::size_t close = open == std::string::npos ? open : s.find(']', open);
        if (close == std::string::npos)
            break;
        s.replace(open, close - open + 1, "[]");
    }
    return s;
}

// The bytes as they come out after one more load and save: what a document reloaded from
// `bytes` (as undo and redo do) writes. Runs on the test thread while the engine is held off
// PDFium.
inline std::string resaved(const engine::Bytes &bytes) {
    (void)session_summary(0); // every request before this one answered
    const auto turn = engine::testing::hold_pdfium();
    auto doc = engine::load_pdfium_from_bytes(engine::Library{}, bytes, std::nullopt);
    if (!doc)
        return "load: " + doc.error().full_text();
    auto out = engine::save_to_bytes(doc->handle());
    if (!out)
        return "save: " + out.error().full_text();
    return without_id(*out);
}

// A refused edit left the document as it was (`before`, saved ahead of it) with nothing to undo.
inline void expect_left_as_before(EditSession &s, const engine::Bytes &before) {
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_TRUE(without_id(*after) == without_id(before));
    auto sum = s.summary();
    ASSERT_TRUE(sum);
    EXPECT_FALSE(sum->can_undo);
}

// Applies `edit` to a fresh session of `pdf`, expects it refused with the document left as it
// was, and returns the refusal (an empty error when the edit went through).
inline engine::Error refusal_of(const std::string &pdf, const engine::EditCommand &edit) {
    EditSession s(pdf);
    EXPECT_TRUE(s) << s.error();
    auto before = s.bytes();
    EXPECT_TRUE(before);
    if (!before)
        return engine::Error("");
    auto r = s.edit(edit);
    EXPECT_FALSE(r);
    if (r)
        return engine::Error("");
    expect_left_as_before(s, *before);
    return std::move(r.error());
}

// Applies `edit` to a fresh session of `pdf`, undoes it back to the same bytes and redoes it to
// the edited document again, with the summary's flags following.
inline void expect_undo_and_redo(const std::string &pdf, const engine::EditCommand &edit) {
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    auto before = s.bytes();
    ASSERT_TRUE(before) << before.error().full_text();
    auto edited = s.edit(edit);
    ASSERT_TRUE(edited) << edited.error().full_text();
    EXPECT_TRUE(edited->can_undo);
    EXPECT_FALSE(edited->can_redo);
    EXPECT_TRUE(edited->modified);
    auto after = s.bytes();
    ASSERT_TRUE(after) << after.error().full_text();
    EXPECT_TRUE(without_id(*after) != without_id(*before)) << "the edit changed nothing";

    auto undone = s.undo();
    ASSERT_TRUE(undone) << undone.error().full_text();
    EXPECT_FALSE(undone->can_undo);
    EXPECT_TRUE(undone->can_redo);
    EXPECT_TRUE(undone->modified);
    auto back = s.bytes();
    ASSERT_TRUE(back) << back.error().full_text();
    EXPECT_TRUE(without_id(*back) == without_id(*before))
        << back->size() << " bytes after undo, " << before->size() << " before the edit";

    auto redone = s.redo();
    ASSERT_TRUE(redone) << redone.error().full_text();
    EXPECT_TRUE(redone->can_undo);
    EXPECT_FALSE(redone->can_redo);
    EXPECT_TRUE(redone->modified);
    auto again = s.bytes();
    ASSERT_TRUE(again) << again.error().full_text();
    // Redo loads the edited document back from its saved bytes.
    EXPECT_TRUE(without_id(*again) == resaved(*after))
        << again->size() << " bytes after redo, " << after->size() << " after the edit";
}

// A PDFium function the engine does not bind, from the library the engine loaded.
template <class F> F *pdfium_extra(const char *name) {
    static void *lib = ::dlopen(LUMORA_PDFIUM_DIR "/libpdfium.so", RTLD_NOW | RTLD_NOLOAD);
    void *sym = lib ? ::dlsym(lib, name) : nullptr;
    if (!sym)
        ADD_FAILURE() << "PDFium lacks " << name;
    return reinterpret_cast<F *>(sym);
}

// Loads saved bytes into a PDFium document of the test thread and hands it to `look`. Every
// request before this one has been answered, and the engine is held off PDFium meanwhile (it
// closes what edits dropped whenever it has a moment): `look` must not ask the engine.
inline void inspect_pdf(const engine::Bytes &bytes,
                        const std::function<void(engine::pdf::FPDF_DOCUMENT)> &look,
                        std::optional<std::string> password = {}) {
    (void)session_summary(0); // no document has number 0
    const auto turn = engine::testing::hold_pdfium();
    auto doc = engine::load_pdfium_from_bytes(engine::Library{}, bytes, password);
    ASSERT_TRUE(doc) << doc.error().full_text();
    look(doc->handle());
}

// Dark pixels (any channel below 128) inside a box of a rendered page, given in points of the
// displayed frame (origin lower left) at the render's scale.
inline std::size_t ink_in(const engine::PageBitmap &bmp, float scale, engine::Rect box) {
    const auto n = engine::Rect{std::min(box.x0, box.x1), std::min(box.y0, box.y1),
                                std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
    const float page_h = float(bmp.height) / scale;
    std::size_t dark = 0;
    for (std::uint32_t y = 0; y < bmp.height; ++y) {
        const float py = page_h - (float(y) + 0.5f) / scale;
        if (py < n.y0 || py > n.y1)
            continue;
        for (std::uint32_t x = 0; x < bmp.width; ++x) {
            const float px = (float(x) + 0.5f) / scale;
            if (px < n.x0 || px > n.x1)
                continue;
            const std::uint8_t *p = &bmp.pixels[(std::size_t(y) * bmp.width + x) * 4];
            if (p[0] < 128 || p[1] < 128 || p[2] < 128)
                ++dark;
        }
    }
    return dark;
}

} // namespace test
