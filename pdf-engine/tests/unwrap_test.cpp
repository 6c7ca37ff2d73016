#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content_reference.hpp"
#include "edit_session.hpp"
#include "edits/dispatch.hpp"
#include "edits/edit_testing.hpp"
#include "kinds/edits.hpp"
#include "model/object_model.hpp"
#include "model/page_content.hpp"
#include "rewrites/rewrite.hpp"
#include "saved_copy.hpp"
#include "unwrap/unwrap.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

using namespace test;
using engine::EditCommand;
using engine::PageObjectKind;

std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Page 0: text in Helvetica as F1 and the form Fm0 (scaled by half, moved to 100 100, BBox
// 0 0 200 200). Fm0 has its own F1 (Courier), fills its box blue, paints a red square outside
// its BBox (clipped away) and draws the form Fm1 (a green square).
std::string nested_forms_pdf(const std::string &outer_extra = "",
                             const std::string &outer_resources = "") {
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >> >>",
        stream("", "BT /F1 12 Tf 20 360 Td (Page) Tj ET /Fm0 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [0.5 0 0 0.5 100 100] "
               "/Resources << /Font << /F1 7 0 R >> /XObject << /Fm1 8 0 R >> " +
                   outer_resources + " >> " + outer_extra,
               "0 0 1 rg 0 0 200 200 re f 1 0 0 rg 250 250 60 60 re f "
               "BT 0 g /F1 24 Tf 10 150 Td (Form) Tj ET /Fm1 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 1 0 rg 0 0 50 50 re f"),
    });
}

std::size_t differing_pixels(const engine::PageBitmap &a, const engine::PageBitmap &b) {
    if (a.width != b.width || a.height != b.height)
        return std::size_t(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])) > 8) {
                ++n;
                break;
            }
    return n;
}

// Objects of a kind at the top level of the page (the listing also shows those inside forms).
std::size_t count_kind(const std::vector<engine::PageObjectInfo> &objs, PageObjectKind kind) {
    std::size_t n = 0;
    for (auto &o : objs)
        n += o.first_path.size() == 1 && o.kind == kind;
    return n;
}
std::size_t top_level(const std::vector<engine::PageObjectInfo> &objs) {
    std::size_t n = 0;
    for (auto &o : objs)
        n += o.first_path.size() == 1;
    return n;
}

// The page's content (decoded) and resource names of one category, read through qpdf.
struct PageLook {
    std::string content;
    std::vector<std::string> names;
};
PageLook look_at(const engine::Bytes &bytes, const char *category) {
    PageLook out;
    auto m = engine::load_object_model(bytes);
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return out;
    auto page = m->pdf().getAllPages().at(0);
    auto c = page.getKey("/Contents");
    auto data = c.getStreamData(qpdf_dl_generalized);
    out.content.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    auto dict = page.getKey("/Resources").getKey(category);
    if (dict.isDictionary())
        for (auto &k : dict.getKeys())
            out.names.push_back(k);
    return out;
}

