// The recognition job: its events with scripted pages, and with the real engine and Tesseract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "ocr/recognize.hpp"
#include "ocr/worker.hpp"
#include "support/scan_pages.hpp"

namespace {

using engine::EditCommand;
using ocr::OcrEvent;

// Reads until recv yields nothing. The tests rely on the job, and the sender moved into it, being
// gone by then, so the loop ends after the job's last event.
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
    // The fields are filled by position, so a change in their order in OcrJob must be followed
    // here. The total is passed apart from the page list because the progress events report it
    // unchanged, even when fewer sizes cut the job short.
    return ocr::OcrJob{
        std::move(tx), std::move(handle), std::move(pages), std::move(sizes), "de-DE", total, doc};
}

// One white pixel is enough here: the scripted recognisers ignore the bitmap and answer from their
// own script.
const ocr::PageRenderer fake_render = [](engine::DocId, std::uint64_t,
                                         float) -> engine::Result<engine::PageBitmap> {
    return engine::PageBitmap{std::vector<std::uint8_t>(4, 255), 1, 1};
};

// An empty character list is a success, not a failure: it marks a page that has to be recognised.
const ocr::PageTextReader no_text =
    [](engine::DocId, std::uint64_t) -> engine::Result<std::vector<engine::CharBox>> {
    return std::vector<engine::CharBox>{};
};

// Characters filling the top half of an A4 page: a page of body text.
std::vector<engine::CharBox> body_text() {
    std::vector<engine::CharBox> chars;
    // Rows start at 421, just above half of 841.89, and the last one is at 817, which makes 34
    // rows. Columns run from 72 to 516, which makes 75. The 2550 boxes touch each other without
    // gaps, so the text covers a large closed area of the page.
    for (float y = 421; y < 820; y += 12)
        for (float x = 72; x < 520; x += 6)
            chars.push_back({U'e', x, y, x + 6, y + 12});
    return chars;
}

