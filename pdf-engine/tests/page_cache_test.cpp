// Queries keep the pages they loaded; whatever changes the document shows the change on the
// next query of the same page.
#include <algorithm>
#include <cctype>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/document_testing.hpp"
#include "document/open.hpp"
#include "edits/edit.hpp"
#include "edits/edit_testing.hpp"
#include "in_child.hpp"
#include "paged_form.hpp"
#include "queries/queries.hpp"
#include "query_helpers.hpp"

namespace {

using namespace test::queries;
using engine::EditCommand;
using test::engine_handle;
using test::make_pdf;
using test::PdfPage;
using test::summary_wait;
using test::TempDir;

std::string page_text_of(engine::DocId id) {
    auto t = text_wait(id, 0);
    EXPECT_TRUE(t) << t.error().full_text();
    return t ? *t : std::string{};
}

TEST(PageCache, EveryChangeIsSeenByTheNextQuery) {
    TempDir dir;
    Doc doc(dir, "one.pdf",
            make_pdf({PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Vorher) Tj ET"}}));
    ASSERT_TRUE(doc) << doc.error();

    struct Step {
        const char *name;
        std::function<engine::Result<engine::DocSummary>()> change;
        std::uint32_t width; // of the render at scale 1
        bool has_new_text;
        std::size_t annotations;
    };
    const Step steps[] = {
        {"as opened", [&] { return summary_wait(doc.id()); }, 595, false, 0},
        {"edit",
         [&] {
             return engine_handle().edit(doc.id(), EditCommand::RotatePages{{0}, 1});
         },
         842, false, 0},
        {"undo", [&] { return engine_handle().undo(doc.id()); }, 595, false, 0},
        {"redo", [&] { return engine_handle().redo(doc.id()); }, 842, false, 0},
        {"edit that adds text",
         [&] {
             EditCommand::InsertText t;
             t.text = "Dazu";
             t.x = 100;
             t.y = 100;
             t.size = 20;
             return engine_handle().edit(doc.id(), t);
         },
         842, true, 0},
        {"edit followed by a reload",
         [&] {
             return engine_handle().edit(doc.id(), EditCommand::Note{"Notiz", 0, {50, 50}});
         },
         842, true, 1},
        {"undo of the reloaded edit", [&] { return engine_handle().undo(doc.id()); }, 842, true, 0},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.name);
        auto changed = st.change();
        ASSERT_TRUE(changed) << changed.error().full_text();
        // Each query twice: the second one meets the kept page.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            auto bmp = render_wait(doc.id(), 0, 1.0f);
            ASSERT_TRUE(bmp);
            EXPECT_EQ(bmp->width, st.width);
            const std::string text = page_text_of(doc.id());
            EXPECT_NE(text.find("Vorher"), std::string::npos);
            EXPECT_EQ(text.find("Dazu") != std::string::npos, st.has_new_text) << text;
            auto chars = chars_wait(doc.id(), 0);
            ASSERT_TRUE(chars);
            const auto letters = std::ranges::count_if(*chars, [](const engine::CharBox &c) {
                return c.ch < 128 && std::isalpha(int(c.ch));
            });
            EXPECT_EQ(letters, st.has_new_text ? 10 : 6);
            auto annots = annotations_wait(doc.id(), 0);
            ASSERT_TRUE(annots);
            EXPECT_EQ(annots->size(), st.annotations);
        }
    }
}

TEST(PageCache, ManyPagesInTurnGiveTheirOwnAnswers) {
    std::vector<PdfPage> pages;
    for (int i = 0; i < 9; ++i)
        pages.push_back(
            PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Seite" + std::to_string(i) + ") Tj ET"});
    TempDir dir;
    Doc doc(dir, "nine.pdf", make_pdf(pages));
    ASSERT_TRUE(doc) << doc.error();
    // More pages than are kept, asked in an order that keeps some and drops others.
    for (int i : {0, 1, 2, 3, 4, 5, 0, 8, 7, 1, 0, 6, 3, 3}) {
        SCOPED_TRACE(i);
        EXPECT_NE(page_text_of(doc.id()).size(), 0u);
        auto t = text_wait(doc.id(), std::uint64_t(i));
        ASSERT_TRUE(t);
        EXPECT_NE(t->find("Seite" + std::to_string(i)), std::string::npos) << *t;
    }
}

std::vector<PdfPage> numbered_pages(int n) {
    std::vector<PdfPage> pages;
    for (int i = 0; i < n; ++i)
        pages.push_back(
            PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Seite" + std::to_string(i) + ") Tj ET"});
    return pages;
}

// Deleting and moving pages keeps the pages the document holds loaded, under their new
// numbers: every query after the edit, and after its undo, answers for the page now at that
// number, kept or not, and draws what the edited document draws when it is opened anew.
TEST(PageCache, KeptPagesFollowDeletedAndMovedPages) {
    struct Case {
        const char *name;
        EditCommand edit;
        std::vector<int> order; // the former number of each page afterwards
    };
    const Case cases[] = {
        {"delete one", EditCommand::DeletePages{{1}}, {0, 2, 3, 4, 5}},
        {"delete two, one of them kept", EditCommand::DeletePages{{5, 2}}, {0, 1, 3, 4}},
        {"delete the first", EditCommand::DeletePages{{0}}, {1, 2, 3, 4, 5}},
        {"move forward", EditCommand::MovePages{{1}, 4}, {0, 2, 3, 1, 4, 5}},
        {"move two to the front", EditCommand::MovePages{{3, 1}, 0}, {1, 3, 0, 2, 4, 5}},
        {"move to the end", EditCommand::MovePages{{0}, 9}, {1, 2, 3, 4, 5, 0}},
        {"move onto itself", EditCommand::MovePages{{2, 3}, 3}, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Doc doc(dir, "six.pdf", make_pdf(numbered_pages(6)));
        ASSERT_TRUE(doc) << doc.error();
        for (const std::uint64_t i : {0, 2, 3, 5}) // the most pages the document keeps
            ASSERT_TRUE(text_wait(doc.id(), i));
        auto edited = engine_handle().edit(doc.id(), c.edit);
        ASSERT_TRUE(edited) << edited.error().full_text();
        ASSERT_EQ(edited->page_count, c.order.size());
        auto [tx, rx] = engine::make_channel<engine::Result<engine::Bytes>>();
        engine_handle().send(engine::EngineCommand::DocumentBytes{doc.id(), std::move(tx)});
        auto bytes = engine::wait_reply(rx);
        ASSERT_TRUE(bytes) << bytes.error().full_text();
        Doc anew(dir, "anew.pdf", std::string(bytes->begin(), bytes->end()));
        ASSERT_TRUE(anew) << anew.error();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            for (std::size_t i = 0; i < c.order.size(); ++i) {
                auto t = text_wait(doc.id(), i);
                ASSERT_TRUE(t);
                EXPECT_NE(t->find("Seite" + std::to_string(c.order[i])), std::string::npos)
                    << "page " << i << ": " << *t;
                auto shown = render_wait(doc.id(), i, 0.5f);
                auto fresh = render_wait(anew.id(), i, 0.5f);
                ASSERT_TRUE(shown && fresh);
                EXPECT_TRUE(shown->pixels == fresh->pixels) << "page " << i;
            }
        }
        auto undone = engine_handle().undo(doc.id());
        ASSERT_TRUE(undone) << undone.error().full_text();
        for (std::uint64_t i = 0; i < 6; ++i) {
            auto t = text_wait(doc.id(), i);
            ASSERT_TRUE(t);
            EXPECT_NE(t->find("Seite" + std::to_string(i)), std::string::npos) << *t;
        }
    }
}

// The page on screen is not parsed again for the deletion or move of another page: the edit
// keeps it loaded. Counted in a child, which calls the engine's functions as the loop does.
TEST(PageCache, DeletingOrMovingPagesLoadsNoKeptPageAgain) {
    TempDir dir;
    const std::filesystem::path file = dir / "six.pdf";
    test::write_file(file, make_pdf(numbered_pages(6)));
    struct Case {
        EditCommand edit;
        std::uint64_t former_zero, former_two; // where the kept pages are afterwards
    };
    const Case cases[] = {{EditCommand::DeletePages{{1}}, 0, 1},
                          {EditCommand::MovePages{{4}, 0}, 1, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit.label());
        const int code = test::in_child([&] {
            auto rec = engine::open_document(engine::Library{}, file, std::nullopt);
            if (!rec)
                return 2;
            for (const std::uint64_t i : {0, 2})
                if (!engine::page_text(*rec, i))
                    return 3;
            const auto loads = rec->document.pages().loads();
            if (!engine::apply_edit(*rec, engine::Library{}, c.edit))
                return 4;
            auto zero = engine::page_text(*rec, c.former_zero);
            auto two = engine::page_text(*rec, c.former_two);
            if (!zero || zero->find("Seite0") == std::string::npos || !two ||
                two->find("Seite2") == std::string::npos)
                return 5;
            return rec->document.pages().loads() == loads ? 0 : 6;
        });
        EXPECT_EQ(code, 0);
    }
}

// A page let go of (it is closed when the engine has a moment) keeps its document open after
// the record let go of the document too, and works until it is closed; the document closes
// with it.
TEST(PageCache, APageLetGoOfKeepsItsDocumentUntilItCloses) {
    TempDir dir;
    const std::filesystem::path file = dir / "one.pdf";
    test::write_file(file, make_pdf({PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Vorher) Tj ET"}}));
    const int code = test::in_child([&] {
        const auto &p = engine::pdf::api();
        const std::size_t open_before = engine::testing::open_pdfium_documents();
        engine::DroppedPages dropped;
        {
            auto rec = engine::open_document(engine::Library{}, file, std::nullopt);
            if (!rec || !rec->document.query_page(0))
                return 2;
            rec->document.pages().hand_over(dropped);
        } // the record and its document are gone
        if (dropped.size() != 1 || engine::testing::open_pdfium_documents() != open_before + 1)
            return 3;
        auto text = dropped.front()->text();
        if (p.FPDF_GetPageWidthF(dropped.front()->page()) != 595.0f || !text ||
            p.FPDFText_CountChars(*text) != 6)
            return 4;
        dropped.clear();
        return engine::testing::open_pdfium_documents() == open_before ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
}

// What PDFium holds of a long file paged through, for a document that no edit has touched: as
// much after three times the pages as after the first run of them, each page still read right.
// Counted in a child, which calls the engine's functions as the command loop does.
TEST(PageCache, PagingThroughAnUntouchedFileHoldsNoMoreAsItGoes) {
    constexpr std::uint64_t kRun = engine::PdfiumDocument::kReloadAfterPages;
    std::vector<PdfPage> pages;
    for (std::uint64_t i = 0; i < 3 * kRun; ++i)
        pages.push_back(
            PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Seite" + std::to_string(i) + ") Tj ET"});
    TempDir dir;
    const std::filesystem::path file = dir / "long.pdf";
    test::write_file(file, make_pdf(pages));
    const int code = test::in_child([&] {
        auto rec = engine::open_document(engine::Library{}, file, std::nullopt);
        if (!rec)
            return 2;
        // Each page once, as one query command each; the loads PDFium holds since its last load.
        auto visit = [&](std::uint64_t from, std::uint64_t to) -> std::optional<std::uint64_t> {
            for (std::uint64_t i = from; i < to; ++i) {
                auto text = engine::page_text(*rec, i);
                if (!text || text->find("Seite" + std::to_string(i)) == std::string::npos)
                    return std::nullopt;
                engine::lighten_after_command(*rec);
            }
            return rec->document.pages().loads();
        };
        const auto after_one = visit(0, kRun);
        const auto after_three = visit(kRun, 3 * kRun);
        if (!after_one || !after_three)
            return 3;
        return *after_three == *after_one ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

// An edited document is not what its file holds: it stays loaded as it is.
TEST(PageCache, AnEditedDocumentIsNotLoadedAfresh) {
    std::vector<PdfPage> pages;
    for (std::uint64_t i = 0; i < engine::PdfiumDocument::kReloadAfterPages + 2; ++i)
        pages.push_back(PdfPage{.content = "BT /F1 24 Tf 72 720 Td (Seite) Tj ET"});
    TempDir dir;
    const std::filesystem::path file = dir / "edited.pdf";
    test::write_file(file, make_pdf(pages));
    const int code = test::in_child([&] {
        auto rec = engine::open_document(engine::Library{}, file, std::nullopt);
        if (!rec)
            return 2;
        rec->modified = true;
        for (std::uint64_t i = 0; i < pages.size(); ++i) {
            if (!engine::page_text(*rec, i))
                return 3;
            if (engine::lighten_after_command(*rec))
                return 4;
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// What the queries that read every page answer: the hits of two searches and the form's fields.
std::string whole_document_answers(engine::DocId id) {
    std::string out;
    for (const char *query : {"Seite", "ENTWURF"}) {
        auto hits = search_wait(id, query, false);
        if (!hits)
            return "search failed: " + hits.error().full_text();
        for (const auto &h : *hits) {
            out += fmt::format("hit p{} '{}'", h.page, h.text);
            for (const auto &r : h.rects)
                out += fmt::format(" [{:.1f} {:.1f} {:.1f} {:.1f}]", r.x0, r.y0, r.x1, r.y1);
            out += "\n";
        }
    }
    auto fields = fields_wait(id);
    if (!fields)
        return "fields failed: " + fields.error().full_text();
    for (const auto &f : *fields)
        out += fmt::format("field p{} #{} {} '{}' = '{}' [{:.1f} {:.1f}]\n", f.page, f.index,
                           int(f.kind), f.name, f.value.value_or("-"), f.rect.x0, f.rect.y0);
    return out;
}

// A query that reads every page (search, form fields) walks a load of its own where the document
// is what its source holds, taken afresh whenever memory has grown (here before every page), so
// that a long file does not stay parsed whole in the document; it answers exactly as the
// document's own pages do: on the file as opened, after an edit that loads the document from its
// new bytes, and (reading the document itself) after an edit that changed PDFium's document in
// place, which a fresh load of the file would not show.
TEST(PageWalk, WholeDocumentQueriesAnswerAsTheDocumentsOwnPages) {
    struct Case {
        const char *name;
        std::optional<EditCommand> edit;
        bool own_loads; // whether the walk may read loads of its own
    };
    const Case cases[] = {
        {"as opened", std::nullopt, true},
        {"watermarked (loaded from its new bytes)",
         EditCommand::Watermark{{0, 2}, "ENTWURF", 40, engine::Color{200, 0, 0, 255}, 30}, true},
        {"first page deleted in place", EditCommand::DeletePages{{0}}, false},
    };
    TempDir dir;
    const std::string form = test::paged_form_pdf();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(dir, "form.pdf", form);
        ASSERT_TRUE(doc) << doc.error();
        if (c.edit) {
            if (!c.own_loads)
                engine::testing::set_edit_hook([](engine::OpenDocument &d, const EditCommand &) {
                    engine::pdf::api().FPDFPage_Delete(d.document.handle(), 0);
                    return engine::Status{};
                });
            auto edited = engine_handle().edit(doc.id(), *c.edit);
            engine::testing::set_edit_hook({});
            ASSERT_TRUE(edited) << edited.error().full_text();
        }
        engine::testing::set_page_walk_budget(std::nullopt);
        const std::string own_pages = whole_document_answers(doc.id());
        engine::testing::set_page_walk_budget(0);
        const std::uint64_t loads_before = engine::testing::page_walk_loads();
        const std::string walked = whole_document_answers(doc.id());
        const std::uint64_t loads = engine::testing::page_walk_loads() - loads_before;
        engine::testing::set_page_walk_budget(engine::PageWalk::kBudget);
        EXPECT_EQ(walked, own_pages);
        EXPECT_NE(own_pages.find("field p"), std::string::npos) << own_pages;
        if (c.own_loads)
            EXPECT_GT(loads, 3u); // a fresh load for (nearly) every page of three walks
        else
            EXPECT_EQ(loads, 0u);
    }
}

} // namespace
