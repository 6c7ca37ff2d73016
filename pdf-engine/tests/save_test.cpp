/*
 * Saves, page exports, splits and image extractions run on real and built PDFs in temporary
 * folders, and the written files are then read back with qpdf, pdftotext or the engine. Requests
 * normally go through engine_handle(); where a test needs a file size limit or another user, a
 * child process calls engine::open_document and engine::save_document_as directly and returns a
 * number that names the step that went wrong. Several tests also compare the whole folder listing,
 * since a temporary file left behind by a save would show up there.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "doc_helpers.hpp"
#include "document/open.hpp"
#include "images/image_codec.hpp"
#include "in_child.hpp"
#include "paged_form.hpp"
#include "pdf_bytes.hpp"
#include "queries/queries.hpp"
#include "save/save.hpp"

namespace {

using namespace test;

// A page that shows one line of text.
PdfPage text_page(const std::string &text) {
    // The text goes into a PDF string as it stands, so it must not hold a backslash or an
    // unbalanced parenthesis.
    return PdfPage{.content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET"};
}

// Drops all white space, including the line ends and the form feed that pdftotext puts after a
// page: "Erste\n\n\f" becomes "Erste". The cast is needed because std::isspace is undefined for
// negative char values.
std::string squeeze(const std::string &s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// Asks qpdf, so that the count does not depend on the engine under test. The password is added
// just when there is one.
int page_count_of(const fs::path &file, const std::string &password = {}) {
    std::string cmd = "qpdf --show-npages ";
    if (!password.empty())
        cmd += "--password=" + shell_quote(password) + " ";
    const std::string out = run_output(cmd + shell_quote(file.string()) + " 2>/dev/null");
    // No output means that qpdf could not read the file; -1 keeps that apart from a readable
    // document with 0 pages.
    return out.empty() ? -1 : std::stoi(out);
}

// Names without their folder, sorted because a directory iterator gives them in no fixed order.
// Subfolders are listed too.
std::vector<fs::path> folder_entries(const fs::path &folder) {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Serves as user id and as group id, both for the owner of the target files and for the child
// process that saves over them.
constexpr uid_t kNobody = 65534;

// Saving under a new name moves the document there: the summary that comes back carries the new
// path, and the source file stays beside it.
TEST(SaveDocument, RoundTripKeepsPagesAndText) {
    TempDir dir;
    fs::copy_file(fixture("tracemonkey.pdf"), dir / "in.pdf");
    OpenDoc doc(dir / "in.pdf");
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_FALSE(doc.summary().modified);

    auto saved = engine_handle().save(doc.id(), dir / "out.pdf");
    ASSERT_TRUE(saved) << saved.error().full_text();
    EXPECT_EQ(saved->path, dir / "out.pdf");
    EXPECT_FALSE(saved->modified);
    EXPECT_EQ(page_count_of(dir / "out.pdf"), 14);
    const std::string text = pdf_text(dir / "in.pdf");
    // Two empty texts would be equal as well, so the comparison below means something only when
    // the source gives a fair amount of text.
    ASSERT_GT(text.size(), 1000u);
    EXPECT_EQ(pdf_text(dir / "out.pdf"), text);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<fs::path>{"in.pdf", "out.pdf"}));
}

// The save replaces the file from which the open document still has to read pages, so the test
// renders pages after the save and compares one with a picture from before.
TEST(SaveDocument, OverTheOpenedFileKeepsTheDocumentReadable) {
    TempDir dir;
    const fs::path file = dir / "doc.pdf";
    fs::copy_file(fixture("tracemonkey.pdf"), file);
    ::chmod(file.c_str(), 0640);
    // Read before the first save, since afterwards the original is gone from this path.
    const std::string text = pdf_text(file);
    OpenDoc doc(file);
    ASSERT_TRUE(doc) << doc.error();
    // Index 13 is the last of the 14 pages. It is rendered at half size here as the reference for
    // both rounds.
    auto first = render_wait(doc.id(), 13, 0.5f);
    ASSERT_TRUE(first);

    // The second round saves a document whose file has already been replaced once, so it also
    // covers what the first save left in memory.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto saved = engine_handle().save(doc.id(), file);
        ASSERT_TRUE(saved) << saved.error().full_text();
        // The document still reads its pages (from the replaced file's data).
        for (std::uint64_t page : {std::uint64_t(13), std::uint64_t(5), std::uint64_t(0)}) {
            auto bmp = render_wait(doc.id(), page, 0.5f);
            ASSERT_TRUE(bmp) << bmp.error().full_text();
            // The reference picture exists for this page alone; the other two pages just have to
            // render.
            if (page == 13)
                EXPECT_EQ(bmp->pixels, first->pixels);
        }
        EXPECT_EQ(pdf_text(file), text);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask cuts off the file type bits and leaves the permissions. 0640 is not what a new
        // file gets under the common umask of 022 (0644), so a save that did not carry the mode
        // over would show.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<fs::path>{"doc.pdf"}));
}

// A save without any encryption command has to keep the protection: the new file is encrypted,
// refuses to open without a password and opens with the old one.
TEST(SaveDocument, EncryptedDocumentStaysEncrypted) {
    TempDir dir;
    struct Case {
        const char *file;
        const char *password;
        const char *text;
    };
    for (const Case c : {Case{"issue6010_1.pdf", "abc", "Issue 6010"},
                         Case{"issue15893_reduced.pdf", "test", "Issue 15893"}}) {
        SCOPED_TRACE(c.file);
        OpenDoc doc(fixture(c.file), c.password);
        ASSERT_TRUE(doc) << doc.error();
        const fs::path out = dir / c.file;
        auto saved = engine_handle().save(doc.id(), out);
        ASSERT_TRUE(saved) << saved.error().full_text();
        // qpdf answers this question with its exit status, 0 for encrypted, while run_output
        // returns text; the echo turns the status into something to compare.
        EXPECT_EQ(run_output("qpdf --is-encrypted " + shell_quote(out.string()) +
                             " >/dev/null 2>&1; echo $?"),
                  "0\n");
        auto without = open_wait(out);
        ASSERT_FALSE(without);
        EXPECT_TRUE(without.error().has_message("PASSWORD"));
        OpenDoc again(out, c.password);
        EXPECT_TRUE(again) << again.error();
        // Shows that the page content was encrypted with the matching key: a file could open with
        // the password and still decrypt to noise.
        EXPECT_NE(pdf_text(out, c.password).find(c.text), std::string::npos);
    }
}

// The document's XMP packet as qpdf reads it, decrypted with the password.
std::string xmp_of(const fs::path &file, const std::string &password) {
    QPDF pdf;
    pdf.processFile(file.c_str(), password.c_str());
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    // Returned as text, so that a lost packet shows up in the failed comparison as what it is
    // instead of as an exception.
    if (!metadata.isStream())
        return "(no metadata)";
    // Decodes through all filters, so a filtered and an unfiltered stream give the same bytes.
    auto data = metadata.getStreamData(qpdf_dl_all);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// Encodes for the ASCIIHexDecode filter, whose data ends with ">": "<?" becomes "3C3F>". The loop
// variable is unsigned so that bytes above 7F give two digits and not a negative number.
std::string hex_of(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02X}", c);
    return out + ">";
}

TEST(SaveDocument, XmpPacketStaysReadable) {
    // PDFium writes the catalog's metadata stream as it holds it, without its filter and, in an
    // encrypted file, without encryption, while every reader decodes (and decrypts) it like any
    // other stream: the packet would read as noise.
    const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Bericht 2026"
                            "</dc:title></x:xmpmeta><?xpacket end='w'?>";
    // The objects are numbered by their place in the list, so the stream passed in is object 4,
    // the one that /Metadata points to. A new object in front of it would break that reference.
    auto with_metadata = [](const std::string &stream) {
        return pdf_from_objects({
            "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            stream,
        });
    };
    const std::string hex = hex_of(xmp);
    TempDir dir;
    // The same packet is stored twice, once plain and once behind a filter, because a stream
    // written without its filter goes wrong just in the second.
    write_file(dir / "source-plain.pdf",
               with_metadata("<< /Type /Metadata /Subtype /XML /Length " +
                             std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream"));
    // The length is that of the encoded data with its closing ">", two digits per byte plus one,
    // and not that of the packet.
    write_file(dir / "source-hex.pdf",
               with_metadata("<< /Type /Metadata /Subtype /XML /Filter "
                             "/ASCIIHexDecode /Length " +
                             std::to_string(hex.size()) + " >>\nstream\n" + hex + "\nendstream"));
    struct Case {
        const char *name;
        const char *source;
        const char *qpdf_encrypt; // key length and options; none: the source as it is
        const char *qpdf_options = "";
    };
    // The cases cross the plain and the filtered source with the ciphers, and add two special
    // layouts: a packet left unencrypted in an encrypted file, and objects packed into object
    // streams.
    const Case cases[] = {
        {"plain", "source-plain.pdf", nullptr},
        {"filtered", "source-hex.pdf", nullptr},
        {"rc4-40", "source-plain.pdf", "40"},
        {"rc4-128", "source-plain.pdf", "128 --use-aes=n"},
        {"aes-128", "source-hex.pdf", "128 --use-aes=y"},
        {"aes-256", "source-plain.pdf", "256"},
        {"aes-256-metadata-in-the-clear", "source-plain.pdf", "256 --cleartext-metadata"},
        {"aes-256-object-streams", "source-hex.pdf", "256", "--object-streams=generate"},
        {"rc4-128-object-streams", "source-hex.pdf", "128 --use-aes=n",
         "--object-streams=generate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = c.qpdf_encrypt ? "geheim" : "";
        const fs::path in = dir / (std::string(c.name) + ".pdf");
        // The user password is "geheim" and the owner password "eigner". qpdf refuses to write the
        // RC4 cases unless weak crypto is allowed. An exit status other than 0 ends the test, as
        // there would be no proper input to save.
        if (c.qpdf_encrypt)
            ASSERT_EQ(std::system(("qpdf " + std::string(c.qpdf_options) +
                                   " --allow-weak-crypto --encrypt geheim eigner " +
                                   std::string(c.qpdf_encrypt) + " -- " +
                                   shell_quote((dir / c.source).string()) + " " +
                                   shell_quote(in.string()) + " 2>/dev/null")
                                      .c_str()),
                      0);
        else
            fs::copy_file(dir / c.source, in);
        // Proves that the input is readable before the engine touches it, so a mismatch further
        // down comes from the save.
        ASSERT_EQ(xmp_of(in, password), xmp);
        // An unencrypted file is opened with no password at all rather than with an empty one.
        const std::optional<std::string> opening =
            c.qpdf_encrypt ? std::optional(password) : std::nullopt;

        OpenDoc doc(in, opening);
        ASSERT_TRUE(doc) << doc.error();
        const fs::path out = dir / (std::string(c.name) + "-saved.pdf");
        ASSERT_TRUE(engine_handle().save(doc.id(), out));
        EXPECT_EQ(xmp_of(out, password), xmp);
        // The owner password has to go on working too, not just the one the document was opened
        // with.
        if (c.qpdf_encrypt)
            EXPECT_EQ(xmp_of(out, "eigner"), xmp);

        // Through an undo step, which reloads a saved state.
        ASSERT_TRUE(engine_handle().edit(doc.id(), engine::EditCommand::RotatePages{{0}, 1}));
        // The turn and its undo cancel out, so the packet must be the same as before even though
        // the document in memory has been loaded afresh.
        ASSERT_TRUE(engine_handle().undo(doc.id()));
        const fs::path undone = dir / (std::string(c.name) + "-undone.pdf");
        ASSERT_TRUE(engine_handle().save(doc.id(), undone));
        EXPECT_EQ(xmp_of(undone, password), xmp);

        // The saved file, opened and saved again.
        OpenDoc again(out, opening);
        // A second generation: the input is now a file that the engine wrote, so a stream that was
        // merely readable once but wrongly described would be damaged here.
        ASSERT_TRUE(again) << again.error();
        const fs::path twice = dir / (std::string(c.name) + "-twice.pdf");
        ASSERT_TRUE(engine_handle().save(again.id(), twice));
        EXPECT_EQ(xmp_of(twice, password), xmp);
        EXPECT_EQ(page_count_of(twice, password), 1);
    }
}

// Covers two ways to fail, a write that breaks off halfway and a folder that does not exist as
// one. After both, the old files keep their bytes and the document keeps its path.
TEST(SaveDocument, FailedSaveLeavesTheOldFileAndTheRecord) {
    TempDir dir;
    const fs::path file = dir / "doc.pdf";
    fs::copy_file(fixture("tracemonkey.pdf"), file);
    const std::string before = read_file(file);
    // Used twice: as another file to save over, and further down as something that is wrongly
    // taken for a folder.
    write_file(dir / "plain", "just a file");

    // A full disk, while writing over the opened file itself and over another file.
    for (const fs::path &target : {file, dir / "plain"}) {
        SCOPED_TRACE(target.string());
        const std::string old = read_file(target);
        // The child's code names the first check that failed: 2 the file did not open, 1 the save
        // went through, 3 the error text is wrong, 4 the record was changed. 0 means that all
        // held.
        const int code = in_child([&] {
            auto rec = engine::open_document(engine::Library{}, file, std::nullopt);
            if (!rec)
                return 2;
            ::signal(SIGXFSZ, SIG_IGN);
            // Set after opening, so that just the save meets the limit. The write that would take
            // a file past 64 KiB fails with an error, since the signal that normally ends the
            // process is ignored.
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Set by hand so that the check after the failure can tell whether the save cleared
            // the mark although nothing was saved.
            rec->modified = true;
            auto saved = engine::save_document_as(*rec, target);
            if (saved)
                return 1;
            if (saved.error().message() != "Speichern: " + target.string())
                return 3;
            // A failed save must not move the record to the target, or the next save would go to a
            // file that never received the document.
            if (rec->path != file || !rec->modified)
                return 4;
            return 0;
        });
        EXPECT_EQ(code, 0);
        // The save failed partway through its output, so unchanged bytes here mean that the target
        // was not emptied or partly written first.
        EXPECT_EQ(read_file(target), old);
    }
    EXPECT_EQ(read_file(file), before);

    // A folder that cannot hold files: its path is a regular file.
    OpenDoc doc(file);
    ASSERT_TRUE(doc) << doc.error();
    // "plain" is a regular file, so no file can be created below it. This failure goes through the
    // engine's own request and not through a child.
    auto saved = engine_handle().save(doc.id(), dir / "plain" / "doc.pdf");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "Speichern: " + (dir / "plain" / "doc.pdf").string());
    auto summary = summary_wait(doc.id());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->path, file);
    EXPECT_EQ(read_file(dir / "plain"), "just a file");
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<fs::path>{"doc.pdf", "plain"}));
}

// Runs saves as a user without root's rights against folders and files with different permissions.
// The table says whether the save must succeed and which mode the file must have afterwards;
// owner, content and leftovers are checked after each case.
TEST(SaveDocument, TargetsOfEveryKind) {
    // Giving files to another user and switching to that user both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The folder belongs to root. With mode 0755 the other user can enter it and read the sources,
    // but cannot create files directly in it.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path source = dir / "source.pdf";
    fs::copy_file(fixture("rotation.pdf"), source);
    ::chmod(source.c_str(), 0644);
    const std::string pdf = read_file(source);

    // The folders: one the other user may write into, one he may not.
    const fs::path open_dir = dir / "open";
    const fs::path closed_dir = dir / "closed";
    fs::create_directories(open_dir);
    fs::create_directories(closed_dir);
    ::chown(open_dir.c_str(), kNobody, kNobody);
    ::chmod(closed_dir.c_str(), 0755);

    // A mode of 0 means that the target does not exist beforehand. Where the save is to fail on
    // such a target, there is no file afterwards and the expected mode is not looked at.
    struct Case {
        const char *name;
        fs::path target;
        mode_t mode; // of an existing target, 0 when there is none
        bool expect_saved;
        mode_t expect_mode;
        bool target_is_open = false; // the target is the file the document was opened from
    };
    // Permission on the folder and on the file both matter. In a closed folder no new file can be
    // made, so an existing writable one is written in place and a missing one is refused. A
    // read-only file is refused even in a folder where it could have been replaced.
    const Case cases[] = {
        {"new file", open_dir / "new.pdf", 0, true, 0644},
        {"existing file keeps its mode", open_dir / "old.pdf", 0600, true, 0600},
        {"read-only file in a writable folder", open_dir / "ro.pdf", 0444, false, 0444},
        {"writable file in a closed folder is written in place", closed_dir / "w.pdf", 0664, true,
         0664},
        {"new file in a closed folder", closed_dir / "n.pdf", 0, false, 0},
        {"the opened file itself, written in place", closed_dir / "self.pdf", 0644, true, 0644,
         true},
    };
    // The document for the case that writes over its own opened file. It has 14 pages, against 2
    // in the source of the other cases, so the page count tells them apart.
    const std::string big = read_file(fixture("tracemonkey.pdf"));
    const fs::path source_big = dir / "big.pdf";
    fs::copy_file(fixture("tracemonkey.pdf"), source_big);
    ::chmod(source_big.c_str(), 0644);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = c.target_is_open ? big : "old contents";
        if (c.mode) {
            // The child's user will own the file, so the owner bits of the mode decide: 0600 and
            // 0664 let him write, 0444 does not, although he is the owner.
            write_file(c.target, old);
            ::chown(c.target.c_str(), kNobody, kNobody);
            ::chmod(c.target.c_str(), c.mode);
        }
        // The umask of 022 is fixed in the child so that a new file gets 0666 without 022, that is
        // 0644, whatever the test was started with.
        const int code = in_child([&] {
            ::umask(022);
            // The group has to go first: once the user is changed, the process no longer has the
            // right to change its group.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return 5;
            const fs::path opened = c.target_is_open ? c.target : source;
            auto rec = engine::open_document(engine::Library{}, opened, std::nullopt);
            if (!rec)
                return 2;
            // A second document from an untouched copy gives the reference picture, so the
            // comparison does not depend on the file that is about to be overwritten.
            auto fresh = engine::open_document(engine::Library{}, source_big, std::nullopt);
            if (!fresh)
                return 8;
            auto last_before = engine::render_page(*fresh, 13, 0.5f);
            // Code 1 stands for a refused save and is the expected result of some cases; the other
            // codes are failures in any case.
            if (!engine::save_document_as(*rec, c.target))
                return 1;
            if (c.target_is_open) {
                // The document goes on showing what it showed, and saves it again whole.
                auto last_after = engine::render_page(*rec, 13, 0.5f);
                // Writing in place destroys the bytes that the open document was reading. The last
                // page still has to render exactly as in the untouched copy.
                if (!last_before || !last_after || last_after->pixels != last_before->pixels)
                    return 6;
                // A full save needs all of the document's data and not just the page rendered
                // above. The result is checked after the loop.
                if (!engine::save_document_as(*rec, open_dir / "again.pdf"))
                    return 7;
            }
            return 0;
        });
        // Comparing with exactly 0 or 1 also catches the codes for a failed switch of user, a
        // failed opening or a wrong picture, which would otherwise pass as a refusal.
        EXPECT_EQ(code, c.expect_saved ? 0 : 1);
        struct stat st {};
        const bool exists = ::stat(c.target.c_str(), &st) == 0;
        // The target must be there if it was there before or if the save was to create it; a
        // refused save must neither delete an old file nor leave a new one.
        EXPECT_EQ(exists, c.mode != 0 || c.expect_saved);
        if (exists) {
            EXPECT_EQ(st.st_mode & 07777, c.expect_mode);
            EXPECT_EQ(st.st_uid, kNobody);
            // A saved target holds the right document by its page count; a refused one still has
            // its old bytes.
            if (c.expect_saved)
                EXPECT_EQ(page_count_of(c.target), c.target_is_open ? 14 : 2);
            else
                EXPECT_EQ(read_file(c.target), old);
        }
    }
    EXPECT_EQ(page_count_of(open_dir / "again.pdf"), 14);
    EXPECT_EQ(pdf_text(open_dir / "again.pdf"), pdf_text(fixture("tracemonkey.pdf")));
    // Nothing but the targets is left in the folders.
    EXPECT_EQ(folder_entries(open_dir),
              (std::vector<fs::path>{"again.pdf", "new.pdf", "old.pdf", "ro.pdf"}));
    // The refused new file, n.pdf, is missing here, and so is any temporary file that a save may
    // have tried to use.
    EXPECT_EQ(folder_entries(closed_dir), (std::vector<fs::path>{"self.pdf", "w.pdf"}));
}

// The save follows the link and replaces the file behind it, while the document goes on under the
// name of the link.
TEST(SaveDocument, SymlinkedTargetIsReplacedWhereItPoints) {
    TempDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real" / "doc.pdf", "old");
    // A relative link is resolved from the folder that holds the link, so this points to
    // real/doc.pdf in the temporary folder, wherever the test runs.
    fs::create_symlink("real/doc.pdf", dir / "link.pdf");
    OpenDoc doc(fixture("rotation.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto saved = engine_handle().save(doc.id(), dir / "link.pdf");
    ASSERT_TRUE(saved) << saved.error().full_text();
    EXPECT_EQ(saved->path, dir / "link.pdf");
    // Renaming a finished file onto the link itself would turn the link into a regular file and
    // leave the real one old.
    EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
    EXPECT_EQ(page_count_of(dir / "real" / "doc.pdf"), 2);
    EXPECT_EQ(folder_entries(dir / "real"), (std::vector<fs::path>{"doc.pdf"}));
}

// Holds an open document of five pages, indexes 0 to 4, with a different word on each, so that a
// page can be recognised in a written file by its text and its place.
class ThreePages : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir / "three.pdf",
                   make_pdf({text_page("Erste"), text_page("Zweite"), text_page("Dritte"),
                             text_page("Vierte"), text_page("Fuenfte")}));
        doc = std::make_unique<OpenDoc>(dir / "three.pdf");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use doc
        // without checking it again.
        ASSERT_TRUE(*doc) << doc->error();
    }
    // The text of each page of a written file, squeezed.
    std::vector<std::string> page_texts(const fs::path &file) {
        std::vector<std::string> out;
        // An unreadable file gives -1, so the loop does not run and the result is an empty list,
        // which then fails the comparison with the expected texts.
        const int n = page_count_of(file);
        // pdftotext counts pages from 1, unlike the page lists given to the engine.
        for (int i = 1; i <= n; ++i)
            out.push_back(squeeze(run_output(
                fmt::format("pdftotext -q -f {} -l {} {} -", i, i, shell_quote(file.string())))));
        return out;
    }
    // Declared before doc and therefore destroyed after it: the document is gone before its folder
    // is.
    TempDir dir;
    std::unique_ptr<OpenDoc> doc;
};

// The list alone decides what is written: {2, 0, 2} gives three pages, the third, the first and
// the third again.
TEST_F(ThreePages, ExportWritesTheListedPagesInListOrder) {
    struct Case {
        const char *name;
        engine::PageList pages;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"repeats and order", {2, 0, 2}, {"Dritte", "Erste", "Dritte"}},
        {"one page", {4}, {"Fuenfte"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "export.pdf";
        auto ok = engine_handle().export_pages(doc->id(), c.pages, out);
        ASSERT_TRUE(ok) << ok.error().full_text();
        EXPECT_EQ(page_texts(out), c.texts);
    }
    // An empty list writes a document without pages.
    ASSERT_TRUE(engine_handle().export_pages(doc->id(), {}, dir / "empty.pdf"));
    // 0 and not -1, so qpdf can read the file and finds no page in it.
    EXPECT_EQ(page_count_of(dir / "empty.pdf"), 0);

    // A page beyond the document fails before anything is written.
    write_file(dir / "keep.pdf", "keep");
    // The document has indexes 0 to 4, so 5 is the first one past the end. The valid page in front
    // of it must not lead to a partial file.
    EXPECT_FALSE(engine_handle().export_pages(doc->id(), {0, 5}, dir / "keep.pdf"));
    // This is 0x1FFFFFFFF. Cut to 32 bits and read as a signed number it would be -1, so the range
    // has to be checked on the full 64-bit value.
    EXPECT_FALSE(engine_handle().export_pages(doc->id(), {std::uint64_t(1) << 32 | 0xFFFFFFFFu},
                                              dir / "keep.pdf"));
    EXPECT_EQ(read_file(dir / "keep.pdf"), "keep");
}

// A group of one page is named by its page number, a larger group by its place among the groups,
// both counted from 1.
TEST_F(ThreePages, SplitNamesEachPartByItsPageOrItsPosition) {
    const fs::path out = dir / "teile";
    fs::create_directories(out);
    // {0} becomes seite-001, {1, 2} is the second group and becomes teil-02, the empty group
    // writes nothing, and {4} becomes seite-005.
    auto written = engine_handle().split(doc->id(), {{0}, {1, 2}, {}, {4}}, out, "bericht");
    ASSERT_TRUE(written) << written.error().full_text();
    EXPECT_EQ(*written,
              (std::vector<fs::path>{out / "bericht-seite-001.pdf", out / "bericht-teil-02.pdf",
                                     out / "bericht-seite-005.pdf"}));
    // The same three files in sorted order, whereas the result above lists them in the order of
    // the groups.
    EXPECT_EQ(folder_entries(out),
              (std::vector<fs::path>{"bericht-seite-001.pdf", "bericht-seite-005.pdf",
                                     "bericht-teil-02.pdf"}));
    EXPECT_EQ(page_texts(out / "bericht-seite-001.pdf"), (std::vector<std::string>{"Erste"}));
    EXPECT_EQ(page_texts(out / "bericht-teil-02.pdf"),
              (std::vector<std::string>{"Zweite", "Dritte"}));
    EXPECT_EQ(page_texts(out / "bericht-seite-005.pdf"), (std::vector<std::string>{"Fuenfte"}));

    // Empty groups write no file but still take up a position, so the fifth group is teil-05 and
    // not teil-01.
    auto later = engine_handle().split(doc->id(), {{}, {}, {}, {}, {3, 4}}, out, "x");
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, (std::vector<fs::path>{out / "x-teil-05.pdf"}));

    // A failing group stops the split; earlier parts stay.
    auto failed = engine_handle().split(doc->id(), {{1}, {9}, {2}}, out, "f");
    // Page 9 does not exist. The first group is already on disk as seite-002, and the third would
    // have been valid but is no longer tried.
    EXPECT_FALSE(failed);
    EXPECT_TRUE(fs::exists(out / "f-seite-002.pdf"));
    EXPECT_FALSE(fs::exists(out / "f-seite-010.pdf"));
    EXPECT_FALSE(fs::exists(out / "f-seite-003.pdf"));
}

// Pages written into a file of their own take nothing of the pages left out: no field of theirs
// and nothing such a field would bring along (another widget's page, with its text). PDFium's
// page copy does not take the form along, so a reader finds no field in the file at all (the
// widgets of the pages taken keep their look, cut off from their fields).
TEST(ExportPages, CarryNoFieldOfThePagesLeftOut) {
    struct Case {
        const char *name;
        std::vector<engine::PageList> groups; // one group: exported; several: split
        std::string file;                     // the file looked at
        std::string page_text;
        std::vector<std::string> left_out;
    };
    // Besides the page texts, the lists name strings in parentheses, the form that a PDF gives to
    // literal strings such as field names, and values that were filled into fields.
    const Case cases[] = {
        {"exported: the page of a field with a widget elsewhere",
         {{1}},
         "export.pdf",
         "Seite 2",
         {"Seite 1", "Seite 3", "Seite 4", "(Name)", "(Mail)", "(Ort)", "a@ulm.de"}},
        {"split: the part of the page with the field's other widget",
         {{0, 1}, {2}},
         "teil-seite-003.pdf",
         "Seite 3",
         {"Seite 1", "Seite 2", "Seite 4", "(Name)", "(Plz)", "(Gruppe)", "(Tel)", "(Ort)",
          "89073"}},
    };
    TempDir dir;
    OpenDoc doc(dir, "form.pdf", paged_form_pdf());
    ASSERT_TRUE(doc) << doc.error();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.file;
        // One group goes through the export and several through the split, so both ways of writing
        // pages face the same checks. In the split, {2} has a single page and lands in
        // teil-seite-003.pdf.
        if (c.groups.size() == 1) {
            auto ok = engine_handle().export_pages(doc.id(), c.groups.front(), out);
            ASSERT_TRUE(ok) << ok.error().full_text();
        } else {
            auto ok = engine_handle().split(doc.id(), c.groups, dir.path(), "teil");
            ASSERT_TRUE(ok) << ok.error().full_text();
        }
        EXPECT_NE(pdf_text(out).find(c.page_text), std::string::npos);
        EXPECT_FALSE(field_tree(out).present);
        // The engine's own view of the part has to agree with the field tree read from the file:
        // no fields.
        OpenDoc part(out);
        ASSERT_TRUE(part) << part.error();
        auto rx = engine_handle().form_fields(part.id());
        auto fields = engine::wait_reply(rx);
        ASSERT_TRUE(fields) << fields.error().full_text();
        EXPECT_TRUE(fields->empty());
        // Streams are unpacked and object streams dissolved, so a plain text search can see all
        // objects, including any that no page refers to but that are still in the file.
        const std::string objects = run_output("qpdf --qdf --object-streams=disable " +
                                               shell_quote(out.string()) + " - 2>/dev/null");
        // An empty output would pass all the searches below, because nothing can be found in it.
        ASSERT_FALSE(objects.empty());
        for (const auto &text : c.left_out)
            EXPECT_EQ(objects.find(text), std::string::npos) << text;
    }
}

// Index 11 is page 12 and gives "012", padded with one zero.
TEST_F(ThreePages, SplitNumbersPagesWithAtLeastThreeDigits) {
    std::vector<PdfPage> pages(12, text_page("x"));
    write_file(dir / "twelve.pdf", make_pdf(pages));
    OpenDoc twelve(dir / "twelve.pdf");
    ASSERT_TRUE(twelve);
    auto written = engine_handle().split(twelve.id(), {{11}}, dir.path(), "s");
    ASSERT_TRUE(written) << written.error().full_text();
    EXPECT_EQ(*written, (std::vector<fs::path>{dir / "s-seite-012.pdf"}));
}

// A PDF whose first page holds two large colour images, a grey one and a 4 x 4 one, and whose
// fifth page draws twice a form with an image inside and a form nested in it with another image.
void write_image_pdf(const fs::path &path) {
    // Declared before the QPDF object and therefore destroyed after it: qpdf reads from this
    // buffer on demand and does not keep a copy.
    const std::string base = make_pdf(std::vector<PdfPage>(5));
    QPDF pdf;
    pdf.processMemoryFile("base", base.data(), base.size());
    // Builds an unfiltered image of a single colour, with one byte per pixel for grey and three
    // for colour: 20 x 10 in colour is 600 bytes. A grey image uses just the r value.
    auto image = [&](int w, int h, bool grey, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::string data;
        for (int i = 0; i < w * h; ++i) {
            if (grey) {
                data += char(r);
            } else {
                data += char(r);
                data += char(g);
                data += char(b);
            }
        }
        auto s = QPDFObjectHandle::newStream(&pdf, data);
        s.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        s.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(w));
        s.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(h));
        s.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        s.getDict().replaceKey("/ColorSpace",
                               QPDFObjectHandle::newName(grey ? "/DeviceGray" : "/DeviceRGB"));
        return s;
    };
    // Makes a form that draws the given object, which sits in the form's own resources. The image
    // is therefore not listed on the page and can be found just by going into the form.
    auto form = [&](const std::string &name, QPDFObjectHandle xobject) {
        auto s = QPDFObjectHandle::newStream(&pdf, "q 1 0 0 1 0 0 cm /" + name + " Do Q");
        auto d = s.getDict();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        d.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/" + name, xobject);
        auto res = QPDFObjectHandle::newDictionary();
        res.replaceKey("/XObject", xo);
        d.replaceKey("/Resources", res);
        return s;
    };
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    auto place = [&](QPDFPageObjectHelper &page,
                     std::vector<std::pair<std::string, QPDFObjectHandle>> xobjects) {
        auto xo = QPDFObjectHandle::newDictionary();
        std::string content;
        // Each object is drawn 100 units high and the next one starts 120 further up (50, 170,
        // 290), so they do not overlap. The drawn size has nothing to do with the pixel sizes.
        int y = 50;
        for (auto &[name, obj] : xobjects) {
            xo.replaceKey("/" + name, obj);
            content += fmt::format("q 100 0 0 100 50 {} cm /{} Do Q\n", y, name);
            y += 120;
        }
        page.getObjectHandle().getKey("/Resources").replaceKey("/XObject", xo);
        page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    };
    // The small image stands between the two large ones, so the test can see whether a skipped
    // image uses up a number.
    place(pages[0], {{"A", image(20, 10, false, 255, 0, 0)},
                     {"T", image(4, 4, false, 0, 0, 255)},
                     {"B", image(16, 12, true, 90, 0, 0)}});
    auto inner = form("Deep", image(9, 9, false, 0, 0, 0));
    auto twice = form("C", image(10, 30, false, 0, 200, 0));
    // One and the same form under two names, so its images are reached twice and must still be
    // written once.
    place(pages[4], {{"F", twice}, {"G", twice}});
    // The nested form is drawn through the outer one's resources.
    auto outer = pages[4].getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/F");
    // The handle refers to the shared form and not to a copy, so the nested form added through /F
    // is there under /G as well.
    outer.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/N", inner);
    // The null filter and parameters say that the new content is stored plain. It draws the form's
    // own image and then the nested form.
    outer.replaceStreamData("q 1 0 0 1 0 0 cm /C Do Q q /N Do Q", QPDFObjectHandle::newNull(),
                            QPDFObjectHandle::newNull());
    QPDFWriter w(pdf, path.c_str());
    w.write();
}

// Asks for pages 0, 4 and 1 of the built file, where page 1 is empty, and checks the number,
// names, size and colour of what was written; then it turns to real files and to failures.
TEST(ExtractImages, WritesEachLargeImageAsPng) {
    TempDir dir;
    write_image_pdf(dir / "images.pdf");
    OpenDoc doc(dir / "images.pdf");
    ASSERT_TRUE(doc) << doc.error();
    const fs::path out = dir / "bilder";
    fs::create_directories(out);
    auto count = engine_handle().extract_images(doc.id(), {0, 4, 1}, out, "doc");
    ASSERT_TRUE(count) << count.error().full_text();
    // Two images from page 0 and two from page 4. The 4 x 4 image is left out and the form drawn
    // twice does not raise the count.
    EXPECT_EQ(*count, 4u);
    // Names carry the page number and a count that starts again on each page. The grey image is
    // the third one drawn but gets 02, because the small one before it takes no number.
    EXPECT_EQ(folder_entries(out), (std::vector<fs::path>{"doc-s001-01.png", "doc-s001-02.png",
                                                          "doc-s005-01.png", "doc-s005-02.png"}));
    struct Case {
        const char *file;
        std::uint32_t w, h;
        Rgba first;
    };
    const Case cases[] = {
        {"doc-s001-01.png", 20, 10, {255, 0, 0, 255}},
        {"doc-s001-02.png", 16, 12, {90, 90, 90, 255}},
        {"doc-s005-01.png", 10, 30, {0, 200, 0, 255}},
        {"doc-s005-02.png", 9, 9, {0, 0, 0, 255}}, // two forms deep, written once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = read_file(out / c.file);
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        ASSERT_EQ(engine::image_format_from_bytes(data), engine::ImageFormat::Png);
        auto img = engine::decode_image_bytes(data);
        ASSERT_TRUE(img) << img.error().full_text();
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        const auto *p = img->pixels.data();
        // One pixel is enough, since each image has a single colour. The decoder gives RGBA for
        // the grey image too, so whether it was stored as grey must be read from the raw file:
        // byte 25 follows 8 bytes of signature, 8 of chunk header, 8 of width and height and 1 of
        // bit depth.
        EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), c.first);
    }
    // The grey image is stored as a grey PNG (colour type 0).
    EXPECT_EQ(read_file(out / "doc-s001-02.png").at(25), '\0');

    // Real files: an image with a soft mask is written without it; a JPEG whose data holds a
    // single pixel (whatever its dictionary says) is too small to keep.
    struct Real {
        const char *file;
        std::uint64_t count;
        std::uint32_t w, h;
    };
    // With a count of 0 there is no file to open, so the sizes in that row are not used.
    for (const Real r : {Real{"alphatrans.pdf", 1, 170, 170}, Real{"xobject-image.pdf", 0, 0, 0}}) {
        SCOPED_TRACE(r.file);
        OpenDoc real(fixture(r.file));
        ASSERT_TRUE(real) << real.error();
        // A folder for each source, as both use the prefix "r" and would otherwise share names.
        const fs::path folder = dir / r.file;
        fs::create_directories(folder);
        auto n = engine_handle().extract_images(real.id(), {0}, folder, "r");
        ASSERT_TRUE(n) << n.error().full_text();
        EXPECT_EQ(*n, r.count);
        if (r.count) {
            auto img = engine::decode_image_file(folder / "r-s001-01.png");
            ASSERT_TRUE(img) << img.error().full_text();
            EXPECT_EQ(img->width, r.w);
            EXPECT_EQ(img->height, r.h);
        }
    }
    // A page beyond the document ends the request; the files of earlier pages stay.
    auto beyond = engine_handle().extract_images(doc.id(), {0, 5}, out, "more");
    EXPECT_FALSE(beyond);
    // The last image of page 0, so that page was finished before index 5 ended the request.
    EXPECT_TRUE(fs::exists(out / "more-s001-02.png"));

    // An unwritable target names the file.
    auto blocked = engine_handle().extract_images(doc.id(), {0}, dir / "images.pdf", "x");
    // The folder given is really the PDF file itself, so no image can be created below it. The
    // error carries the full name of the first image that was to be written.
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(),
              "Bild schreiben " + (dir / "images.pdf" / "x-s001-01.png").string());
}

} // namespace
