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

#include "edits.hpp"
#include "engine/engine.hpp"
#include "handlers.hpp"
#include "test_support.hpp"

// Until the edit entry is in, edits run on a record of the test thread.
#define EDIT_SESSION_DIRECT 1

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
#ifdef EDIT_SESSION_DIRECT
        (void)engine_handle();
        auto r = engine::open_document(engine::Library{}, dir_ / "doc.pdf", password);
        if (r)
            rec_ = std::move(*r), id_ = 1;
        else
            error_ = r.error().full_text();
#else
        auto r = open_wait(dir_ / "doc.pdf", std::move(password));
        if (r)
            id_ = r->id;
        else
            error_ = r.error().full_text();
#endif
    }
    ~EditSession() {
#ifndef EDIT_SESSION_DIRECT
        if (id_)
            engine_handle().send(engine::EngineCommand::Close{id_});
#endif
    }
    EditSession(const EditSession &) = delete;
    EditSession &operator=(const EditSession &) = delete;

    explicit operator bool() const {
        return id_ != 0;
    }
    const std::string &error() const {
        return error_;
    }
    engine::DocId id() const {
        return id_;
    }
    const TempDir &dir() const {
        return dir_;
    }

#ifdef EDIT_SESSION_DIRECT
    engine::Result<engine::DocSummary> edit(engine::EditCommand e) {
        auto ok = engine::edit_dispatch(rec_, engine::Library{}, e);
        if (!ok)
            return std::unexpected(ok.error());
        return engine::document_summary(rec_);
    }
    engine::Result<engine::DocSummary> undo() {
        return engine::fail("direct");
    }
    engine::Result<engine::DocSummary> redo() {
        return engine::fail("direct");
    }
    engine::Result<engine::DocSummary> summary() const {
        return engine::document_summary(rec_);
    }
    auto objects(std::uint64_t page) const {
        return engine::page_objects(rec_, page);
    }
    auto annotations(std::uint64_t page) const {
        return engine::page_annotations(rec_, page);
    }
    auto render(std::uint64_t page, float scale = 1) const {
        return engine::render_page(rec_, page, scale);
    }
    auto search(std::string query) const {
        return engine::search_text(rec_, query, false);
    }
    auto bookmarks() const {
        return engine::bookmarks(rec_);
    }
    auto bytes() const {
        return engine::save_to_bytes(rec_.document.handle());
    }
#else
    engine::Result<engine::DocSummary> edit(engine::EditCommand e) const {
        return engine_handle().edit(id_, std::move(e));
    }
    engine::Result<engine::DocSummary> undo() const {
        return engine_handle().undo(id_);
    }
    engine::Result<engine::DocSummary> redo() const {
        return engine_handle().redo(id_);
    }
    engine::Result<engine::DocSummary> summary() const {
        return session_summary(id_);
    }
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
#endif

  private:
    TempDir dir_;
    engine::DocId id_ = 0;
    std::string error_;
#ifdef EDIT_SESSION_DIRECT
    engine::OpenDocument rec_;
#endif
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

// A PDFium function the engine does not bind, from the library the engine loaded.
template <class F> F *pdfium_extra(const char *name) {
    static void *lib = ::dlopen(LUMORA_PDFIUM_DIR "/libpdfium.so", RTLD_NOW | RTLD_NOLOAD);
    void *sym = lib ? ::dlsym(lib, name) : nullptr;
    if (!sym)
        ADD_FAILURE() << "PDFium lacks " << name;
    return reinterpret_cast<F *>(sym);
}

// Loads saved bytes into a PDFium document of the test thread and hands it to `look`. The engine
// thread is idle meanwhile: every request before this one has been answered.
inline void inspect_pdf(const engine::Bytes &bytes,
                        const std::function<void(engine::pdf::FPDF_DOCUMENT)> &look,
                        std::optional<std::string> password = {}) {
    (void)engine_handle();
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