TEST(UnwrapTest, NestedFormsDissolveOneLevelPerCallWithTheSameRender) {
    EditSession s(nested_forms_pdf());
    ASSERT_TRUE(s) << s.error();
    auto before = s.render(0, 1.5f);
    ASSERT_TRUE(before) << before.error().full_text();
    auto objs = s.objects(0);
    ASSERT_TRUE(objs) << objs.error().full_text();
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Form), 1u);
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Path), 0u);

    // First level: Fm0's paths and text become page objects, Fm1 stays a form.
    auto first = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
    ASSERT_TRUE(first) << first.error().full_text();
    auto r1 = s.render(0, 1.5f);
    ASSERT_TRUE(r1) << r1.error().full_text();
    EXPECT_EQ(differing_pixels(*before, *r1), 0u);
    objs = s.objects(0);
    ASSERT_TRUE(objs) << objs.error().full_text();
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Form), 1u);
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Path), 2u);
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Text), 2u);

    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    auto fonts = look_at(*bytes, "/Font");
    EXPECT_EQ(fonts.names, (std::vector<std::string>{"/F1", "/F1_g1"}));
    EXPECT_NE(fonts.content.find("/F1_g1 24 Tf"), std::string::npos) << fonts.content;
    EXPECT_NE(fonts.content.find("/F1 12 Tf"), std::string::npos) << fonts.content;
    EXPECT_NE(fonts.content.find("q\n0.5 0 0 0.5 100 100 cm\n0 0 200 200 re\nW\nn\n"),
              std::string::npos)
        << fonts.content;
    EXPECT_EQ(look_at(*bytes, "/XObject").names, (std::vector<std::string>{"/Fm1"}));

    // Second level: Fm1 too; then nothing is left to dissolve and the document stays as it was.
    auto second = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
    ASSERT_TRUE(second) << second.error().full_text();
    auto r2 = s.render(0, 1.5f);
    ASSERT_TRUE(r2);
    EXPECT_EQ(differing_pixels(*before, *r2), 0u);
    objs = s.objects(0);
    ASSERT_TRUE(objs);
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Form), 0u);
    EXPECT_EQ(count_kind(*objs, PageObjectKind::Path), 3u);

    auto kept = s.bytes();
    ASSERT_TRUE(kept);
    auto third = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message(), "Auf dieser Seite gibt es keine auflösbare Gruppe");
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_TRUE(without_id(*after) == without_id(*kept));
}

TEST(UnwrapTest, UndoAndRedo) {
    expect_undo_and_redo(nested_forms_pdf(), EditCommand{EditCommand::DissolveGroups{0}});
}

// Page 0 over a green square: text in Helvetica (F1), then the form Fm0 at 100 100 after
// `before_do`, then more text. Fm0 (BBox 0 0 200 200, `form_dict` added) overlaps a red and a
// blue square and writes "Gruppe" in F1. The page's ExtGStates: GS1 (alpha 0.5), GSm (a soft
// mask), GSo (opaque, no mask). Object 8 is Courier, 9 an optional content group that is off.
std::string group_page_pdf(const std::string &form_dict, const std::string &before_do = "") {
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] >> "
        ">> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> /ExtGState << "
        "/GS1 << /ca 0.5 /CA 0.5 >> /GSm << /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >> "
        "/GSo << /ca 1 /CA 1 /SMask /None /BM /Normal >> >> >> >>",
        stream("", "0 1 0 rg 50 50 300 300 re f BT 0 g /F1 12 Tf 20 370 Td (Seite) Tj ET " +
                       before_do + " /Fm0 Do BT 0 g /F1 12 Tf 20 20 Td (Ende) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 100 100] " +
                   form_dict,
               "1 0 0 rg 0 0 120 120 re f 0 0 1 rg 60 60 120 120 re f "
               "BT 0 g /F1 18 Tf 10 185 Td (Gruppe) Tj ET"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 400 400] "
               "/Group << /S /Transparency /CS /DeviceGray >>",
               "0.5 g 0 0 400 400 re f"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Type /OCG /Name (Verborgen) >>",
    });
}

// Each operation of page 0 as its operands and operator.
std::vector<std::string> operation_texts(const engine::Bytes &bytes) {
    std::vector<std::string> out;
    auto m = engine::load_object_model(bytes);
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return out;
    auto ops = cstream::page_operations(m->pdf().getAllPages().at(0));
    EXPECT_TRUE(ops) << ops.error().full_text();
    if (!ops)
        return out;
    for (auto &o : *ops) {
        std::string text;
        for (auto &v : o.operands)
            text += v.unparse() + " ";
        out.push_back(text + o.op);
    }
    return out;
}

