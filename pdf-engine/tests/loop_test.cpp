// Requests, replies and the document table.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/document_testing.hpp"
#include "fresh_engine.hpp"
#include "test_support.hpp"

namespace {

using engine::EngineCommand;
using engine::RecvStatus;

TEST(Requests, EndedEngineAnswersNothing) {
    // An engine whose receiving end is gone: the channel's receiver dropped at once.
    auto [tx, rx] = engine::make_channel<EngineCommand>();
    rx.close();
    engine::EngineHandle h(std::move(tx));

    auto waited = h.undo(1);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(), "Engine antwortet nicht");

    auto polled = h.render_page(1, 0, 1.0f);
    EXPECT_EQ(polled.try_recv().status, RecvStatus::Closed);
    h.send(EngineCommand::Close{1}); // dropped without effect
}

TEST(Requests, UnknownDocumentGivesTheEngineErrorUnchanged) {
    test::FreshEngine e;
    auto r = e.handle().save(42, "/tmp/x.pdf");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Dokument 42 nicht geöffnet");
    EXPECT_EQ(r.error().chain().size(), 1u);
    auto edit = e.handle().edit(42, engine::EditCommand::RotatePages{{0}, 1});
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error().message(), "Dokument 42 nicht geöffnet");
}

TEST(Requests, CommandsFromOneThreadAreAnsweredInOrder) {
    test::FreshEngine e;
    auto opened = e.handle().new_document(595, 842);
    ASSERT_TRUE(opened);
    std::vector<engine::ReplyReceiver<std::optional<std::string>>> replies;
    std::vector<engine::ReplyReceiver<engine::DocSummary>> summaries;
    for (int i = 0; i < 20; ++i) {
        auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
        e.handle().send(EngineCommand::Summary{opened->id, std::move(tx)});
        summaries.push_back(std::move(rx));
    }
    // A waiting request queued behind them returns after all of them were answered.
    auto pw = e.handle().password(opened->id);
    ASSERT_TRUE(pw);
    EXPECT_FALSE(pw->has_value());
    for (auto &s : summaries)
        EXPECT_EQ(s.try_recv().status, RecvStatus::Value);
}

TEST(Requests, EngineEndsAfterLastHandleAndAnswersWhatWasQueued) {
    test::FreshEngine e;
    auto opened = e.handle().new_document(100, 100);
    ASSERT_TRUE(opened);
    auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
    e.handle().send(EngineCommand::Summary{opened->id, std::move(tx)});
    e.drop_handle();
    e.join(); // the loop ends by itself
    auto v = rx.recv();
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->has_value());
    EXPECT_EQ((*v)->page_count, 1u);
}

TEST(Requests, ShutdownEndsTheLoopAndLaterRequestsSeeItGone) {
    test::FreshEngine e;
    e.handle().send(EngineCommand::Shutdown{});
    auto r = e.handle().new_document(10, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Engine antwortet nicht");
}

std::atomic<int> g_wakes{0};

// Every reply the window polls wakes it when it comes, the edits and saves it takes in a later
// frame among them.
TEST(Requests, EveryPolledReplyWakesTheWindow) {
    test::FreshEngine e;
    const engine::EngineHandle &h = e.handle();
    auto opened = h.new_document(200, 300);
    ASSERT_TRUE(opened) << opened.error().full_text();
    const engine::DocId doc = opened->id;
    // Each sends a request as the window does and takes its reply.
    struct Case {
        const char *name;
        std::function<void()> request;
    };
    auto polled = [](auto rx) { (void)engine::wait_reply(rx); };
    const Case cases[] = {
        {"open", [&] { polled(h.open("/nirgends/kein.pdf", std::nullopt)); }},
        {"images", [&] { polled(h.from_images({"/nirgends/kein.png"})); }},
        {"render", [&] { polled(h.render_page(doc, 0, 0.5f)); }},
        {"thumbnail", [&] { polled(h.thumbnail(doc, 0, 64)); }},
        {"page chars", [&] { polled(h.page_chars(doc, 0)); }},
        {"search", [&] { polled(h.search(doc, "x", false)); }},
        {"annotations", [&] { polled(h.annotations(doc, 0)); }},
        {"objects", [&] { polled(h.page_objects(doc, 0)); }},
        {"form fields", [&] { polled(h.form_fields(doc)); }},
        {"bookmarks", [&] { polled(h.bookmarks(doc)); }},
        {"edit",
         [&] {
             polled(h.send_edit(doc, engine::EditCommand::RotatePages{{0}, 1}));
         }},
        {"undo", [&] { polled(h.send_undo(doc)); }},
        {"redo", [&] { polled(h.send_redo(doc)); }},
        {"password", [&] { polled(h.send_password(doc)); }},
    };
    engine::set_wake_hook([] { ++g_wakes; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_wakes = 0;
        c.request();
        // The hook runs after the value is queued: the reply may be taken a moment before.
        for (int i = 0; i < 100 && g_wakes == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(g_wakes.load(), 1);
    }
    engine::set_wake_hook(nullptr);
}

// While a test holds PDFium, the engine closes nothing it dropped, however long it has nothing
// else to do; once let go, it does.
TEST(Requests, WhatAnEditDroppedClosesOnlyWhenPdfiumIsFree) {
    test::FreshEngine e;
    auto opened = e.handle().new_document(200, 300);
    ASSERT_TRUE(opened) << opened.error().full_text();
    const std::size_t open = engine::testing::open_pdfium_documents();
    {
        auto turn = engine::testing::hold_pdfium();
        // Sent while held: the turn waits, then is written as an update and loaded, and the
        // document it replaced waits to be closed.
        auto [tx, rx] = engine::make_channel<engine::Result<engine::DocSummary>>();
        e.handle().send(EngineCommand::Edit{opened->id, engine::EditCommand::RotatePages{{0}, 1},
                                            std::move(tx)});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
        turn.unlock();
        ASSERT_TRUE(engine::wait_reply(rx));
        turn.lock();
        EXPECT_EQ(engine::testing::open_pdfium_documents(), open + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well beyond the pause
        EXPECT_EQ(engine::testing::open_pdfium_documents(), open + 1);
    }
    for (int i = 0; i < 100 && engine::testing::open_pdfium_documents() != open; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(engine::testing::open_pdfium_documents(), open);
}

TEST(DocIds, NumberingIsNeverReused) {
    test::FreshEngine e;
    const auto &h = e.handle();
    auto a = test::open_wait_on(h, test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, 1u);
    h.send(EngineCommand::Close{a->id});
    h.send(EngineCommand::Close{999}); // unknown: ignored, no reply
    auto failed = test::open_wait_on(h, "/nonexistent/file.pdf");
    ASSERT_FALSE(failed); // does not advance the counter
    auto b = test::open_wait_on(h, test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, 2u);
    auto c = test::open_wait_on(h, test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 3u); // the same file twice: two documents
    auto gone = h.undo(1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Dokument 1 nicht geöffnet");
}

TEST(DocIds, ExhaustionRefusesFurtherCreations) {
    engine::testing::set_first_doc_id(0xFFFFFFFFull);
    test::FreshEngine e;
    auto last = e.handle().new_document(10, 10);
    engine::testing::set_first_doc_id(1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, 0xFFFFFFFFu);
    auto refused = e.handle().new_document(10, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Keine weiteren Dokumente möglich: alle Dokumentnummern vergeben");
    auto still = e.handle().password(last->id); // the last document still answers
    EXPECT_TRUE(still);
}

} // namespace
