/*
 * Checks how setting and removing a PDF's document information behaves, both through an edit
 * session and by calling the rewrite directly on bytes. Small PDFs are built in memory, edited,
 * and the resulting bytes are reopened, so the assertions look at the written file as well as at
 * the summary an edit returns. Two views of the output complement each other: the object model
 * gives the raw string bytes of one entry, while qpdf's JSON gives decoded text and covers the
 * file's objects as a whole.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "rewrites/metadata.hpp"

namespace {

using namespace test;
using engine::EditCommand;

engine::Bytes to_bytes(const std::string &s) {
    return engine::Bytes(s.begin(), s.end());
}

// What `qpdf --json` reports about the file's objects, with qpdf's own string marks ("u:" for
// text strings).
std::string info_json(const engine::Bytes &bytes) {
    // The directory has to last until qpdf has read the file, so it is a local of this function.
    // Discarding stderr keeps warnings out of the JSON that callers search.
    TempDir dir;
    write_file(dir / "doc.pdf", std::string(bytes.begin(), bytes.end()));
    return run_output("qpdf --json --json-key=qpdf " + shell_quote((dir / "doc.pdf").string()) +
                      " 2>/dev/null");
}

// A value that is not a string comes back as its type name in parentheses, so a missing key reads
// "(null)" and can be compared like any other result. Strings are returned as stored bytes,
// without decoding.
std::string raw_value(const engine::Bytes &bytes, const std::string &key) {
    auto m = engine::load_object_model(bytes);
    EXPECT_TRUE(m);
    auto v = m->trailer().getKey("/Info").getKey(key);
    return v.isString() ? v.getStringValue() : "(" + std::string(v.getTypeName()) + ")";
}

TEST(SetMetadata, EntriesAsTextStringsAndProducer) {
    const auto pdf = make_pdf({{}}, {{"Title", "(Alt)"}, {"Keywords", "(k1)"}, {"Creator", "(C)"}});
    EditSession s(pdf);
    ASSERT_TRUE(s);
    // Covers the three states of a field in one command: "" removes the old title, a text sets
    // author and subject, and nullopt leaves the keywords at "k1".
    auto r = s.edit(EditCommand::SetMetadata{"", "Anna", "Grüße", std::nullopt});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->title, std::nullopt);
    EXPECT_EQ(r->author, "Anna");
    EXPECT_EQ(r->subject, "Grüße");
    EXPECT_EQ(r->keywords, "k1");
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(raw_value(*bytes, "/Title"), "(null)");
    EXPECT_EQ(raw_value(*bytes, "/Author"), "Anna");
    // Text outside ASCII is stored as UTF-16BE: a two-byte mark plus five characters of two bytes,
    // 12 in all. The length is explicit because the first zero byte would end the string, and "e"
    // is a separate literal because \x00e would be read as one hex escape.
    EXPECT_EQ(raw_value(*bytes, "/Subject"), std::string("\xFE\xFF\x00G\x00r\x00\xFC\x00\xDF\x00"
                                                         "e",
                                                         12));
    EXPECT_EQ(raw_value(*bytes, "/Producer"), "lumora");
    EXPECT_EQ(raw_value(*bytes, "/Creator"), "C");

    const auto json = info_json(*bytes);
    for (const char *entry : {"\"/Author\": \"u:Anna\"", "\"/Subject\": \"u:Grüße\"",
                              "\"/Keywords\": \"u:k1\"", "\"/Producer\": \"u:lumora\""})
        EXPECT_NE(json.find(entry), std::string::npos) << entry;
    EXPECT_EQ(json.find("\"/Title\""), std::string::npos);
}

TEST(SetMetadata, AllAbsentSetsOnlyTheProducer) {
    // The old producer differs from the expected one, so the test shows it being overwritten even
    // when no field is given.
    const auto pdf = make_pdf({{}}, {{"Title", "(T)"}, {"Producer", "(alt)"}});
    auto out =
        engine::set_metadata(to_bytes(pdf), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(out) << out.error().full_text();
    EXPECT_EQ(raw_value(*out, "/Title"), "T");
    EXPECT_EQ(raw_value(*out, "/Producer"), "lumora");
}

TEST(SetMetadata, InformationDictionaryForms) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
    // The trailer comes after the cross-reference table: an entry put into it moves no offset.
    auto with_trailer_info = [&](const std::string &info_entry,
                                 std::vector<std::string> extra = {}) {
        std::vector<std::string> objects = {catalog, pages, page};
        objects.insert(objects.end(), extra.begin(), extra.end());
        std::string pdf = pdf_from_objects(objects);
        const auto at = pdf.find("/Root 1 0 R");
        pdf.insert(at, "/Info " + info_entry + " ");
        return pdf;
    };
    struct Case {
        const char *name;
        std::string pdf;
        std::string message; // empty: success
        std::string kept;    // an old entry that must still be there
    };
    const Case cases[] = {
        {"direct dictionary keeps its entries", with_trailer_info("<< /Creator (Alt) >>"), "",
         "Alt"},
        {"no information dictionary", pdf_from_objects({catalog, pages, page}), "", ""},
        {"reference to a missing object", with_trailer_info("9 0 R"), "Info-Objekt", ""},
        {"not a dictionary", with_trailer_info("4 0 R", {"42"}), "Info ist kein Dictionary", ""},
        {"unreadable bytes", "kein PDF", "dokkern laden", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto out =
            engine::set_metadata(to_bytes(c.pdf), "Neu", std::nullopt, std::nullopt, std::nullopt);
        if (!c.message.empty()) {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error().message(), c.message);
            continue;
        }
        ASSERT_TRUE(out) << out.error().full_text();
        EXPECT_EQ(raw_value(*out, "/Title"), "Neu");
        EXPECT_EQ(raw_value(*out, "/Producer"), "lumora");
        if (!c.kept.empty())
            EXPECT_EQ(raw_value(*out, "/Creator"), c.kept);
        auto m = engine::load_object_model(*out);
        ASSERT_TRUE(m);
        // Holds for the direct dictionary too: whatever form it had before, it ends up as an
        // object of its own.
        EXPECT_TRUE(m->trailer().getKey("/Info").isIndirect());
    }
}

TEST(SetMetadata, UndoAndRedo) {
    // Mixes a replaced title, a new non-ASCII author, an untouched subject and the removal of
    // keywords that were never there.
    expect_undo_and_redo(make_pdf({{}}, {{"Title", "(Alt)"}}),
                         EditCommand::SetMetadata{"Neu", "Ärger", std::nullopt, ""});
}

TEST(RemoveMetadata, EmptyInformationAndNoMetadataStreams) {
    const std::string xmp = "<x:xmpmeta/>";
    const std::string pdf = pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /A << /Private 1 >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Metadata 5 0 R "
         "/PieceInfo << /A << /Private 2 >> >> >>",
         "<< /Title (T) /Author (A) /Subject (S) /Keywords (K) >>",
         "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
             " >>\nstream\n" + xmp + "\nendstream"},
        4);
    EditSession s(pdf);
    ASSERT_TRUE(s);
    // Without a title to begin with, the absence checks after the edit would prove nothing.
    ASSERT_TRUE(s.summary()->title);
    auto r = s.edit(EditCommand::RemoveMetadata{});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->title, std::nullopt);
    EXPECT_EQ(r->author, std::nullopt);
    EXPECT_EQ(r->subject, std::nullopt);
    EXPECT_EQ(r->keywords, std::nullopt);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    auto m = engine::load_object_model(*bytes);
    ASSERT_TRUE(m);
    auto root = m->root();
    EXPECT_FALSE(root.hasKey("/Metadata"));
    EXPECT_FALSE(root.hasKey("/PieceInfo"));
    auto page = m->pdf().getAllPages().at(0);
    EXPECT_FALSE(page.hasKey("/Metadata"));
    EXPECT_FALSE(page.hasKey("/PieceInfo"));
    // PDFium writes the information dictionary again on save; nothing of the old is in it.
    auto info = m->trailer().getKey("/Info");
    for (const char *key : {"/Title", "/Author", "/Subject", "/Keywords"})
        EXPECT_FALSE(info.hasKey(key)) << key;
    const auto json = info_json(*bytes);
    // Guards the searches below: if qpdf failed and printed nothing, every one of them would pass
    // on empty output.
    ASSERT_NE(json.find("\"/Type\": \"/Catalog\""), std::string::npos);
    // The closing quote ties each match to the end of a value, so longer texts that merely start
    // with the same letter do not count.
    for (const char *gone : {"u:T\"", "u:A\"", "u:S\"", "u:K\"", "/PieceInfo"})
        EXPECT_EQ(json.find(gone), std::string::npos) << gone;
}

} // namespace
