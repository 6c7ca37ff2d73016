// The font probe that sends object edits on Type3 pages to the content-stream editor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "unwrap/unwrap.hpp"

namespace {

using test::pdf_from_objects;

// /Length counts only the bytes of `data`; the newline before endstream stands outside it, as PDF
// allows. For "/X1 Do" the dictionary gets /Length 6.
std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A page that draws form 1, which draws form 2, … down to form `depth`, whose resources hold a
// Type3 font. The page itself has a Type1 font; form 1 has a TrueType font and refers to the
// page's Type1 font again. Form `depth` also draws form 1 (a loop the probe must not follow).
std::string nested_pdf(int depth) {
    // The position in this list gives the object number, starting at 1, so the seven entries here
    // are objects 1 to 7. Inserting or moving one breaks references such as "7 0 R" and shifts the
    // forms, which must begin at object 8.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /X1 8 0 R >> >> >>",
        stream("", "/X1 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << >> /Encoding << >> /FirstChar 0 /LastChar 0 /Widths [0] >>",
    };
    // Forms are objects 8, 9, …
    for (int level = 1; level <= depth; ++level) {
        std::string fonts;
        if (level == 1)
            fonts += "/F1 5 0 R /F2 6 0 R ";
        // With depth 1 both conditions hold, so the single form carries /F1, /F2 and /T3 together.
        if (level == depth)
            fonts += "/T3 7 0 R ";
        std::string res = "/Resources << ";
        if (!fonts.empty())
            res += "/Font << " + fonts + ">> ";
        // Form `level` is object 7 + level, so the next one is 8 + level: form 1 refers to /X2 as
        // object 9. The last form has no next one and points back to object 8, which closes the
        // loop.
        if (level == depth)
            res += "/XObject << /Back 8 0 R >> ";
        else
            res += "/XObject << /X" + std::to_string(level + 1) + " " + std::to_string(8 + level) +
                   " 0 R >> ";
        res += ">>";
        // The form's content is empty, so its fonts can be found only by walking the resource
        // dictionaries, not by reading text operators.
        objs.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + res, ""));
    }
    return pdf_from_objects(objs);
}

engine::Bytes as_bytes(const std::string &s) {
    return engine::Bytes(s.begin(), s.end());
}

// The Type3 font sits in the deepest form, so depth 4 is the last one that reports it and depth 5
// the first that misses it. The page and form 1 both name the same Type1 font, yet it is expected
// once, and the lists are compared in order.
TEST(FontProbe, FindsFontsFourLevelsBelowThePageButNotFive) {
    struct Case {
        int depth;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {1, {"Type1", "TrueType", "Type3"}},
        {4, {"Type1", "TrueType", "Type3"}},
        {5, {"Type1", "TrueType"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        auto found = unwrap::page_font_subtypes(as_bytes(nested_pdf(c.depth)), 0, std::nullopt);
        ASSERT_TRUE(found) << found.error().full_text();
        EXPECT_EQ(*found, c.want);
    }
}

TEST(FontProbe, PagesWithoutResourcesAndMissingPages) {
    const auto bare = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    });
    // A page with no /Resources, neither its own nor inherited, is a success with an empty list,
    // not an error.
    auto none = unwrap::page_font_subtypes(as_bytes(bare), 0, std::nullopt);
    ASSERT_TRUE(none) << none.error().full_text();
    EXPECT_TRUE(none->empty());
    // Page indexes count from 0 while the message counts from 1, so index 1 in this file of one
    // page is reported as "Seite 2".
    auto missing = unwrap::page_font_subtypes(as_bytes(bare), 1, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Seite 2 nicht gefunden");
    auto damaged = unwrap::page_font_subtypes(as_bytes("%PDF-1.4 nichts"), 0, std::nullopt);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message(), "PDF laden (dokkern)");
}

// Inherited resources count as the page's own; the record's password opens the bytes.
TEST(FontProbe, InheritedResourcesAndEncryptedBytes) {
    const auto inherited = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /T 4 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << >> /Encoding << >> /FirstChar 0 /LastChar 0 /Widths [0] >>",
    });
    auto found = unwrap::page_font_subtypes(as_bytes(inherited), 0, std::nullopt);
    ASSERT_TRUE(found) << found.error().full_text();
    EXPECT_EQ(*found, std::vector<std::string>{"Type3"});

    test::TempDir dir;
    const auto out = dir / "locked.pdf";
    // qpdf takes the user password first and the owner password second, so "geheim" is the one
    // that opens the file for reading. Any exit code but 0 ends the test here, since the checks
    // below need the encrypted copy.
    ASSERT_EQ(std::system(("qpdf --encrypt geheim chef 256 -- " +
                           test::shell_quote(test::fixture("simpletype3font.pdf").string()) + " " +
                           test::shell_quote(out.string()))
                              .c_str()),
              0);
    const auto locked = as_bytes(test::read_file(out));
    auto opened = unwrap::page_font_subtypes(locked, 0, std::string("geheim"));
    ASSERT_TRUE(opened) << opened.error().full_text();
    EXPECT_EQ(*opened, std::vector<std::string>{"Type3"});
    // The same bytes without a password must fail; this shows that the success above came from the
    // password.
    EXPECT_FALSE(unwrap::page_font_subtypes(locked, 0, std::nullopt));
}

} // namespace
