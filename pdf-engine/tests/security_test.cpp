/*
 * Drives edit sessions through encryption, password removal, repair and several other rewrites,
 * then checks the bytes they yield. Two independent readers judge those bytes: PDFium inside the
 * process and the qpdf command line program, which needs them on disk first. Beside the bytes, the
 * session's recorded password is read back through an engine message, since record and bytes have
 * to agree after an edit, a refusal, an undo or a redo. Helpers further down build an image page
 * encrypted by qpdf and condense its security settings to text, so the settings before and after a
 * rewrite can be compared.
 */
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "query_helpers.hpp"
#include "rewrites/security.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;

// Sends a request that carries the reply channel's sending end and blocks until the answer
// arrives. The inner optional matters to callers: nullopt means no password is recorded, while an
// empty text means an empty user password. A failed request is reported and yields a placeholder
// text, so it cannot pass for nullopt.
std::optional<std::string> password_of(const EditSession &s) {
    auto [tx, rx] = engine::make_channel<engine::Result<std::optional<std::string>>>();
    engine_handle().send(engine::EngineCommand::Password{s.id(), std::move(tx)});
    auto r = engine::wait_reply(rx);
    EXPECT_TRUE(r);
    return r ? *r : std::optional<std::string>("(keine Antwort)");
}

// Whether PDFium opens the bytes with this password (nullopt: none).
bool pdfium_opens(const engine::Bytes &bytes, std::optional<std::string> password) {
    (void)engine_handle();
    // Held until the function returns. The loaded document is a temporary of the return
    // expression, so it is closed again before this hold ends.
    const auto turn = engine::testing::hold_pdfium();
    return bool(engine::load_pdfium_from_bytes(engine::Library{}, bytes, password));
}

// Whether the qpdf program reads the file with this password (nullopt: none).
bool qpdf_opens(const fs::path &file, std::optional<std::string> password) {
    // Success is exit status 0 alone. qpdf exits with another status for warnings as well as
    // errors, so a file that opens but is damaged counts as not opened here.
    std::string cmd = "qpdf --check";
    if (password)
        cmd += " '--password=" + *password + "'";
    cmd += " '" + file.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The tests search the extracted text for the words in parentheses, so those have to stay in step
// with the searches. The font name /F1 has to be one that make_pdf puts in the page's resources.
const std::string kPage = "BT /F1 24 Tf 72 720 Td (Geheimer Inhalt) Tj ET";

// The first value of Encrypt is the user password, which the session records; the second is the
// owner password, which opens the file too but is not the one recorded.
TEST(Encrypt, StandardHandlerRevisionThreeWithAllPermissions) {
    EditSession s(make_pdf({{.content = kPage}}));
    ASSERT_TRUE(s);
    auto r = s.edit(EditCommand::Encrypt{"geheim", "chef"});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(password_of(s), "geheim");
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);

    // The encryption dictionary is read back through a fresh load of the bytes, so the checks see
    // what was written rather than the session's own state.
    auto m = engine::load_object_model(*bytes, engine::kModelLoadContext, "geheim");
    ASSERT_TRUE(m) << m.error().full_text();
    auto enc = m->trailer().getKey("/Encrypt");
    ASSERT_TRUE(enc.isDictionary());
    // The comparison is with the exact set of keys, so an extra entry, such as the crypt filters
    // of later handler versions, fails just like a missing one.
    EXPECT_EQ(enc.getKeys(),
              (std::set<std::string>{"/Filter", "/V", "/R", "/Length", "/O", "/U", "/P"}));
    EXPECT_EQ(enc.getKey("/Filter").unparse(), "/Standard");
    // Version 2 with revision 3 is RC4 with a key longer than 40 bits; /Length gives that key in
    // bits, so 128 means 16 bytes.
    EXPECT_EQ(enc.getKey("/V").getIntValue(), 2);
    EXPECT_EQ(enc.getKey("/R").getIntValue(), 3);
    EXPECT_EQ(enc.getKey("/Length").getIntValue(), 128);
    // As a 32-bit number -4 is 0xFFFFFFFC: every bit is set but the lowest two, which the format
    // requires to be zero. Clearing any other permission bit would give a different number.
    EXPECT_EQ(enc.getKey("/P").getIntValue(), -4);
    EXPECT_EQ(enc.getKey("/O").getStringValue().size(), 32u);
    EXPECT_EQ(enc.getKey("/U").getStringValue().size(), 32u);

    TempDir dir;
    write_file(dir / "enc.pdf", std::string(bytes->begin(), bytes->end()));
    struct Case {
        std::optional<std::string> password;
        bool opens;
    };
    // Both readers have to agree on four attempts: no password, a wrong one, the user password and
    // the owner password.
    for (const Case &c : {Case{std::nullopt, false}, Case{"falsch", false}, Case{"geheim", true},
                          Case{"chef", true}}) {
        SCOPED_TRACE(c.password.value_or("(ohne)"));
        EXPECT_EQ(pdfium_opens(*bytes, c.password), c.opens);
        EXPECT_EQ(qpdf_opens(dir / "enc.pdf", c.password), c.opens);
    }
    // The text is asked for by session id without giving a password, so the open session has to
    // remain readable after its own encryption.
    auto text = queries::text_wait(s.id(), 0);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Geheimer Inhalt"), std::string::npos);
}

