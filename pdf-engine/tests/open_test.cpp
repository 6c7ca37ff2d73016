// Opening files, new documents, documents from images, and the summary they report.
#include <gif_lib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "doc_helpers.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Drives the engine through its ways of obtaining a document (opening a file, creating a blank
// page, turning images into pages) and checks the summary or the error that comes back. Opening
// files and importing images answer through a receiver that has to be waited on, while a blank
// document is returned directly. The id in a reply is the key for later requests to the same
// engine, such as asking for the password, rendering or closing. Inputs are fixtures or files
// built in a temporary directory, and write_image encodes one two-colour pattern in several
// formats. Page sizes are in points, 72 to the inch, and errors are compared by their outer
// message and their innermost cause.
TEST(Open, RealPaper) {
    auto r = test::open_wait(test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(r) << r.error().full_text();
    const auto &s = r->summary;
    EXPECT_EQ(s.page_count, 14u);
    ASSERT_EQ(s.page_sizes.size(), 14u);
    EXPECT_NEAR(s.page_sizes[0].first, 612, 0.5);
    EXPECT_NEAR(s.page_sizes[0].second, 792, 0.5);
    EXPECT_EQ(s.path, test::fixture("tracemonkey.pdf"));
    EXPECT_FALSE(s.can_undo);
    EXPECT_FALSE(s.can_redo);
    EXPECT_FALSE(s.modified);
    EXPECT_FALSE(s.has_form);
}

TEST(Open, EncryptedFixtures) {
    // Each file is paired with the password that opens it.
    struct Case {
        const char *file;
        const char *right;
    } cases[] = {{"issue6010_1.pdf", "abc"}, {"issue15893_reduced.pdf", "test"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = test::fixture(c.file);
        // No password at all and a wrong one must fail alike, with the same cause and the same
        // kind, so a caller can react to PasswordNeeded without asking which of the two happened.
        for (std::optional<std::string> wrong :
             {std::optional<std::string>{}, std::optional<std::string>{"falsch"},
              std::optional<std::string>{""}}) {
            auto r = test::open_wait(path, wrong);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "PDF öffnen: " + path.string());
            EXPECT_EQ(r.error().root_cause(), "PASSWORD");
            EXPECT_EQ(r.error().kind(), engine::ErrorKind::PasswordNeeded);
        }
        auto ok = test::open_wait(path, std::string(c.right));
        ASSERT_TRUE(ok) << ok.error().full_text();
        EXPECT_EQ(ok->summary.page_count, 1u);
        // The password that opened the document stays readable by its id. The outer result tells
        // whether the query worked, the inner optional whether there is a password.
        auto pw = test::engine_handle().password(ok->id);
        ASSERT_TRUE(pw);
        EXPECT_EQ(*pw, std::optional<std::string>(c.right));
    }
}

TEST(Open, PasswordAbsentWhenNoneGiven) {
    auto r = test::open_wait(test::fixture("rotation.pdf"));
    ASSERT_TRUE(r);
    // For a file opened without a password the query itself succeeds and yields an empty optional,
    // which is not the same as a failed query.
    auto pw = test::engine_handle().password(r->id);
    ASSERT_TRUE(pw);
    EXPECT_FALSE(pw->has_value());
}

TEST(Open, DamagedMissingAndEmptyFiles) {
    test::TempDir dir;
    test::write_file(dir / "empty.pdf", "");
    test::write_file(dir / "text.pdf", "Das ist kein PDF.\n");
    // The outer message names the path in each case, so what tells the cases apart is the root
    // cause. For the missing file and the folder no exact text is fixed.
    struct Case {
        fs::path path;
        std::optional<std::string> cause; // innermost message, when fixed
    } cases[] = {
        {test::fixture("bug1020226.pdf"), "Datei ist kein gültiges PDF oder beschädigt"},
        {dir / "empty.pdf", "Datei ist kein gültiges PDF oder beschädigt"},
        {dir / "text.pdf", "Datei ist kein gültiges PDF oder beschädigt"},
        {dir / "missing.pdf", std::nullopt},
        {dir.path(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = test::open_wait(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "PDF öffnen: " + c.path.string());
        if (c.cause)
            EXPECT_EQ(r.error().root_cause(), *c.cause);
        else
            EXPECT_NE(r.error().root_cause(), "Datei konnte nicht gelesen werden");
    }
}

// A pipe, a device, a socket or a folder given as a PDF is refused at once, and the engine goes
// on opening files.
TEST(Open, WhatIsNotAFileIsRefusedAndTheEngineGoesOn) {
    test::TempDir dir;
    const fs::path pipe = dir / "pipe.pdf";
    // A FIFO without a writer blocks a plain open for reading, so an engine that opened the path
    // before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    fs::create_directories(dir / "ordner.pdf");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "socket.pdf").string();
    // sun_path is a fixed array inside the address. The strict comparison leaves room for the
    // terminating NUL, which the copy below includes through size() + 1. A long temporary
    // directory makes the test stop here instead of overrunning the array.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    // Binding is what creates the socket entry in the file system. Nothing listens on it, as only
    // the type of the path matters.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    struct Case {
        const char *name;
        fs::path path;
        const char *reason;
    } cases[] = {
        {"pipe", pipe, "ist keine Datei"},
        {"device", "/dev/zero", "ist keine Datei"},
        {"socket", sock_path, "ist keine Datei"},
        {"folder", dir / "ordner.pdf", "ist ein Ordner"},
        {"missing", dir / "fehlt.pdf", "Datei oder Ordner nicht gefunden"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The raw receiver is polled here instead of using open_wait, because a blocking wait
        // would hang the whole test run if the engine got stuck on the pipe.
        auto rx = test::engine_handle().open(c.path, std::nullopt);
        auto r = rx.try_recv();
        // 500 rounds of 10 ms give the engine about five seconds. The loop ends early on any
        // status other than Empty.
        for (int i = 0; i < 500 && r.status == engine::RecvStatus::Empty; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r = rx.try_recv();
        }
        if (r.status == engine::RecvStatus::Empty) {
            ADD_FAILURE() << "the engine waits for a writer";
            // A reader blocked on the FIFO continues once a writer appears. O_NONBLOCK keeps this
            // open from blocking in turn when nobody is reading: it then fails at once. The writer
            // stays open until recv has returned.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); // lets it go on
            r = {engine::RecvStatus::Value, rx.recv()};
            ::close(writer);
        }
        ASSERT_EQ(r.status, engine::RecvStatus::Value);
        ASSERT_TRUE(r.value.has_value());
        auto &opened = *r.value;
        ASSERT_FALSE(opened);
        // The whole chain is compared, so there must be exactly two levels: the outer message with
        // the path and the reason beneath it.
        EXPECT_EQ(opened.error().chain(),
                  (std::vector<std::string>{"PDF öffnen: " + c.path.string(), c.reason}));
        // Opening an ordinary file after each refusal shows that the engine still answers, and
        // ties a failure to the case that caused it.
        test::OpenDoc good(test::fixture("rotation.pdf"));
        EXPECT_TRUE(good) << good.error();
    }
    ::close(sock);
}

TEST(Open, DamagedButLoadableFiles) {
    // Damage does not have to stop a file from opening. What must hold is that the page count and
    // the list of sizes agree, since callers index the sizes by page.
    auto r = test::open_wait(test::fixture("GHOSTSCRIPT-698804-1-fuzzed.pdf"));
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->summary.page_count, r->summary.page_sizes.size());
    // The one page of this one does not load: it is listed all the same, with the size of A4
    // (there is no page before it), and rendering it fails.
    auto first_fails = test::open_wait(test::fixture("poppler-937-0-fuzzed.pdf"));
    ASSERT_TRUE(first_fails) << first_fails.error().full_text();
    ASSERT_EQ(first_fails->summary.page_count, 1u);
    ASSERT_EQ(first_fails->summary.page_sizes.size(), 1u);
    EXPECT_NEAR(first_fails->summary.page_sizes[0].first, 595.276f, 0.01f);
    EXPECT_NEAR(first_fails->summary.page_sizes[0].second, 841.89f, 0.01f);
    // The listed size is only a substitute, so the render request for the same page has to come
    // back as an error, not as an empty bitmap.
    auto rx = test::engine_handle().render_page(first_fails->id, 0, 0.5f);
    EXPECT_FALSE(engine::wait_reply(rx));
    test::engine_handle().send(engine::EngineCommand::Close{first_fails->id});
    auto with_form = test::open_wait(test::fixture("PDFBOX-3148-2-fuzzed.pdf"));
    ASSERT_TRUE(with_form) << with_form.error().full_text();
    EXPECT_EQ(with_form->summary.page_count, 1u);
}

TEST(Create, BlankA4) {
    // The reply is available without a receiver. Width comes first, then height.
    auto r = test::engine_handle().new_document(595.276f, 841.89f);
    ASSERT_TRUE(r);
    const auto &s = r->summary;
    ASSERT_EQ(s.page_count, 1u);
    EXPECT_NEAR(s.page_sizes[0].first, 595.276, 0.01);
    EXPECT_NEAR(s.page_sizes[0].second, 841.89, 0.01);
    // These are optionals, so the test is whether they are present, not what they hold. A new
    // document has no path until it is saved somewhere.
    EXPECT_FALSE(s.title || s.author || s.subject || s.keywords || s.path);
    // Creating the page is not an edit: there is nothing to undo and the document does not count
    // as modified.
    EXPECT_FALSE(s.can_undo || s.can_redo || s.modified || s.has_form);
}

// Test images of w x h pixels: a red left half, a blue right half.
std::vector<std::uint8_t> test_rgba(int w, int h) {
    // Four bytes per pixel, rows from the top without padding. Casting w first makes the product
    // size_t arithmetic instead of int.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto *p = &px[(std::size_t(y) * w + x) * 4];
            // Colour depends on x alone, so all rows are equal, which the GIF writer below relies
            // on. With an odd width the middle column is blue: for w = 5, w / 2 is 2 and columns 2
            // to 4 are blue.
            p[0] = x < w / 2 ? 220 : 20;
            p[1] = 30;
            p[2] = x < w / 2 ? 20 : 220;
            p[3] = 255;
        }
    return px;
}

// Writes the pattern in the format named by kind, whatever the extension of path says; the
// extension test needs the two to be independent. An unknown kind writes nothing. The fatal
// assertions require a void function and leave only this helper, so the calling test goes on after
// a failure.
void write_image(const fs::path &path, const std::string &kind, int w, int h) {
    auto px = test_rgba(w, h);
    const std::string p = path.string();
    if (kind == "png") {
        ASSERT_TRUE(stbi_write_png(p.c_str(), w, h, 4, px.data(), w * 4));
    } else if (kind == "jpg") {
        // JPEG has no alpha channel, so the fourth component is ignored. 90 is the quality.
        ASSERT_TRUE(stbi_write_jpg(p.c_str(), w, h, 4, px.data(), 90));
    } else if (kind == "bmp") {
        ASSERT_TRUE(stbi_write_bmp(p.c_str(), w, h, 4, px.data()));
    } else if (kind == "webp") {
        std::uint8_t *out = nullptr;
        // The encoder allocates the output and returns its size, or 0 on failure. The buffer has
        // to be released with WebPFree once it has been written.
        std::size_t n = WebPEncodeRGBA(px.data(), w, h, w * 4, 90, &out);
        ASSERT_GT(n, 0u);
        // The length is passed explicitly because the encoded bytes may contain NULs.
        test::write_file(path, std::string(reinterpret_cast<char *>(out), n));
        WebPFree(out);
    } else if (kind == "tiff") {
        TIFF *t = TIFFOpen(p.c_str(), "w");
        ASSERT_TRUE(t);
        // The tags describe the layout of the scanlines and have to be set before the first one is
        // written.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The fourth sample must be declared as alpha, since RGB accounts for three only. Alpha is
        // 255 throughout, so premultiplied and plain colour values are the same.
        std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        for (int y = 0; y < h; ++y)
            TIFFWriteScanline(t, &px[std::size_t(y) * w * 4], std::uint32_t(y), 0);
        TIFFClose(t);
    } else if (kind == "gif") {
        int err = 0;
        GifFileType *g = EGifOpenFileName(p.c_str(), false, &err);
        ASSERT_TRUE(g);
        // GIF stores palette indices, so px is not used here. The two entries repeat the colours
        // of test_rgba.
        GifColorType colors[2] = {{220, 30, 20}, {20, 30, 220}};
        ColorMapObject *map = GifMakeMapObject(2, colors);
        // The order is fixed by the format: screen descriptor, image descriptor, then exactly h
        // lines, then close.
        EGifPutScreenDesc(g, w, h, 1, 0, map);
        EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
        // One line of indices serves for each row: 0 in the left half, 1 in the right.
        std::vector<GifPixelType> line(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            line[std::size_t(x)] = x < w / 2 ? 0 : 1;
        for (int y = 0; y < h; ++y)
            EGifPutLine(g, line.data(), w);
        EGifCloseFile(g, &err);
        // The map made above still belongs to this function and is released separately from the
        // file.
        GifFreeMapObject(map);
    }
}

TEST(FromImages, EveryFormatAt150PixelsPerInch) {
    test::TempDir dir;
    for (const std::string kind : {"png", "jpg", "webp", "gif", "tiff", "bmp"}) {
        SCOPED_TRACE(kind);
        const fs::path path = dir / ("bild." + kind);
        // At 150 pixels per inch, 1500 pixels are 10 inches or 720 points, and 1000 pixels are 480
        // points. The formats must agree, so a resolution stored in a file would not change the
        // result.
        write_image(path, kind, 1500, 1000);
        auto rx = test::engine_handle().from_images({path});
        auto r = engine::wait_reply(rx);
        ASSERT_TRUE(r) << r.error().full_text();
        ASSERT_EQ(r->summary.page_count, 1u);
        EXPECT_NEAR(r->summary.page_sizes[0].first, 720, 0.01);
        EXPECT_NEAR(r->summary.page_sizes[0].second, 480, 0.01);
        // The image is a source, not the document's file, so the new document has no path.
        EXPECT_FALSE(r->summary.path);
    }
}

TEST(FromImages, ExtensionDecidesInAnyCase) {
    test::TempDir dir;
    write_image(dir / "a.PNG", "png", 300, 150);
    // The same PNG bytes under another extension: if a.dat is refused below, it is because of its
    // name and not its content.
    fs::copy_file(dir / "a.PNG", dir / "a.dat");
    write_image(dir / "b.jpg", "jpg", 150, 300);

    // Dereferencing the temporary unique_ptr gives wait_reply an lvalue receiver without naming
    // one. It lives until the end of this full expression, long enough for the reply to arrive.
    auto two = engine::wait_reply(*std::make_unique<engine::ReplyReceiver<engine::OpenedDocument>>(
        test::engine_handle().from_images({dir / "a.PNG", dir / "b.jpg"})));
    ASSERT_TRUE(two) << two.error().full_text();
    ASSERT_EQ(two->summary.page_count, 2u);
    EXPECT_NEAR(two->summary.page_sizes[0].first, 144, 0.01); // list order kept
    EXPECT_NEAR(two->summary.page_sizes[1].first, 72, 0.01);

    struct Case {
        std::vector<fs::path> paths;
        fs::path named;
    } refused[] = {
        {{dir / "a.dat"}, dir / "a.dat"},
        {{dir / "a.PNG", dir / "fehlt.png"}, dir / "fehlt.png"},
    };
    // The error names the image that failed, not the first of the list: in the second case a.PNG
    // is fine and fehlt.png is reported. One bad image refuses the whole request.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.named.string());
        auto rx = test::engine_handle().from_images(c.paths);
        auto r = engine::wait_reply(rx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Bild laden: " + c.named.string());
    }

    // An empty list is not an error; it gives a document with no pages.
    auto rx = test::engine_handle().from_images({});
    auto empty = engine::wait_reply(rx);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->summary.page_count, 0u);
}

TEST(Summary, InformationEntries) {
    test::TempDir dir;
    const std::string pdf =
        test::make_pdf({{}, {.media_box = "0 0 300 400"}},
                       {{"Title", "()"},                             // empty: absent
                        {"Author", "(Jörg)"},                        // PDFDocEncoding ö
                        {"Subject", "<FEFF0054006500730074000000>"}, // UTF-16 with trailing NULs
                        {"Keywords", "(pdf, lumora)"}});
    // make_pdf writes the bytes as given; put a real PDFDocEncoding ö (0xF6) in.
    std::string bytes = pdf;
    // The source text holds ö as the two UTF-8 bytes C3 B6. The five bytes of the name become
    // four, with ö as the single byte F6.
    auto pos = bytes.find("J\xC3\xB6rg");
    ASSERT_NE(pos, std::string::npos);
    bytes.replace(pos, 5, "J\xF6rg");
    test::write_file(dir / "info.pdf", bytes);
    auto r = test::open_wait(dir / "info.pdf");
    ASSERT_TRUE(r) << r.error().full_text();
    const auto &s = r->summary;
    EXPECT_FALSE(s.title.has_value());
    // The summary is in UTF-8 whatever encoding the file used, so F6 comes back as C3 B6.
    EXPECT_EQ(s.author, std::optional<std::string>("J\xC3\xB6rg"));
    // Behind the four letters of "Test" come three zero bytes, one whole UTF-16 unit and half of
    // another. None of them may show up in the value.
    EXPECT_EQ(s.subject, std::optional<std::string>("Test"));
    EXPECT_EQ(s.keywords, std::optional<std::string>("pdf, lumora"));
    ASSERT_EQ(s.page_count, 2u);
    EXPECT_EQ(s.page_sizes[1], std::make_pair(300.0f, 400.0f));
}

// An XFA form is told by the catalog's AcroForm: its XFA entry, and NeedsRendering for a form
// whose pages are drawn from the XFA (the file's own page is then only a stand-in).
TEST(Summary, XfaForm) {
    struct Case {
        const char *name;
        std::string catalog_extra;
        engine::XfaForm xfa;
    };
    // Object numbers follow the position in the list below, so 4 0 R is the stream with the XML
    // packet, the fourth entry.
    const std::string xfa = "/AcroForm << /Fields [] /XFA 4 0 R >>";
    const Case cases[] = {
        {"no form", "", engine::XfaForm::None},
        {"an ordinary form", "/AcroForm << /Fields [] >>", engine::XfaForm::None},
        {"XFA drawn from its data", xfa + " /NeedsRendering true", engine::XfaForm::Full},
        {"XFA over ordinary pages", xfa, engine::XfaForm::Foreground},
        {"XFA, NeedsRendering false", xfa + " /NeedsRendering false", engine::XfaForm::Foreground},
    };
    // Only the catalog differs between the cases. NeedsRendering counts only when it is true: set
    // to false, it gives the same result as leaving it out.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string packet = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>";
        test::write_file(dir / "form.pdf",
                         test::pdf_from_objects({
                             "<< /Type /Catalog /Pages 2 0 R " + c.catalog_extra + " >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                             "<< /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                                 packet + "\nendstream",
                         }));
        auto r = test::open_wait(dir / "form.pdf");
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(r->summary.xfa, c.xfa);
        EXPECT_EQ(r->summary.page_count, 1u);
    }
}

TEST(Summary, FormAndRotatedPages) {
    // The fixture has a text field, which has_form must report; the paper in the first test is the
    // counterpart without one.
    auto form = test::open_wait(test::fixture("annotation-text-widget.pdf"));
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->summary.has_form);
    auto rot = test::open_wait(test::fixture("rotation.pdf"));
    ASSERT_TRUE(rot);
    ASSERT_EQ(rot->summary.page_count, 2u);
    // The turned page reports its displayed size.
    EXPECT_NE(rot->summary.page_sizes[0], rot->summary.page_sizes[1]);
}

} // namespace
