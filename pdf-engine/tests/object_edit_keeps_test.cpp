// Object edits change only their objects: on pages that hold what PDFium's regeneration of a page
// cannot write back (inline images, soft masks, marked and optional content, shadings, clips,
// TrueType text with adjustments, forms that inherit the page's resources), every kind of object
// edit leaves the rest of the page as it was, in the file as on screen, for PDFium and poppler.
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "cstream/cstream.hpp"
#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "model/object_model.hpp"
#include "pixel_compare.hpp"
#include "saved_copy.hpp"

namespace {

using namespace test;
using engine::EditCommand;
using engine::ObjectPath;
using engine::Rect;

engine::Bytes file_bytes(const fs::path &file) {
    const auto s = read_file(file);
    return engine::Bytes(s.begin(), s.end());
}

std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// The edited object of every page: the word "Edit" in F1 at 200, 40. Each page also shows the word
// "Rest" and its own structure away from it.
const std::string kTarget = "BT /F1 12 Tf 200 40 Td (Edit) Tj ET\n";
const std::string kRest = "BT /F1 12 Tf 20 270 Td (Rest) Tj ET\n";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A page of 300 by 300: object 1 the catalog (with `catalog` added), 3 the page (with
// `resources` added to its resources, F1 being object 5, and `page` added to its dictionary),
// 4 its content, 5 the font F1, and `extra` from object 6 on.
std::string page_pdf(const std::string &content, const std::string &resources,
                     const std::vector<std::string> &extra = {}, const std::string &catalog = "",
                     const std::string &page = "", const std::string &font = kHelvetica) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> " +
            resources + " >> " + page + " >>",
        stream("", content),
        font,
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return pdf_from_objects(objects);
}

// A header logo and an orange rule as inline images.
std::string inline_images_pdf() {
    return page_pdf(
        "q 60 0 0 30 20 200 cm BI /W 2 /H 1 /BPC 8 /CS /RGB ID \xc0\x20\x20\x20\x20\xc0"
        " EI Q\nq 200 0 0 4 20 180 cm BI /W 1 /H 1 /BPC 8 /CS /RGB ID \xff\x80\x10 EI Q\n" +
            kRest + kTarget,
        "");
}

// A graphics state with a soft mask and /ca that both the page's own box and a form (a margin
// note in red with a box) are drawn under.
std::string soft_mask_pdf() {
    return page_pdf(
        "q /R31 gs 0 0 1 rg 20 200 60 50 re f Q\nq /R31 gs /Fm1 Do Q\n" + kRest + kTarget,
        "/ExtGState << /R31 6 0 R >> /XObject << /Fm1 8 0 R >>",
        {"<< /Type /ExtGState /ca 0.6 /CA 0.6 /SMask << /Type /Mask /S /Luminosity /G 7 "
         "0 R >> >>",
         stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S "
                "/Transparency /CS /DeviceGray >>",
                "0.5 g 0 0 300 300 re f"),
         stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font "
                "<< /F1 5 0 R >> >>",
                "1 0 0 rg BT /F1 10 Tf 120 250 Td (Note) Tj ET 0 1 0 rg 120 200 60 40 "
                "re f")});
}

// Tagged content: paragraphs and a figure with their MCIDs, a structure tree that names them.
std::string marked_content_pdf() {
    return page_pdf(
        "/P << /MCID 0 >> BDC\n" + kRest +
            "EMC\n/Figure << /MCID 1 >> BDC 0 0 1 rg 20 200 50 30 "
            "re f EMC\n/Artifact BMC 0.5 g 20 180 200 2 re f EMC\n/P << /MCID 2 >> BDC\n" +
            kTarget + "EMC",
        "",
        {"<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [8 0 R 9 0 R 10 0 R]] >> >>",
         "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R 10 0 R] >>",
         "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
         "<< /Type /StructElem /S /Figure /P 7 0 R /Pg 3 0 R /K 1 /Alt (Kasten) >>",
         "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 2 >>"},
        "/MarkInfo << /Marked true >> /StructTreeRoot 6 0 R", "/StructParents 0");
}

