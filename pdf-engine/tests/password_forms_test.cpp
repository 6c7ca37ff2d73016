// Passwords as the files' writers took them: long ones cut as the standard or the writer cut
// them, text beyond ASCII in the encoding the writer chose. What opens a file elsewhere opens it
// here, in the prompt, for "Passwortschutz entfernen" and for every rewrite through the object
// model; and a long password set here opens the file elsewhere.
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "model/object_model.hpp"
#include "pdfium/password_forms.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;

const std::string kPage = "BT /F1 24 Tf 72 720 Td (Geheimer Inhalt) Tj ET";

std::string repeat(const std::string &piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// 300 characters of the alphabet over and over.
const std::string kLong = [] {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += char('a' + i % 26);
    return s;
}();
const std::string kUmlauts = repeat("ä", 200); // 400 bytes; the 127th is the first of an ä

enum class Handler { Rc4R3, AesR4, AesR6 };

// A page protected by qpdf with exactly these password bytes (user and owner alike): the bytes
// another writer put into the file for what its user typed.
std::string protected_pdf(Handler handler, const std::string &stored) {
    const std::string plain = make_pdf({{.content = kPage}});
    auto m = engine::load_object_model(engine::Bytes(plain.begin(), plain.end()));
    EXPECT_TRUE(m);
    if (!m)
        return {};
    auto written = engine::write_object_model(
        *m, engine::kModelWriteContext, [&](QPDFWriter &w) -> engine::Status {
            const char *pw = stored.c_str();
            switch (handler) {
            case Handler::Rc4R3:
                w.setR3EncryptionParametersInsecure(pw, pw, true, true, true, true, true, true,
                                                    qpdf_r3p_full);
                break;
            case Handler::AesR4:
                w.setR4EncryptionParametersInsecure(pw, pw, true, true, true, true, true, true,
                                                    qpdf_r3p_full, true, true);
                break;
            case Handler::AesR6:
                w.setR6EncryptionParameters(pw, pw, true, true, true, true, true, true,
                                            qpdf_r3p_full, true);
                break;
            }
            return {};
        });
    EXPECT_TRUE(written) << written.error().full_text();
    return written ? std::string(written->begin(), written->end()) : std::string();
}

std::optional<std::string> password_of(const EditSession &s) {
    auto r = engine_handle().password(s.id());
    EXPECT_TRUE(r);
    return r ? *r : std::optional<std::string>("(keine Antwort)");
}

// Whether the qpdf program reads the file with this password as typed.
bool qpdf_opens(const fs::path &file, const std::string &password) {
    return std::system(("qpdf --check " + shell_quote("--password=" + password) + " " +
                        shell_quote(file.string()) + " >/dev/null 2>&1")
                           .c_str()) == 0;
}

TEST(PasswordForms, EveryFormOnceTypedFirst) {
    const std::string umlaut_cut = kUmlauts.substr(0, 127);
    struct Case {
        const char *name;
        std::string typed;
        std::vector<std::string> forms;
    };
    const Case cases[] = {
        {"ASCII", "geheim", {"geheim"}},
        {"long ASCII", kLong, {kLong, kLong.substr(0, 127)}},
        {"long, the cut inside a character",
         kUmlauts,
         {kUmlauts, umlaut_cut, kUmlauts.substr(0, 126), repeat("\xE4", 200)}},
        {"long, the cut after a character",
         "x" + kUmlauts,
         {"x" + kUmlauts, ("x" + kUmlauts).substr(0, 127), "x" + repeat("\xE4", 200)}},
        {"Latin-1",
         "Grüße",
         {"Grüße", "Gr\xFC\xDF"
                   "e"}},
        {"euro: PDFDocEncoding and Windows-1252 differ", "€uro", {"€uro", "\xA0uro", "\x80uro"}},
        {"beyond every single-byte encoding", "Пароль", {"Пароль"}},
        {"not UTF-8: the bytes alone",
         "Gr\xFC\xDF"
         "e",
         {"Gr\xFC\xDF"
          "e"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::password_forms(c.typed), c.forms);
    }
    EXPECT_EQ(engine::password_forms(std::optional<std::string>()),
              std::vector<std::string>{std::string()});
}

// Files protected with the bytes other writers use for a typed password: each opens with what
// was typed, keeps that as its password, takes a rewrite through the object model and loses its
// protection on "Passwortschutz entfernen". `elsewhere`: whether the qpdf program opens it with
// the typed password too (unset where qpdf 11 fails on its own files). A file hashed over more
// than 127 bytes, as qpdf 11 writes it, is one the object model cannot open (qpdf cuts the
// password before it compares): rewrites are refused until the password is removed.
TEST(PasswordForms, FilesOpenWithThePasswordTheirUserTyped) {
    struct Case {
        const char *name;
        Handler handler;
        std::string stored; // the bytes the file was protected with
        std::string typed;
        bool opens;
        std::optional<bool> elsewhere;
        bool model_opens = true;
    };
    const Case cases[] = {
        {"AES-256, 300 characters cut to 127 bytes", Handler::AesR6, kLong.substr(0, 127), kLong,
         true, true},
        {"AES-256, the first 127 bytes typed", Handler::AesR6, kLong.substr(0, 127),
         kLong.substr(0, 127), true, true},
        {"AES-256, 126 bytes are too few", Handler::AesR6, kLong.substr(0, 127),
         kLong.substr(0, 126), false, false},
        {"AES-256, cut at the 127th byte inside an umlaut", Handler::AesR6, kUmlauts.substr(0, 127),
         kUmlauts, true, true},
        {"AES-256, cut before that umlaut", Handler::AesR6, kUmlauts.substr(0, 126), kUmlauts, true,
         false},
        {"AES-256, the whole long password (qpdf 11)", Handler::AesR6, kLong, kLong, true,
         std::nullopt, false},
        {"AES-256, umlauts in UTF-8", Handler::AesR6, "Grüße", "Grüße", true, true},
        {"AES-256, wrong", Handler::AesR6, "Grüße", "Grusse", false, false},
        {"AES-128, 300 characters (32 bytes count)", Handler::AesR4, kLong, kLong, true, true},
        {"AES-128, the first 32 typed", Handler::AesR4, kLong, kLong.substr(0, 32), true, true},
        {"AES-128, 31 are too few", Handler::AesR4, kLong, kLong.substr(0, 31), false, false},
        {"AES-128, umlauts in Latin-1", Handler::AesR4,
         "Gr\xFC\xDF"
         "e",
         "Grüße", true, true},
        {"AES-128, 40 umlauts in Latin-1", Handler::AesR4, repeat("\xE4", 40), repeat("ä", 40),
         true, true},
        {"RC4, euro in PDFDocEncoding", Handler::Rc4R3, "\xA0uro", "€uro", true, true},
        {"RC4, euro in Windows-1252", Handler::Rc4R3, "\x80uro", "€uro", true, std::nullopt},
        {"RC4, Cyrillic as UTF-8 bytes", Handler::Rc4R3, "Пароль", "Пароль", true, true},
        {"RC4, 300 characters", Handler::Rc4R3, kLong, kLong, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = protected_pdf(c.handler, c.stored);
        ASSERT_FALSE(pdf.empty());
        TempDir dir;
        write_file(dir / "geschuetzt.pdf", pdf);
        if (c.elsewhere)
            EXPECT_EQ(qpdf_opens(dir / "geschuetzt.pdf", c.typed), *c.elsewhere);

        EditSession s(pdf, c.typed);
        if (!c.opens) {
            EXPECT_NE(s.error().find("PASSWORD"), std::string::npos) << s.error();
            continue;
        }
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(password_of(s), c.typed);
        // The object model opens it with the same password: a rewrite, its undo and redo.
        auto titled = s.edit(EditCommand::SetMetadata{"Neu", {}, {}, {}});
        if (c.model_opens) {
            ASSERT_TRUE(titled) << titled.error().full_text();
            EXPECT_EQ(titled->title, "Neu");
            ASSERT_TRUE(s.undo());
            ASSERT_TRUE(s.redo());
        } else {
            ASSERT_FALSE(titled);
            EXPECT_EQ(titled.error().message(), "dokkern laden");
        }
        // Saved and opened again with the typed password.
        const fs::path saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        EditSession again(read_file(saved), c.typed);
        ASSERT_TRUE(again) << again.error();

        auto removed = s.edit(EditCommand::RemovePassword{*password_of(s)});
        ASSERT_TRUE(removed) << removed.error().full_text();
        EXPECT_EQ(password_of(s), std::nullopt);
        auto plain = s.bytes();
        ASSERT_TRUE(plain);
        EXPECT_EQ(std::string(plain->begin(), plain->end()).find("/Encrypt"), std::string::npos);
        ASSERT_TRUE(s.edit(EditCommand::SetMetadata{"Ohne", {}, {}, {}}));
    }
}

// "Verschlüsseln" with long and non-ASCII passwords: the saved file opens with the typed password
// in qpdf and poppler, which take the first 32 bytes of its PDFDocEncoding, and here again.
TEST(PasswordForms, PasswordsSetHereOpenElsewhere) {
    struct Case {
        const char *name;
        std::string typed;
        std::string poppler; // the bytes pdftotext is given: it reads them as they come
    };
    const Case cases[] = {
        {"300 characters", kLong, kLong},
        {"the first 32 of them", kLong.substr(0, 32), kLong},
        {"umlauts", "Grüße",
         "Gr\xFC\xDF"
         "e"},
        {"40 umlauts", repeat("ä", 40), repeat("\xE4", 40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(make_pdf({{.content = kPage}}));
        ASSERT_TRUE(s);
        auto r = s.edit(EditCommand::Encrypt{c.typed, ""});
        ASSERT_TRUE(r) << r.error().full_text();
        // A rewrite through the object model takes the password too.
        auto cropped = s.edit(EditCommand::CropPages{{0}, 10, 10, 10, 10});
        ASSERT_TRUE(cropped) << cropped.error().full_text();
        const fs::path saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        EXPECT_TRUE(qpdf_opens(saved, c.typed));
        EXPECT_FALSE(qpdf_opens(saved, "falsch"));
        EXPECT_NE(pdf_text(saved, c.poppler).find("Geheimer Inhalt"), std::string::npos);
        EXPECT_EQ(pdf_text(saved, "falsch").find("Geheimer Inhalt"), std::string::npos);
        EditSession again(read_file(saved), c.typed);
        ASSERT_TRUE(again) << again.error();
        ASSERT_TRUE(again.edit(EditCommand::RemovePassword{*password_of(again)}));
    }
}

} // namespace