TEST(OcrJob, EventsOfScriptedRuns) {
    // The cases below fill this by position and leave off trailing fields that keep their
    // defaults. A new field therefore belongs at the end, or the lists of the longer cases shift.
    struct Case {
        const char *name;
        std::vector<std::uint64_t> pages;
        std::vector<std::pair<float, float>> sizes;
        int failing_call; // 1-based recognise call that fails, 0 for none
        // The first number counts the pages already gone through, not the page's own number: pages
        // 4 and 5 give 0 and 1. The event comes before any work on the page, so a page that fails
        // still has its progress event.
        std::vector<OcrEvent::Progress> progress;
        std::vector<std::uint64_t> done_pages;      // empty with a failure
        std::vector<std::uint64_t> text_pages = {}; // pages that carry body text
        std::vector<std::uint64_t> with_text = {};  // reported as left alone
        bool reader_fails = false;
        std::vector<std::uint64_t> turn_unknown = {}; // recognition cannot tell which way up
        // Unlike text_pages, such a page is rendered and recognised first, because only the
        // comparison with the words read shows that its text already holds them. It then ends up
        // in with_text, not among the done pages.
        std::vector<std::uint64_t> layer_pages = {};  // a short text where the word is read
    };
    const std::pair<float, float> a4{595.276f, 841.89f};
    // In the case with fewer sizes, three pages and two sizes give two rounds, yet the total stays
    // 3. In the case where page 2 fails, the run stops at once: there is no progress for the third
    // page and no Done with the first page's words.
    const Case cases[] = {
        {"all pages", {0, 1, 2}, {a4, a4, a4}, 0, {{0, 3}, {1, 3}, {2, 3}}, {0, 1, 2}},
        {"fewer sizes limit the job", {4, 5, 6}, {a4, a4}, 0, {{0, 3}, {1, 3}}, {4, 5}},
        {"page 2 of 3 fails", {0, 1, 2}, {a4, a4, a4}, 2, {{0, 3}, {1, 3}}, {}},
        {"pages with text are left alone and listed",
         {0, 1, 2, 3},
         {a4, a4, a4, a4},
         0,
         {{0, 4}, {1, 4}, {2, 4}, {3, 4}},
         {0, 2},
         {1, 3},
         {1, 3}},
        {"every page has text", {5}, {a4}, 0, {{0, 1}}, {}, {5}, {5}},
        {"the characters cannot be asked for", {0, 1}, {a4, a4}, 0, {{0, 2}}, {}, {}, {}, true},
        {"a page of unclear orientation gets no words",
         {0, 1, 2},
         {a4, a4, a4},
         0,
         {{0, 3}, {1, 3}, {2, 3}},
         {0, 2},
         {},
         {},
         false,
         {1}},
        {"a page whose short text holds every word read is left alone",
         {0, 1},
         {a4, a4},
         0,
         {{0, 2}, {1, 2}},
         {0},
         {},
         {1},
         false,
         {},
         {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = engine::make_channel<OcrEvent>();
        int calls = 0;
        // The recogniser is not told which page it gets, so it takes the last entry here as the
        // current one. That holds as long as a page is recognised right after it is rendered;
        // rendering ahead would tie the scripted answers to the wrong pages.
        std::vector<std::uint64_t> rendered;
        // The checks run from strongest to weakest: a failing reader wins over any text, and a
        // page listed nowhere has no characters and goes on to recognition.
        const ocr::PageTextReader text =
            [&](engine::DocId doc,
                std::uint64_t page) -> engine::Result<std::vector<engine::CharBox>> {
            EXPECT_EQ(doc, 7u);
            if (c.reader_fails)
                return engine::fail("Engine antwortet nicht");
            if (std::ranges::find(c.text_pages, page) != c.text_pages.end())
                return body_text();
            // The recognised word's box below, as an earlier recognition's layer holds it.
            if (std::ranges::find(c.layer_pages, page) != c.layer_pages.end())
                return std::vector<engine::CharBox>{{U'W', 1, 2, 3, 4}};
            return std::vector<engine::CharBox>{};
        };
        const ocr::PageRenderer render = [&](engine::DocId doc, std::uint64_t page, float scale) {
            rendered.push_back(page);
            return fake_render(doc, page, scale);
        };
        const ocr::PageRecognizer recognize = [&](const engine::PageBitmap &, float scale,
                                                  float h) -> engine::Result<ocr::PageReading> {
            // The counter goes up before the comparison, so the first call is 1 and a failing_call
            // of 0 matches none. It counts recognise calls, not pages: a page left alone for its
            // body text does not move it.
            if (++calls == c.failing_call)
                return engine::fail("OCR-Lauf");
            // The reading has no words and its flag is set. The job must go on with the next page
            // and list this one in turn_unknown instead of failing.
            if (std::ranges::find(c.turn_unknown, rendered.back()) != c.turn_unknown.end())
                return ocr::PageReading{{}, true};
            // PDF sizes are in points, 72 to the inch, so 300 dpi means about 4.17 pixels per
            // point; an A4 width of 595.276 points becomes about 2480 pixels. The height checked
            // next stays in points.
            EXPECT_FLOAT_EQ(scale, 300.0f / 72.0f);
            EXPECT_FLOAT_EQ(h, 841.89f);
            // The box has to equal the one the text reader gives for layer_pages, since the case
            // with a short text depends on the word lying where that text already is.
            return ocr::PageReading{{{"Wort", {1, 2, 3, 4}}}};
        };
        {
            // The job lives in a block of its own: it holds the sender, and the closing brace
            // destroys it before drain starts reading.
            const auto job = job_for(std::move(tx), c.pages, c.sizes, c.pages.size());
            ocr::run_ocr_job(job, text, render, recognize);
        }
        const auto events = drain(rx);
        // One progress event for each page begun, then exactly one closing event, Done or Failed.
        // The count is asserted first because the loop below indexes into the events.
        ASSERT_EQ(events.size(), c.progress.size() + 1);
        for (std::size_t i = 0; i < c.progress.size(); ++i) {
            const auto *p = std::get_if<OcrEvent::Progress>(&events[i].kind);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(*p, c.progress[i]);
        }
        const auto &last = events.back().kind;
        // A failure leaves no partial result, so for failed runs only the message is compared, and
        // it must arrive word for word as the reader or recogniser gave it.
        if (c.failing_call || c.reader_fails) {
            const auto *f = std::get_if<OcrEvent::Failed>(&last);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->text, c.reader_fails ? "Engine antwortet nicht" : "OCR-Lauf");
        } else {
            const auto *d = std::get_if<OcrEvent::Done>(&last);
            ASSERT_NE(d, nullptr);
            std::vector<std::uint64_t> pages;
            for (const auto &p : d->pages) {
                pages.push_back(p.page);
                // The scripted recogniser gives one word for a page it can read, so a done page
                // with none or two would show words lost or taken from another page.
                ASSERT_EQ(p.words.size(), 1u);
            }
            EXPECT_EQ(pages, c.done_pages);
            EXPECT_EQ(d->with_text, c.with_text);
            EXPECT_EQ(d->turn_unknown, c.turn_unknown);
            // A page left alone is not even rendered.
            std::vector<std::uint64_t> read = c.done_pages;
            // The pages rendered are those done, those of unclear orientation and those dropped
            // after the comparison of words. With done pages 0 and 2 and the unclear page 1, the
            // joined list is 0, 2, 1; sorting makes it 0, 1, 2, the order in which the job went
            // through them.
            read.insert(read.end(), c.turn_unknown.begin(), c.turn_unknown.end());
            read.insert(read.end(), c.layer_pages.begin(), c.layer_pages.end());
            std::ranges::sort(read);
            EXPECT_EQ(rendered, read);
        }
    }
}

TEST(OcrJob, SendsToAGoneReceiverAreIgnored) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    // Assigning an empty receiver drops the channel's only reading end before the job starts, so
    // the job's very first send already has nobody to take it.
    rx = engine::Receiver<OcrEvent>{};
    const auto job = job_for(std::move(tx), {0}, {{100, 100}}, 1);
    ocr::run_ocr_job(job, no_text, fake_render, [](const engine::PageBitmap &, float, float) {
        return engine::Result<ocr::PageReading>{};
    });
    SUCCEED();
}