// A black box in a layer that is off, and a blue one in a layer that is on.
std::string optional_content_pdf() {
    return page_pdf("/OC /oc1 BDC 0 0 0 rg 20 200 60 60 re f EMC\n/OC /oc2 BDC 0 0 1 rg 120 200 "
                    "60 60 re f EMC\n" +
                        kRest + kTarget,
                    "/Properties << /oc1 6 0 R /oc2 7 0 R >>",
                    {"<< /Type /OCG /Name (Aus) >>", "<< /Type /OCG /Name (An) >>"},
                    "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [6 0 R] /Order [6 0 R 7 0 R] "
                    ">> >>");
}

// An axial shading painted with sh inside a clip.
std::string shading_pdf() {
    return page_pdf("q 20 200 200 50 re W n /Sh1 sh Q\n" + kRest + kTarget,
                    "/Shading << /Sh1 6 0 R >>",
                    {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 220 0] /Function << "
                     "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"});
}

// A clip that spans the edited word and cuts a box and a line of text short.
std::string clip_pdf() {
    return page_pdf("q 0 0 230 300 re W n\n" + kRest +
                        "0 0 1 rg 150 100 120 30 re f\n0 g BT /F1 12 Tf 150 140 Td (Abgeschnitten "
                        "am Rand) Tj ET\n" +
                        kTarget + "Q",
                    "");
}

// The text in a simple-encoded TrueType face carried as a subset, with kerning adjustments and
// word spacing.
std::string truetype_pdf() {
    const auto face = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += c == 32 ? "318 " : "600 ";
    return page_pdf("BT /F1 12 Tf 20 270 Td [(A) -900 (section)] TJ 0 -20 Td 4 Tw (so different) "
                    "Tj ET\n" +
                        kTarget,
                    "", {stream("/Length1 " + std::to_string(face.size()), face)}, "", "",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /FirstChar 32 "
                    "/LastChar 126 /Widths [" +
                        widths +
                        "] /Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor "
                        "/FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 "
                        "/FontFile2 6 0 R >> >>");
}

// A form without resources of its own: its text and graphics state come from the page's.
std::string form_without_resources_pdf() {
    return page_pdf("q /Fm2 Do Q\n" + kTarget,
                    "/ExtGState << /R1 6 0 R >> /XObject << /Fm2 7 0 R >>",
                    {"<< /Type /ExtGState /ca 0.5 >>",
                     stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]",
                            "/R1 gs 1 0 0 rg 20 200 60 40 re f 0 g BT /F1 12 Tf 20 270 Td (Geerbt) "
                            "Tj ET")});
}

// As a PostScript converter writes a page: two orange boxes drawn by forms without resources of
// their own, under the page's graphics state with a soft mask and /ca, over the edited word; the
// page object comes after the objects it names, so that a file written anew numbers it otherwise.
std::string forms_under_page_soft_mask_pdf() {
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [11 0 R] /Count 1 >>",
        stream("", kRest + kTarget + "q /Fm1 Do Q q /Fm2 Do Q"),
        kHelvetica,
        "<< /Font << /F1 4 0 R >> /ExtGState << /R31 6 0 R >> /XObject << /Fm1 8 0 R /Fm2 9 0 "
        "R >> >>",
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency "
               "/CS /DeviceGray >>",
               "0.8 g 0 0 300 300 re f"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]",
               "/R31 gs 1 0.5 0 rg 190 30 40 30 re f"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300]",
               "/R31 gs 1 0.5 0 rg 20 200 60 40 re f"),
        "<< /Producer (PostScript-Wandler) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 3 0 R /Resources 5 0 R "
        ">>",
    });
}

// Text and paths only: what PDFium can write back without losing anything drawn.
std::string plain_pdf() {
    return page_pdf("0 0 1 rg 20 200 60 40 re f\n" + kRest + kTarget, "");
}

struct Structure {
    const char *name;
    std::string pdf;
};
std::vector<Structure> structures() {
    return {
        {"inline images", inline_images_pdf()},
        {"soft mask and ca on a form and the page", soft_mask_pdf()},
        {"marked content with MCIDs and a structure tree", marked_content_pdf()},
        {"optional content", optional_content_pdf()},
        {"shading", shading_pdf()},
        {"clip spanning the edited object", clip_pdf()},
        {"simple-encoded TrueType subset", truetype_pdf()},
        {"form without resources", form_without_resources_pdf()},
        {"forms under the page's soft mask, the page numbered last",
         forms_under_page_soft_mask_pdf()},
        {"text and paths only", plain_pdf()},
    };
}

