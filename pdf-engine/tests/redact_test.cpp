// Redaction: the page becomes a picture with black boxes, and nothing of it stays in the file.
#include <filesystem>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "redact.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using engine::Rect;
using test::EditSession;

std::string fixture_bytes(const char *name) {
    return test::read_file(test::fixture(name));
}

// Two pages that both show the marker.
std::string marker_pdf() {
    test::PdfPage a, b;
    a.content = "BT /F1 24 Tf 72 720 Td (Geheimsache) Tj ET BT /F1 24 Tf 72 600 Td (Offen) Tj ET";
    b.content = "BT /F1 24 Tf 72 720 Td (Geheimsache) Tj ET";
    return test::make_pdf({a, b});
}

std::vector<std::uint64_t> hit_pages(const EditSession &s, const std::string &q) {
    std::vector<std::uint64_t> out;
    auto hits = s.search(q);
    if (!hits) {
        ADD_FAILURE() << hits.error().full_text();
        return out;
    }
    for (const auto &h : *hits)
        out.push_back(h.page);
    return out;
}

// Every text of the file as qpdf reads it: strings decoded, streams (those inside object
// streams too) inflated, in Latin-1 and as UTF-16BE; "1" when `needle` occurs anywhere.
bool file_holds(const std::filesystem::path &file, const std::string &needle) {
    const std::string script =
        "import json,sys,base64\n"
        "n=sys.argv[1]\n"
        "d=json.load(sys.stdin)\n"
        "hit=False\n"
        "def walk(v):\n"
        "  global hit\n"
        "  if isinstance(v,dict):\n"
        "    for k,x in v.items():\n"
        "      if k=='data' and isinstance(x,str):\n"
        "        raw=base64.b64decode(x)\n"
        "        if n.encode('latin-1') in raw or n.encode('utf-16-be') in raw: hit=True\n"
        "      else: walk(x)\n"
        "  elif isinstance(v,list):\n"
        "    for x in v: walk(x)\n"
        "  elif isinstance(v,str) and n in v: hit=True\n"
        "walk(d['qpdf'])\n"
        "print('1' if hit else '0')\n";
    const std::string out =
        test::run_output("qpdf --json=2 --json-key=qpdf --json-stream-data=inline "
                         "--decode-level=all " +
                         test::shell_quote(file.string()) + " 2>/dev/null | /usr/bin/python3 -c " +
                         test::shell_quote(script) + " " + test::shell_quote(needle));
    EXPECT_FALSE(out.empty()) << "qpdf or python3 did not run";
    return out.rfind('1', 0) == 0;
}

TEST(Redact, PaintsThePixelsUnderTheRectangles) {
    // 612 × 792 points at 200 dpi: 1700 × 2200 pixels.
    engine::RgbaImage img{1700, 2200, std::vector<std::uint8_t>(1700ull * 2200 * 4, 255)};
    engine::paint_redactions(img, 792,
                             {Rect{100, 700, 200, 712}, Rect{300, 10, 250, 20},
                              Rect{-50, -50, -10, -10}, Rect{600, 780, 900, 900}});
    auto black = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t *p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
        return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
    };
    EXPECT_TRUE(black(277, 222));
    EXPECT_TRUE(black(555, 255));
    EXPECT_FALSE(black(276, 230));
    EXPECT_FALSE(black(556, 230));
    EXPECT_FALSE(black(300, 221));
    EXPECT_FALSE(black(300, 256));
    // Cut at the border: the corner box reaches the last column and the first row.
    EXPECT_TRUE(black(1699, 0));
    EXPECT_FALSE(black(1666, 40));
    // Swapped corners and boxes off the page paint nothing.
    std::size_t count = 0;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4)
        count += img.pixels[i] == 0;
    EXPECT_EQ(count, std::size_t(556 - 277) * (256 - 222) + std::size_t(1700 - 1666) * 34);
}