// A transparency group that is not knockout and is drawn where nothing acts on it as a whole
// looks the same painted as page content; a form with optional content comes inside a marked
// content sequence that names its /OC entry.
TEST(UnwrapTest, TransparencyGroupsAndOptionalContentDissolveWithTheSameRender) {
    struct Case {
        const char *name;
        std::string pdf;
        std::string marked; // the operation before the inlined "q", or empty
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"a transparency group without resources of its own",
         group_page_pdf("/Group << /S /Transparency >>"),
         "",
         {}},
        {"an isolated transparency group with resources of its own",
         group_page_pdf("/Group << /S /Transparency /I true /CS /DeviceRGB >> "
                        "/Resources << /Font << /F1 8 0 R >> >>"),
         "",
         {}},
        {"a transparency group after alpha and mask ended with Q or set back",
         group_page_pdf("/Group << /S /Transparency >>",
                        "q /GS1 gs 0 0 30 30 re f Q /GSm gs /GSo gs"),
         "",
         {}},
        {"a transparency group with optional content that is off",
         group_page_pdf("/Group << /S /Transparency >> /OC 9 0 R"),
         "/OC /OC1 BDC",
         {"/OC1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        auto before = s.render(0, 1.5f);
        ASSERT_TRUE(before) << before.error().full_text();
        auto original = s.bytes();
        ASSERT_TRUE(original);
        const auto ops_before = operation_texts(*original);
        const auto drawn = std::ranges::find(ops_before, "/Fm0 Do");
        ASSERT_NE(drawn, ops_before.end());

        auto r = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
        ASSERT_TRUE(r) << r.error().full_text();
        auto after = s.render(0, 1.5f);
        ASSERT_TRUE(after) << after.error().full_text();
        EXPECT_EQ(differing_pixels(*before, *after), 0u);
        auto objs = s.objects(0);
        ASSERT_TRUE(objs) << objs.error().full_text();
        EXPECT_EQ(count_kind(*objs, PageObjectKind::Form), 0u);

        // The page's own operations stay in order around the form's.
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        const auto ops_after = operation_texts(*bytes);
        const auto head = std::size_t(drawn - ops_before.begin());
        const auto tail = ops_before.size() - head - 1;
        ASSERT_GT(ops_after.size(), head + tail + 2);
        EXPECT_TRUE(std::equal(ops_before.begin(), drawn, ops_after.begin()));
        EXPECT_TRUE(std::equal(drawn + 1, ops_before.end(), ops_after.end() - tail));
        EXPECT_EQ(ops_after[head], c.marked.empty() ? "q" : c.marked);
        if (!c.marked.empty())
            EXPECT_EQ(ops_after[ops_after.size() - tail - 1], "EMC");
        EXPECT_EQ(look_at(*bytes, "/XObject").names, std::vector<std::string>{});
        EXPECT_EQ(look_at(*bytes, "/Properties").names, c.properties);

        const auto saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(qpdf_complaints(saved), "");
    }
}

TEST(UnwrapTest, FormsThatCannotBeInlinedFaithfullyStay) {
    struct Case {
        const char *name;
        std::string pdf;
    };
    const std::string group = "/Group << /S /Transparency >>";
    const Case cases[] = {
        {"a knockout group", group_page_pdf("/Group << /S /Transparency /K true >>")},
        {"a group drawn with alpha 0.5", group_page_pdf(group, "/GS1 gs")},
        {"a group drawn under a soft mask", group_page_pdf(group, "q /GSm gs q")},
        {"a group drawn under an ExtGState the page lacks", group_page_pdf(group, "/GSx gs")},
        {"an isolated group that blends inside",
         group_page_pdf("/Group << /S /Transparency /I true >> /Resources << /Font << /F1 5 0 R "
                        ">> /ExtGState << /GSb << /BM /Multiply >> >> >>")},
        {"optional content that is no dictionary", group_page_pdf("/OC 4")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Auf dieser Seite gibt es keine auflösbare Gruppe");
        auto after = s.bytes();
        ASSERT_TRUE(after);
        EXPECT_TRUE(without_id(*after) == without_id(*before));
        auto summary = s.summary();
        ASSERT_TRUE(summary);
        EXPECT_FALSE(summary->can_undo);
    }
}

TEST(UnwrapTest, PagesWithoutFormsAndMissingPagesAreRefused) {
    auto plain = make_pdf({PdfPage{.content = "0 0 1 rg 10 10 50 50 re f"}});
    auto bytes = engine::Bytes(plain.begin(), plain.end());
    auto none = unwrap::unwrap_page_groups(bytes, 0, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Auf dieser Seite gibt es keine auflösbare Gruppe");
    auto missing = unwrap::unwrap_page_groups(bytes, 3, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Seite 4 nicht gefunden");
}

// The figure on page 10 of tracemonkey.pdf is one form whose BBox lies off the origin.
TEST(UnwrapTest, TracemonkeyFigureDissolvesWithTheSameRender) {
    EditSession s(read_file(fixture("tracemonkey.pdf")));
    ASSERT_TRUE(s) << s.error();
    auto before = s.render(9, 1);
    ASSERT_TRUE(before) << before.error().full_text();
    auto objs = s.objects(9);
    ASSERT_TRUE(objs);
    const auto forms = count_kind(*objs, PageObjectKind::Form);
    ASSERT_GE(forms, 1u);
    const auto total = top_level(*objs);

    auto r = s.edit(EditCommand{EditCommand::DissolveGroups{9}});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.render(9, 1);
    ASSERT_TRUE(after);
    EXPECT_LT(differing_pixels(*before, *after),
              std::size_t(before->width) * before->height / 2000);
    objs = s.objects(9);
    ASSERT_TRUE(objs);
    EXPECT_LT(count_kind(*objs, PageObjectKind::Form), forms);
    EXPECT_GT(top_level(*objs), total);

    auto undone = s.undo();
    ASSERT_TRUE(undone) << undone.error().full_text();
    auto redone = s.redo();
    ASSERT_TRUE(redone) << redone.error().full_text();
    auto again = s.render(9, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(differing_pixels(*after, *again), 0u);
}

// Page fonts F1 (Helvetica) and F1_g1 (Times), colour space CS0 (RGB). FmA, drawn twice, brings
// its own F1 (Courier); FmB, drawn after it, another F1 (Symbol), the page's own F1_g1 and a CS0
// of its own (grey) that its inline image names.
std::string clashing_forms_pdf() {
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F1_g1 6 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
        "/XObject << /FmA 7 0 R /FmB 8 0 R >> >> >>",
        stream("", "BT /F1 12 Tf 20 360 Td (Page) Tj /F1_g1 12 Tf (Times) Tj ET "
                   "q 1 0 0 1 0 0 cm /FmA Do Q q 1 0 0 1 0 -100 cm /FmA Do Q /FmB Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 400 400] "
               "/Resources << /Font << /F1 9 0 R >> >>",
               "BT /F1 20 Tf 20 300 Td (Courier) Tj ET"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << /Font << /F1 10 "
               "0 R /F1_g1 6 0 R >> /ColorSpace << /CS0 /DeviceGray >> >>",
               "BT /F1 20 Tf 20 100 Td (abc) Tj /F1_g1 20 Tf (Times) Tj ET "
               "q 60 0 0 60 200 20 cm BI /W 1 /H 1 /BPC 8 /CS /CS0 ID \x20 EI Q"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
    });
}

// Clashing names take the next free counter value, equal entries keep theirs, and the inline
// image follows its colour space's new name.
TEST(UnwrapTest, RenamesTakeTheNextFreeCounterValue) {
    EditSession s(clashing_forms_pdf());
    ASSERT_TRUE(s) << s.error();
    auto before = s.render(0, 1);
    ASSERT_TRUE(before);
    auto r = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.render(0, 1);
    ASSERT_TRUE(after);
    EXPECT_EQ(differing_pixels(*before, *after), 0u);

    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    auto fonts = look_at(*bytes, "/Font");
    EXPECT_EQ(fonts.names,
              (std::vector<std::string>{"/F1", "/F1_g1", "/F1_g2", "/F1_g3", "/F1_g4"}));
    for (const char *use :
         {"/F1_g2 20 Tf", "/F1_g3 20 Tf", "/F1_g4 20 Tf", "/F1_g1 20 Tf", "/CS /CS0_g5"})
        EXPECT_NE(fonts.content.find(use), std::string::npos) << use << "\n" << fonts.content;
    EXPECT_EQ(look_at(*bytes, "/ColorSpace").names, (std::vector<std::string>{"/CS0", "/CS0_g5"}));
}

// The figures of tracemonkey.pdf; the forms of pages 10, 11 and 13 have BBoxes off the origin.
TEST(UnwrapTest, TracemonkeyFigurePagesDissolveWithTheSameRender) {
    const auto pdf = read_file(fixture("tracemonkey.pdf"));
    // Page 13's bars are hatched with tiling patterns, whose tiles may start a pixel apart once
    // their matrix carries the figure's placement.
    struct Case {
        std::uint64_t page;
        std::size_t tolerance; // differing pixels per million
    };
    for (const auto [page, tolerance] :
         {Case{1, 500}, Case{5, 500}, Case{6, 500}, Case{9, 500}, Case{10, 500}, Case{12, 1500}}) {
        SCOPED_TRACE(page + 1);
        EditSession s(pdf);
        ASSERT_TRUE(s) << s.error();
        auto before = s.render(page, 1);
        ASSERT_TRUE(before) << before.error().full_text();
        auto objs = s.objects(page);
        ASSERT_TRUE(objs);
        const auto forms = count_kind(*objs, PageObjectKind::Form);
        ASSERT_GE(forms, 1u);
        const auto total = top_level(*objs);
        auto r = s.edit(EditCommand{EditCommand::DissolveGroups{page}});
        ASSERT_TRUE(r) << r.error().full_text();
        auto after = s.render(page, 1);
        ASSERT_TRUE(after);
        EXPECT_LT(differing_pixels(*before, *after),
                  std::size_t(before->width) * before->height * tolerance / 1000000);
        objs = s.objects(page);
        ASSERT_TRUE(objs);
        EXPECT_LT(count_kind(*objs, PageObjectKind::Form), forms);
        EXPECT_GT(top_level(*objs), total);
    }
}

// A page whose resources are inherited gets them as its own, and the page's only image stays.
TEST(UnwrapTest, InheritedResourcesBecomeThePagesOwn) {
    const auto pdf = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Fm0 5 0 R /Im0 6 0 R "
        ">> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream("", "/Fm0 Do q 20 0 0 20 150 150 cm /Im0 Do Q"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 10 10 50 50 re f"),
        stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray",
               std::string(1, '\0')),
    });
    auto bytes = engine::Bytes(pdf.begin(), pdf.end());
    auto out = unwrap::unwrap_page_groups(bytes, 0, std::nullopt);
    ASSERT_TRUE(out) << out.error().full_text();
    auto look = look_at(*out, "/XObject");
    EXPECT_EQ(look.names, (std::vector<std::string>{"/Im0"}));
    EXPECT_NE(look.content.find("/Im0 Do"), std::string::npos) << look.content;
    EXPECT_EQ(look.content.find("/Fm0 Do"), std::string::npos) << look.content;
}

