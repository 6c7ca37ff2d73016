// The bars' and side panels' rules without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/bar_actions.hpp"
#include "canvas/view.hpp"
#include "engine/utf8.hpp"
#include "panels/bar_rules.hpp"
#include "panels/bars.hpp"
#include "panels/left_rules.hpp"
#include "panels/right_rules.hpp"
#include "panels/side_panels.hpp"
#include "support/fake_engine.hpp"

using engine::EngineCommand;

namespace {

// The tab is built straight from a summary, without an App. The title test relies on the path
// given here: "/t/a.pdf" shows as "a.pdf".
app::DocumentTab make_tab(std::uint64_t pages, engine::DocId id = 1) {
    return app::DocumentTab(id, test::summary_of(pages, "/t/a.pdf"));
}

TEST(StatusBar, PathShortening) {
    struct Case {
        const char *name;
        float available;
        std::string path;
        std::string shown;
    };
    // With 12 characters a cut path shows the ellipsis and its last 11: "2024\Q3.pdf", or
    // "t/Größe.pdf", which is 13 bytes long. "/tmp/abc.pdf" has exactly 12 and stays whole. A
    // width that is not a number gives the same 12 instead of an empty text.
    const Case cases[] = {
        {"29 characters in 100 points", 100, "C:\\Daten\\Berichte\\2024\\Q3.pdf",
         "\u20262024\\Q3.pdf"},
        {"exactly the limit", 100, "/tmp/abc.pdf", "/tmp/abc.pdf"},
        {"wide enough", 1000, "/home/anna/Dokumente/Berichte/Q3.pdf",
         "/home/anna/Dokumente/Berichte/Q3.pdf"},
        // Umlauts count once and are never split.
        {"umlauts", 100, "/home/jürgen/Übersicht/Größe.pdf", "\u2026t/Größe.pdf"},
        {"not a number", NAN, "/a/b/c/d/e/f/g/h/i.pdf", "\u2026f/g/h/i.pdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panels::shorten_left(c.path, panels::path_char_limit(c.available)), c.shown);
    }
    EXPECT_EQ(panels::path_char_limit(100), 12u);
    EXPECT_EQ(panels::path_char_limit(24 + 6.5f * 30), 30u);
    // Converting an infinite float to an integer is undefined in C++, so unlimited room has to be
    // caught before the conversion and answered with the largest count.
    EXPECT_EQ(panels::path_char_limit(INFINITY), std::numeric_limits<std::size_t>::max());
}

TEST(StatusBar, PageFieldInputAndRefill) {
    struct Case {
        const char *text;
        std::optional<std::uint64_t> page; // 0-based
    };
    // The document has 5 pages. What is typed counts from 1 and the result from 0, so "5" gives 4,
    // the last page, while "0" and "6" lie outside. A plus sign and blanks around the number are
    // accepted; anything else beside the digits refuses the whole text. The last entry is too
    // large for 64 bits and must be refused, not wrapped round to some page.
    const Case cases[] = {{"+3", 2},   {" 3 ", 2},
                          {"3", 2},    {"5", 4},
                          {"3a", {}},  {"-3", {}},
                          {"0", {}},   {"6", {}},
                          {"", {}},    {"+", {}},
                          {"-", {}},   {"   ", {}},
                          {"3 4", {}}, {"99999999999999999999999", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panels::parse_page_field(c.text, 5), c.page);
    }
    struct Refill {
        const char *name;
        std::string text;
        bool focus;
        std::string after;
    };
    // Typed text survives a refill only while the field has the focus and is not empty. In every
    // other case the current page is written back, so a field cleared while focused shows a number
    // again.
    const Refill refills[] = {{"not focused", "4", false, "8"},
                              {"typing", "4", true, "4"},
                              {"cleared while focused", "", true, "8"},
                              {"empty", "", false, "8"}};
    for (const auto &r : refills) {
        SCOPED_TRACE(r.name);
        std::string text = r.text;
        // Page index 7 of 12 is shown as 8, since the field counts from 1.
        panels::refill_page_field(text, r.focus, 7, 12);
        EXPECT_EQ(text, r.after);
    }
}

// A document without a readable page shows "0 / 0", and nothing in the bar turns a page.
TEST(StatusBar, NoPagesShowZeroOfZero) {
    // The focus makes no difference here: without pages even a text being typed gives way to "0",
    // unlike the "typing" case of the refill test.
    for (const bool focus : {false, true}) {
        SCOPED_TRACE(focus);
        std::string text = "1";
        panels::refill_page_field(text, focus, 0, 0);
        EXPECT_EQ(text, "0");
    }
    EXPECT_FALSE(panels::page_turns_enabled(0));
    EXPECT_TRUE(panels::page_turns_enabled(1));
}

TEST(Toolbar, ZoomStepsAndPercent) {
    auto tab = make_tab(1);
    // The zoom functions take the time as an argument, so the test can use two fixed times and
    // tell by comparison whether a call stamped the tab. t0 lies a second after the clock's epoch
    // and so differs from a default time point.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
    const auto t1 = t0 + std::chrono::seconds(1);
    tab.zoom = 1.0f;
    tab.zoom_changed_at = t0;
    // Each step multiplies by 1.2, so two steps give 1.44 and not 1.4.
    canvas::zoom_in(tab, t1);
    EXPECT_FLOAT_EQ(tab.zoom, 1.2f);
    EXPECT_EQ(panels::percent_text(tab.zoom), "120 %");
    canvas::zoom_in(tab, t1);
    EXPECT_EQ(panels::percent_text(tab.zoom), "144 %");
    EXPECT_EQ(tab.fit, app::FitMode::None);
    // At the limit the zoom and its time stay; the fit mode still goes off.
    tab.zoom = 8.0f;
    tab.zoom_changed_at = t0;
    tab.fit = app::FitMode::Width;
    canvas::zoom_in(tab, t1);
    EXPECT_EQ(tab.zoom, 8.0f);
    EXPECT_EQ(tab.zoom_changed_at, t0);
    EXPECT_EQ(tab.fit, app::FitMode::None);
    // The 100 % preset at zoom 1.0 only switches fit off.
    tab.zoom = 1.0f;
    tab.fit = app::FitMode::Width;
    // The zoom is already 1.0, so the time must stay at t0, which the step at the limit left in
    // place. A new time here would report a change that did not happen.
    canvas::set_manual_zoom(tab, 1.0f, t1);
    EXPECT_EQ(tab.zoom_changed_at, t0);
    EXPECT_EQ(tab.fit, app::FitMode::None);
    EXPECT_EQ(panels::percent_text(0.8333333f), "83 %");
    EXPECT_EQ(panels::percent_text(1.25f), "125 %");
}

// The toolbar's width is summed from the same items it draws: buttons, separators (a gap, a line
// and a gap: three widgets), the tools with a gap after each group, and the zoom percentage.
TEST(Toolbar, WidthSummedFromItsItems) {
    using K = panels::ToolbarItem::Kind;
    using panels::Command;
    const int tools = static_cast<int>(canvas::all_tools().size());
    // Stands in for the measured width of the percentage text, so that the sums need no font.
    const float percent = 40;
    // An item without a kind counts as a command button, so these two name only their command.
    const panels::ToolbarItem open{.command = Command::Open}, save{.command = Command::Save};
    const panels::ToolbarItem separator{.kind = K::Separator}, zoom{.kind = K::Zoom};
    const panels::ToolbarItem right{.kind = K::RightEnd}, all_tools{.kind = K::Tools};
    struct Case {
        const char *name;
        std::vector<panels::ToolbarItem> items;
        panels::ToolbarRun run;
    };
    // A run holds the number of buttons and the points taken by everything else: 2 between
    // neighbouring widgets, 13 for a separator, 6 for the gap after a tool group, and the
    // percentage. Button, separator and button are 1 + 3 + 1 = 5 widgets with 4 gaps between them,
    // so 4 × 2 + 13 = 21. The program's own row is counted the same way, with its widgets less one
    // as the number of gaps.
    const Case cases[] = {
        {"nothing", {}, {0, 0}},
        {"one button", {open}, {1, 0}},
        {"two buttons and a separator", {open, separator, save}, {2, 4 * 2 + 13}},
        {"the percentage", {open, zoom}, {1, 2 + percent}},
        {"the mark takes no room", {open, right, save}, {2, 2}},
        {"the tools and their three group gaps",
         {all_tools},
         {tools, float((tools + 2) * 2 + 3 * 6)}},
        // The program's own row: two buttons each for file and history, the tools, seven view
        // buttons, three separators, three gaps between tool groups and the percentage.
        {"the toolbar",
         {panels::toolbar_items().begin(), panels::toolbar_items().end()},
         {2 + 2 + tools + 7,
          float(2 + 2 + tools + 7 + 3 * 3 + 3 + 1 - 1) * 2 + 3 * 13 + 3 * 6 + percent}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const panels::ToolbarRun run = panels::measure_toolbar(c.items, percent);
        EXPECT_EQ(run.buttons, c.run.buttons);
        EXPECT_FLOAT_EQ(run.fixed, c.run.fixed);
    }
    // The view group at the right end: seven buttons, the percentage and one separator.
    const panels::ToolbarRun view =
        panels::measure_toolbar(panels::toolbar_right_end(panels::toolbar_items()), percent);
    EXPECT_EQ(view.buttons, 7);
    // Seven buttons, three widgets for the separator and the percentage make 11 widgets, hence 10
    // gaps: 20 + 13 + 40 = 73 points.
    EXPECT_FLOAT_EQ(view.fixed, 10 * 2 + 13 + percent);
    // The right end is what follows the RightEnd mark; a row without the mark has none, rather
    // than counting as a whole.
    EXPECT_TRUE(panels::toolbar_right_end(std::vector{open, save}).empty());
    // A toolbar button shows only its icon.
    for (const auto &item : panels::toolbar_items()) {
        if (item.kind == K::Command) {
            EXPECT_FALSE(panels::command_row(item.command).icon.empty()) << int(item.command);
        }
    }
}

TEST(TabBar, TitleMarksUnsavedChanges) {
    auto tab = make_tab(1);
    EXPECT_EQ(app::tab_title(tab), "a.pdf");
    tab.summary.modified = true;
    EXPECT_EQ(app::tab_title(tab), "a.pdf \u2022");
}

// The arguments are the wanted width, the two limits and a fallback. Widths outside the range go
// to the nearer limit: 100 becomes 150 and 500 becomes 420. A width that is not a number has no
// nearer limit and takes the fallback, 290.
TEST(SidePanels, WidthsStayInTheirRanges) {
    EXPECT_EQ(panels::side_width(100, panels::kLeftMinWidth, panels::kLeftMaxWidth, 210), 150);
    EXPECT_EQ(panels::side_width(500, panels::kLeftMinWidth, panels::kLeftMaxWidth, 210), 420);
    EXPECT_EQ(panels::side_width(NAN, panels::kRightMinWidth, panels::kRightMaxWidth, 290), 290);
    EXPECT_EQ(panels::side_width(300, panels::kRightMinWidth, panels::kRightMaxWidth, 290), 300);
}

// --- search ---------------------------------------------------------------------------------

engine::SearchHit hit(std::uint64_t page, std::string text = "Wort") {
    // The first member stays empty: the counter, the stepping and the list texts checked here use
    // only the text and the page, which counts from 0.
    return {{}, std::move(text), page};
}

TEST(Search, StartSendsOnlyRealQueriesAsTyped) {
    test::FakeEngine fake;
    auto tab = make_tab(3);
    struct Case {
        std::string query;
        bool sent;
    };
    // A query of blanks alone is not sent, and the no-break space U+00A0 counts as a blank too.
    // The blanks around " Wort " do go to the engine, since they are part of what is searched for.
    const Case cases[] = {{"", false}, {"   ", false}, {"\t \u00A0", false}, {" Wort ", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        tab.search.query = c.query;
        EXPECT_EQ(panels::start_search(tab, fake.handle()), c.sent);
        // Taking the commands empties the fake's queue, so each round sees only what its own query
        // sent.
        auto cmds = fake.take();
        ASSERT_EQ(cmds.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            auto *s = test::as<EngineCommand::Search>(cmds[0]);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->query, c.query);
            // The query sent is kept apart from the field's text, which the user may go on
            // changing while the hits on show still belong to the earlier search.
            EXPECT_EQ(tab.search.searched, c.query);
        }
    }
}

TEST(Search, StateMachineWithWrapAround) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    auto tab = make_tab(9);
    tab.search.query = "Wort";
    EXPECT_FALSE(panels::shows_no_hits(tab.search)); // before the first search
    ASSERT_TRUE(panels::start_search(tab, fake.handle()));
    EXPECT_FALSE(panels::shows_no_hits(tab.search)); // running
    // The first command is kept so that its reply can still be sent after the second search has
    // started. That is the order in which an outdated answer could overwrite the newer one.
    auto first = fake.take();
    // A second search replaces the first: only its reply counts.
    ASSERT_TRUE(panels::start_search(tab, fake.handle()));
    auto second = fake.take();
    test::as<EngineCommand::Search>(first[0])->reply.send(std::vector{hit(8)});
    test::as<EngineCommand::Search>(second[0])->reply.send(
        std::vector{hit(1), hit(2), hit(4), hit(6), hit(7)});
    std::vector<std::string> errors;
    tab.poll_replies(textures, errors);
    // The outdated reply carried one hit on page 8, so five hits, "1/5" and page 1 show that it
    // was ignored. The first hit is chosen, and its page requested, as soon as the reply is taken
    // in.
    ASSERT_EQ(tab.search.hits.size(), 5u);
    EXPECT_EQ(panels::hit_counter(tab.search), "1/5");
    EXPECT_EQ(tab.goto_page, 1u);

    // The current hit counts from 0 and the counter from 1: index 2 reads "3/5". Three steps
    // forward therefore show 4/5, 5/5 and, past the end, 1/5; one step back from there wraps to
    // 5/5, whose hit is on page 7.
    tab.search.current = 2;
    const char *expected[] = {"4/5", "5/5", "1/5"};
    for (const char *e : expected) {
        panels::step_search_hit(tab, 1);
        EXPECT_EQ(panels::hit_counter(tab.search), e);
    }
    EXPECT_EQ(tab.goto_page, 1u);
    panels::step_search_hit(tab, -1);
    EXPECT_EQ(panels::hit_counter(tab.search), "5/5");
    EXPECT_EQ(tab.goto_page, 7u);
    panels::choose_search_hit(tab, 2);
    EXPECT_EQ(panels::hit_counter(tab.search), "3/5");
    EXPECT_EQ(tab.goto_page, 4u);

    // A failed search keeps the hits and reports "Suche: …".
    ASSERT_TRUE(panels::start_search(tab, fake.handle()));
    // The whole list of errors is compared, so this also shows that the two replies taken in
    // before, the outdated one included, reported nothing.
    test::as<EngineCommand::Search>(fake.take()[0])->reply.send(engine::fail("Seite 3 defekt"));
    tab.poll_replies(textures, errors);
    EXPECT_EQ(errors, std::vector<std::string>{"Suche: Seite 3 defekt"});
    EXPECT_EQ(panels::hit_counter(tab.search), "3/5");

    // No match: "Keine Treffer" once the reply is there.
    tab.search.query = "nichts";
    ASSERT_TRUE(panels::start_search(tab, fake.handle()));
    test::as<EngineCommand::Search>(fake.take()[0])->reply.send(std::vector<engine::SearchHit>{});
    tab.poll_replies(textures, errors);
    EXPECT_TRUE(panels::shows_no_hits(tab.search));
    // With no hits there is nothing an index could point at, so the current hit must be cleared
    // together with the list.
    EXPECT_FALSE(tab.search.current);

    // With one hit both directions keep it and ask for its page again.
    tab.search.hits = {hit(3)};
    tab.search.current = 0;
    for (int d : {1, -1}) {
        // The request is cleared before each step, because the index stays at 0 and only a fresh
        // request shows that the step did anything. A user who has scrolled away gets back to the
        // single hit this way.
        tab.goto_page.reset();
        panels::step_search_hit(tab, d);
        EXPECT_EQ(tab.search.current, 0u);
        EXPECT_EQ(tab.goto_page, 3u);
    }
}

// Page indexes count from 0 and labels from 1, so page 3 reads "S. 4". The hit's text loses its
// surrounding blanks and line break, which keeps it on one row. A bookmark without a target has no
// page part.
TEST(Search, ListTexts) {
    EXPECT_EQ(panels::hit_label(hit(3, "  Wort\n")), "S. 4  Wort");
    EXPECT_EQ(panels::bookmark_label({"Kapitel 1", 2, 0}), "Kapitel 1  \u00B7  S. 3");
    EXPECT_EQ(panels::bookmark_label({"Ohne Ziel", std::nullopt, 2}), "Ohne Ziel");
}

// --- outline --------------------------------------------------------------------------------

TEST(Outline, LongTitlesGiveWayToThePageNumber) {
    // Every character 7 points wide, as a stand-in for the UI font.
    const auto width = [](std::string_view text) {
        // Counts characters, not bytes, so an umlaut or the ellipsis is as wide as any letter and
        // the rooms below can be given as 7 times a number of characters.
        return 7.0f * static_cast<float>(engine::count_chars(text));
    };
    struct Case {
        const char *name;
        engine::BookmarkEntry entry;
        float room;
        std::string want;
    };
    // The page part is set aside first, then the ellipsis, and the title gets the rest. "Kapitel
    // 1" with its page part has 18 characters and fits into 7 × 18 uncut. For "Teil eins zwei", 16
    // characters less 10 and 1 leave 5, "Teil ", whose last blank is dropped before the ellipsis.
    const Case cases[] = {
        {"fits as it is", {"Kapitel 1", 2, 0}, 200, "Kapitel 1  \u00B7  S. 3"},
        {"exactly fits", {"Kapitel 1", 2, 0}, 7 * 18, "Kapitel 1  \u00B7  S. 3"},
        // 24 characters of room: 10 for the page part, 1 for the ellipsis, 13 of the title.
        {"title cut, number kept",
         {"Einleitung und Überblick", 11, 1},
         7 * 24,
         "Einleitung un\u2026  \u00B7  S. 12"},
        {"no blank before the ellipsis",
         {"Teil eins zwei", 11, 0},
         7 * 16,
         "Teil\u2026  \u00B7  S. 12"},
        {"cut between multi-byte characters",
         {"Übersicht Änderungen", 0, 0},
         7 * 21,
         "Übersicht Ä\u2026  \u00B7  S. 1"},
        {"no room for the title", {"Anhang", 99, 0}, 7 * 5, "\u2026  \u00B7  S. 100"},
        {"entry without page is cut too",
         {"Ohne Ziel im Dokument", std::nullopt, 0},
         7 * 8,
         "Ohne Zi\u2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = panels::fitted_bookmark_label(c.entry, c.room, width);
        EXPECT_EQ(got, c.want);
        // A label may be wider than its room only when the title is gone completely. With room for
        // 5 characters the "Anhang" entry still shows 12, as the page number is not cut. The
        // ellipsis takes three bytes in UTF-8, hence the 3.
        if (width(got) > c.room)
            EXPECT_EQ(got.substr(0, 3), "\u2026");
    }
}

TEST(Outline, AskedOnceAndAFailureIsNotAnEmptyOutline) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    auto tab = make_tab(2);
    panels::request_outline(tab, fake.handle());
    panels::request_outline(tab, fake.handle());
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    test::as<EngineCommand::Bookmarks>(cmds[0])->reply.send(engine::fail("Gliederung kaputt"));
    std::vector<std::string> errors;
    tab.poll_replies(textures, errors);
    // After a failure the outline is set but empty, which marks it as answered, so the panel,
    // asking again, sends nothing. The error text beside it tells the failure from a document that
    // has no bookmarks.
    ASSERT_TRUE(tab.outline);
    EXPECT_TRUE(tab.outline->empty());
    EXPECT_EQ(tab.outline_error, "Gliederung kaputt");
    panels::request_outline(tab, fake.handle());
    EXPECT_TRUE(fake.take().empty());
}

// --- thumbnails -----------------------------------------------------------------------------

TEST(Thumbnails, MoveTargetOfADrop) {
    struct Case {
        std::uint64_t from, onto;
        std::optional<std::uint64_t> target;
    };
    // Dropped further down, the page goes behind the one it was dropped on: 2 onto 5 gives target
    // 6. Dropped further up, it goes before it: 5 onto 2 gives 2. Dropped onto itself it makes no
    // edit, so no needless undo step arises.
    const Case cases[] = {{2, 5, 6}, {5, 2, 2}, {0, 1, 2}, {1, 0, 0}, {3, 3, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("{} onto {}", c.from, c.onto));
        auto edit = panels::drop_move(c.from, c.onto);
        // Stops the test when only one side has a value; the lines below read both without asking
        // again.
        ASSERT_EQ(edit.has_value(), c.target.has_value());
        if (!edit)
            continue;
        auto *m = std::get_if<engine::EditCommand::MovePages>(&edit->kind);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->pages, std::vector<std::uint64_t>{c.from});
        EXPECT_EQ(m->target, *c.target);
    }
}

TEST(Thumbnails, CtrlAndShiftSelection) {
    struct Case {
        const char *name;
        std::set<std::uint64_t> before;
        std::uint64_t current, clicked;
        panels::Modifiers mods;
        std::set<std::uint64_t> after;
        std::optional<std::uint64_t> goto_page;
    };
    // The two modifiers are Ctrl and Shift, in this order. Shift adds the pages from the current
    // page to the clicked one, both included and in either direction, to what was selected:
    // current 3 and click 7 add 3 to 7 and keep 0. Only the plain click replaces the selection and
    // asks for the page; the others leave the view where it is.
    const Case cases[] = {
        {"plain click", {1, 4}, 0, 3, {}, {3}, 3},
        {"ctrl adds", {1}, 0, 3, {true, false}, {1, 3}, {}},
        {"ctrl removes", {1, 3}, 0, 3, {true, false}, {1}, {}},
        {"shift adds the range", {0}, 3, 7, {false, true}, {0, 3, 4, 5, 6, 7}, {}},
        {"shift upwards", {}, 5, 2, {false, true}, {2, 3, 4, 5}, {}},
        {"ctrl wins over shift", {}, 0, 4, {true, true}, {4}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = make_tab(10);
        tab.selected_pages = c.before;
        tab.current_page = c.current;
        panels::thumbnail_click(tab, c.clicked, c.mods);
        EXPECT_EQ(tab.selected_pages, c.after);
        EXPECT_EQ(tab.goto_page, c.goto_page);
    }
}

TEST(Thumbnails, SizeAndAspect) {
    auto s = test::summary_of(2, std::nullopt, 800, 400);
    s.page_sizes[1] = {0, 50};
    // The aspect is height by width, 400 / 800. A width of 0 is taken as 1 to avoid a division by
    // zero. Page 5 does not exist in this summary and gets the aspect of A4, 841.89 / 595.276.
    EXPECT_FLOAT_EQ(panels::thumbnail_aspect(s, 0), 0.5f);
    EXPECT_FLOAT_EQ(panels::thumbnail_aspect(s, 1), 50.0f); // width 0 counts as 1
    EXPECT_FLOAT_EQ(panels::thumbnail_aspect(s, 5), 1.4142852f);
    // A width below 80 points is raised to 80 before the scale is applied, hence 80 × 2 = 160. A
    // scale that is negative or not a number gives 0, and a result beyond 32 bits stops at the
    // largest value instead of overflowing in the conversion.
    EXPECT_EQ(panels::thumbnail_pixels(40, 2), 160u);
    EXPECT_EQ(panels::thumbnail_pixels(150, 1), 150u);
    EXPECT_EQ(panels::thumbnail_pixels(150, NAN), 0u);
    EXPECT_EQ(panels::thumbnail_pixels(150, -1), 0u);
    EXPECT_EQ(panels::thumbnail_pixels(1e30f, 1), std::numeric_limits<std::uint32_t>::max());
}

TEST(Thumbnails, AFailedThumbnailIsNotAskedForAgainUntilTheNextSummary) {
    test::FakeEngine fake;
    test::FakeTextures textures;
    auto tab = make_tab(2);
    tab.opening = false; // the canvas has laid the tab out: its thumbnails may be asked for
    std::vector<std::string> errors;
    panels::request_thumbnail(tab, fake.handle(), 0, 160);
    panels::request_thumbnail(tab, fake.handle(), 0, 160); // in flight
    auto cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    test::as<EngineCommand::Thumbnail>(cmds[0])->reply.send(engine::fail("kaputt"));
    tab.poll_replies(textures, errors);
    // A failed thumbnail is remembered without an error message; compare the search, whose failure
    // is reported.
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(tab.thumbnails.contains(0));
    // Stands for three drawn frames. Without the remembered failure a broken page would send a new
    // command to the engine in each of them.
    for (int frame = 0; frame < 3; ++frame)
        panels::request_thumbnail(tab, fake.handle(), 0, 160);
    EXPECT_TRUE(fake.take().empty());
    // A page that arrived is not asked for again either.
    panels::request_thumbnail(tab, fake.handle(), 1, 160);
    cmds = fake.take();
    ASSERT_EQ(cmds.size(), 1u);
    test::as<EngineCommand::Thumbnail>(cmds[0])->reply.send(test::bitmap(4, 4));
    tab.poll_replies(textures, errors);
    EXPECT_TRUE(tab.thumbnails.contains(1));
    panels::request_thumbnail(tab, fake.handle(), 1, 160);
    EXPECT_TRUE(fake.take().empty());
    // The next summary forgets the failure.
    tab.apply_summary(test::summary_of(2));
    panels::request_thumbnail(tab, fake.handle(), 0, 160);
    EXPECT_EQ(fake.take().size(), 1u);
}

// --- right panel ----------------------------------------------------------------------------

TEST(ToolSettings, ColourPresetsAndSwatches) {
    // The last argument decides about the alpha: with false the swatch brings its own 255, with
    // true the 90 chosen before stays and only the colour changes.
    panels::Rgba8 c{1, 2, 3, 90};
    panels::apply_swatch(c, {31, 41, 51, 255}, false);
    EXPECT_EQ(c, (panels::Rgba8{31, 41, 51, 255}));
    c = {1, 2, 3, 90};
    panels::apply_swatch(c, {31, 41, 51, 255}, true);
    EXPECT_EQ(c, (panels::Rgba8{31, 41, 51, 90}));
}

TEST(ToolSettings, SliderClamps) {
    struct Case {
        float value, lo, hi, shown;
    };
    // Each row is a value, the two limits and what is shown. A value that is not a number takes
    // the lower limit; a plain comparison with the limits would let it through.
    const Case cases[] = {{100, 6, 72, 72},   {3, 6, 72, 6},   {0.1f, 0.5f, 20, 0.5f},
                          {25, 0.5f, 20, 20}, {61, 8, 60, 60}, {NAN, 8, 60, 8},
                          {12, 6, 72, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(panels::clamp_to(c.value, c.lo, c.hi), c.shown);
    }
}

TEST(ToolSettings, DateStampIsTheLocalDate) {
    std::tm tm{};
    tm.tm_year = 2027 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    // The fields are read as local time. Noon keeps the moment well away from a change of date,
    // and the -1 below lets mktime find out by itself whether daylight saving time applies.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(panels::stamp_date_text(when), "05.03.2027");
}

TEST(ToolSettings, PickedImages) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("lumora-picked-{}", ::getpid());
    std::filesystem::create_directories(dir);
    // A 3 × 2 PNG written by the screenshot writer.
    const std::vector<std::uint8_t> px(3 * 2 * 4, 200);
    ASSERT_FALSE(autotest::write_png_rgba(dir / "foto.png", 3, 2, px));
    auto write = [&](const char *name, const std::vector<std::uint8_t> &bytes) {
        // The stream is a temporary that ends with this statement, so the file is written out and
        // closed before its path is returned and read.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return dir / name;
    };
    auto good = panels::load_picked_image(dir / "foto.png");
    ASSERT_TRUE(good) << good.error().message();
    EXPECT_EQ(good->name, "foto.png");
    EXPECT_EQ(good->width, 3u);
    EXPECT_EQ(good->height, 2u);
    // The picked image keeps the file's bytes as they are, not the decoded pixels, which would be
    // 3 × 2 × 4 = 24 bytes.
    EXPECT_EQ(good->bytes.size(), std::filesystem::file_size(dir / "foto.png"));
    const std::string text = "kein Bild";
    // Refusals in German: the size read from the header, before anything is decoded.
    auto header = [](std::string_view start, std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> b(start.begin(), start.end());
        for (std::uint32_t v : {w, h})
            for (int shift : {24, 16, 8, 0})
                b.push_back(std::uint8_t(v >> shift));
        b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
        return b;
    };
    // The length is given because the text contains zero bytes; without it the string would end
    // after the 8 bytes of the signature.
    const std::string png_start("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // The second size has 10,000,000,000 pixels, more than 32 bits hold. A product formed in 32
    // bits would wrap to a smaller number and could slip under a limit.
    const Case refused[] = {
        {"riesig.png", header(png_start, 20000, 20000), "Bild zu groß (20000 × 20000 Pixel)"},
        {"sehr-riesig.png", header(png_start, 100000, 100000),
         "Bild zu groß (100000 × 100000 Pixel)"},
        {"text.png", std::vector<std::uint8_t>(text.begin(), text.end()),
         "Bild nicht lesbar: kein PNG, JPEG, WebP, GIF, TIFF oder BMP"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        auto r = panels::load_picked_image(write(c.name, c.bytes));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_FALSE(panels::load_picked_image(dir / "fehlt.png"));
    std::filesystem::remove_all(dir);
}

TEST(DocumentSection, FactTexts) {
    struct Size {
        std::uint64_t bytes;
        const char *text;
    };
    // The units step by 1024: 1023 bytes are still shown as bytes, and 1572864 is 1.5 × 1024 ×
    // 1024.
    const Size sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1572864, "1.5 MB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(panels::file_size_text(s.bytes), s.text);
    // A point is 1/72 inch, so 595.276 × 25.4 / 72 gives 210 mm. The object below is 100 × 50
    // points, which is 35.3 × 17.6 mm, and its page index 4 is shown as 5.
    EXPECT_EQ(panels::page_size_text(595.276f, 841.89f),
              "210 \u00D7 297 mm \u00B7 595 \u00D7 842 pt");
    EXPECT_EQ(panels::object_size_text({10, 10, 110, 60}, 4), "35.3 \u00D7 17.6 mm \u00B7 Seite 5");
    // The summary has one page, so index 3 is missing and A4 is returned instead of reading past
    // the end.
    EXPECT_EQ(engine::page_size_or_a4(test::summary_of(1).page_sizes, 3),
              (std::pair<float, float>{595.276f, 841.89f}));
    EXPECT_EQ(panels::all_pages(3), (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(DocumentSection, MetadataBuffersFollowTheDocument) {
    engine::DocSummary a = test::summary_of(1), b = test::summary_of(1);
    a.title = "Bericht";
    a.author = "Anna";
    b.title = "Angebot";
    panels::MetadataBuffers buf;
    panels::refill_metadata(buf, 1, a);
    EXPECT_EQ(buf.title, "Bericht");
    EXPECT_EQ(buf.subject, "");
    // The document has no subject at all and the buffer holds an empty text. The two must count as
    // equal, or the button would be enabled before anything is typed.
    EXPECT_FALSE(panels::metadata_changed(buf, a));
    // Typing enables the button; the same document does not refill.
    buf.author += "x";
    EXPECT_TRUE(panels::metadata_changed(buf, a));
    // The panel can refill on every frame: as long as neither the document nor its own values have
    // changed, the call leaves the typing alone.
    panels::refill_metadata(buf, 1, a);
    EXPECT_EQ(buf.author, "Annax");
    buf.author.pop_back();
    EXPECT_FALSE(panels::metadata_changed(buf, a));
    // Another document refills, and coming back drops what was typed.
    buf.title = "Neu";
    panels::refill_metadata(buf, 2, b);
    EXPECT_EQ(buf.title, "Angebot");
    EXPECT_EQ(buf.author, "");
    panels::refill_metadata(buf, 1, a);
    EXPECT_EQ(buf.title, "Bericht");
    // The document's own values change ("Metadaten entfernen", an undo): the buffers follow, so
    // the old title is neither shown nor written back; text typed before is dropped with them.
    buf.subject = "getippt";
    engine::DocSummary stripped = a;
    stripped.title.reset();
    stripped.author.reset();
    panels::refill_metadata(buf, 1, stripped);
    EXPECT_EQ(buf.title, "");
    EXPECT_EQ(buf.author, "");
    EXPECT_EQ(buf.subject, "");
    EXPECT_FALSE(panels::metadata_changed(buf, stripped));
    panels::refill_metadata(buf, 1, a);
    EXPECT_EQ(buf.title, "Bericht");
    // All four fields go out, the cleared title as an empty text.
    buf.title.clear();
    auto edit = panels::metadata_edit(buf);
    auto *m = std::get_if<engine::EditCommand::SetMetadata>(&edit.kind);
    ASSERT_NE(m, nullptr);
    // The cleared title must go out as an empty text and not as a missing value, so that the edit
    // says what the title is to become.
    EXPECT_EQ(m->title, std::optional<std::string>(""));
    EXPECT_EQ(m->author, std::optional<std::string>("Anna"));
    EXPECT_EQ(m->subject, std::optional<std::string>(""));
    EXPECT_EQ(m->keywords, std::optional<std::string>(""));
}

TEST(FormSection, TextSentOnFocusLossOnlyWhenChanged) {
    engine::FormFieldInfo f{.page = 0,
                            .index = 3,
                            .kind = engine::FormFieldKind::Text,
                            .name = "",
                            .value = std::nullopt};
    // A field without a name is titled by its index, 3; once a name is set, as at the end of this
    // test, the name is used.
    EXPECT_EQ(panels::form_field_title(f), "Feld 3");
    panels::FormFieldBuffers buffers;
    // The first call for a field creates its buffer from the field's value, here none and so
    // empty. The reference points into the buffers, so writing to it below is what typing in the
    // panel does.
    std::string &buf = panels::form_buffer(buffers, 1, f);
    EXPECT_EQ(buf, "");
    struct Case {
        const char *name;
        std::string typed;
        bool lost_focus;
        bool sent;
    };
    // Both conditions are needed: the field has lost the focus and its text differs from the
    // document's. Sending while typing would make an edit of each keystroke, and sending unchanged
    // text would make an edit for merely passing through the field. A missing value equals an
    // empty text here.
    const Case cases[] = {{"typing", "Anna", false, false},
                          {"left unchanged", "", true, false},
                          {"left changed", "Anna", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        buf = c.typed;
        auto edit = panels::form_text_commit(f, buf, c.lost_focus);
        ASSERT_EQ(edit.has_value(), c.sent);
        if (edit) {
            auto *t = std::get_if<engine::EditCommand::SetFieldText>(&edit->kind);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->value, "Anna");
            EXPECT_EQ(t->index, 3u);
        }
    }
    EXPECT_EQ(panels::form_kind_name(engine::FormFieldKind::ListBox), "List");
    f.name = "Land";
    EXPECT_EQ(fmt::format("{} ({})", panels::form_field_title(f),
                          panels::form_kind_name(engine::FormFieldKind::ListBox)),
              "Land (List)");
}

} // namespace

namespace {

// An App joined to a fake engine and fake textures. The App keeps a pointer to the textures, and
// members are destroyed in reverse order, so it has to stay the last one declared.
struct AppFixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    app::App app;
    AppFixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
    }
    void add(engine::DocId id, bool modified = false) {
        auto s = test::summary_of(2, fmt::format("/t/{}.pdf", id));
        s.modified = modified;
        s.can_undo = true;
        app.add_document_tab(id, std::move(s));
    }
    // Answers edits, undo and redo with a fresh summary.
    void answer() {
        // Each of the three commands carries its own reply channel. The summary allows both undo
        // and redo, so a test can call them one after the other without keeping a history.
        fake.respond([](EngineCommand &c) {
            auto s = test::summary_of(2);
            s.can_undo = s.can_redo = true;
            if (auto *e = test::as<EngineCommand::Edit>(c))
                e->reply.send(s);
            else if (auto *u = test::as<EngineCommand::Undo>(c))
                u->reply.send(s);
            else if (auto *r = test::as<EngineCommand::Redo>(c))
                r->reply.send(s);
        });
    }
};

TEST(TabBar, ActivationBeforeClose) {
    struct Case {
        const char *name;
        std::optional<std::size_t> activate, close;
        bool modified_closed;
        std::size_t tabs_left, active;
        bool asks;
    };
    // The activation is carried out first, and both indexes mean the order before the close. In
    // "both", tab 2 becomes active and then moves to index 1 when tab 0 goes. An unsaved tab is
    // not closed: it stays among the three, becomes the active one and the question is asked, so
    // the user sees the document it is about.
    const Case cases[] = {
        {"activate only", 2, {}, false, 3, 2, false},
        // Activating the last tab and closing the first: the last stays active.
        {"both", 2, 0, false, 2, 1, false},
        {"close an unsaved tab", 0, 1, true, 3, 1, true},
        {"close only", {}, 0, false, 2, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        // The ids 1 to 3 lie at the indexes 0 to 2, so id - 1 is the index, and the activated tab
        // can be recognised further down by its id after the indexes have moved.
        for (engine::DocId id = 1; id <= 3; ++id)
            f.add(id, c.modified_closed && c.close && *c.close == id - 1);
        f.app.active = 0;
        app::carry_out_tab_requests(f.app, c.activate, c.close);
        EXPECT_EQ(f.app.tabs.size(), c.tabs_left);
        EXPECT_EQ(f.app.active, c.active);
        EXPECT_EQ(f.app.modal.get<app::Modal::ConfirmClose>() != nullptr, c.asks);
        if (c.activate && c.close && !c.asks) {
            EXPECT_EQ(f.app.tabs[f.app.active].id, engine::DocId(*c.activate + 1));
        }
    }
}

TEST(FormSection, NoCrossWritingBetweenTwoDocuments) {
    AppFixture f;
    f.add(1);
    f.add(2);
    engine::FormFieldInfo field{
        .page = 0, .index = 4, .kind = engine::FormFieldKind::Text, .value = "leer"};
    auto &buffers = f.app.form_field_buffers;
    // The buffers are keyed by document, page and field index. Both documents have a field 4 on
    // page 0, so without the document in the key the second would show "Anna" and could write it
    // into its own form.
    panels::form_buffer(buffers, 1, field) = "Anna";
    EXPECT_EQ(panels::form_buffer(buffers, 2, field), "leer"); // its own buffer
    // Opening another document keeps both.
    f.add(3);
    EXPECT_EQ(buffers.texts.size(), 2u);
    // The answers must be set up before the first edit: the checks below look at the buffers right
    // after each call, without polling in between.
    f.answer();
    // An edit, an undo and a redo drop only their document's typing.
    f.app.active = 0;
    f.app.apply_edit(engine::EditCommand::RotatePages{{0}, 1});
    EXPECT_FALSE(buffers.texts.contains({1, 0, 4}));
    EXPECT_TRUE(buffers.texts.contains({2, 0, 4}));
    // Typed anew before each step, because the step before has dropped it; otherwise the next
    // check would pass without the undo or redo doing anything.
    panels::form_buffer(buffers, 1, field) = "Anna";
    f.app.undo();
    EXPECT_FALSE(buffers.texts.contains({1, 0, 4}));
    panels::form_buffer(buffers, 1, field) = "Anna";
    f.app.redo();
    EXPECT_FALSE(buffers.texts.contains({1, 0, 4}));
    EXPECT_EQ(buffers.texts.at({2, 0, 4}), "leer");
    // Closing a tab drops its buffers; the others stay.
    panels::form_buffer(buffers, 1, field) = "Anna";
    // The argument is the tab's index and not the document's id: index 1 is document 2, so its
    // typing goes and that of document 1 stays.
    f.app.close_document(1, false);
    f.fake.stop();
    EXPECT_FALSE(buffers.texts.contains({2, 0, 4}));
    EXPECT_EQ(buffers.texts.at({1, 0, 4}), "Anna");
}

} // namespace
