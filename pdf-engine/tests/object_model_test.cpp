/*
 * Checks how numbers and texts are written for PDF, and how a file is loaded, changed and written
 * through qpdf's object model. The model tests share one path: bytes become a model, qpdf handles
 * change it in place, it is written to bytes, and those are loaded again to see what survived.
 * Handles belong to the model they came from, so that model has to stay alive while they are used.
 * The last test sends the edits of an open document down the same path through an edit hook, which
 * is shared state and is cleared after the test.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "edit_session.hpp"
#include "edits/edit_testing.hpp"
#include "model/object_model.hpp"
#include "rewrites/rewrite.hpp"

namespace {

using namespace test;

// Copies byte by byte, so null bytes and bytes from 0x80 up are kept.
engine::Bytes to_bytes(const std::string &s) {
    return engine::Bytes(s.begin(), s.end());
}

// Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255, so every byte
// gives exactly two digits.
std::string hex(const std::string &s) {
    std::string out;
    for (unsigned char c : s)
        out += fmt::format("{:02X}", c);
    return out;
}

TEST(RealText, ShortestPositionalDecimal) {
    struct Case {
        float value;
        const char *text;
    };
    // PDF numbers have no exponent form, so 1e-7 must be spelled out, and no form for NaN or
    // infinity, so these become 0. Minus zero loses its sign. Near 123456792 neighbouring floats
    // lie 8 apart, yet the integer appears with its exact digits.
    const Case cases[] = {
        {0.5f, "0.5"},
        {1.0f, "1"},
        {1e-7f, "0.0000001"},
        {-25.0f, "-25"},
        {595.276f, "595.276"},
        {841.89f, "841.89"},
        {0.1f, "0.1"},
        {123456792.0f, "123456792"},
        {-0.0f, "0"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine::real_text(c.value), c.text);
    }
    // These literals are doubles, while the table passes floats; the short text must be the same.
    EXPECT_EQ(engine::real_text(1e-7), "0.0000001");
    EXPECT_EQ(engine::real_text(2.5), "2.5");
    // The text read back is the very float.
    EXPECT_EQ(std::stof(engine::real_text(595.276f)), 595.276f);
    // The text has to reach the qpdf object as it is: rounded to six decimal places, this value
    // would become 0.
    EXPECT_EQ(engine::new_real(1e-7f).unparse(), "0.0000001");
}

TEST(PdfTextBytes, AsciiPlainOtherwiseUtf16beWithMark) {
    struct Case {
        const char *name;
        std::string utf8;
        std::string hex;
    };
    // One character outside ASCII turns the whole string into two-byte units after the mark FEFF,
    // so "A" becomes 0041. U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and
    // its lower ten bits 0x200 give DE00. Each undecodable byte becomes one FFFD, so the overlong
    // C0 AF gives two and not a slash.
    const Case cases[] = {
        {"ascii", "Titel 1", "546974656C2031"},
        {"empty", "", ""},
        {"umlaut", "\xC3\xBC", "FEFF00FC"},
        {"mixed", "A\xE2\x82\xAC", "FEFF004120AC"},
        {"beyond BMP", "\xF0\x9F\x98\x80", "FEFFD83DDE00"},
        {"stray byte", "a\xFF", "FEFF0061FFFD"},
        {"cut sequence", "\xE2\x82", "FEFFFFFDFFFD"},
        {"overlong", "\xC0\xAF", "FEFFFFFDFFFD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(engine::pdf_text_bytes(c.utf8)), c.hex);
    }
    // The string object has to carry the same bytes, mark included.
    EXPECT_EQ(hex(engine::new_text_string("\xC3\xBC").getStringValue()), "FEFF00FC");
}

TEST(ObjectModel, LoadFailureCarriesContextAndQpdfCause) {
    auto m = engine::load_object_model(to_bytes("kein PDF"));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), "PDF laden (dokkern)");
    // The chain holds the context message first and qpdf's own cause below it.
    ASSERT_EQ(m.error().chain().size(), 2u);
    EXPECT_FALSE(m.error().root_cause().empty());

    // A context given by the caller takes the place of the default one. Empty input fails like any
    // other unreadable input.
    auto other = engine::load_object_model(to_bytes(""), "dokkern laden");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "dokkern laden");
}

TEST(ObjectModel, WritesWhatItLoadedAndKeepsFilteredStreamBytes) {
    // One page whose content is Flate-compressed: the writer must not decode it.
    auto deflated = engine::deflate_best("BT /F1 12 Tf 72 720 Td (Hallo) Tj ET");
    ASSERT_TRUE(deflated);
    std::string pdf = make_pdf({{}});
    auto model = engine::load_object_model(to_bytes(pdf));
    ASSERT_TRUE(model) << model.error().full_text();
    // The page handle refers to the object inside the model, so replacing its contents changes
    // what the writer sees.
    auto page = QPDFPageDocumentHelper(model->pdf()).getAllPages().at(0);
    page.getObjectHandle()
        .getKey("/Contents")
        .replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
    auto out = engine::write_object_model(*model);
    ASSERT_TRUE(out) << out.error().full_text();

    auto again = engine::load_object_model(*out);
    ASSERT_TRUE(again) << again.error().full_text();
    auto contents = QPDFPageDocumentHelper(again->pdf())
                        .getAllPages()
                        .at(0)
                        .getObjectHandle()
                        .getKey("/Contents");
    // The raw data are the bytes before any filter is undone. Comparing decoded text would also
    // pass if the writer had packed the stream anew.
    auto raw = contents.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize()),
              *deflated);
    // PDFium opens the result as a second, independent reader.
    inspect_pdf(*out, [](engine::pdf::FPDF_DOCUMENT d) {
        EXPECT_EQ(engine::pdf::api().FPDF_GetPageCount(d), 1);
    });
}

TEST(ObjectModel, EncryptedFileNeedsItsPassword) {
    auto model = engine::load_object_model(to_bytes(make_pdf({{}})));
    ASSERT_TRUE(model);
    // The setup function sets up the writer before anything is written. The first string is the
    // user password, which opens the file, the second the owner password.
    auto encrypted = engine::write_object_model(
        *model, engine::kModelWriteContext, [](QPDFWriter &w) -> engine::Status {
            w.setR3EncryptionParametersInsecure("geheim", "chef", true, true, true, true, true,
                                                true, qpdf_r3p_full);
            return {};
        });
    ASSERT_TRUE(encrypted) << encrypted.error().full_text();

    auto without = engine::load_object_model(*encrypted);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message(), "PDF laden (dokkern)");
    auto with = engine::load_object_model(*encrypted, engine::kModelLoadContext, "geheim");
    ASSERT_TRUE(with) << with.error().full_text();
    EXPECT_EQ(QPDFPageDocumentHelper(with->pdf()).getAllPages().size(), 1u);

    // A rewrite of a document loaded with its password keeps the protection.
    auto rewritten = engine::write_object_model(*with);
    ASSERT_TRUE(rewritten);
    // Both checks are needed: loading without the password must fail, and the failure must come
    // from the protection, not from a damaged file.
    EXPECT_FALSE(engine::load_object_model(*rewritten));
    EXPECT_TRUE(engine::load_object_model(*rewritten, engine::kModelLoadContext, "geheim"));
}

TEST(ObjectModel, WriterSetupFailurePassesUpUnchanged) {
    auto model = engine::load_object_model(to_bytes(make_pdf({{}})));
    ASSERT_TRUE(model);
    // The setup fails on purpose. Its message must come out alone, without the write context
    // around it.
    auto out = engine::write_object_model(*model, engine::kModelWriteContext, [](QPDFWriter &) {
        return engine::Status(engine::fail("nein"));
    });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "nein");
}

TEST(ObjectModel, RewriteBytesContextsAndExceptions) {
    const auto pdf = to_bytes(make_pdf({{}}));
    // An exception thrown inside the change (as qpdf throws on damaged objects) becomes the
    // change's error.
    auto thrown = engine::rewrite_bytes(pdf, [](engine::ObjectModel &) -> engine::Status {
        throw std::runtime_error("Objekt kaputt");
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message(), "Objekt kaputt");

    // A refusal returned by the change keeps its own message, just like the exception above.
    auto refused = engine::rewrite_bytes(
        pdf, [](engine::ObjectModel &) -> engine::Status { return engine::fail("abgelehnt"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "abgelehnt");

    // The header looks like a PDF but nothing usable follows. The change would succeed, so the
    // error can only come from loading and carries the context set in the options.
    auto bad = engine::rewrite_bytes(to_bytes("%PDF-1.4 kaputt"),
                                     [](engine::ObjectModel &) -> engine::Status { return {}; },
                                     {.load_context = "dokkern laden"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "dokkern laden");
}

TEST(DecodeStreamBounded, StopsAtTheLimit) {
    const std::string data(10000, 'x');
    auto deflated = engine::deflate_best(data);
    ASSERT_TRUE(deflated);
    // Fewer than 200 bytes unfold to 10000, at least fifty times as many, which is why decoding
    // needs a limit on its output and not on its input.
    EXPECT_LT(deflated->size(), 200u);
    auto model = engine::load_object_model(to_bytes(make_pdf({{}})));
    ASSERT_TRUE(model);
    auto stream = QPDFObjectHandle::newStream(&model->pdf());
    stream.replaceStreamData(*deflated, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());

    // A limit equal to the size of the data still counts as complete.
    auto full = engine::decode_stream_bounded(stream, 10000);
    EXPECT_TRUE(full.complete);
    EXPECT_EQ(std::string(full.data.begin(), full.data.end()), data);

    // One hundred bytes are handed back although the stream goes on; only `complete` tells the
    // caller that the rest is absent.
    auto cut = engine::decode_stream_bounded(stream, 100);
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.data.size(), 100u);

    // Data that do not inflate are reported as incomplete too, so the flag alone does not tell
    // damage from a reached limit.
    auto broken = QPDFObjectHandle::newStream(&model->pdf());
    broken.replaceStreamData("kein zlib", QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    EXPECT_FALSE(engine::decode_stream_bounded(broken, 1000).complete);
}

// Both levels write zlib-format Flate that qpdf's own decoder reads back to the very bytes.
TEST(Deflate, BothLevelsInflateToTheData) {
    // A pattern that repeats every 251 bytes, as 251 is prime. Its 70000 bytes are more than the
    // 65535 that one stored Deflate block can hold. The largest product, about 554 million, still
    // fits an int.
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary.push_back(char((i * 7919) % 251));
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += fmt::format("{} {} m {} {} l S\n", i, i % 97, i * 3, i % 13);
    const std::string cases[] = {"", "q Q", std::string(100000, 'x'), binary, content};
    auto model = engine::load_object_model(to_bytes(make_pdf({{}})));
    ASSERT_TRUE(model);
    for (const auto &data : cases) {
        SCOPED_TRACE(data.size());
        for (auto deflate : {&engine::deflate_best, &engine::deflate_fast}) {
            auto packed = deflate(data);
            ASSERT_TRUE(packed);
            auto stream = QPDFObjectHandle::newStream(&model->pdf());
            stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
            // One byte above the size keeps the limit from being reached, and gives the empty case
            // a limit of 1 instead of 0.
            auto back = engine::decode_stream_bounded(stream, data.size() + 1);
            EXPECT_TRUE(back.complete);
            EXPECT_EQ(std::string(back.data.begin(), back.data.end()), data);
        }
    }
    // Repetitive content still shrinks at the fast level.
    EXPECT_LT(engine::deflate_fast(content)->size(), content.size() / 2);
}

// The rewrite helper on an open document: saved, changed in the model, loaded back.
class RewriteDocument : public ::testing::Test {
  protected:
    // Runs even after a failed assertion. A hook left in place would go on answering the edits of
    // later tests.
    void TearDown() override { engine::testing::set_edit_hook({}); }
};

TEST_F(RewriteDocument, ChangeShowsAfterReloadAndFailureChangesNothing) {
    EditSession s(make_pdf({{}}));
    ASSERT_TRUE(s) << s.error();
    engine::testing::set_edit_hook(
        [](engine::OpenDocument &doc, const engine::EditCommand &e) -> engine::Status {
            // The hook stands in for the real edits, so the two commands serve only as labels:
            // Repair picks the failing run, anything else the successful one.
            const bool fails = std::holds_alternative<engine::EditCommand::Repair>(e.kind);
            return engine::rewrite_through_object_model(
                doc, engine::Library{}, [&](engine::ObjectModel &m) -> engine::Status {
                    auto page = QPDFPageDocumentHelper(m.pdf()).getAllPages().at(0);
                    page.getObjectHandle().replaceKey(
                        "/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                         engine::new_real(0.0f), engine::new_real(0.0f),
                                         engine::new_real(300.5f), engine::new_real(200.0f)}));
                    // The failure comes after the page size was already replaced, so the test
                    // shows that a half-finished model is thrown away.
                    if (fails)
                        return engine::fail("misslungen");
                    return {};
                });
        });
    auto before = s.bytes();
    ASSERT_TRUE(before);

    auto failed = s.edit(engine::EditCommand::Repair{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "misslungen");
    auto same = s.bytes();
    ASSERT_TRUE(same);
    // The file identifiers are left out of the comparison, as they may differ between two saves of
    // the same document.
    EXPECT_EQ(without_id(*same), without_id(*before));

    // The same session must accept a new edit after the failed one. The width 300.5 in its result
    // can only come from the rewritten file.
    auto done = s.edit(engine::EditCommand::RemoveMetadata{});
    ASSERT_TRUE(done) << done.error().full_text();
    ASSERT_EQ(done->page_sizes.size(), 1u);
    EXPECT_FLOAT_EQ(done->page_sizes[0].first, 300.5f);
    EXPECT_FLOAT_EQ(done->page_sizes[0].second, 200.0f);
    EXPECT_TRUE(done->modified);
}

} // namespace