// The XObject names of every page of a saved file, and how many form XObjects the file holds.
struct SavedForms {
    std::vector<std::vector<std::string>> names;
    std::size_t forms = 0;
};
SavedForms saved_forms(const fs::path &file) {
    SavedForms out;
    const auto text = read_file(file);
    auto m = engine::load_object_model(engine::Bytes(text.begin(), text.end()));
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return out;
    for (QPDFObjectHandle page : m->pdf().getAllPages()) {
        auto &names = out.names.emplace_back();
        auto table = page.getKey("/Resources").getKey("/XObject");
        if (table.isDictionary())
            for (auto &key : table.getKeys())
                names.push_back(key);
    }
    for (QPDFObjectHandle o : m->pdf().getAllObjects())
        out.forms += o.isStream() && o.getDict().getKey("/Subtype").isName() &&
                     o.getDict().getKey("/Subtype").getName() == "/Form";
    return out;
}

// A dissolved form leaves the page's XObject table unless the page's new content still draws
// it; a page sharing the table keeps drawing it, and a form nothing refers to any more is not
// written. Each case dissolves page 1.
TEST(UnwrapTest, DissolvedFormsLeaveTheXObjectTableUnlessStillDrawn) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string one_page = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    auto page = [](const std::string &resources) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
               "/Resources " +
               resources + " >>";
    };
    const auto blue =
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 10 10 50 50 re f");
    struct Case {
        const char *name;
        std::string pdf;
        SavedForms expected;
    };
    const Case cases[] = {
        {"the page's only form, drawn under two names",
         pdf_from_objects({catalog, one_page, page("<< /XObject << /Fm0 5 0 R /Fm1 5 0 R >> >>"),
                           stream("", "/Fm0 Do q 1 0 0 1 100 100 cm /Fm1 Do Q"), blue}),
         {{{}}, 0}},
        {"a form that another dissolved form draws as well",
         pdf_from_objects(
             {catalog, one_page, page("<< /XObject << /Fm0 5 0 R /FmA 6 0 R >> >>"),
              stream("", "/Fm0 Do /FmA Do"), blue,
              stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 100 "
                     "100] /Resources << /XObject << /Fm0 5 0 R >> >>",
                     "/Fm0 Do")}),
         {{{"/Fm0"}}, 1}},
        {"a form that stays a Do beside a dissolved one",
         pdf_from_objects({catalog, one_page, page("<< /XObject << /Fm0 5 0 R /FmT 6 0 R >> >>"),
                           stream("", "/Fm0 Do /FmT Do"), blue,
                           stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << "
                                  "/S /Transparency /K true >>",
                                  "1 0 0 rg 120 120 50 50 re f")}),
         {{{"/FmT"}}, 1}},
        {"Resources shared with a page that still draws the form",
         pdf_from_objects({catalog, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                           page("7 0 R"), stream("", "/Fm0 Do"), blue,
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R "
                           "/Resources 7 0 R >>",
                           "<< /XObject << /Fm0 5 0 R >> >>",
                           stream("", "q 1 0 0 1 50 50 cm /Fm0 Do Q")}),
         {{{}, {"/Fm0"}}, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(c.pdf);
        ASSERT_TRUE(s) << s.error();
        auto summary = s.summary();
        ASSERT_TRUE(summary);
        std::vector<engine::PageBitmap> before;
        for (std::uint64_t p = 0; p < summary->page_count; ++p) {
            auto r = s.render(p);
            ASSERT_TRUE(r) << r.error().full_text();
            before.push_back(std::move(*r));
        }
        auto r = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
        ASSERT_TRUE(r) << r.error().full_text();
        for (std::uint64_t p = 0; p < before.size(); ++p) {
            auto after = s.render(p);
            ASSERT_TRUE(after) << after.error().full_text();
            EXPECT_EQ(differing_pixels(before[p], *after), 0u) << "page " << p + 1;
        }
        const auto saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(qpdf_complaints(saved), "");
        const auto found = saved_forms(saved);
        EXPECT_EQ(found.names, c.expected.names);
        EXPECT_EQ(found.forms, c.expected.forms);
    }
}