// One operation as text: operator, operands and the data of an inline image.
std::vector<std::string> operation_texts(const engine::Bytes &bytes) {
    std::vector<std::string> out;
    auto model = engine::load_object_model(engine::Bytes(bytes));
    if (!model) {
        ADD_FAILURE() << model.error().full_text();
        return out;
    }
    auto page = engine::model_page(*model, 0);
    if (!page) {
        ADD_FAILURE() << page.error().full_text();
        return out;
    }
    auto ops = cstream::page_operations(*page);
    if (!ops) {
        ADD_FAILURE() << ops.error().full_text();
        return out;
    }
    for (const auto &o : *ops) {
        std::string text = o.op;
        for (auto v : o.operands)
            text += " " + v.unparse();
        // The image's bytes as hex, so that a failure message stays readable.
        for (unsigned char c : o.image_data)
            text += fmt::format("{:02x}", c);
        out.push_back(text);
    }
    return out;
}

// Whether `part` appears in `whole` in its order, with other operations between them allowed.
bool in_order(const std::vector<std::string> &part, const std::vector<std::string> &whole,
              std::string &missing) {
    std::size_t at = 0;
    for (const auto &op : part) {
        while (at < whole.size() && whole[at] != op)
            ++at;
        if (at == whole.size()) {
            missing = op;
            return false;
        }
        ++at;
    }
    return true;
}

// Every resource name the page's content (and a form's that inherits the page's resources)
// uses and its resources lack, as "/Category /Name".
std::vector<std::string> names_lacking(const fs::path &file) {
    std::vector<std::string> out;
    auto model = engine::load_object_model(engine::Bytes(file_bytes(file)));
    if (!model) {
        ADD_FAILURE() << model.error().full_text();
        return out;
    }
    auto page = engine::model_page(*model, 0);
    if (!page)
        return {"page: " + page.error().full_text()};
    auto resources = QPDFPageObjectHelper(*page).getAttribute("/Resources", false);
    auto check = [&](const cstream::Operations &ops, auto &self, int depth) -> void {
        for (const auto &o : ops) {
            std::string category;
            QPDFObjectHandle name;
            if (o.op == "Tf" && !o.operands.empty())
                category = "/Font", name = o.operands[0];
            else if (o.op == "Do" && !o.operands.empty())
                category = "/XObject", name = o.operands[0];
            else if (o.op == "gs" && !o.operands.empty())
                category = "/ExtGState", name = o.operands[0];
            else if (o.op == "sh" && !o.operands.empty())
                category = "/Shading", name = o.operands[0];
            else if ((o.op == "BDC" || o.op == "DP") && o.operands.size() >= 2)
                category = "/Properties", name = o.operands[1];
            if (category.empty() || !name.isName())
                continue;
            auto entry = resources.getKey(category).getKey(name.getName());
            if (entry.isNull()) {
                out.push_back(category + " " + name.getName());
                continue;
            }
            // A form without resources of its own draws with the page's.
            if (category == "/XObject" && depth == 0 && entry.isStream() &&
                !entry.getDict().hasKey("/Resources")) {
                auto data = entry.getStreamData(qpdf_dl_generalized);
                auto inner = cstream::operations_from_bytes(
                    model->pdf(), std::string(reinterpret_cast<const char *>(data->getBuffer()),
                                              data->getSize()));
                if (inner)
                    self(*inner, self, depth + 1);
            }
        }
    };
    auto ops = cstream::page_operations(*page);
    if (!ops)
        return {"content: " + ops.error().full_text()};
    check(*ops, check, 0);
    return out;
}

// The words pdftotext reads, without the edited word and its replacement.
std::vector<std::string> other_words(const fs::path &file) {
    std::vector<std::string> out;
    std::string word;
    for (char c : pdf_text(file) + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty() && word != "Edit" && word != "Neu")
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

Rect grown(const Rect &r, float by) {
    return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

std::optional<engine::PageObjectInfo> text_object(const std::vector<engine::PageObjectInfo> &objs,
                                                  const std::string &text) {
    for (const auto &o : objs)
        if (o.first_path.size() == 1 && o.text == text)
            return o;
    return std::nullopt;
}

struct Kind {
    const char *name;
    std::function<EditCommand(std::uint64_t index, const Rect &box)> edit;
    float dy = 0; // where the object went
};
std::vector<Kind> kinds() {
    return {
        {"erase by area",
         [](std::uint64_t, const Rect &box) {
             return EditCommand::RemoveObjectsInArea{grown(box, 1), 0};
         }},
        {"move",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::MoveObjects{{{i}}, 0, 0, 60};
         },
         60},
        {"delete",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::DeleteObjects{{{i}}, 0};
         }},
        {"change text",
         [](std::uint64_t i, const Rect &) {
             return EditCommand::ChangeText{{{i}}, "Neu", 0};
         }},
    };
}