TEST(OcrJob, EngineGoneWhileWaitingForAPage) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    // This goes through the worker's real entry point with the default handle, so the text reader
    // and renderer are the engine's and not scripted ones. The job must turn the closed reply
    // channel into a Failed event rather than wait.
    ocr::ocr_worker_main(job_for(std::move(tx), {0}, {{100, 100}}, 1));
    const auto events = drain(rx);
    ASSERT_EQ(events.size(), 2u);
    const auto *f = std::get_if<OcrEvent::Failed>(&events[1].kind);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, "Engine antwortet nicht");
}

// A scan of an A4 page with one line: its text is only in its pixels.
struct RealDoc {
    // Set only once the engine has started. The tests check doc against 0 before they use the
    // handle; without that check, a failed start would mean dereferencing an empty optional.
    std::optional<engine::EngineHandle> handle;
    engine::DocId doc = 0;
    std::string failure;
    RealDoc() {
        // Static, so the engine is started once per test process and its handle is copied into
        // each RealDoc. A failed start is kept as well and is reported by every later RealDoc.
        static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!shared) {
            failure = shared.error().full_text();
            return;
        }
        handle = *shared;
        scan_pages::Folder folder;
        scan_pages::Sheet sheet;
        sheet.lines = {{"Rechnung Nummer 4711", 72, 700, 24}};
        auto scan = scan_pages::make_scan(*handle, folder.path, sheet);
        if (!scan)
            failure = scan.error().full_text();
        else
            doc = *scan;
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
    // Page indexes count from 0 while the message counts from 1, so index 3 is reported as "Seite
    // 4". The scan has only the page with index 0.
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
            // The whole list is compared, so a missing word, an extra one or a different reading
            // order fails here.
            EXPECT_EQ(texts, (std::vector<std::string>{"Rechnung", "Nummer", "4711"}));
        } else {
            const auto *f = std::get_if<OcrEvent::Failed>(&job_events[1].kind);
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->text.starts_with(c.failed_prefix)) << f->text;
        }
    }
}

} // namespace

