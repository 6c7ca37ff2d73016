// Text recognition: language tags, render sizes, word boxes, and Tesseract on a page the engine
// makes and renders here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.hpp"
#include "engine/engine_command.hpp"
#include "ocr/languages.hpp"
#include "ocr/page_geometry.hpp"
#include "ocr/page_text.hpp"
#include "ocr/recognize.hpp"

namespace {

using engine::EditCommand;
using StrList = std::vector<std::string>;

// German and English get a full tag with a region, while names without a mapping, such as "fra",
// pass through unchanged. "osd" is Tesseract's data for orientation and script, not a language to
// read with, so it is left out, as is an empty name.
TEST(OcrLanguages, TesseractNamesBecomeTags) {
    EXPECT_EQ(ocr::collect_language_tags({"deu", "eng", "osd", "fra", ""}),
              (StrList{"de-DE", "en-US", "fra"}));
    EXPECT_TRUE(ocr::collect_language_tags({"osd"}).empty());
}

// For a language with a mapping, the region and the letter case do not matter: "de-AT" and "de"
// both give "deu", and "EN-gb" gives "eng". Other names come back as they are.
TEST(OcrLanguages, TagsMapBackToTesseractNames) {
    struct Case {
        const char *tag, *name;
    };
    for (const Case c :
         {Case{"de-DE", "deu"}, Case{"de-AT", "deu"}, Case{"de", "deu"}, Case{"en-US", "eng"},
          Case{"EN-gb", "eng"}, Case{"fra", "fra"}, Case{"chi_sim", "chi_sim"}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(ocr::language_of_tag(c.tag), c.name);
    }
    // Name to tag and back must return the same name. The other direction loses the region:
    // "de-AT" becomes "deu", which becomes "de-DE".
    for (const char *name : {"deu", "eng", "fra"})
        EXPECT_EQ(ocr::language_of_tag(ocr::tag_of_language(name)), name);
}

// Hyphens may stand only between parts, and "abcdefghi" is too long with nine characters, where a
// language subtag has at most eight. Path characters, blanks and non-ASCII letters are refused. So
// is "+", with which Tesseract joins several languages: one tag must name one language.
TEST(OcrLanguages, UsableTags) {
    struct Case {
        const char *tag;
        bool usable;
    };
    for (const Case c :
         {Case{"de-DE", true}, Case{"en", true}, Case{"chi_sim", true}, Case{"", false},
          Case{"de DE", false}, Case{"-de", false}, Case{"de-", false}, Case{"../../etc/x", false},
          Case{"deu+eng", false}, Case{"de-abcdefghi", false}, Case{"d\xc3\xa4", false}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(ocr::is_usable_tag(c.tag), c.usable);
    }
}

TEST(OcrLanguages, JobLanguageChoice) {
    struct Case {
        const char *name;
        StrList tags;
        std::optional<std::string> chosen;
    };
    // German wins wherever it stands in the list, here in second place. Without it the order of
    // the list decides, and an empty list gives no language instead of a default.
    const Case cases[] = {
        {"German preferred", {"en-US", "de-DE"}, "de-DE"},
        {"else the first", {"en-US", "fr-FR"}, "en-US"},
        {"none", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocr::choose_language(c.tags), c.chosen);
    }
}

// The variables are read in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and each one adds to
// the result instead of hiding the later ones. Encoding and modifier are cut off first:
// "de_AT.UTF-8@euro" gives "deu", "en_US.UTF-8" adds "eng", and "de_DE.UTF-8" adds nothing because
// "deu" is already there. A language without a mapping stays a tag, as "fr-FR" does.
TEST(OcrLanguages, ProfileLanguagesFromLocaleVariables) {
    struct Case {
        const char *name;
        std::optional<std::string> language, lc_all, lc_messages, lang;
        StrList expected;
    };
    const Case cases[] = {
        {"LANG only", {}, {}, {}, "de_DE.UTF-8", {"deu"}},
        {"LANGUAGE list first", "en_GB:de", {}, {}, "fr_FR.UTF-8", {"eng", "deu", "fr-FR"}},
        {"order and no repeats",
         {},
         "de_AT.UTF-8@euro",
         "en_US.UTF-8",
         "de_DE.UTF-8",
         {"deu", "eng"}},
        {"C and POSIX skipped", {}, "C", "POSIX", "C.UTF-8", {}},
        {"nothing set", {}, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocr::profile_languages(c.language, c.lc_all, c.lc_messages, c.lang), c.expected);
    }
}

TEST(OcrGeometry, RenderSizes) {
    struct Case {
        const char *name;
        float w, h;
        std::uint32_t px_w, px_h;
    };
    // At 300 dpi a point is 300 / 72 ≈ 4.167 pixels, so A4 becomes 2480.3 × 3507.9, rounded to
    // 2480 × 3508. A3 would need 4961 pixels on its longer side, so its scale drops to 4000 /
    // 1190.55 ≈ 3.36, and the shorter side becomes 2828.6, rounded to 2829. A side that reaches
    // exactly 4000 is not reduced.
    const Case cases[] = {
        {"A4 at 300 dpi", 595.276f, 841.89f, 2480, 3508},
        {"A3 longer side 4000", 841.89f, 1190.55f, 2829, 4000},
        {"A3 landscape", 1190.55f, 841.89f, 4000, 2829},
        {"exactly 4000 stays at 300 dpi", 960.0f, 100.0f, 4000, 417},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const float s = ocr::render_scale(c.w, c.h);
        const auto [w, h] = ocr::render_size(c.w, c.h, s);
        EXPECT_EQ(w, c.px_w);
        EXPECT_EQ(h, c.px_h);
    }
    EXPECT_FLOAT_EQ(ocr::render_scale(595.276f, 841.89f), 300.0f / 72.0f);
}

TEST(OcrGeometry, WordBoxInPagePoints) {
    const float s = 300.0f / 72.0f;
    // Pixels count down from the top, page points up from the bottom. The left edge is 300 / 4.167
    // = 72 and the right edge 400 / 4.167 = 96. The top lies 600 / 4.167 = 144 points below the
    // page's top edge, so y1 = 841.89 - 144 = 697.89; the bottom lies 156 below it, so y0 =
    // 685.89.
    const auto r = ocr::word_box(300, 600, 100, 50, s, 841.89f);
    EXPECT_NEAR(r.x0, 72, 1e-3);
    EXPECT_NEAR(r.y0, 685.89, 1e-3);
    EXPECT_NEAR(r.x1, 96, 1e-3);
    EXPECT_NEAR(r.y1, 697.89, 1e-3);
    // A box reported with a negative extent still comes out ordered.
    const auto n = ocr::word_box(400, 650, -100, -50, s, 841.89f);
    EXPECT_NEAR(n.x0, 72, 1e-3);
    EXPECT_NEAR(n.y0, 685.89, 1e-3);
    EXPECT_NEAR(n.x1, 96, 1e-3);
    EXPECT_NEAR(n.y1, 697.89, 1e-3);
}

// A 3 × 2 bitmap whose pixels are numbered 0 to 5 in their red channel, row by row.
engine::PageBitmap numbered_3x2() {
    engine::PageBitmap b{std::vector<std::uint8_t>(3 * 2 * 4, 255), 3, 2};
    // Writes the first of each pixel's four bytes. The others stay 255, which later shows that
    // whole pixels were moved and not single bytes.
    for (std::uint8_t i = 0; i < 6; ++i)
        b.pixels[i * 4u] = i;
    return b;
}

TEST(OcrGeometry, TurnedScanUprightAndItsBoxesBackWhereShown) {
    // The shown bitmap is
    //   0 1 2
    //   3 4 5
    // and its text stands turned clockwise by `turn`: turned back it reads `upright`, row by row.
    struct Case {
        // Counted in quarter turns. Negative values wrap around, so -1 must give the same result
        // as 3.
        int turn;
        std::uint32_t width, height;
        std::vector<std::uint8_t> upright;
    };
    // With turn 1 the right column of the shown bitmap, 2 above 5, becomes the first upright row,
    // then 1 and 4, then 0 and 3. Odd turns swap width and height.
    const Case cases[] = {
        {0, 3, 2, {0, 1, 2, 3, 4, 5}},  {1, 2, 3, {2, 5, 1, 4, 0, 3}},
        {2, 3, 2, {5, 4, 3, 2, 1, 0}},  {3, 2, 3, {3, 0, 4, 1, 5, 2}},
        {-1, 2, 3, {3, 0, 4, 1, 5, 2}},
    };
    const auto shown = numbered_3x2();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turn);
        const auto up = ocr::turned_upright(shown, c.turn);
        ASSERT_EQ(up.width, c.width);
        ASSERT_EQ(up.height, c.height);
        ASSERT_EQ(up.pixels.size(), 24u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(up.pixels[i * 4], c.upright[i]) << i;
            EXPECT_EQ(up.pixels[i * 4 + 1], 255) << i;
        }
        // Every upright pixel's box goes back onto the shown pixel it came from.
        for (std::uint32_t y = 0; y < up.height; ++y)
            for (std::uint32_t x = 0; x < up.width; ++x) {
                // The sizes passed here are those of the upright bitmap, not of the shown one.
                const auto b = ocr::box_as_shown({float(x), float(y), 1, 1}, c.turn,
                                                 float(up.width), float(up.height));
                ASSERT_EQ(b.width, 1);
                ASSERT_EQ(b.height, 1);
                // The box's place in the shown bitmap, turned back into a pixel number. With turn
                // 1 the upright pixel (0, 0) holds 2, and its box must land at x = 2, y = 0, which
                // is 0 * 3 + 2.
                const auto from = std::size_t(b.y) * 3 + std::size_t(b.x);
                EXPECT_EQ(up.pixels[(y * up.width + x) * 4], from) << x << "," << y;
            }
    }
    // A word's box, 40 × 10 px at (100, 20) on an upright 300 × 200 px page, shown turned a
    // quarter clockwise on a 200 × 300 px bitmap, stands upright along the right edge.
    EXPECT_EQ(ocr::box_as_shown({100, 20, 40, 10}, 1, 300, 200), (ocr::PixelBox{170, 100, 10, 40}));
    // Half a turn measures from the opposite edges: x = 300 - 100 - 40 = 160 and y = 200 - 20 - 10
    // = 170, with the size unchanged.
    EXPECT_EQ(ocr::box_as_shown({100, 20, 40, 10}, 2, 300, 200), (ocr::PixelBox{160, 170, 40, 10}));
    // At three quarters the old y becomes x, and y is 300 - 100 - 40 = 160, with width and height
    // swapped.
    EXPECT_EQ(ocr::box_as_shown({100, 20, 40, 10}, 3, 300, 200), (ocr::PixelBox{20, 160, 10, 40}));
}

TEST(OcrGeometry, BlankWordsDroppedOthersKeptUntrimmed) {
    // Each entry is a text with its left, top, width and height in pixels. Only texts made up
    // entirely of white space are dropped; the blanks around "4711" must survive.
    const std::vector<ocr::RawWord> raw = {{"Rechnung", 300, 600, 100, 50},
                                           {"", 0, 0, 1, 1},
                                           {"  \t", 0, 0, 1, 1},
                                           {" 4711 ", 500, 600, 50, 50},
                                           {"\n", 0, 0, 1, 1}};
    const auto words = ocr::page_words(raw, 300.0f / 72.0f, 841.89f);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "Rechnung");
    EXPECT_EQ(words[1].text, " 4711 ");
    EXPECT_NEAR(words[0].rect.x0, 72, 1e-3);
}