// A pattern is laid out in its form's space: inlined, the form's patterns come along as copies
// whose Matrix carries the form's Matrix and the CTM, so that the fill stays where it was.
TEST(UnwrapTest, PatternsOfAnInlinedFormKeepTheirPlace) {
    const std::string shading = "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace "
                                "/DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
                                "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
    const auto pdf = pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Pattern << /P0 6 0 R >> /XObject << /Fm0 5 0 R >> >> >>",
        stream("", "/Pattern cs /P0 scn 0 0 40 40 re f q 1 0 0 1 50 50 cm /Fm0 Do Q"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [0.5 0 0 0.5 100 100] "
               "/Resources << /Pattern << /P0 7 0 R >> >>",
               "/Pattern cs /P0 scn 0 0 200 200 re f"),
        shading,
        shading,
    });
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    auto before = s.render(0, 1);
    ASSERT_TRUE(before);
    auto r = s.edit(EditCommand{EditCommand::DissolveGroups{0}});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = s.render(0, 1);
    ASSERT_TRUE(after);
    EXPECT_LT(differing_pixels(*before, *after), 20u);
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    auto look = look_at(*bytes, "/Pattern");
    EXPECT_EQ(look.names, (std::vector<std::string>{"/P0", "/P0_g1"}));
    EXPECT_NE(look.content.find("/P0_g1 scn"), std::string::npos) << look.content;
    auto m = engine::load_object_model(*bytes);
    ASSERT_TRUE(m);
    QPDFObjectHandle page = m->pdf().getAllPages().at(0);
    auto moved = page.getKey("/Resources").getKey("/Pattern").getKey("/P0_g1");
    std::vector<double> matrix;
    for (auto &v : moved.getKey("/Matrix").aitems())
        matrix.push_back(v.getNumericValue());
    EXPECT_EQ(matrix, (std::vector<double>{0.5, 0, 0, 0.5, 150, 150}));
}