namespace {

// The words the worker gives for one page of `doc`, or the failure it reported.
engine::Result<std::vector<engine::OcrWord>>
recognised(const engine::EngineHandle &h, engine::DocId doc, std::pair<float, float> size) {
    // Asks for page 0 alone, and `size` must be the page's size as it is shown. Progress events
    // are passed over; the first Failed or Done decides the result.
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    ocr::ocr_worker_main(job_for(std::move(tx), {0}, {size}, 1, h, doc));
    for (auto &e : drain(rx)) {
        if (auto *f = std::get_if<OcrEvent::Failed>(&e.kind))
            return engine::fail("{}", f->text);
        if (auto *d = std::get_if<OcrEvent::Done>(&e.kind)) {
            // A page that was left alone for its text, or whose orientation stayed unclear, gives
            // a Done without pages. That counts as a failure here, so callers do not mistake it
            // for a page read as empty.
            if (d->pages.size() != 1)
                return engine::fail("{} Seiten statt einer", d->pages.size());
            return std::move(d->pages[0].words);
        }
    }
    return engine::fail("kein Ergebnis");
}

// Splits at white space only, so punctuation stays on its word: "Labor." must be recognised with
// its full stop to match.
std::vector<std::string> words_of(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string texts(const std::vector<engine::OcrWord> &words) {
    std::string out;
    for (const auto &w : words)
        out += w.text + " ";
    return out;
}

} // namespace

// A product sheet as scanners see it: a big bold title, a one-line subtitle of its own size and
// a body of smaller lines. Every word of every line is read, on its line.
TEST(OcrJob, EveryLineOfASheetWithMixedSizesIsRead) {
    RealDoc d;
    ASSERT_NE(d.doc, 0u) << d.failure;
    scan_pages::Sheet sheet;
    sheet.lines = {
        {"Produktblatt Serie K7", 72, 740, 34, true},
        {"Neue Modelle für das Jahr 2024", 72, 708, 15},
        {"Die Produktreihe umfasst robuste Geräte für Werkstatt und Labor.", 72, 660, 11},
        {"Alle Modelle werden in Deutschland gefertigt und geprüft.", 72, 644, 11},
        {"Lieferzeit zwei Wochen, Garantie drei Jahre, Wartung vor Ort.", 72, 628, 11},
    };
    scan_pages::Folder folder;
    auto scan = scan_pages::make_scan(*d.handle, folder.path, sheet);
    ASSERT_TRUE(scan) << scan.error().full_text();
    auto words = recognised(*d.handle, *scan, {sheet.width, sheet.height});
    ASSERT_TRUE(words) << words.error().message();
    for (const auto &line : sheet.lines) {
        SCOPED_TRACE(line.text);
        // The line's body lies between its baseline and its cap height.
        const float middle = line.y + 0.35f * line.size;
        // Both the text and the height have to fit, because words repeat: "Modelle" stands in the
        // subtitle and in the body. For an 11 point line at 660 the middle is 663.85 and the
        // tolerance 4.4; the next line's middle, at 647.85, is 16 points away and cannot match.
        for (const auto &expected : words_of(line.text)) {
            SCOPED_TRACE(expected);
            const auto on_line = std::ranges::find_if(*words, [&](const engine::OcrWord &w) {
                return w.text == expected &&
                       std::fabs((w.rect.y0 + w.rect.y1) / 2 - middle) < 0.4f * line.size;
            });
            EXPECT_NE(on_line, words->end()) << texts(*words);
        }
    }
}

namespace {

// What the worker made of some pages of `doc`.
engine::Result<ocr::Recognized> job_result(const engine::EngineHandle &h, engine::DocId doc,
                                           std::vector<std::uint64_t> pages,
                                           std::vector<std::pair<float, float>> sizes) {
    auto [tx, rx] = engine::make_channel<OcrEvent>();
    // Taken before the call because the call moves `pages`, and the order in which arguments are
    // evaluated is not fixed; pages.size() among them could read a list already emptied.
    const auto n = pages.size();
    ocr::ocr_worker_main(job_for(std::move(tx), std::move(pages), std::move(sizes), n, h, doc));
    for (auto &e : drain(rx)) {
        if (auto *f = std::get_if<OcrEvent::Failed>(&e.kind))
            return engine::fail("{}", f->text);
        // Hands on the whole result, so that callers can also look at the pages left alone, which
        // `recognised` would turn into a failure.
        if (auto *d = std::get_if<OcrEvent::Done>(&e.kind))
            return std::move(*d);
    }
    return engine::fail("kein Ergebnis");
}

// Compares the exact text and ignores where the word lies, so it suits only checks of whether a
// word was read at all.
bool has_word(const std::vector<engine::OcrWord> &words, const std::string &text) {
    return std::ranges::find(words, text, &engine::OcrWord::text) != words.end();
}

} // namespace

// A paper set by pdfTeX is left alone page by page; a scan is read, also when a page number or
// a stamp was set on it as text, and those are not read a second time.
TEST(OcrJob, PagesWithTextAreLeftAloneScansWithANumberOrStampAreRead) {
    RealDoc d;
    ASSERT_NE(d.doc, 0u) << d.failure;
    const auto &h = *d.handle;
    auto paper_rx = h.open(LUMORA_FIXTURES_DIR "/tracemonkey.pdf", std::nullopt);
    auto paper = engine::wait_reply(paper_rx);
    ASSERT_TRUE(paper) << paper.error().full_text();
    std::vector<std::uint64_t> all;
    for (std::uint64_t p = 0; p < paper->summary.page_count; ++p)
        all.push_back(p);
    // One job covers the entire paper. Since the list of pages left alone must equal `all`, it has
    // to hold each page once and in ascending order.
    auto left = job_result(h, paper->id, all, paper->summary.page_sizes);
    ASSERT_TRUE(left) << left.error().message();
    EXPECT_TRUE(left->pages.empty());
    EXPECT_EQ(left->with_text, all);

    scan_pages::Sheet sheet;
    sheet.lines = {{"Lieferschein Nummer 4711", 72, 740, 24},
                   {"Ware vollständig erhalten", 72, 700, 14}};
    enum class Mark { None, PageNumber, Stamp };
    struct Case {
        const char *name;
        Mark mark;
        const char *marked_word; // set as text on the scan, not to be read again
    };
    const Case cases[] = {
        {"a bare scan", Mark::None, nullptr},
        {"a scan with a page number", Mark::PageNumber, "Seite"},
        {"a scan with a stamp", Mark::Stamp, "Eingegangen"},
    };
    scan_pages::Folder folder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new scan for each case, so a mark set in one case is not still on the page in the
        // next.
        auto scan = scan_pages::make_scan(h, folder.path, sheet);
        ASSERT_TRUE(scan) << scan.error().full_text();
        if (c.mark == Mark::PageNumber) {
            EditCommand::PageNumbers numbers;
            numbers.pages = {0};
            numbers.format = "Seite {n} von {N}";
            numbers.size = 10;
            ASSERT_TRUE(h.edit(*scan, EditCommand(numbers)));
        } else if (c.mark == Mark::Stamp) {
            // Placed at height 780, above the first printed line at 740, so the stamp does not
            // cover words that must still be read.
            EditCommand::InsertText stamp;
            stamp.text = "Eingegangen 12.03.2024";
            stamp.x = 360;
            stamp.y = 780;
            stamp.size = 14;
            ASSERT_TRUE(h.edit(*scan, EditCommand(stamp)));
        }
        auto done = job_result(h, *scan, {0}, {{sheet.width, sheet.height}});
        ASSERT_TRUE(done) << done.error().message();
        // The short text of a mark does not make this a page with text: it does not hold the words
        // read from the scan, unlike the scripted page whose text box matches its only word.
        EXPECT_TRUE(done->with_text.empty());
        ASSERT_EQ(done->pages.size(), 1u);
        const auto &words = done->pages[0].words;
        for (const char *w : {"Lieferschein", "Nummer", "4711", "Ware", "vollständig", "erhalten"})
            EXPECT_TRUE(has_word(words, w)) << w << ": " << texts(words);
        // The mark is already text on the page. Reading it from the pixels too would put the same
        // word on the page twice.
        if (c.marked_word)
            EXPECT_FALSE(has_word(words, c.marked_word)) << texts(words);
    }
}

