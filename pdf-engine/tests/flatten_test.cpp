// Flattening forms and annotations: every page keeps its boxes and its turn, every annotation
// the viewer shows ends up drawn in the page content, nothing else of the page is lost.
#include <functional>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "model/object_model.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using engine::Rect;
using test::EditSession;

std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Four pages whose boxes and turns come from every place a page can take them from: page 1 and
// page 2 inherit A4 from the root of the tree (page 2 with a turn and a crop box off 0,0 of its
// own), pages 3 and 4 sit below a second node that sets a landscape box, a crop box and a turn
// (page 4 with a box, a trim box, a bleed box and a turn of its own). Page 1 carries one
// annotation of each kind a form and a review leave: a text field without an appearance, a
// ticked check box with one, a highlight, an ink stroke and a note (with its popup, and without
// /F, as notes are often written) without one, a link, a hidden square and a caret without an
// appearance, which the viewer has none for either. Every other page has an ink stroke without
// an appearance. The form also carries an XFA part, as form designers write it.
std::string flatten_pdf() {
    const std::string ink = "<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /F 4 /C [1 0 0] "
                            "/BS << /W 4 >> /InkList [[105 105 195 195]] >>";
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [13 0 R 14 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 8 0 R >> >> /XFA 26 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 4 /MediaBox [0 0 595 842] "
        "/Resources << /Font << /Helv 8 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Annots [13 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
        "18 0 R 19 0 R 20 0 R 25 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Rotate 90 /CropBox [20 30 500 800] /Contents 10 0 R "
        "/Annots [21 0 R] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /MediaBox [0 0 400 300] "
        "/CropBox [10 10 390 290] /Rotate 270 >>",
        "<< /Type /Page /Parent 5 0 R /Contents 10 0 R /Annots [22 0 R] >>",
        "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 300 400] /TrimBox [10 10 290 390] "
        "/BleedBox [5 5 295 395] /Rotate 180 /Contents 10 0 R /Annots [23 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("", "BT /Helv 20 Tf 60 815 Td (Oben auf der Seite) Tj ET"),
        stream("", "BT /Helv 12 Tf 120 150 Td (Weitere Seite) Tj ET"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 0 rg 3 3 14 14 re f"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Zebrafink) /Rect [60 400 260 430] "
        "/F 4 /DA (/Helv 14 Tf 0 g) /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Ja) /V /Yes /AS /Yes "
        "/Rect [300 400 320 420] /F 4 /AP << /N << /Yes 11 0 R /Off 12 0 R >> >> /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [60 600 200 630] /F 4 /C [1 1 0] "
        "/QuadPoints [60 630 200 630 60 600 200 600] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Ink /Rect [250 600 350 700] /F 4 /C [1 0 0] /BS << /W 4 >> "
        "/InkList [[255 605 345 695 255 695]] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Text /Rect [400 600 420 620] /C [0 0 1] /Contents (Notiz) "
        "/Popup 18 0 R /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [420 500 560 600] /Parent 17 0 R /F 28 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [60 300 200 320] /Border [0 0 0] "
        "/Dest [4 0 R /Fit] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Square /Rect [300 300 340 340] /F 2 /C [0 1 0] "
        "/AP << /N 24 0 R >> /P 3 0 R >>",
        ink,
        ink,
        ink,
        stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 1 0 rg 0 0 40 40 re f"),
        "<< /Type /Annot /Subtype /Caret /Rect [450 300 470 320] /F 4 /C [0 0 1] /P 3 0 R >>",
        stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>"),
    });
}

// One line for each page of a saved file, as `describe` writes it.
std::vector<std::string>
per_page(const std::filesystem::path &file,
         const std::function<std::string(QPDFPageObjectHelper &)> &describe) {
    const std::string bytes = test::read_file(file);
    auto m = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    EXPECT_TRUE(m) << m.error().full_text();
    std::vector<std::string> out;
    if (!m)
        return out;
    for (auto &page : QPDFPageDocumentHelper(m->pdf()).getAllPages())
        out.push_back(describe(page));
    return out;
}

// A page's boxes and turn as a reader takes them: each with where it comes from ("geerbt" when a
// node of the tree above gives it), "-" for one that is not there.
std::vector<std::string> frames(const std::filesystem::path &file) {
    return per_page(file, [](QPDFPageObjectHelper &page) {
        std::string frame;
        for (const char *key :
             {"/MediaBox", "/CropBox", "/TrimBox", "/BleedBox", "/ArtBox", "/Rotate"}) {
            QPDFObjectHandle value = page.getAttribute(key, false);
            frame += std::string(key) + " ";
            if (value.isNull())
                frame += "- ";
            else
                frame += value.unparse() + (page.getObjectHandle().hasKey(key) ? " " : " geerbt ");
        }
        return frame;
    });
}