TEST(Encrypt, PasswordRules) {
    struct Case {
        const char *name;
        std::string user, owner;
        std::optional<std::string> opens_with; // what PDFium needs; "" = no password at all
        std::string also_opens;                // another password that opens it
    };
    // In the first row the owner password is left empty, so "geheim" has to serve for both. The
    // second row gives an encrypted file that opens without asking. The third has characters
    // outside ASCII in both passwords.
    const Case cases[] = {
        {"owner empty takes the user password", "geheim", "", "geheim", "geheim"},
        {"empty user password", "", "chef", "", "chef"},
        {"non-ASCII", "Grüße", "Maß", "Grüße", "Maß"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(make_pdf({{.content = kPage}}));
        ASSERT_TRUE(s);
        auto r = s.edit(EditCommand::Encrypt{c.user, c.owner});
        ASSERT_TRUE(r) << r.error().full_text();
        EXPECT_EQ(password_of(s), c.user); // an empty one is an empty text, not absent
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        TempDir dir;
        write_file(dir / "enc.pdf", std::string(bytes->begin(), bytes->end()));
        // Readers try the empty password by themselves when none is given, so a file with an empty
        // user password opens without one although it is encrypted. Any other user password has to
        // block that attempt.
        if (c.user.empty()) {
            EXPECT_TRUE(pdfium_opens(*bytes, std::nullopt));
            EXPECT_TRUE(qpdf_opens(dir / "enc.pdf", std::nullopt));
        } else {
            EXPECT_FALSE(pdfium_opens(*bytes, std::nullopt));
            EXPECT_FALSE(qpdf_opens(dir / "enc.pdf", std::nullopt));
            EXPECT_TRUE(pdfium_opens(*bytes, c.user));
            EXPECT_TRUE(qpdf_opens(dir / "enc.pdf", c.user));
        }
        EXPECT_TRUE(pdfium_opens(*bytes, c.also_opens));
        EXPECT_TRUE(qpdf_opens(dir / "enc.pdf", c.also_opens));

        // RemovePassword with the record's password, whatever it is.
        auto removed = s.edit(EditCommand::RemovePassword{*password_of(s)});
        ASSERT_TRUE(removed) << removed.error().full_text();
        // Now nullopt is expected, not an empty text: in the row with the empty user password this
        // is what tells an unprotected document from a protected one.
        EXPECT_EQ(password_of(s), std::nullopt);
        auto plain = s.bytes();
        ASSERT_TRUE(plain);
        EXPECT_TRUE(pdfium_opens(*plain, std::nullopt));
        // The /Encrypt key stands in the trailer, which is itself not encrypted, so a plain byte
        // search would find it if it were still there.
        EXPECT_EQ(std::string(plain->begin(), plain->end()).find("/Encrypt"), std::string::npos);
    }
}

TEST(Encrypt, RefusalsLeaveDocumentAndPasswordAlone) {
    struct Case {
        const char *name;
        std::string fixture; // empty: a page made here, already encrypted with an empty user
                             // password
        std::optional<std::string> password;
        EditCommand edit;
        std::string message;
        std::string cause; // start of the next message in the chain, when it matters
    };
    // The first row sets a password, though an empty one, which makes the loop encrypt the page
    // before the tested edit. The last row sets none, so its page is still plain and the refusal
    // comes from the characters alone. The fixture rows start from a file that is already
    // protected.
    const Case cases[] = {
        {"already encrypted", "", "", EditCommand::Encrypt{"neu", ""},
         "Dokument ist bereits verschlüsselt – zuerst Passwortschutz entfernen", ""},
        {"open password", "issue6010_1.pdf", "abc", EditCommand::Encrypt{"neu", ""},
         "Dokument ist bereits verschlüsselt – zuerst Passwortschutz entfernen", ""},
        {"wrong password", "issue6010_1.pdf", "abc", EditCommand::RemovePassword{"xyz"},
         "Passwort falsch oder Datei nicht lesbar", ""},
        {"password beyond PDFDocEncoding", "", std::nullopt, EditCommand::Encrypt{"密码", ""},
         "Das Benutzerpasswort enthält Zeichen, die ein PDF-Passwort nicht aufnehmen kann "
         "(erlaubt sind Zeichen des PDFDocEncoding, etwa Latin-1)",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf;
        if (!c.fixture.empty()) {
            pdf = read_file(fixture(c.fixture));
        } else {
            pdf = make_pdf({{.content = kPage}});
        }
        // A page made here is unprotected, so its session opens without a password; for such a row
        // the password field only says whether to encrypt first.
        EditSession s(pdf, c.fixture.empty() ? std::nullopt : c.password);
        ASSERT_TRUE(s) << s.error();
        if (c.fixture.empty() && c.password) {
            auto first = s.edit(EditCommand::Encrypt{"", "chef"});
            ASSERT_TRUE(first) << first.error().full_text();
        }
        // Taken after the preparing encryption, so that step belongs to the state which the
        // refused edit has to leave as it was.
        const auto before_password = password_of(s);
        auto before = s.summary();
        ASSERT_TRUE(before);
        auto r = s.edit(c.edit);
        ASSERT_FALSE(r);
        // The message is compared in full, so a change of wording in the engine needs the same
        // change in the table.
        EXPECT_EQ(r.error().message(), c.message) << r.error().full_text();
        if (c.message == "PDF laden (dokkern)")
            EXPECT_GE(r.error().chain().size(), 2u); // qpdf's cause below
        EXPECT_EQ(password_of(s), before_password);
        auto after = s.summary();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->page_count, before->page_count);
        // In rows without a preparing edit this shows that a refusal adds no undo step.
        EXPECT_EQ(after->can_undo, before->can_undo);
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        // The bytes have to match the record: with nullopt or an empty password they open without
        // one, with "abc" they do not.
        EXPECT_EQ(pdfium_opens(*bytes, std::nullopt), !before_password || before_password->empty());
    }
}

// A page with a title and an uncompressed 200 × 200 RGB image, encrypted by the qpdf program
// with the open password "abc" and the owner password "chef"; `how` are qpdf's key options.
std::string encrypted_pdf(const TempDir &dir, const std::string &how) {
    // The title "Alt" gives the metadata edits something to remove or replace, and the content
    // draws /Im0 at 100 by 100 points. With 200 pixels each way that is 144 pixels per inch.
    const std::string plain =
        make_pdf({{.content = "q 100 0 0 100 50 50 cm /Im0 Do Q"}}, {{"Title", "Alt"}});
    auto m = engine::load_object_model(engine::Bytes(plain.begin(), plain.end()));
    EXPECT_TRUE(m);
    if (!m)
        return {};
    // Three bytes per pixel in rows from the top, 200 × 200 × 3 = 120000 bytes in all. Width,
    // height, bit depth and colour space set below have to agree with this length.
    std::string pixels;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            pixels += {char(x), char(y), char(128)};
    auto image = QPDFObjectHandle::newStream(&m->pdf(), pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(200));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(200));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle page = m->pdf().getAllPages().at(0);
    auto resources = page.getKey("/Resources");
    // An existing resource dictionary is kept and only gains the image; a new one is made just
    // when the page has none of its own.
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
    }
    resources.replaceKey("/XObject", xobjects);
    auto written = engine::write_object_model(*m);
    EXPECT_TRUE(written);
    if (!written)
        return {};
    write_file(dir / "plain.pdf", std::string(written->begin(), written->end()));
    // qpdf demands the weak crypto option before it writes RC4 files. The key length has to come
    // first in `how`, directly after the two passwords, and the lone "--" ends the encryption
    // options.
    run_output("qpdf --allow-weak-crypto --encrypt abc chef " + how + " -- " +
               shell_quote((dir / "plain.pdf").string()) + " " +
               shell_quote((dir / "encrypted.pdf").string()));
    return read_file(dir / "encrypted.pdf");
}