// A scan fed sideways or upside down, and one whose page is turned by its rotation, gives the
// words of the upright scan, each where it is shown and turned as it is shown.
TEST(OcrJob, TurnedScansGiveTheUprightWordsWhereTheyAreShown) {
    RealDoc d;
    ASSERT_NE(d.doc, 0u) << d.failure;
    const auto &h = *d.handle;
    scan_pages::Sheet sheet;
    sheet.lines = {
        {"Lieferschein Nummer 4711", 72, 760, 24},
        {"Die Ware wurde vollständig und unbeschädigt geliefert.", 72, 720, 12},
        {"Bitte prüfen Sie die Rechnung und überweisen Sie den Betrag.", 72, 702, 12},
        {"Mit freundlichen Grüßen aus Köln", 72, 684, 12},
    };
    scan_pages::Folder folder;
    auto upright_scan = scan_pages::make_scan(h, folder.path, sheet);
    ASSERT_TRUE(upright_scan) << upright_scan.error().full_text();
    auto upright = recognised(h, *upright_scan, {sheet.width, sheet.height});
    ASSERT_TRUE(upright) << upright.error().message();
    // The cases below compare against this reading, not against the sheet's lines. A word missing
    // here would go unnoticed in all of them, so the test stops if the upright scan is incomplete.
    for (const auto &line : sheet.lines)
        for (const auto &w : words_of(line.text))
            ASSERT_TRUE(has_word(*upright, w)) << w << ": " << texts(*upright);

    // The first number in the options turns the sheet within the scan, the second turns the page
    // that holds it, both in quarter turns.
    struct Case {
        const char *name;
        scan_pages::ScanOptions options;
    };
    const Case cases[] = {
        {"sheet fed a quarter turned", {1, 0}},
        {"sheet upside down", {2, 0}},
        {"sheet fed three quarters turned", {3, 0}},
        {"page turned a quarter", {0, 1}},
        {"page turned half", {0, 2}},
        {"page turned three quarters", {0, 3}},
        {"sideways sheet on a page turned back upright", {1, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The two turns add up, and four quarters are a full circle: a sheet turned by 1 on a page
        // turned by 3 gives 0, so it is shown upright and its words must carry turn 0.
        const int shown_turn = (c.options.paper_turn + c.options.page_turn) % 4;
        auto scan = scan_pages::make_scan(h, folder.path, sheet, c.options);
        ASSERT_TRUE(scan) << scan.error().full_text();
        const bool across = shown_turn % 2 != 0;
        // The job gets the size of the page as shown, so an odd number of quarter turns swaps
        // width and height.
        const std::pair<float, float> shown_size{across ? sheet.height : sheet.width,
                                                 across ? sheet.width : sheet.height};
        auto words = recognised(h, *scan, shown_size);
        ASSERT_TRUE(words) << words.error().message();
        for (const auto &expected : *upright) {
            SCOPED_TRACE(expected.text);
            const engine::Point centre =
                scan_pages::turned_point(sheet, shown_turn,
                                         {(expected.rect.x0 + expected.rect.x1) / 2,
                                          (expected.rect.y0 + expected.rect.y1) / 2});
            // The place is needed as well as the text, because "und" stands in two lines and "Sie"
            // twice in one. The centre is compared because it stays the middle of the box through
            // any quarter turn; 3 points allow for small differences between two recognitions.
            const auto found = std::ranges::find_if(*words, [&](const engine::OcrWord &w) {
                return w.text == expected.text &&
                       std::fabs((w.rect.x0 + w.rect.x1) / 2 - centre.x) < 3 &&
                       std::fabs((w.rect.y0 + w.rect.y1) / 2 - centre.y) < 3;
            });
            ASSERT_NE(found, words->end()) << texts(*words);
            EXPECT_EQ(found->turn, shown_turn);
            // Its box is the upright box turned: width and height exchange on a quarter turn.
            const float w = expected.rect.x1 - expected.rect.x0;
            const float ht = expected.rect.y1 - expected.rect.y0;
            // A word 60 wide and 12 high on the upright scan must be about 12 wide and 60 high
            // after one or three quarter turns, and keep its shape after two.
            EXPECT_NEAR(found->rect.x1 - found->rect.x0, across ? ht : w, 2);
            EXPECT_NEAR(found->rect.y1 - found->rect.y0, across ? w : ht, 2);
        }
        // The loop shows only that no upright word is missing; the equal count rules out extra
        // words, such as stray readings of letters lying on their side.
        EXPECT_EQ(words->size(), upright->size()) << texts(*words);
    }
}