// Dissolves `page` and checks that every form of the document, the ones dissolved among them,
// reads and writes back as qpdf's parser reads it and with every real written anew: the bytes a
// dissolve writes for a form are that form's operations encoded.
void expect_forms_dissolve_as_the_slow_way(const std::string &pdf, std::uint64_t page) {
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand{EditCommand::DissolveGroups{page}});
    ASSERT_TRUE(r) << r.error().full_text();
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("dissolved", pdf.data(), pdf.size());
    std::size_t forms = 0;
    for (QPDFObjectHandle o : q.getAllObjects()) {
        if (!o.isStream() || !o.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            continue;
        SCOPED_TRACE(o.unparse());
        const auto data = o.getStreamData(qpdf_dl_generalized);
        const std::string content(reinterpret_cast<const char *>(data->getBuffer()),
                                  data->getSize());
        EXPECT_TRUE(encoded_as_the_program_does(q, content) == encoded_the_slow_way(q, content));
        ++forms;
    }
    EXPECT_GT(forms, 0u);
}

// Forms of plain operands and operators (the paper's figures) and forms the parser has to read
// (marked content with a property dictionary, an inline image) dissolve into the same bytes as
// when their content is read by qpdf's parser.
TEST(UnwrapTest, FormContentReadEitherWayDissolvesTheSame) {
    struct Case {
        const char *name;
        std::string pdf;
        std::uint64_t page;
    };
    const auto paper = read_file(fixture("tracemonkey.pdf"));
    const std::string marked = "/Span << /MCID 0 >> BDC 1 0 0 rg 0 0 10 10 re f EMC "
                               "q 10 0 0 10 20 20 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x80 EI Q";
    std::vector<Case> cases = {
        {"nested forms", nested_forms_pdf(), 0},
        {"a form with marked content and an inline image",
         pdf_from_objects({
             "<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
             "/Resources << /XObject << /Fm0 5 0 R >> >> >>",
             stream("", "/Fm0 Do"),
             stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", marked),
         }),
         0},
    };
    for (const std::uint64_t page : {1, 5, 6, 9, 10, 12})
        cases.push_back({"the paper's figure page", paper, page});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(c.page + 1));
        expect_forms_dissolve_as_the_slow_way(c.pdf, c.page);
    }
}