// Characters of one line as PDFium's loose boxes have them: as high as the font's ascent and
// descent, about half the size wide.
std::vector<engine::CharBox> line_at(std::u32string_view text, float x, float y, float size) {
    std::vector<engine::CharBox> out;
    for (char32_t c : text) {
        // `y` is the baseline: the box reaches 0.2 sizes below it and one size above. At size 10 a
        // character is 5.5 wide and 12 high, and the next begins where it ends.
        out.push_back({c, x, y - 0.2f * size, x + 0.55f * size, y + size});
        x += 0.55f * size;
    }
    return out;
}

std::vector<engine::CharBox> lines_at(int lines, std::u32string_view text, float size) {
    std::vector<engine::CharBox> out;
    for (int i = 0; i < lines; ++i) {
        // Lines run down the page 1.2 sizes apart. Fifty lines at 11 pt end at y = 760 - 49 * 13.2
        // = 113.2, still on an A4 page.
        auto line = line_at(text, 72, 760 - float(i) * 1.2f * size, size);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// A page counts as carrying text from 100 characters on, white space not counted. Stamps, page
// numbers and fax headers stay below that whatever their size, so a scan bearing one is still
// recognized.
TEST(OcrPageText, CharacterCountDecidesWhetherAPageCarriesText) {
    // This line has 64 characters without its blanks, so one line would not be enough and two,
    // with 128, are.
    const std::u32string body =
        U"Die Produktreihe umfasst robuste Geräte für Werkstatt und Labor, geprüft.";
    struct Case {
        const char *name;
        std::vector<engine::CharBox> chars;
        bool carries;
    };
    std::vector<engine::CharBox> hundred = line_at(std::u32string(100, U'x'), 20, 400, 5);
    std::vector<engine::CharBox> ninety_nine = line_at(std::u32string(99, U'x'), 20, 400, 5);
    // Brings the list to 100 entries, but the line break is white space, so only 99 count and the
    // page stays below the limit.
    ninety_nine.push_back({U'\n', 0, 0, 0, 0});
    const Case cases[] = {
        {"no characters", {}, false},
        {"a page number", line_at(U"Seite 3 von 12", 280, 30, 10), false},
        {"a date stamp", line_at(U"Eingegangen am 12.03.2024", 360, 780, 14), false},
        {"a big stamp", line_at(U"VERTRAULICH", 120, 400, 48), false},
        {"a fax header",
         line_at(U"12.03.2024 10:15 FAX +49 221 4711 0815 Kanzlei Muster S. 1/3", 20, 830, 8),
         false},
        {"white space only", lines_at(40, std::u32string(70, U' '), 11), false},
        {"99 characters and a line break", ninety_nine, false},
        {"100 characters", hundred, true},
        {"two lines of body text", lines_at(2, body, 11), true},
        {"a page of body text", lines_at(50, body, 11), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Prints the counted characters when a case fails, which shows how far it is from the
        // limit.
        EXPECT_EQ(ocr::carries_text(c.chars), c.carries) << ocr::text_characters(c.chars);
    }
}

TEST(OcrPageText, WordsReadOnThePagesOwnTextAreDropped) {
    // At size 10 the five letters of "Seite" cover x from 280 to 307.5 and y from 28 to 40.
    const auto number = line_at(U"Seite 3", 280, 30, 10);
    struct Case {
        const char *name;
        engine::Rect box;
        bool kept;
    };
    // How much of the word's box is covered decides. The first box lies wholly on the letters and
    // is dropped. The third shares only 4 of its 34 points of width with them and is kept, so a
    // neighbour is not lost over a slight overlap. A box without area has no share to measure and
    // is kept.
    const Case cases[] = {
        {"on the number's first word", {280.5f, 30, 300.5f, 37}, false},
        {"away from it", {72, 700, 140, 712}, true},
        {"reaching a little into it", {250, 28, 284, 38}, true},
        {"a box without area", {280, 30, 280, 37}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = ocr::words_off_text({{"Wort", c.box}}, number);
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u);
    }
    // The ink of "Seite" lies on the number's characters, the word beside it stays.
    const auto kept = ocr::words_off_text(
        {{"Seite", {280.5f, 30, 300.5f, 37}}, {"Rechnung", {72, 700, 140, 712}}}, number);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "Rechnung");
    // A page without text of its own drops nothing, not even a word at the very same place.
    EXPECT_EQ(ocr::words_off_text({{"Seite", {280.5f, 30, 300.5f, 37}}}, {}).size(), 1u);
}

// An environment variable set for one test and put back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        // The old value is copied into a string, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that did not exist before is removed again rather than left empty, since code
        // may treat the two differently.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char *name_;
    std::optional<std::string> old_;
};

// Returns the first usual directory that holds the English data, or an empty path. It does not
// look at TESSDATA_PREFIX, so a test can find the real data and then point that variable
// elsewhere.
std::filesystem::path installed_tessdata() {
    for (const char *dir : {"/usr/share/tesseract-ocr/5/tessdata",
                            "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "eng.traineddata"))
            return dir;
    return {};
}

// A blank A4 page with German lines, made and rendered by the real engine.
struct RenderedPage {
    static constexpr float kWidth = 595.276f, kHeight = 841.89f;
    std::optional<engine::EngineHandle> handle;
    engine::DocId doc = 0;
    engine::PageBitmap bitmap;
    float scale = 0;
    std::vector<engine::CharBox> chars;
    // Holds the message of the first step that failed, since a constructor cannot return one.
    // Tests check that it is empty before using the other fields, which keep their defaults after
    // a failure.
    std::string failure;

    RenderedPage() {
        // Static, so the engine is started once and shared by every page the tests make. A failed
        // start is kept as well and reported by each of them.
        static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!shared) {
            failure = shared.error().message();
            return;
        }
        handle = *shared;
        auto opened = handle->new_document(kWidth, kHeight);
        if (!opened) {
            failure = opened.error().message();
            return;
        }
        doc = opened->id;
        // Two lines with umlauts and ß, digits and punctuation, so that recognition with the
        // German data has something to prove.
        EditCommand::InsertText t;
        t.text = "Rechnung Nummer 4711 vom 12. März 2024\nGrüße aus Köln, Straße";
        t.page = 0;
        t.x = 72;
        t.y = 700;
        t.size = 20;
        // The text has to be on the page before it is rendered below, or the bitmap would be
        // blank.
        if (auto ok = handle->edit(doc, EditCommand(std::move(t))); !ok) {
            failure = ok.error().message();
            return;
        }
        scale = ocr::render_scale(kWidth, kHeight);
        auto rx = handle->render_page(doc, 0, scale);
        auto bmp = engine::wait_reply(rx);
        if (!bmp) {
            failure = bmp.error().message();
            return;
        }
        bitmap = std::move(*bmp);
        auto crx = handle->page_chars(doc, 0);
        // A failure here is not recorded: `chars` just stays empty. The test that needs the
        // characters checks their number itself.
        if (auto c = engine::wait_reply(crx))
            chars = std::move(*c);
    }
};

// Returns the first word with exactly this text, or null. The pointer leads into the given list
// and is valid only as long as that list.
const engine::OcrWord *find_word(const std::vector<engine::OcrWord> &words, const std::string &t) {
    for (const auto &w : words)
        if (w.text == t)
            return &w;
    return nullptr;
}

TEST(OcrTesseract, GermanPageGivesItsWordsNearTheCharacterBoxes) {
    RenderedPage page;
    ASSERT_TRUE(page.failure.empty()) << page.failure;
    ASSERT_EQ(page.bitmap.width, 2480u);
    ASSERT_EQ(page.bitmap.height, 3508u);
    ocr::RecognizeOptions opts;
    opts.language = "de-DE";
    // The page height is passed along because the word boxes come back in page points, counted
    // from the bottom edge.
    auto words = ocr::recognize_page(page.bitmap, page.scale, RenderedPage::kHeight, opts);
    ASSERT_TRUE(words) << words.error().message();
    // Punctuation belongs to the word it touches, so "12." and "Köln," are looked for with theirs.
    for (const char *expected :
         {"Rechnung", "Nummer", "4711", "vom", "12.", "März", "2024", "Grüße", "Köln,", "Straße"}) {
        SCOPED_TRACE(expected);
        EXPECT_NE(find_word(words->words, expected), nullptr);
    }
    EXPECT_FALSE(words->turn_unknown);
    // "Rechnung" is the first eight characters the engine placed.
    const auto *w = find_word(words->words, "Rechnung");
    ASSERT_NE(w, nullptr);
    ASSERT_GE(page.chars.size(), 8u);
    // Starts from the first character's box and grows it over the next seven, which gives the area
    // of the whole word.
    engine::Rect ink{page.chars[0].x0, page.chars[0].y0, page.chars[0].x1, page.chars[0].y1};
    for (std::size_t i = 1; i < 8; ++i) {
        ink.x0 = std::min(ink.x0, page.chars[i].x0);
        ink.y0 = std::min(ink.y0, page.chars[i].y0);
        ink.x1 = std::max(ink.x1, page.chars[i].x1);
        ink.y1 = std::max(ink.y1, page.chars[i].y1);
    }
    // The engine's boxes reach the font's ascent and descent, Tesseract's hug the ink: within a
    // quarter of the 20 pt size.
    EXPECT_NEAR(w->rect.x0, ink.x0, 5);
    EXPECT_NEAR(w->rect.x1, ink.x1, 5);
    EXPECT_NEAR(w->rect.y0, ink.y0, 5);
    EXPECT_NEAR(w->rect.y1, ink.y1, 5);
    for (const auto &word : words->words) {
        // The page was rendered upright, so no word may be reported as turned.
        EXPECT_EQ(word.turn, 0);
        EXPECT_LE(word.rect.x0, word.rect.x1);
        EXPECT_LE(word.rect.y0, word.rect.y1);
    }
}

TEST(OcrTesseract, UnusableTagIsRefusedByName) {
    engine::PageBitmap bmp{std::vector<std::uint8_t>(16 * 16 * 4, 255), 16, 16};
    ocr::RecognizeOptions opts;
    opts.language = "../de";
    auto r = ocr::recognize_page(bmp, 1, 16, opts);
    ASSERT_FALSE(r);
    // The message names the tag as it was given. The bitmap is blank, so the refusal can only come
    // from the language.
    EXPECT_EQ(r.error().message(), "Sprache ../de");
}

TEST(OcrTesseract, BlankPageHasNoWords) {
    engine::PageBitmap bmp{std::vector<std::uint8_t>(40 * 20 * 4, 255), 40, 20};
    ocr::RecognizeOptions opts;
    opts.language = "de-DE";
    auto blank = ocr::recognize_page(bmp, 1, 20, opts);
    // A page without words is a success with an empty list, not a failure. Its orientation is not
    // reported as unknown either, so a blank page is not counted among those that could not be
    // read.
    ASSERT_TRUE(blank) << blank.error().message();
    EXPECT_TRUE(blank->words.empty());
    EXPECT_FALSE(blank->turn_unknown);
}

TEST(OcrTesseract, NoLanguageDataGivesTheInstallHint) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto empty =
        std::filesystem::temp_directory_path() / fmt::format("lumora-ocr-empty-{}", ::getpid());
    std::filesystem::create_directories(empty);
    {
        // The inner scope puts the variable back before the directory is removed, so nothing
        // afterwards is pointed at a missing path.
        ScopedEnv prefix("TESSDATA_PREFIX", empty.string() + "/");
        EXPECT_TRUE(ocr::available_language_tags().empty());
        engine::PageBitmap bmp{std::vector<std::uint8_t>(16 * 16 * 4, 255), 16, 16};
        ocr::RecognizeOptions opts;
        opts.language = "de-DE";
        // Fallback languages are given on purpose: the hint must appear because no data is
        // installed, not because there was nothing to fall back to.
        opts.profile_languages = {"deu", "eng"};
        auto r = ocr::recognize_page(bmp, 1, 16, opts);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Keine OCR-Sprache installiert (Tesseract-Sprachdaten "
                                       "fehlen, z. B. Paket tesseract-ocr-deu)");
    }
    std::filesystem::remove_all(empty);
}

TEST(OcrTesseract, GermanJobWithOnlyEnglishFallsBackToProfileLanguages) {
    const auto installed = installed_tessdata();
    ASSERT_FALSE(installed.empty());
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("lumora-ocr-eng-{}", ::getpid());
    std::filesystem::create_directories(dir);
    // Only the English file is copied, so German is missing whatever the machine has installed.
    // Overwriting lets the test run over a directory left behind by an earlier run.
    std::filesystem::copy_file(installed / "eng.traineddata", dir / "eng.traineddata",
                               std::filesystem::copy_options::overwrite_existing);
    RenderedPage page;
    ASSERT_TRUE(page.failure.empty()) << page.failure;
    {
        ScopedEnv prefix("TESSDATA_PREFIX", dir.string() + "/");
        EXPECT_EQ(ocr::available_language_tags(), StrList{"en-US"});
        ocr::RecognizeOptions opts;
        opts.language = "de-DE";
        // Given as a Tesseract name, the form in which ocr::profile_languages returns the
        // languages it knows, not as a tag.
        opts.profile_languages = {"eng"};
        auto words = ocr::recognize_page(page.bitmap, page.scale, RenderedPage::kHeight, opts);
        ASSERT_TRUE(words) << words.error().message();
        // A word without umlauts, which the English data can be expected to read as well.
        EXPECT_NE(find_word(words->words, "Rechnung"), nullptr);
        // Without profile languages there is nothing to fall back to.
        opts.profile_languages.clear();
        auto none = ocr::recognize_page(page.bitmap, page.scale, RenderedPage::kHeight, opts);
        ASSERT_FALSE(none);
        // The reason given is missing data, the same as with an empty directory, although English
        // is installed: a language that was not asked for is not used unasked.
        EXPECT_TRUE(none.error().message().starts_with("Keine OCR-Sprache installiert"));
    }
    std::filesystem::remove_all(dir);
}

// Needs German and English data on the machine, as the tests above do. It reads the real
// installation, so it also shows that "osd", which is often installed alongside, stays out of the
// list.
TEST(OcrTesseract, InstalledLanguagesIncludeGermanAndEnglish) {
    const auto tags = ocr::available_language_tags();
    EXPECT_NE(std::find(tags.begin(), tags.end(), "de-DE"), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "en-US"), tags.end());
    EXPECT_EQ(std::find(tags.begin(), tags.end(), "osd"), tags.end());
    EXPECT_EQ(ocr::choose_language(tags), "de-DE");
}

} // namespace
