/*
 * Drives the application object's file actions from a modal action or a direct call to the engine
 * command, dialog request, toast and tab state that follow. Most tests run over a fake engine that
 * Files answers, with folder, save and open choices queued beforehand in ScriptedDialogs; a
 * request that finds no answer counts as cancelled. The last tests share one real engine, work in
 * temporary folders and look at the files written there. QR codes are checked module by module and
 * through an outside reader.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <qrcodegen.hpp>

#include "app/app.hpp"
#include "app/file_names.hpp"
#include "app/qr_code.hpp"
#include "dialogs/modal_frame.hpp"
#include "dialogs/question_dialogs.hpp"
#include "engine/engine.hpp"
#include "print/page_ranges.hpp"
#include "support/app_probe.hpp"
#include "support/fake_engine.hpp"
#include "support/scripted_dialogs.hpp"

using app::Modal;
using app::ModalAction;
using engine::EngineCommand;
using List = std::vector<std::uint64_t>;

namespace {

using test::toast_texts;

// Answers the file requests of the engine and keeps what was asked.
struct Files {
    // The responder holds it for each command it answers, as it writes the records below.
    std::mutex mutex;
    std::vector<std::filesystem::path> images;
    std::vector<std::pair<List, std::filesystem::path>> exports;
    std::vector<std::vector<List>> splits;
    // Split and ExtractImages both add their file-name stem here, in order of arrival, so an index
    // counts the commands of both kinds.
    std::vector<std::string> stems;
    std::vector<engine::EditCommand> edits;
    // Pages, counted from 0, whose image export fails even while error is unset; the other
    // commands pay no heed to it.
    std::set<std::uint64_t> failing_pages;
    // While set, image export, page export, splitting and image extraction all fail with this
    // text. Password and edit requests still succeed.
    std::optional<std::string> error;
    // The number ExtractImages reports on success; 0 leads to the toast that there are no embedded
    // images.
    std::uint64_t images_found = 0;
    // None stands for a document opened without a password, which remove_password reports in a
    // toast instead of sending an edit.
    std::optional<std::string> password;

    // Installs the responder. It captures this object by address, so a Files must neither move nor
    // end while the fake may still call it. A command of a kind not listed gets no reply from
    // here.
    void attach(test::FakeEngine &fake) {
        fake.respond([this](EngineCommand &c) {
            std::lock_guard lock(mutex);
            if (auto *x = test::as<EngineCommand::ExportPageImage>(c)) {
                images.push_back(x->path);
                // A page in failing_pages fails with "Seite kaputt"; a set error fails every page,
                // and its text wins over that one.
                if (failing_pages.count(x->page) || error)
                    x->reply.send(engine::fail(error.value_or("Seite kaputt")));
                else
                    x->reply.send(std::monostate{});
            } else if (auto *p = test::as<EngineCommand::ExportPages>(c)) {
                exports.emplace_back(p->pages, p->path);
                if (error)
                    p->reply.send(engine::fail(*error));
                else
                    p->reply.send(std::monostate{});
            } else if (auto *s = test::as<EngineCommand::Split>(c)) {
                splits.push_back(s->groups);
                stems.push_back(s->stem);
                // On success there is one empty path per group, so two groups read as two files
                // written, though none exists on disk.
                if (error)
                    s->reply.send(engine::fail(*error));
                else
                    s->reply.send(std::vector<std::filesystem::path>(s->groups.size()));
            } else if (auto *i = test::as<EngineCommand::ExtractImages>(c)) {
                stems.push_back(i->stem);
                if (error)
                    i->reply.send(engine::fail(*error));
                else
                    i->reply.send(images_found);
            } else if (auto *pw = test::as<EngineCommand::Password>(c)) {
                pw->reply.send(password);
            } else if (auto *e = test::as<EngineCommand::Edit>(c)) {
                edits.push_back(e->edit);
                // Each edit is answered with a two-page summary whatever it asked for, so a test
                // has to judge the recorded command and not the page count afterwards.
                e->reply.send(test::summary_of(2));
            }
        });
    }
};

// An App wired to fakes. It keeps plain pointers to textures and dialogs, which are declared ahead
// of it and so are destroyed after it; a new member the app points to belongs above app as well.
struct Fixture {
    test::FakeEngine fake;
    test::FakeTextures textures;
    test::ScriptedDialogs dialogs;
    Files files;
    app::App app;
    Fixture() {
        app.engine = fake.handle();
        app.texture_store = &textures;
        app.file_dialogs = &dialogs;
        files.attach(fake);
    }
    // Members end in reverse order, files before fake. Stopping the fake in the destructor's body
    // comes ahead of both, so the responder cannot run on a Files that is already gone.
    ~Fixture() { fake.stop(); }
    // Adds a tab directly, without asking the engine to open anything. The document id is fixed at
    // 1, so one fixture suits one tab. No path means a document never saved, and current counts
    // from 0.
    void open_tab(std::uint64_t pages, std::optional<std::filesystem::path> path,
                  std::uint64_t current = 0) {
        app.add_document_tab(1, test::summary_of(pages, std::move(path)));
        app.tabs.back().current_page = current;
    }
};

TEST(FileNames, DerivedAndPageImageNames) {
    struct Case {
        const char *path;
        const char *derived;
    };
    // The suffix goes between stem and extension, and just the last extension is cut off: a.b.pdf
    // keeps a.b. A path without a file name, empty or ending in a slash, takes the stem "dokument"
    // and keeps its folder if it has one.
    const Case cases[] = {{"/akten/Vertrag.pdf", "/akten/Vertrag-auszug.pdf"},
                          {"/d/a.b.pdf", "/d/a.b-auszug.pdf"},
                          {"Vertrag", "Vertrag-auszug.pdf"},
                          {"", "dokument-auszug.pdf"},
                          {"/d/", "/d/dokument-auszug.pdf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::derived_file_name(c.path, "-auszug", "pdf"), c.derived);
    }
    // Indexes count from 0 and names from 1, padded to at least three digits. Index 999 therefore
    // becomes 1000 and grows a digit instead of losing one.
    EXPECT_EQ(app::page_image_file_name("Bericht", 0, "png"), "Bericht-001.png");
    EXPECT_EQ(app::page_image_file_name("Bericht", 998, "png"), "Bericht-999.png");
    EXPECT_EQ(app::page_image_file_name("Bericht", 999, "png"), "Bericht-1000.png");
}

TEST(ExportPageImages, AllPagesIntoAFolder) {
    Fixture f;
    f.open_tab(12, "/akten/Bericht.pdf");
    // The answer has to be queued first, because the action asks for the folder during the call.
    // Each answer serves one request; the third run further down queues none and is cancelled by
    // that.
    f.dialogs.folder_answers.push_back("/ziel");
    // The three values are the resolution, JPG instead of PNG, and all pages instead of the
    // current one. export_page_images takes them in the same order.
    f.app.carry_out_modal_action(ModalAction::ExportPageImages{150, false, true});
    EXPECT_EQ(f.dialogs.folder_requests, std::vector<std::string>{"Zielordner"});
    EXPECT_EQ(f.dialogs.folder_starts, std::vector<std::optional<std::filesystem::path>>{"/akten"})
        << "the document's folder";
    ASSERT_EQ(f.files.images.size(), 12u);
    EXPECT_EQ(f.files.images.front(), "/ziel/Bericht-001.png");
    EXPECT_EQ(f.files.images.back(), "/ziel/Bericht-012.png");
    EXPECT_EQ(toast_texts(f.app).back(), "12 Seiten exportiert nach /ziel");

    // Failed pages are counted; the others are still written.
    f.files.failing_pages = {2, 5};
    f.dialogs.folder_answers.push_back("/ziel");
    f.app.export_page_images(150, false, true);
    // The responder records a request before it decides to fail it, so the second run adds 12
    // paths to the first 12, the two failed pages included.
    EXPECT_EQ(f.files.images.size(), 24u);
    EXPECT_EQ(toast_texts(f.app).back(), "2 Seiten konnten nicht exportiert werden");
    EXPECT_TRUE(f.app.toasts.back().is_error);

    // A cancelled folder choice writes nothing.
    f.app.export_page_images(150, false, true);
    EXPECT_EQ(f.files.images.size(), 24u);
}

TEST(ExportPageImages, CurrentPageThroughTheSaveDialog) {
    Fixture f;
    f.open_tab(3, std::nullopt);
    f.app.export_page_images(96, true, false); // cancelled
    ASSERT_EQ(f.dialogs.save_requests.size(), 1u);
    // Without a path there is no document name to use, and the stem is "seite". Index 0 gives 001.
    EXPECT_EQ(f.dialogs.save_requests[0].file_name, "seite-001.jpg");
    ASSERT_EQ(f.dialogs.save_requests[0].filters.size(), 1u);
    EXPECT_EQ(f.dialogs.save_requests[0].filters[0].name, "JPG");
    EXPECT_EQ(f.dialogs.save_requests[0].filters[0].extensions, std::vector<std::string>{"jpg"});
    EXPECT_TRUE(f.files.images.empty());
    EXPECT_TRUE(f.app.toasts.empty());

    // Counted from 0, so the proposal below has to be seite-003.
    f.app.tabs[0].current_page = 2;
    f.dialogs.save_answers.push_back("/out/x.jpg");
    f.app.export_page_images(96, true, false);
    EXPECT_EQ(f.dialogs.save_requests[1].file_name, "seite-003.jpg");
    EXPECT_EQ(toast_texts(f.app).back(), "Exportiert: /out/x.jpg");

    f.files.error = "Schreiben nicht möglich";
    f.dialogs.save_answers.push_back("/out/y.jpg");
    f.app.export_page_images(96, true, false);
    // A failure names the chosen file between the action and the engine's reason.
    EXPECT_EQ(toast_texts(f.app).back(), "Export: /out/y.jpg: Schreiben nicht möglich");
}

TEST(ExtractPages, ProposesTheNameAndOpensTheResult) {
    Fixture f;
    f.open_tab(5, "/akten/Vertrag.pdf");
    f.dialogs.save_answers.push_back("/akten/Vertrag-auszug.pdf");
    // Pages are given as indexes from 0. A successful extract does two things after the toast's
    // count: it writes the file and queues it in pending_opens under the path chosen in the
    // dialog.
    f.app.carry_out_modal_action(ModalAction::ExtractPages{{0, 1}});
    ASSERT_EQ(f.dialogs.save_requests.size(), 1u);
    EXPECT_EQ(f.dialogs.save_requests[0].file_name, "Vertrag-auszug.pdf");
    EXPECT_EQ(f.dialogs.save_requests[0].folder, std::filesystem::path("/akten"));
    ASSERT_EQ(f.files.exports.size(), 1u);
    EXPECT_EQ(f.files.exports[0].first, (List{0, 1}));
    EXPECT_EQ(toast_texts(f.app).back(), "2 Seiten extrahiert");
    ASSERT_EQ(f.app.pending_opens.size(), 1u); // opened in a tab of its own
    EXPECT_EQ(f.app.pending_opens[0].path, "/akten/Vertrag-auszug.pdf");

    f.files.error = "Datenträger voll";
    f.dialogs.save_answers.push_back("/akten/b.pdf");
    // Nothing polls pending_opens in this test, so the entry of the first extract is still there.
    // A size of 1 afterwards means that the failed one queued nothing.
    f.app.extract_pages({3});
    EXPECT_EQ(toast_texts(f.app).back(), "Extrahieren: /akten/b.pdf: Datenträger voll");
    EXPECT_EQ(f.app.pending_opens.size(), 1u);

    // A document without a path: the proposal is the suffix alone, without its hyphen. No answer
    // is queued, so the request is recorded but nothing is exported.
    Fixture g;
    g.open_tab(2, std::nullopt);
    g.app.extract_pages({0});
    EXPECT_EQ(g.dialogs.save_requests[0].file_name, "auszug.pdf");
    EXPECT_TRUE(g.files.exports.empty());
}

TEST(SplitDocument, PartsFolderAndMessages) {
    Fixture f;
    f.open_tab(7, "/akten/Bericht.pdf");
    // Groups travel as one flat list of page indexes in which print::kSplitGroupEnd marks where a
    // group ends. "1-3, 5" thus reaches the engine as {0, 1, 2} and {4}.
    const auto groups = print::collect_split_groups("1-3, 5", 7);
    f.dialogs.folder_answers.push_back("/teile");
    f.app.carry_out_modal_action(ModalAction::SplitDocument{groups, false});
    EXPECT_EQ(f.dialogs.folder_requests, std::vector<std::string>{"Zielordner für die Teile"});
    EXPECT_EQ(f.dialogs.folder_starts, std::vector<std::optional<std::filesystem::path>>{"/akten"});
    ASSERT_EQ(f.files.splits.size(), 1u);
    EXPECT_EQ(f.files.splits[0], (std::vector<List>{{0, 1, 2}, {4}}));
    EXPECT_EQ(f.files.stems[0], "Bericht");
    EXPECT_EQ(toast_texts(f.app).back(), "2 Dateien geschrieben nach /teile");

    f.dialogs.folder_answers.push_back("/teile");
    // With true each listed page becomes a part of its own, so the list needs no end marks.
    f.app.split_document({0, 1, 2}, true);
    EXPECT_EQ(f.files.splits[1], (std::vector<List>{{0}, {1}, {2}}));

    // Groups without pages: nothing to write, and no folder is asked for.
    f.app.split_document(print::collect_split_groups("9, x,", 7), false);
    // Of 7 pages there is no ninth, "x" is no number and the last piece is empty, so not one group
    // keeps a page.
    EXPECT_EQ(toast_texts(f.app).back(), "Keine Seiten gewählt");
    // The two requests are those of the successful runs above.
    EXPECT_EQ(f.dialogs.folder_requests.size(), 2u);

    f.files.error = "kein Platz";
    f.dialogs.folder_answers.push_back("/teile");
    f.app.split_document({0, print::kSplitGroupEnd}, false);
    EXPECT_EQ(toast_texts(f.app).back(), "Trennen: /teile: kein Platz");

    Fixture g;
    g.open_tab(2, std::nullopt);
    g.dialogs.folder_answers.push_back("/t");
    g.app.split_document({0, 1}, true);
    // The stem for parts of a document without a path. Image extraction has another one, "bild".
    EXPECT_EQ(g.files.stems[0], "dokument");
}

TEST(ModalActions, SignatureSelectsTheSignatureTool) {
    Fixture f;
    f.open_tab(1, "/a.pdf");
    canvas::SignatureRecord s;
    // One stroke of a single point is enough, as the test asks whether strokes and aspect reach
    // the canvas unchanged, not how they are drawn.
    s.strokes = {{{0.1f, 0.2f}}};
    s.aspect = 2.75f;
    f.app.carry_out_modal_action(ModalAction::SignatureReady{s});
    EXPECT_EQ(f.app.tool, canvas::Tool::Signature);
    EXPECT_EQ(f.app.canvas.signature.strokes, s.strokes);
    EXPECT_FLOAT_EQ(f.app.canvas.signature.aspect, 2.75f);
    EXPECT_EQ(toast_texts(f.app).back(),
              "Unterschrift bereit \u2013 zum Platzieren auf die Seite klicken.");
}

// Whether the module at (x, y) of the code (quiet zone not counted) is dark.
bool dark(const app::GreyImage &img, int modules, int x, int y) {
    // The square image has 4 light modules on each side, hence modules + 8 across. With 609 px and
    // 21 modules, s is 609 / 29 = 21, and module (0, 0) is sampled at (0 + 4) * 21 + 10 = 94, the
    // middle of its square. The side must be a whole multiple of w; with a remainder the samples
    // would drift away from the middles.
    const std::uint32_t w = std::uint32_t(modules + 8);
    const std::uint32_t s = img.side / w;
    const std::size_t px = (std::size_t(x) + 4) * s + s / 2, py = (std::size_t(y) + 4) * s + s / 2;
    // One grey byte per pixel, row after row; 0 is dark and 255 light.
    return img.pixels[py * img.side + px] == 0;
}

TEST(QrCode, ImageSizeLevelAndTooLongText) {
    auto img = app::qr_code_image("lumora");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->side, 609u); // version 1: 21 modules + 8 quiet = 29, 21 px each
    // Corners of the quiet zone are light, the finder pattern's corner dark.
    EXPECT_EQ(img->pixels[0], 255);
    EXPECT_TRUE(dark(*img, 21, 0, 0));
    // Format bits 14 and 13 at (0, 8) and (1, 8): level M reads dark, light (a boosted level
    // would be H: light, light).
    EXPECT_TRUE(dark(*img, 21, 0, 8));
    EXPECT_FALSE(dark(*img, 21, 1, 8));

    Fixture f;
    f.open_tab(1, "/a.pdf");
    f.app.carry_out_modal_action(ModalAction::MakeQrCode{"https://example.org"});
    ASSERT_TRUE(f.app.canvas.chosen_image);
    EXPECT_EQ(f.app.canvas.chosen_image->name, "QR-Code");
    EXPECT_EQ(f.app.canvas.chosen_image->width, f.app.canvas.chosen_image->height);
    // A module takes a whole number of pixels, so the side depends on the code's size and 600 is a
    // lower bound. For 29 modules across, 20 px each would give 580, and 21 px give 609.
    EXPECT_GE(f.app.canvas.chosen_image->width, 600u);
    const auto &png = f.app.canvas.chosen_image->bytes;
    ASSERT_GT(png.size(), 8u);
    // A PNG signature has the letter P as its second byte. This tells encoded bytes from raw grey
    // pixels, which are 0 or 255.
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(f.app.tool, canvas::Tool::Image);
    EXPECT_EQ(toast_texts(f.app).back(),
              "QR-Code bereit \u2013 auf die Seite klicken oder Rahmen ziehen.");

    // Tool and image are reset first. Left over from the code made above, they would look the same
    // whether or not the refused text had touched them.
    f.app.set_tool(canvas::Tool::Hand);
    f.app.canvas.chosen_image.reset();
    // 4000 small letters need the byte mode, whose limit is 2331, so this is far beyond the
    // largest code.
    f.app.make_qr_code(std::string(4000, 'x'));
    EXPECT_FALSE(f.app.canvas.chosen_image);
    EXPECT_EQ(f.app.tool, canvas::Tool::Hand);
    EXPECT_TRUE(f.app.toasts.back().is_error);
    EXPECT_EQ(f.app.toasts.back().text,
              "QR-Code: Text zu lang für einen QR-Code (höchstens 2331 Bytes; Umlaute zählen "
              "doppelt)");
}

// The largest code holds the most text in the mode the text allows; one unit more is refused in
// German with that number, in the unit the mode counts: a letter with an umlaut is two bytes, and
// text beyond ASCII gives up one byte's room to the mark that says it is UTF-8.
TEST(QrCode, CapacityPerMode) {
    struct Case {
        const char *name;
        std::string lead; // once, ahead of the units
        std::string unit;
        std::size_t most; // units
        std::string limit;
    };
    const std::string ascii = "höchstens 2331 Bytes; Umlaute zählen doppelt";
    const std::string utf8 = "höchstens 2330 Bytes; Umlaute zählen doppelt";
    // Units and bytes differ in the last two rows, which both end at 2330 bytes: 1165 letters of
    // two bytes each, or a euro sign of three bytes followed by 2327 single ones.
    const Case cases[] = {{"digits", "", "7", 5596, "höchstens 5596 Zeichen"},
                          {"capitals", "", "K", 3391, "höchstens 3391 Zeichen"},
                          {"bytes", "", "x", 2331, ascii},
                          {"umlauts", "", "\u00E4", 1165, utf8},
                          {"one euro sign among bytes", "\u20AC", "x", 2327, utf8}};
    // The lead once, then n units. Going from most to most + 1 is the smallest possible step, so
    // the two calls below show that the number in the message is exact.
    auto text = [](const Case &c, std::size_t n) {
        std::string out = c.lead;
        for (std::size_t i = 0; i < n; ++i)
            out += c.unit;
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(app::qr_code_image(text(c, c.most)));
        auto over = app::qr_code_image(text(c, c.most + 1));
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error().message(), "Text zu lang für einen QR-Code (" + c.limit + ")");
    }
}

// A reader given no character set guesses one for the bytes; text beyond ASCII says it is UTF-8
// and reads back as typed. zbarimg runs with its defaults, as a phone's reader would.
TEST(QrCode, TextBeyondAsciiReadsBackAsTyped) {
    // Mixes one-, two- and three-byte characters, so a reader that took the bytes for a one-byte
    // character set would give back a different text.
    const std::string typed = "Gr\u00FC\u00DFe 42 \u20AC";
    auto img = app::qr_code_image(typed);
    ASSERT_TRUE(img) << img.error().full_text();
    auto png = app::encode_grey_png(*img);
    ASSERT_TRUE(png) << png.error().full_text();
    // mkdtemp writes the final name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/lumora-qr-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const auto file = std::filesystem::path(dir) / "code.png";
    // The stream is a temporary and closes at the end of the statement. The PNG is therefore
    // complete on disk before the reader is started.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(png->data()), std::streamsize(png->size()));
    std::string read;
    // --raw leaves out the name of the code type and --quiet the statistics, so the output is the
    // text alone. When zbarimg is not installed the shell has nothing to print here, read stays
    // empty and the comparison below fails.
    if (FILE *out = ::popen(("zbarimg --quiet --raw '" + file.string() + "'").c_str(), "r")) {
        char buf[256];
        // The output may arrive in pieces; the loop ends when fread gives 0 bytes, at the end or
        // on an error.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
            read.append(buf, n);
        ::pclose(out);
    }
    std::filesystem::remove_all(dir);
    // The reader closes its output with a line break, which is not part of the code.
    EXPECT_EQ(read, typed + "\n");
}

// Codes of ASCII text are the plain ones of the text's mode, module for module: nothing is put
// ahead of the data that a reader would not have met before.
TEST(QrCode, AsciiCodesKeepTheirModules) {
    using qrcodegen::QrCode;
    // One text per mode: digits alone, capitals with digits, space and dot, and small letters that
    // need bytes.
    for (const char *text : {"20261216", "LUMORA 0.1.2", "https://example.org/?q=a&b"}) {
        SCOPED_TRACE(text);
        // The reference comes straight from the library. The -1 lets it choose the mask and false
        // keeps it from raising the error correction above medium; with other settings the two
        // codes would differ even for the same data.
        const auto plain =
            QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(text), QrCode::Ecc::MEDIUM,
                                   QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
        auto img = app::qr_code_image(text);
        ASSERT_TRUE(img) << img.error().full_text();
        const int modules = plain.getSize();
        // dark() needs whole pixels per module, so a remainder ends the test here instead of
        // producing samples that mean nothing.
        ASSERT_EQ(img->side % std::uint32_t(modules + 8), 0u);
        // Counted up so that a wrong code gives one message; the smallest code alone has 21 * 21 =
        // 441 modules.
        int differing = 0;
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x)
                differing += dark(*img, modules, x, y) != plain.getModule(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(DocumentActions, ImagesPasswordAndInsert) {
    Fixture f;
    f.open_tab(3, std::nullopt, 1);
    f.dialogs.folder_answers.push_back("/bilder");
    f.app.extract_images_dialog(false);
    EXPECT_EQ(f.dialogs.folder_requests, std::vector<std::string>{"Zielordner für Bilder"});
    EXPECT_EQ(f.dialogs.folder_starts,
              std::vector<std::optional<std::filesystem::path>>{std::nullopt})
        << "an unsaved document suggests none; the picker then starts at home";
    EXPECT_EQ(f.files.stems.back(), "bild");
    EXPECT_EQ(toast_texts(f.app).back(), "Keine eingebetteten Bilder gefunden");
    f.files.images_found = 3;
    f.dialogs.folder_answers.push_back("/bilder");
    f.app.extract_images_dialog(true);
    EXPECT_EQ(toast_texts(f.app).back(), "3 Bilder gespeichert nach /bilder");
    f.files.error = "kaputt";
    f.dialogs.folder_answers.push_back("/bilder");
    f.app.extract_images_dialog(true);
    EXPECT_EQ(toast_texts(f.app).back(), "Bilder extrahieren: /bilder: kaputt");
    f.files.error.reset();

    // The password is still unset, so the toast is all that happens. The edit count at the end of
    // the test confirms that no command went out.
    f.app.remove_password();
    EXPECT_EQ(toast_texts(f.app).back(),
              "Dokument wurde ohne Passwort geöffnet \u2013 es ist nicht verschlüsselt.");
    f.files.password = "geheim";
    f.app.remove_password();
    f.dialogs.open_answers.push_back({"/b.pdf"});
    f.app.insert_pdf_dialog(3);
    ASSERT_EQ(f.dialogs.open_requests.size(), 1u);
    EXPECT_EQ(f.dialogs.open_requests[0].title, "PDF einfügen");
    EXPECT_FALSE(f.dialogs.open_requests[0].multiple);
    f.app.insert_pdf_dialog(0); // cancelled: nothing
    std::lock_guard lock(f.files.mutex);
    // Four calls could have sent an edit, but the document without a password and the cancelled
    // dialog add none.
    ASSERT_EQ(f.files.edits.size(), 2u);
    EXPECT_EQ(std::get<engine::EditCommand::RemovePassword>(f.files.edits[0].kind).password,
              "geheim");
    const auto &ins = std::get<engine::EditCommand::InsertPagesFromFile>(f.files.edits[1].kind);
    EXPECT_EQ(ins.path, "/b.pdf");
    // The position goes into the command as it was given to insert_pdf_dialog, and no password is
    // sent along at this first try.
    EXPECT_EQ(ins.index, 3u);
    EXPECT_FALSE(ins.password);
}

// Takes the size from the PNG header without decoding the image. The signature fills 8 bytes, the
// length and type of the IHDR chunk 8 more, and then width and height follow as big-endian numbers
// at 16 and 20; 1240 is stored as 00 00 04 D8, that is 4 * 256 + 216. A missing file leaves the
// zeroed buffer as it is and yields 0 by 0, which fails the comparison.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char b[24] = {};
    in.read(reinterpret_cast<char *>(b), 24);
    // Each byte is widened to an unsigned 32-bit number before its shift; as a plain int, a high
    // byte moved by 24 would run into the sign.
    auto be = [&](int o) {
        return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 |
               std::uint32_t(b[o + 2]) << 8 | b[o + 3];
    };
    return {be(16), be(20)};
}

// The application object over a real engine (one for the test process) and scripted dialogs.
struct RealEngineApp {
    test::FakeTextures textures;
    test::ScriptedDialogs dialogs;
    app::App app;
    RealEngineApp() {
        // Static, so the first object starts the engine and later ones share it, or share its
        // failure. App, dialogs and tabs still belong to each object alone, but documents left
        // open stay in the common engine.
        static auto shared = engine::start_engine({LUMORA_PDFIUM_DIR});
        if (!shared) {
            // A constructor cannot end the test, it can just mark it as failed. app.engine then
            // stays unset, which is why the tests assert it before they go on.
            ADD_FAILURE() << shared.error().full_text();
            return;
        }
        app.engine = *shared;
        // These tests read what an edit or save did right after it: they wait for the reply.
        app.reply_wait = std::chrono::seconds(30);
        app.texture_store = &textures;
        app.file_dialogs = &dialogs;
    }
};

TEST(RealEngineExport, A4At150DpiIs1240By1754) {
    RealEngineApp real;
    ASSERT_TRUE(real.app.engine);
    auto &app = real.app;
    auto &dialogs = real.dialogs;
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("lumora-export-{}", ::getpid());
    std::filesystem::create_directories(dir);
    app.new_blank_document();
    ASSERT_EQ(app.tabs.size(), 1u);
    dialogs.save_answers.push_back(dir / "a4.png");
    app.export_page_images(150, false, false);
    // A4 is 210 by 297 mm: 210 / 25.4 * 150 = 1240.2 and 297 / 25.4 * 150 = 1753.9, rounded to
    // whole pixels.
    EXPECT_EQ(png_size(dir / "a4.png"), (std::pair<std::uint32_t, std::uint32_t>{1240, 1754}));
    std::filesystem::remove_all(dir);
}

// Failures of opening and saving reach the user with the file and the whole reason, each said
// once, as the real engine gives them.
TEST(RealEngineFailures, ToastsSayWhatFailedAndWhy) {
    RealEngineApp real;
    ASSERT_TRUE(real.app.engine);
    auto &app = real.app;
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("lumora-failures-{}", ::getpid());
    // A folder with a PDF's name, so the extension cannot be what gives it away.
    std::filesystem::create_directories(dir / "ordner.pdf");
    std::filesystem::create_directories(dir / "weg");
    std::ofstream(dir / "text.pdf") << "Das ist kein PDF.\n";

    struct Case {
        const char *name;
        std::function<void()> act;
        std::string toast;
    };
    const Case cases[] = {
        {"not a PDF", [&] { app.open_path(dir / "text.pdf", std::nullopt); },
         "Öffnen fehlgeschlagen: " + (dir / "text.pdf").string() +
             ": Datei ist kein gültiges PDF oder beschädigt"},
        {"a folder", [&] { app.open_path(dir / "ordner.pdf", std::nullopt); },
         "Öffnen fehlgeschlagen: " + (dir / "ordner.pdf").string() + ": ist ein Ordner"},
        {"a removed folder",
         [&] {
             app.new_blank_document();
             // The folder goes after the document is there and before it is saved, so it is the
             // save that meets the missing folder. remove() takes an empty folder, and nothing has
             // been put into this one.
             std::filesystem::remove(dir / "weg");
             app.save_to_path(dir / "weg" / "neu.pdf");
         },
         "Speichern fehlgeschlagen: " + (dir / "weg" / "neu.pdf").string() +
             ": Datei oder Ordner nicht gefunden"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app.toasts.clear();
        c.act();
        // An open is answered later, so the app is polled every 10 ms, up to 500 times or about 5
        // seconds. With nothing pending the loop does not run at all.
        for (int i = 0; i < 500 && !app.pending_opens.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app.poll_pending_opens();
        }
        // The whole list is compared, so a second toast about the same failure counts as wrong
        // too.
        EXPECT_EQ(toast_texts(app), std::vector<std::string>{c.toast});
    }
    std::filesystem::remove_all(dir);
}

// Ctrl+S over a file another program replaced meanwhile: nothing is written and the question
// comes instead of "Gespeichert"; the edit stays whatever the answer, and each answer does what
// it says. The same when the save was asked for by closing the tab.
TEST(RealEngineSave, FileChangedMeanwhileIsAskedAbout) {
    RealEngineApp real;
    ASSERT_TRUE(real.app.engine);
    auto &app = real.app;
    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("lumora-changed-{}", ::getpid());
    // The whole file as bytes. One that cannot be opened gives an empty string, not an error.
    const auto read = [](const std::filesystem::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char *name;
        bool by_closing;
        std::optional<bool> overwrite; // the answer; none: "Abbrechen"
        // Where "Speichern unter" leads. None there means that the save dialog is cancelled, which
        // has to end just like cancelling the question itself.
        std::optional<std::filesystem::path> elsewhere;
    };
    const Case cases[] = {
        {"Abbrechen", false, std::nullopt, std::nullopt},
        {"Speichern unter", false, false, dir / "anderswo.pdf"},
        {"Speichern unter, cancelled", false, false, std::nullopt},
        {"Überschreiben", false, true, std::nullopt},
        {"closing the tab, Abbrechen", true, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty folder; otherwise the anderswo.pdf of an earlier case
        // could satisfy a check of a later one.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto path = dir / "bericht.pdf";
        app.new_blank_document();
        // The save ties the document to the path, and the turn that follows leaves unsaved work
        // which the answers must either keep or write.
        ASSERT_TRUE(app.save_to_path(path));
        ASSERT_TRUE(app.apply_edit(engine::EditCommand::RotatePages{{0}, 1}));
        { std::ofstream(dir / "neu.pdf") << "%PDF-1.4 von einem anderen Programm\n"; }
        // Moving a second file over the first puts a different file at the path, instead of the
        // same one with new content. The braces above matter: they close the stream, so the text
        // has left its buffer before the move.
        std::filesystem::rename(dir / "neu.pdf", path);
        const std::string theirs = read(path);
        app.toasts.clear();

        if (c.by_closing) {
            app.close_document(app.active, false);
            ASSERT_NE(app.modal.get<Modal::ConfirmClose>(), nullptr);
            // The true given to close_tab_result chooses saving. finish_modal hands back the
            // action and carry_out_modal_action runs it, so closing arrives at the same refused
            // save as save_document below.
            app.carry_out_modal_action(dialogs::finish_modal(
                app.modal, true,
                dialogs::close_tab_result(*app.modal.get<Modal::ConfirmClose>(), true), false));
        } else {
            EXPECT_FALSE(app.save_document());
        }
        const auto *question = app.modal.get<Modal::FileChangedOnDisk>();
        // An assertion, because the pointer is used right away.
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->path, path);
        EXPECT_EQ(question->reason, "Die Datei wurde inzwischen durch eine andere ersetzt");
        // The tab must still be there even when it was being closed, with its undo step and the
        // name of the last edit.
        ASSERT_EQ(app.tabs.size(), 1u);
        EXPECT_TRUE(app.tabs[0].summary.modified);
        EXPECT_TRUE(app.tabs[0].summary.can_undo);
        EXPECT_EQ(app.tabs[0].last_action, "Seiten drehen");
        EXPECT_TRUE(toast_texts(app).empty());
        EXPECT_EQ(read(path), theirs);

        // An answer is queued just for the case that saves elsewhere. Queued in another case it
        // would stay behind and serve a later request.
        if (c.overwrite && !*c.overwrite && c.elsewhere)
            real.dialogs.save_answers.push_back(*c.elsewhere);
        // A copy, since question points into app.modal and finish_modal is about to end that modal
        // while the answer is still being built from it.
        const Modal::FileChangedOnDisk asked = *question;
        app.carry_out_modal_action(dialogs::finish_modal(
            app.modal, true,
            c.overwrite ? dialogs::changed_file_result(asked, *c.overwrite) : ModalAction{},
            false));
        EXPECT_TRUE(app.modal.is_none());
        ASSERT_EQ(app.tabs.size(), 1u);
        const auto &tab = app.tabs[0];
        if (c.overwrite && *c.overwrite) {
            EXPECT_NE(read(path), theirs);
            // rfind at position 0 tests for a prefix. The other program's text starts with %PDF as
            // well, so it takes the comparison before this one to show that the file was replaced.
            EXPECT_EQ(read(path).rfind("%PDF", 0), 0u);
            EXPECT_FALSE(tab.summary.modified);
            EXPECT_EQ(tab.last_action, "Gespeichert");
            EXPECT_EQ(toast_texts(app), std::vector<std::string>{"Gespeichert: bericht.pdf"});
        } else if (c.elsewhere) {
            EXPECT_EQ(read(path), theirs);
            EXPECT_TRUE(std::filesystem::exists(*c.elsewhere));
            // The tab follows the document to its new place, and the old path keeps the other
            // program's file.
            EXPECT_EQ(tab.summary.path, *c.elsewhere);
            EXPECT_FALSE(tab.summary.modified);
            EXPECT_EQ(toast_texts(app), std::vector<std::string>{"Gespeichert: anderswo.pdf"});
        } else {
            // Cancelled: the other program's file and the unsaved turn both stay.
            EXPECT_EQ(read(path), theirs);
            EXPECT_EQ(tab.summary.path, path);
            EXPECT_TRUE(tab.summary.modified);
            EXPECT_TRUE(tab.summary.can_undo);
            EXPECT_EQ(tab.last_action, "Seiten drehen");
            EXPECT_TRUE(toast_texts(app).empty());
        }
        // Closes the document in the shared engine and empties the app's list by hand, without the
        // question a modified tab would raise. The next case relies on it when it expects exactly
        // one tab.
        app.engine->send(engine::EngineCommand::Close{tab.id});
        app.tabs.clear();
        app.active = 0;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