// Forms whose tokens are all plain and whose reals are in their shortest form (the paper's
// figures) and a form with strings, a comment, odd numbers and reals to be written anew
// dissolve into the same bytes as when every token is read by qpdf and every real written anew.
TEST(UnwrapTest, PlainTokensAndShortestRealsDissolveTheSame) {
    struct Case {
        const char *name;
        std::string pdf;
        std::uint64_t page;
    };
    const auto paper = read_file(fixture("tracemonkey.pdf"));
    std::vector<Case> cases = {
        {"nested forms", nested_forms_pdf(), 0},
        {"a form with strings, a comment and reals to write anew",
         pdf_from_objects({
             "<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
             "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >> >>",
             stream("", "/Fm0 Do"),
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                    "/Resources << /Font << /F1 5 0 R >> >>",
                    "q .5 0 0 .50 10. +20 cm 1.000 0 0 RG 0 0 m 10 10 l S % a comment\n"
                    "BT /F1 12 Tf 1 0 0 1 5 5 Tm (Text\051) Tj <416263> Tj "
                    "[(A) -120.0 (B)] TJ ET 0.30000000000000004 w Q"),
         }),
         0},
    };
    for (const std::uint64_t page : {1, 10})
        cases.push_back({"the paper's figure page", paper, page});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(c.page + 1));
        expect_forms_dissolve_as_the_slow_way(c.pdf, c.page);
    }
}