// The security of a file as the qpdf program reports it with the password "abc": revision,
// permissions and the encryption methods.
std::string security_of(const fs::path &file) {
    const std::string out =
        run_output("qpdf --show-encryption --password=abc " + shell_quote(file.string()));
    // Only these lines are kept, in qpdf's order, so two files can be compared as plain text. If
    // qpdf reports nothing, the result is empty.
    std::string kept;
    for (const auto &line : output_lines(out))
        if (line.starts_with("R = ") || line.starts_with("P = ") ||
            line.find("encryption method") != std::string::npos)
            kept += line + "\n";
    return kept;
}

// How many images of the bytes (opened with "abc") are stored as JPEG.
std::size_t jpeg_images(const engine::Bytes &bytes) {
    auto m = engine::load_object_model(bytes, engine::kModelLoadContext, "abc");
    EXPECT_TRUE(m) << m.error().full_text();
    std::size_t n = 0;
    // A missing key unparses as "null", so streams without a subtype or filter drop out. The
    // filter has to be the single name; a filter array would not be counted.
    if (m)
        for (auto o : m->pdf().getAllObjects())
            if (o.isStream() && o.getDict().getKey("/Subtype").unparse() == "/Image" &&
                o.getDict().getKey("/Filter").unparse() == "/DCTDecode")
                ++n;
    return n;
}

