// The recognition job: its events with scripted pages, and with the real engine and Tesseract.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "ocr/recognize.hpp"
#include "ocr/worker.hpp"

namespace {

using engine::EditCommand;
using ocr::OcrEvent;

std::vector<OcrEvent> drain(engine::Receiver<OcrEvent> &rx) {
    std::vector<OcrEvent> out;
    while (auto e = rx.recv())
        out.push_back(std::move(*e));
    return out;
}

// By default the job's engine handle leads nowhere: every request's reply channel closes at once.
ocr::OcrJob
job_for(engine::Sender<OcrEvent> tx, std::vector<std::uint64_t> pages,
        std::vector<std::pair<float, float>> sizes, std::uint64_t total,
        engine::EngineHandle handle = engine::EngineHandle(engine::Sender<engine::EngineCommand>{}),
        engine::DocId doc = 7) {
    return ocr::OcrJob{
        std::move(tx), std::move(handle), std::move(pages), std::move(sizes), "de-DE", total, doc};
}

const ocr::PageRenderer fake_render = [](engine::DocId, std::uint64_t,
                                         float) -> engine::Result<engine::PageBitmap> {
    return engine::PageBitmap{std::vector<std::uint8_t>(4, 255), 1, 1};
};

TEST(OcrJob, EventsOfScriptedRuns) {
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        std::vector<std::pair<float, float>> sizes;
        int failing_call; // 1-based recognise call that fails, 0 for none
        std::vector<OcrEvent::Progress> progress;
        std::vector<std::uint64_t> done_pages; // empty with a failure
    };
    const std::pair<float, float> a4{595.276f, 841.89f};
    const Case cases[] = {
        {"all pages", {0, 1, 2}, {a4, a4, a4}, 0, {{0, 3}, {1, 3}, {2, 3}}, {0, 1, 2}},
        {"fewer sizes limit the job", {4, 5, 6}, {a4, a4}, 0, {{0, 3}, {1, 3}}, {4, 5}},
        {"page 2 of 3 fails", {0, 1, 2}, {a4, a4, a4}, 2, {{0, 3}, {1, 3}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = engine::make_channel<OcrEvent>();
        int calls = 0;
        const ocr::PageRecognizer recognize =
            [&](const engine::PageBitmap &, float scale,
                float h) -> engine::Result<std::vector<engine::OcrWord>> {
            if (++calls == c.failing_call)
                return engine::fail("OCR-Lauf");
            EXPECT_FLOAT_EQ(scale, 300.0f / 72.0f);
            EXPECT_FLOAT_EQ(h, 841.89f);
            return std::vector<engine::OcrWord>{{"Wort", {1, 2, 3, 4}}};
        };
        {
            const auto job = job_for(std::move(tx), c.pages, c.sizes, c.pages.size());
            ocr::run_ocr_job(job, fake_render, recognize);
        }
        const auto events = drain(rx);
        ASSERT_EQ(events.size(), c.progress.size() + 1);
        for (std::size_t i = 0; i < c.progress.size(); ++i) {
            const auto *p = std::get_if<OcrEvent::Progress>(&events[i].kind);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(*p, c.progress[i]);
        }
        const auto &last = events.back().kind;
        if (c.failing_call) {
            const auto *f = std::get_if<OcrEvent::Failed>(&last);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->text, "OCR-Lauf");
        } else {
            const auto *d = std::get_if<OcrEvent::Done>(&last);
            ASSERT_NE(d, nullptr);
            std::vector<std::uint64_t> pages;
            for (const auto &p : d->pages) {
                pages.push_back(p.page);
                ASSERT_EQ(p.words.size(), 1u);
            }
            EXPECT_EQ(pages, c.done_pages);
        }
    }
}

TEST(OcrJob, SendsToAGoneReceiverAreIgnored) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    rx = engine::Receiver<OcrEvent>{};
    const auto job = job_for(std::move(tx), {0}, {{100, 100}}, 1);
    ocr::run_ocr_job(job, fake_render, [](const engine::PageBitmap &, float, float) {
        return engine::Result<std::vector<engine::OcrWord>>{};
    });
    SUCCEED();
}

TEST(OcrJob, EngineGoneWhileWaitingForAPage) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    ocr::ocr_worker_main(job_for(std::move(tx), {0}, {{100, 100}}, 1));
    const auto events = drain(rx);
    ASSERT_EQ(events.size(), 2u);
    const auto *f = std::get_if<OcrEvent::Failed>(&events[1].kind);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "Engine antwortet nicht");
}

struct RealDoc {
    std::optional<engine::EngineHandle> handle;
    engine::DocId doc = 0;
    std::string failure;
    RealDoc() {
        static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!shared) {
            failure = shared.error().full_text();
            return;
        }
        handle = *shared;
        auto opened = handle->new_document(595.276f, 841.89f);
        if (!opened) {
            failure = opened.error().full_text();
            return;
        }
        EditCommand::InsertText t;
        t.text = "Rechnung Nummer 4711";
        t.x = 72;
        t.y = 700;
        t.size = 24;
        if (auto ok = handle->edit(opened->id, EditCommand(std::move(t))); !ok)
            failure = ok.error().full_text();
        else
            doc = opened->id;
    }
};

TEST(OcrJob, RealEngineAndTesseract) {
    RealDoc d;
    ASSERT_NE(d.doc, 0u) << d.failure;
    const std::pair<float, float> a4{595.276f, 841.89f};
    struct Case {
        const char *name;
        std::uint64_t page;
        std::string failed_prefix; // empty: Done
    };
    const Case cases[] = {
        {"recognised", 0, ""},
        {"page beyond the document", 3, "Seite 4 rendern: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = engine::make_channel<OcrEvent>();
        ocr::ocr_worker_main(job_for(std::move(tx), {c.page}, {a4}, 1, *d.handle, d.doc));
        auto job_events = drain(rx);
        ASSERT_EQ(job_events.size(), 2u);
        if (c.failed_prefix.empty()) {
            const auto *done = std::get_if<OcrEvent::Done>(&job_events[1].kind);
            const auto *failed = std::get_if<OcrEvent::Failed>(&job_events[1].kind);
            ASSERT_NE(done, nullptr) << (failed ? failed->text : "");
            ASSERT_EQ(done->pages.size(), 1u);
            std::vector<std::string> texts;
            for (const auto &w : done->pages[0].words)
                texts.push_back(w.text);
            EXPECT_EQ(texts, (std::vector<std::string>{"Rechnung", "Nummer", "4711"}));
        } else {
            const auto *f = std::get_if<OcrEvent::Failed>(&job_events[1].kind);
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->text.starts_with(c.failed_prefix)) << f->text;
        }
    }
}

} // namespace