TEST(ObjectEditKeeps, EveryKindLeavesTheRestOfThePageAsItWas) {
    for (const auto &st : structures()) {
        SCOPED_TRACE(st.name);
        TempDir dir;
        const auto original = dir / "original.pdf";
        write_file(original, st.pdf);
        ASSERT_EQ(qpdf_complaints(original), "");
        const auto ops_before = operation_texts(engine::Bytes(st.pdf.begin(), st.pdf.end()));
        std::vector<std::string> kept;
        for (const auto &op : ops_before)
            if (op != "Tj (Edit)")
                kept.push_back(op);
        ASSERT_EQ(kept.size() + 1, ops_before.size());
        const auto poppler_before = poppler_render(original);
        EXPECT_EQ(poppler_before.complaints, "");
        const auto words_before = other_words(original);
        ASSERT_FALSE(words_before.empty());

        for (const auto &kind : kinds()) {
            SCOPED_TRACE(kind.name);
            EditSession s(st.pdf);
            ASSERT_TRUE(s) << s.error();
            auto listed = s.objects(0);
            ASSERT_TRUE(listed) << listed.error().full_text();
            const auto target = text_object(*listed, "Edit");
            ASSERT_TRUE(target);
            const Rect box = target->rect;
            auto before = s.render(0, 1);
            ASSERT_TRUE(before);

            auto r = s.edit(kind.edit(target->first_path[0], box));
            ASSERT_TRUE(r) << r.error().full_text();
            std::vector<Rect> edited{
                grown(box, 2), grown({box.x0, box.y0 + kind.dy, box.x1, box.y1 + kind.dy}, 2)};
            auto objs = s.objects(0);
            ASSERT_TRUE(objs);
            if (auto changed = text_object(*objs, "Neu"))
                edited.push_back(grown(changed->rect, 2));
            auto after = s.render(0, 1);
            ASSERT_TRUE(after);
            EXPECT_EQ(changed_outside(*before, *after, edited), 0u) << "PDFium's render";

            const auto saved = save_copy(s);
            ASSERT_FALSE(saved.empty());
            std::string missing;
            EXPECT_TRUE(in_order(kept, operation_texts(file_bytes(saved)), missing))
                << "lost or moved: " << missing;
            EXPECT_EQ(names_lacking(saved), std::vector<std::string>{});
            EXPECT_EQ(other_words(saved), words_before);
            EXPECT_EQ(qpdf_complaints(saved), "");
            const auto poppler_after = poppler_render(saved);
            EXPECT_EQ(poppler_after.complaints, "");
            EXPECT_EQ(changed_outside(poppler_before.bmp, poppler_after.bmp, edited), 0u)
                << "poppler's render";

            auto undone = s.undo();
            ASSERT_TRUE(undone) << undone.error().full_text();
            auto back = s.render(0, 1);
            ASSERT_TRUE(back);
            EXPECT_EQ(changed_outside(*before, *back, {}), 0u) << "after undo";
        }
    }
}

// A clip at x = 230 cuts a box, a line of text and an inline image short.
std::string cut_by_clip_pdf() {
    return page_pdf("q 0 0 230 300 re W n\n0 0 1 rg 150 100 120 30 re f\n0 g BT /F1 12 Tf 150 "
                    "170 Td (Abgeschnitten am Rand) Tj ET\nq 120 0 0 30 150 220 cm BI /W 1 /H 1 "
                    "/BPC 8 /CS /RGB ID \xe0\x20\x20 EI Q\nQ\n" +
                        kRest,
                    "");
}