// Every rewrite through the object model opens a document that has an open password with it and
// writes the same security back: the edit is done, the saved file opens with the password only,
// and undo and redo go between the two states.
TEST(ObjectModelRewrites, DocumentWithAnOpenPasswordKeepsItsSecurity) {
    // Each edit runs once under each protection, on a freshly encrypted file and in a new session,
    // so no run depends on the one before.
    struct Edit {
        const char *name;
        EditCommand edit;
        // What shows that the edit is in the document: its summary and its bytes.
        std::function<bool(const engine::DocSummary &, const engine::Bytes &)> done;
    };
    // Builds a check for exactly one page of the given size, with a tolerance of 0.01 because the
    // sizes are floating point numbers.
    auto size_is = [](float w, float h) {
        return [=](const engine::DocSummary &s, const engine::Bytes &) {
            return s.page_sizes.size() == 1 && std::abs(s.page_sizes[0].first - w) < 0.01f &&
                   std::abs(s.page_sizes[0].second - h) < 0.01f;
        };
    };
    // Each check has to be false for the untouched document, or the undo step below would fail.
    // Cropping takes 10 + 30 = 40 from the width and 20 + 40 = 60 from the height, so 555 × 782
    // stands for a page of 595 × 842.
    const Edit edits[] = {
        {"crop", EditCommand::CropPages{{0}, 10, 20, 30, 40}, size_is(555, 782)},
        {"resize", EditCommand::ResizePages{{0}, 300, 400}, size_is(300, 400)},
        {"compress images", EditCommand::CompressImages{100, 75},
         [](const engine::DocSummary &, const engine::Bytes &b) { return jpeg_images(b) == 1; }},
        {"remove metadata", EditCommand::RemoveMetadata{},
         [](const engine::DocSummary &s, const engine::Bytes &) { return !s.title; }},
        {"set metadata", EditCommand::SetMetadata{"Neu", {}, {}, {}},
         [](const engine::DocSummary &s, const engine::Bytes &) { return s.title == "Neu"; }},
    };
    struct Protection {
        const char *name;
        std::string how;
    };
    // The 128-bit row turns AES off explicitly, which keeps it on RC4 with a longer key than the
    // first row.
    const Protection protections[] = {
        {"RC4 40 bits", "40"}, {"RC4 128 bits", "128 --use-aes=n"}, {"AES 256 bits", "256"}};
    for (const auto &pr : protections) {
        for (const auto &e : edits) {
            SCOPED_TRACE(std::string(pr.name) + ", " + e.name);
            TempDir dir;
            const std::string pdf = encrypted_pdf(dir, pr.how);
            const std::string security = security_of(dir / "encrypted.pdf");
            // Without this check two empty reports would compare equal at the end and hide a
            // failed qpdf call.
            ASSERT_NE(security.find("R = "), std::string::npos) << "qpdf did not encrypt";
            EditSession s(pdf, "abc");
            ASSERT_TRUE(s) << s.error();
            auto r = s.edit(e.edit);
            ASSERT_TRUE(r) << r.error().full_text();
            EXPECT_EQ(password_of(s), "abc");

            struct Step {
                const char *name;
                std::function<engine::Result<engine::DocSummary>()> run;
                bool edited;
            };
            // The order is fixed: undo needs the edit made above, and redo needs the undo. The
            // lambdas refer to the session by reference and run one at a time in the loop.
            const Step steps[] = {
                {"after the edit", [&] { return s.summary(); }, true},
                {"undo", [&] { return s.undo(); }, false},
                {"redo", [&] { return s.redo(); }, true},
            };
            for (const auto &st : steps) {
                SCOPED_TRACE(st.name);
                auto sum = st.run();
                ASSERT_TRUE(sum) << sum.error().full_text();
                auto bytes = s.bytes();
                ASSERT_TRUE(bytes);
                // Compared with the expected state, not just tested for true, so an undo that
                // leaves the edit in place fails too.
                EXPECT_EQ(e.done(*sum, *bytes), st.edited);
                EXPECT_FALSE(pdfium_opens(*bytes, std::nullopt));
                EXPECT_TRUE(pdfium_opens(*bytes, "abc"));
            }

            // Saved and opened again with the password: the same security, the edit kept.
            const fs::path saved = save_copy(s);
            ASSERT_FALSE(saved.empty());
            // Revision, permissions and methods have to match the report made before the edit, so
            // a rewrite that switched to another algorithm fails even though the password still
            // opens the file.
            EXPECT_EQ(security_of(saved), security);
            EXPECT_FALSE(qpdf_opens(saved, std::nullopt));
            // A second session reads the saved file from disk, so the edit has to be in the file
            // itself and not just in the first session's state.
            EditSession again(read_file(saved), "abc");
            ASSERT_TRUE(again) << again.error();
            auto sum = again.summary();
            auto bytes = again.bytes();
            ASSERT_TRUE(sum && bytes);
            EXPECT_TRUE(e.done(*sum, *bytes));
        }
    }
}