// The subtypes of each page's annotations, in their order.
std::vector<std::string> annotation_kinds(const std::filesystem::path &file) {
    return per_page(file, [](QPDFPageObjectHelper &page) {
        std::string kinds;
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
            kinds += annots.getArrayItem(i).getKey("/Subtype").unparse() + " ";
        return kinds;
    });
}

TEST(Flatten, EveryPageKeepsItsBoxesAndTurn) {
    struct Case {
        const char *name;
        std::string frame;
    };
    const Case cases[] = {
        {"A4 from the tree",
         "/MediaBox [ 0 0 595 842 ] geerbt /CropBox - /TrimBox - /BleedBox - /ArtBox - "
         "/Rotate - "},
        {"turned, with a crop box off 0,0",
         "/MediaBox [ 0 0 595 842 ] geerbt /CropBox [ 20 30 500 800 ] /TrimBox - /BleedBox - "
         "/ArtBox - /Rotate 90 "},
        {"box, crop box and turn from a node",
         "/MediaBox [ 0 0 400 300 ] geerbt /CropBox [ 10 10 390 290 ] geerbt /TrimBox - "
         "/BleedBox - /ArtBox - /Rotate 270 geerbt "},
        {"boxes and turn of its own below a node that sets others",
         "/MediaBox [ 0 0 300 400 ] /CropBox [ 10 10 390 290 ] geerbt /TrimBox [ 10 10 290 390 ] "
         "/BleedBox [ 5 5 295 395 ] /ArtBox - /Rotate 180 "},
    };
    EditSession s(flatten_pdf());
    ASSERT_TRUE(s) << s.error();
    const auto before = frames(test::save_copy(s, "before.pdf"));
    ASSERT_EQ(before.size(), std::size(cases));
    auto r = s.edit(EditCommand::FlattenForms{});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = test::save_copy(s);
    EXPECT_EQ(test::qpdf_complaints(saved), "");
    const auto after = frames(saved);
    ASSERT_EQ(after.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(before[i], cases[i].frame);
        EXPECT_EQ(after[i], cases[i].frame);
    }
    // The engine reads the same sizes as before: A4 stays A4, turned pages stay turned.
    ASSERT_TRUE(r->page_sizes.size() == 4);
    EXPECT_NEAR(r->page_sizes[0].first, 595, 0.01);
    EXPECT_NEAR(r->page_sizes[0].second, 842, 0.01);
    EXPECT_NEAR(r->page_sizes[1].first, 770, 0.01);
    EXPECT_NEAR(r->page_sizes[1].second, 480, 0.01);
}

// The annotations without an appearance of their own are drawn as the viewer draws them, into
// the page content: poppler shows them with annotations switched off, PDFium on the reopened
// file. What a picture cannot hold stays an annotation (the link), and so does what the viewer
// does not show (the hidden square) and what it has no look for (the caret): nothing is lost.
// No widget is left, and so no form (nor its XFA part, which would show the fields again).
TEST(Flatten, AnnotationsAreDrawnIntoThePageAsTheViewerShowsThem) {
    struct Case {
        const char *name;
        Rect box;
        bool drawn;
    };
    const Case cases[] = {
        {"text field without appearance", {60, 400, 260, 430}, true},
        {"ticked check box", {300, 400, 320, 420}, true},
        {"highlight without appearance", {60, 600, 200, 630}, true},
        {"ink without appearance", {250, 600, 350, 700}, true},
        {"note without appearance and without /F", {400, 600, 420, 620}, true},
        {"hidden square", {300, 300, 340, 340}, false},
        {"the page's own text", {60, 812, 300, 835}, true},
    };
    EditSession s(flatten_pdf());
    ASSERT_TRUE(s) << s.error();
    const auto original = test::save_copy(s, "before.pdf");
    const auto content_before = test::poppler_render(original, "-f 1 -l 1 -hide-annotations");
    auto r = s.edit(EditCommand::FlattenForms{});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = test::save_copy(s);
    const auto content = test::poppler_render(saved, "-f 1 -l 1 -hide-annotations");
    EXPECT_EQ(content.complaints, "");
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto shown = test::render_wait(again.id(), 0, 1);
    ASSERT_TRUE(shown) << shown.error().full_text();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool page_text = std::string_view(c.name) == "the page's own text";
        EXPECT_EQ(test::ink_in(content_before.bmp, 1, c.box) > 0, page_text);
        EXPECT_EQ(test::ink_in(content.bmp, 1, c.box) > 0, c.drawn);
        EXPECT_EQ(test::ink_in(*shown, 1, c.box) > 0, c.drawn);
    }
    EXPECT_EQ(annotation_kinds(saved),
              (std::vector<std::string>{"/Link /Square /Caret ", "", "", ""}));
    auto fields = test::fields_of(again.id());
    ASSERT_TRUE(fields) << fields.error().full_text();
    EXPECT_TRUE(fields->empty());
    EXPECT_FALSE(again.summary().has_form);
    EXPECT_EQ(test::qpdf_complaints(saved), "");
}