// The edit as the engine runs it, but with the snapshot not known to be the document as it
// stands: a rewrite saves the document anew.
engine::Status edit_saving_anew(engine::OpenDocument &doc, const EditCommand &edit) {
    const engine::Library lib;
    doc.snapshot_is_current = false;
    if (auto joined = engine::join_content_before_edit(doc, lib, edit, doc.undo.back()); !joined)
        return joined;
    return engine::edit_dispatch(doc, lib, edit);
}

// A document as qpdf writes it with every stream decoded and a fixed identifier: two files that
// hold the same objects give the same text, however their streams were compressed.
std::string decoded(const engine::Bytes &pdf) {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processMemoryFile("geschrieben", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setQDFMode(true);
    w.setStaticID(true);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

// What each of `edits` answered, then the document after them (decoded), each rewrite starting
// from the snapshot the edit took or from a save of its own.
std::string rewritten(const std::string &pdf, const std::vector<EditCommand> &edits, bool reuse) {
    if (!reuse)
        engine::testing::set_edit_hook(edit_saving_anew);
    EditSession s(pdf);
    EXPECT_TRUE(s) << s.error();
    std::string out;
    for (const auto &e : edits) {
        auto r = s.edit(e);
        out += r ? std::string("ok\n") : r.error().full_text() + "\n";
    }
    engine::testing::set_edit_hook({});
    auto bytes = s.bytes();
    EXPECT_TRUE(bytes) << bytes.error().full_text();
    return out + (bytes ? decoded(*bytes) : std::string());
}

// Edits that rewrite the saved document start from the undo snapshot they have just taken
// instead of saving the document again: the result is the same document, also after an earlier
// edit (whose result, loaded from bytes, is snapshotted as those bytes, so that the streams it
// added may be compressed otherwise than by a save) and when the rewrite fails.
TEST(UnwrapTest, RewritesFromTheSnapshotGiveTheSameDocument) {
    struct Case {
        const char *name;
        std::vector<EditCommand> edits;
    };
    const auto paper = read_file(fixture("tracemonkey.pdf"));
    const auto watermark =
        EditCommand::Watermark{{0, 10}, "ENTWURF", 40, engine::Color{200, 0, 0, 64}, 45};
    const Case cases[] = {
        {"dissolving", {EditCommand::DissolveGroups{10}}},
        {"dissolving after a watermark", {watermark, EditCommand::DissolveGroups{10}}},
        {"dissolving a page without forms, then cropping",
         {EditCommand::DissolveGroups{2}, EditCommand::CropPages{{0, 3}, 10, 20, 30, 40}}},
        {"cropping after a watermark", {watermark, EditCommand::CropPages{{0}, 10, 10, 10, 10}}},
        {"resizing", {EditCommand::ResizePages{{1, 2}, 300, 400}}},
        {"repairing after a watermark", {watermark, EditCommand::Repair{}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved_anew = rewritten(paper, c.edits, false);
        EXPECT_TRUE(rewritten(paper, c.edits, true) == saved_anew);
    }
}

} // namespace