TEST(Redact, TheMarkerIsGoneFromThePageAndTheFile) {
    EditSession s(marker_pdf());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(hit_pages(s, "Geheimsache"), (std::vector<std::uint64_t>{0, 1}));
    auto r = s.edit(EditCommand::Redact{{Rect{60, 700, 300, 750}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->page_count, 2u);
    EXPECT_EQ(hit_pages(s, "Geheimsache"), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(hit_pages(s, "Offen").empty()) << "the page keeps no text at all";

    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    ASSERT_EQ(objs->size(), 1u);
    EXPECT_EQ((*objs)[0].kind, engine::PageObjectKind::Image);

    // The box is black, the rest of the page still shows what it showed.
    auto bmp = s.render(0, 1);
    ASSERT_TRUE(bmp);
    EXPECT_GT(test::ink_in(*bmp, 1, {100, 710, 250, 740}), 3000u);
    EXPECT_GT(test::ink_in(*bmp, 1, {72, 600, 140, 620}), 50u);
    EXPECT_LT(test::ink_in(*bmp, 1, {300, 300, 500, 500}), 5u);

    const auto saved = test::save_copy(s);
    EXPECT_FALSE(file_holds(saved, "Offen"));
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto hits = test::search_in(again, "Geheimsache");
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].page, 1u);

    test::expect_undo_and_redo(marker_pdf(), EditCommand::Redact{{Rect{60, 700, 300, 750}}, 0});
}

TEST(Redact, FormFieldsOfThePageLeaveTheFile) {
    EditSession s(fixture_bytes("annotation-text-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    const auto before = test::save_copy(s, "before.pdf");
    ASSERT_TRUE(file_holds(before, "Lorem")) << "the check must see the values";
    ASSERT_TRUE(file_holds(before, "abcdefghijklmnop"));
    auto r = s.edit(EditCommand::Redact{{}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    auto fields = test::fields_of(s.id());
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->empty());
    auto annots = s.annotations(0);
    ASSERT_TRUE(annots);
    EXPECT_TRUE(annots->empty());
    const auto saved = test::save_copy(s);
    EXPECT_FALSE(file_holds(saved, "Lorem"));
    EXPECT_FALSE(file_holds(saved, "abcdefghijklmnop"));
    EXPECT_FALSE(file_holds(saved, "Tekstveld"));
    // The page still looks like the form did.
    auto bmp = s.render(0, 1);
    ASSERT_TRUE(bmp);
    EXPECT_GT(test::ink_in(*bmp, 1, {150, 700, 590, 760}), 100u);
}

TEST(Redact, BookmarksStillReachThePage) {
    EditSession s(fixture_bytes("nested_outline.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto before = s.bookmarks();
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->empty());
    ASSERT_EQ((*before)[0].page, std::optional<std::uint64_t>(0));
    ASSERT_TRUE(s.edit(EditCommand::Redact{{Rect{0, 0, 100, 100}}, 0}));
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto rx = test::engine_handle().bookmarks(again.id());
    auto after = engine::wait_reply(rx);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), before->size());
    for (std::size_t i = 0; i < after->size(); ++i) {
        SCOPED_TRACE((*after)[i].title);
        EXPECT_EQ((*after)[i].page, (*before)[i].page);
    }
    EXPECT_EQ(again.summary().page_count, 9u);
}

TEST(Redact, ATurnedPageBecomesAnUprightPageOfTheShownSize) {
    test::PdfPage turned;
    turned.media_box = "0 0 400 600";
    turned.rotate = 90;
    turned.content = "BT /F1 24 Tf 72 500 Td (Quer) Tj ET";
    EditSession s(test::make_pdf({test::PdfPage{}, turned}));
    ASSERT_TRUE(s) << s.error();
    auto shown = s.render(1, 1);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(s.edit(EditCommand::Redact{{}, 1}));
    auto after = s.render(1, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 600u);
    EXPECT_EQ(after->height, 400u);
    // The same picture: the text's ink stands where it stood.
    // Page (72..125, 500..517) shows at x = page y, y = 400 − page x.
    const Rect text_box{490, 270, 525, 330};
    EXPECT_GT(test::ink_in(*shown, 1, text_box), 50u);
    EXPECT_GT(test::ink_in(*after, 1, text_box), 50u);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    test::inspect_pdf(*bytes, [](engine::pdf::FPDF_DOCUMENT d) {
        auto page = engine::open_page(d, 1);
        ASSERT_TRUE(page);
        EXPECT_EQ(engine::pdf::api().FPDFPage_GetRotation(page->get()), 0);
    });
}

TEST(Redact, LastPageAndPagesBeyond) {
    EditSession s(test::make_pdf({test::PdfPage{}, test::PdfPage{}, test::PdfPage{}}));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::Redact{{Rect{0, 0, 10, 10}}, 2});
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->page_count, 3u);
    auto before = s.bytes();
    ASSERT_TRUE(before);
    EXPECT_FALSE(s.edit(EditCommand::Redact{{}, 3}));
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_TRUE(test::without_id(*after) == test::without_id(*before));
}

// Through the engine on a copy of the real paper: the word found on page 1 is redacted, the
// saved file has 14 pages, lacks the word and still has the last page's text.
TEST(Redact, TracemonkeyAbstractEndToEnd) {
    EditSession s(fixture_bytes("tracemonkey.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto hits = s.search("Abstract");
    ASSERT_TRUE(hits);
    std::vector<Rect> rects;
    for (const auto &h : *hits)
        if (h.page == 0 && h.text == "Abstract")
            rects.insert(rects.end(), h.rects.begin(), h.rects.end());
    ASSERT_FALSE(rects.empty());
    ASSERT_TRUE(s.edit(EditCommand::Redact{rects, 0}));
    const auto saved = test::save_copy(s);
    EXPECT_EQ(test::pdf_text(saved).find("Abstract"), std::string::npos);
    EXPECT_EQ(test::run_output("qpdf --show-npages " + test::shell_quote(saved.string())), "14\n");
    const std::string last =
        test::run_output("pdftotext -q -f 14 -l 14 " + test::shell_quote(saved.string()) + " -");
    EXPECT_NE(last.find("Specialization"), std::string::npos);
    EXPECT_FALSE(file_holds(saved, "Abstract"));
}

TEST(Redact, EncryptedFileStaysEncryptedAndOpensWithItsPassword) {
    EditSession s(test::read_file(test::fixture("issue6010_1.pdf")), std::string("abc"));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::Redact{{Rect{0, 0, 200, 200}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = test::save_copy(s);
    EXPECT_FALSE(test::OpenDoc(saved)) << "opened without its password";
    test::OpenDoc again(saved, std::string("abc"));
    ASSERT_TRUE(again) << again.error();
    auto objs = test::objects_of(again, 0);
    ASSERT_TRUE(objs);
    ASSERT_EQ(objs->size(), 1u);
    EXPECT_EQ((*objs)[0].kind, engine::PageObjectKind::Image);
}

} // namespace