// A tagged form, as word processors export one: the structure tree names the field's widget
// (and a link) through object references, and the parent tree has keys for both. Flattened,
// nothing in the file refers to the widget any more, so neither it nor the field's value is
// written; the structure keeps the paragraph and the link and loses the element that only held
// the field.
TEST(Flatten, ATaggedFormKeepsNothingOfItsFieldsInTheFile) {
    EditSession s(test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 6 0 R >> >> >> /StructTreeRoot 7 0 R /MarkInfo << /Marked true >> "
        ">>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /Helv 6 0 R >> >> "
        "/Annots [4 0 R 11 0 R] /StructParents 0 >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Kundennummer) /V (Geheimwert) "
        "/Rect [60 400 260 430] /F 4 /DA (/Helv 14 Tf 0 g) /P 3 0 R /StructParent 1 "
        "/AP << /N 12 0 R >> >>",
        stream("", "/P << /MCID 0 >> BDC BT /Helv 20 Tf 60 700 Td (Antrag) Tj ET EMC"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /StructTreeRoot /K 8 0 R /ParentTree 10 0 R /ParentTreeNextKey 3 >>",
        "<< /Type /StructElem /S /Document /P 7 0 R /K [9 0 R 13 0 R 14 0 R] >>",
        "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K 0 >>",
        "<< /Nums [0 [9 0 R] 1 13 0 R 2 14 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [60 300 200 320] /Border [0 0 0] "
        "/Dest [3 0 R /Fit] /StructParent 2 >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] "
               "/Resources << /Font << /Helv 6 0 R >> >>",
               "/Tx BMC BT /Helv 14 Tf 2 8 Td (Geheimwert) Tj ET EMC"),
        "<< /Type /StructElem /S /Form /P 8 0 R /Pg 3 0 R /Alt (Kundennummer) "
        "/K << /Type /OBJR /Obj 4 0 R >> >>",
        "<< /Type /StructElem /S /Link /P 8 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 11 0 R >> >>",
    }));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::FlattenForms{});
    ASSERT_TRUE(r) << r.error().full_text();
    const auto saved = test::save_copy(s);
    EXPECT_EQ(test::qpdf_complaints(saved), "");
    EXPECT_EQ(annotation_kinds(saved), std::vector<std::string>{"/Link "});

    const std::string bytes = test::read_file(saved);
    auto m = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(m) << m.error().full_text();
    // The value is only drawn now: in a content stream, in no dictionary.
    for (auto &object : m->pdf().getAllObjects()) {
        SCOPED_TRACE(object.unparse());
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary())
            continue;
        EXPECT_FALSE(dict.getKey("/Subtype").isNameAndEquals("/Widget"));
        EXPECT_FALSE(dict.hasKey("/FT"));
        EXPECT_EQ(dict.unparse().find("Geheimwert"), std::string::npos);
    }
    // What the structure still holds: the paragraph and the link, with their parent-tree keys.
    QPDFObjectHandle tree = m->root().getKey("/StructTreeRoot");
    ASSERT_TRUE(tree.isDictionary());
    QPDFObjectHandle kids = tree.getKey("/K").getKey("/K");
    ASSERT_TRUE(kids.isArray());
    std::vector<std::string> kinds;
    for (auto &kid : kids.aitems())
        kinds.push_back(kid.getKey("/S").getName());
    EXPECT_EQ(kinds, (std::vector<std::string>{"/P", "/Link"}));
    EXPECT_TRUE(kids.getArrayItem(1)
                    .getKey("/K")
                    .getKey("/Obj")
                    .getKey("/Subtype")
                    .isNameAndEquals("/Link"));
    QPDFObjectHandle nums = tree.getKey("/ParentTree").getKey("/Nums");
    ASSERT_TRUE(nums.isArray());
    std::vector<long long> keys;
    for (int i = 0; i + 1 < nums.getArrayNItems(); i += 2)
        keys.push_back(nums.getArrayItem(i).getIntValue());
    EXPECT_EQ(keys, (std::vector<long long>{0, 2}));
}

} // namespace