TEST(Encrypt, UndoRestoresTheUnprotectedDocumentAndRedoTheProtection) {
    EditSession s(make_pdf({{.content = kPage}}));
    ASSERT_TRUE(s);
    auto plain = s.bytes();
    ASSERT_TRUE(plain);
    ASSERT_TRUE(s.edit(EditCommand::Encrypt{"geheim", ""}));

    auto undone = s.undo();
    ASSERT_TRUE(undone) << undone.error().full_text();
    EXPECT_EQ(password_of(s), std::nullopt);
    auto back = s.bytes();
    ASSERT_TRUE(back);
    // The /ID of a PDF may differ between two writes of the same content, so both sides go through
    // without_id before they are compared.
    EXPECT_EQ(without_id(*back), without_id(*plain));

    auto redone = s.redo();
    ASSERT_TRUE(redone) << redone.error().full_text();
    // Neither undo nor redo is given a password, so the recorded one has to come back together
    // with the document state.
    EXPECT_EQ(password_of(s), "geheim");
    auto again = s.bytes();
    ASSERT_TRUE(again);
    EXPECT_FALSE(pdfium_opens(*again, std::nullopt));
    EXPECT_TRUE(pdfium_opens(*again, "geheim"));
}

TEST(RemovePassword, WritesWithoutEncryptionAndUndoProtectsAgain) {
    EditSession s(read_file(fixture("issue15893_reduced.pdf")), "test");
    ASSERT_TRUE(s) << s.error();
    auto before = s.summary();
    ASSERT_TRUE(before);
    auto r = s.edit(EditCommand::RemovePassword{"test"});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->page_count, before->page_count);
    EXPECT_EQ(password_of(s), std::nullopt);
    auto plain = s.bytes();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(pdfium_opens(*plain, std::nullopt));
    // Loaded without a password and checked at the trailer: a file still encrypted with an empty
    // user password would also open in PDFium, so opening alone would not prove the removal.
    auto m = engine::load_object_model(*plain);
    ASSERT_TRUE(m) << m.error().full_text();
    EXPECT_FALSE(m->trailer().hasKey("/Encrypt"));

    // Undo has to bring back both halves, the recorded "test" and bytes that refuse to open
    // without it.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(password_of(s), "test");
    auto protected_again = s.bytes();
    ASSERT_TRUE(protected_again);
    EXPECT_FALSE(pdfium_opens(*protected_again, std::nullopt));
    EXPECT_TRUE(pdfium_opens(*protected_again, "test"));
}

TEST(Repair, KeepsPagesAndText) {
    // The two pages carry different texts, so a lost, doubled or swapped page shows up in the text
    // checks even if the page count is right.
    EditSession s(
        make_pdf({{.content = kPage}, {.content = "BT /F1 12 Tf 72 72 Td (Zwei) Tj ET"}}));
    ASSERT_TRUE(s);
    auto r = s.edit(EditCommand::Repair{});
    ASSERT_TRUE(r) << r.error().full_text();
    // Repair counts as a change that can be undone even when the document it is given was intact.
    EXPECT_TRUE(r->modified);
    EXPECT_TRUE(r->can_undo);
    EXPECT_EQ(r->page_count, 2u);
    auto one = queries::text_wait(s.id(), 0);
    auto two = queries::text_wait(s.id(), 1);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->find("Geheimer Inhalt"), std::string::npos);
    EXPECT_NE(two->find("Zwei"), std::string::npos);
}

} // namespace