// Pixels of `b` inside `area` (page points) that differ from those of `a` at the place
// (dx, dy) points away; renders at one pixel a point.
std::size_t changed_where_moved(const engine::PageBitmap &a, const engine::PageBitmap &b,
                                const Rect &area, int dx, int dy) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return std::size_t(-1);
    std::size_t n = 0;
    const int h = int(a.height);
    for (int y = int(area.y0); y < int(area.y1); ++y)
        for (int x = int(area.x0); x < int(area.x1); ++x) {
            const int fx = x - dx, fy = y - dy; // where the pixel was
            if (x < 0 || fx < 0 || x >= int(a.width) || fx >= int(a.width) || y < 0 || fy < 0 ||
                y >= h || fy >= h)
                continue;
            const std::size_t i = (std::size_t(h - 1 - fy) * a.width + std::size_t(fx)) * 4;
            const std::size_t j = (std::size_t(h - 1 - y) * a.width + std::size_t(x)) * 4;
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(a.pixels[i + k]) - int(b.pixels[j + k])) > 8) {
                    ++n;
                    break;
                }
        }
    return n;
}

// A moved object that its clip cut short shows what it showed before, only displaced: the clip
// goes along with it (as far as it stays inside the clip where it is drawn).
TEST(ObjectEditKeeps, AMovedObjectStaysCutByItsClip) {
    struct Case {
        const char *name;
        std::uint64_t index;
        Rect reach; // the object as drawn without its clip
    };
    const Case cases[] = {
        {"path", 0, {150, 100, 270, 130}},
        {"text", 1, {148, 165, 300, 185}},
        {"inline image", 2, {150, 220, 270, 250}},
    };
    constexpr int dx = -60, dy = -30;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(cut_by_clip_pdf());
        ASSERT_TRUE(s) << s.error();
        auto before = s.render(0, 1);
        ASSERT_TRUE(before) << before.error().full_text();
        auto r = s.edit(EditCommand::MoveObjects{{{c.index}}, 0, float(dx), float(dy)});
        ASSERT_TRUE(r) << r.error().full_text();
        auto after = s.render(0, 1);
        ASSERT_TRUE(after) << after.error().full_text();

        const Rect moved{c.reach.x0 + dx, c.reach.y0 + dy, c.reach.x1 + dx, c.reach.y1 + dy};
        EXPECT_EQ(changed_where_moved(*before, *after, grown(moved, 2), dx, dy), 0u);
        EXPECT_EQ(changed_outside(*before, *after, {grown(c.reach, 2), grown(moved, 2)}), 0u);
        const auto saved = save_copy(s);
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(qpdf_complaints(saved), "");
    }
}

// Every object edit now maps PDFium's objects onto the content's operations: on the pages of the
// real files the walk finds the objects PDFium counts, so that no edit there is refused.
TEST(ObjectEditKeeps, TheContentOfEveryRealPageMapsOntoPdfiumsObjects) {
    const char *const files[] = {"tracemonkey.pdf",         "alphatrans.pdf",
                                 "alphatrans-cairo.pdf",    "ghostscript-inline-images.pdf",
                                 "annotation-freetext.pdf", "annotation-highlight.pdf",
                                 "annotation-stamp.pdf",    "annotation-text-widget.pdf",
                                 "hello_world_rotated.pdf", "issue15789.pdf",
                                 "nested_outline.pdf",      "rotation.pdf",
                                 "simpletype3font.pdf",     "Type3WordSpacing.pdf",
                                 "xobject-image.pdf"};
    for (const char *name : files) {
        SCOPED_TRACE(name);
        const auto bytes = file_bytes(fixture(name));
        auto model = engine::load_object_model(engine::Bytes(bytes));
        ASSERT_TRUE(model) << model.error().full_text();
        inspect_pdf(bytes, [&](engine::pdf::FPDF_DOCUMENT doc) {
            const auto &p = engine::pdf::api();
            for (int i = 0; i < p.FPDF_GetPageCount(doc); ++i) {
                SCOPED_TRACE(i);
                auto page = engine::open_page(doc, std::uint64_t(i));
                ASSERT_TRUE(page) << page.error().full_text();
                auto obj = engine::model_page(*model, std::uint64_t(i));
                ASSERT_TRUE(obj) << obj.error().full_text();
                auto ops = cstream::page_operations(*obj);
                ASSERT_TRUE(ops) << ops.error().full_text();
                EXPECT_EQ(cstream::walk_content(*ops).objects.size(),
                          std::size_t(p.FPDFPage_CountObjects(page->get())));
            }
        });
    }
}

} // namespace
