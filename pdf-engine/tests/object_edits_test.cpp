// Erasing by area, moving, deleting and changing the text of page objects.
#include <cmath>

#include <gtest/gtest.h>

#include "edit_session.hpp"
#include "kinds/edits.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using engine::ObjectPath;
using engine::PageObjectKind;
using engine::Rect;
using test::EditSession;

// One page: a text "Alpha" (object 0), a blue square (object 1) and a Form XObject (object 2)
// drawn at 300, 300 that holds the text "Inner" and a red square.
std::string objects_pdf(int rotate = 0) {
    // The drawing order fixes the indices that the tests use as paths. The matrix before /Fm1
    // shifts the form by 300, 300, so its red square from 10, 40 to 40, 70 lands at 310, 340 to
    // 340, 370.
    const std::string content = "BT /F1 12 Tf 72 720 Td (Alpha) Tj ET\n"
                                "0 0 1 rg 100 100 50 50 re f\n"
                                "q 1 0 0 1 300 300 cm /Fm1 Do Q";
    // Inside the form the text has path {2, 0} and the red square {2, 1}; the refusal tests rely
    // on that order.
    const std::string form = "BT /F1 10 Tf 5 5 Td (Inner) Tj ET 1 0 0 rg 10 40 30 30 re f";
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]";
    // A rotation of 0 leaves the key out altogether.
    if (rotate)
        page += " /Rotate " + std::to_string(rotate);
    page += " /Resources << /Font << /F1 3 0 R >> /XObject << /Fm1 6 0 R >> >> /Contents 5 0 R >>";
    // The place in this list is the object number: font 3, page 4, contents 5, form 6. The
    // references written into the strings above and below break if an entry is moved or inserted.
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        page,
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 3 0 R "
        ">> >> /Length " +
            std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
    });
}

// Objects inside a form have longer paths such as {2, 0}; skipping them leaves the page's own
// objects in list order.
std::vector<PageObjectKind> kinds(const std::vector<engine::PageObjectInfo> &objs) {
    std::vector<PageObjectKind> out;
    for (const auto &o : objs)
        if (o.first_path.size() == 1)
            out.push_back(o.kind);
    return out;
}

// The result points into `objs`, so the list has to outlive it. It is null when no entry starts at
// index `i`.
const engine::PageObjectInfo *top(const std::vector<engine::PageObjectInfo> &objs,
                                  std::uint64_t i) {
    for (const auto &o : objs)
        if (o.first_path == ObjectPath{i})
            return &o;
    return nullptr;
}

// The document's top-level object kinds after the edit, and again after save and reopen.
void expect_top_kinds(const EditSession &s, const std::vector<PageObjectKind> &want) {
    auto objs = s.objects(0);
    ASSERT_TRUE(objs) << objs.error().full_text();
    EXPECT_EQ(kinds(*objs), want);
    // Reading a reopened copy shows that the edit reached the written bytes and not just the open
    // document.
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto reread = test::objects_of(again, 0);
    ASSERT_TRUE(reread) << reread.error().full_text();
    EXPECT_EQ(kinds(*reread), want);
}

const auto T = PageObjectKind::Text;
const auto P = PageObjectKind::Path;
const auto F = PageObjectKind::Form;

TEST(ObjectEdits, EveryKindUndoesAndRedoes) {
    struct Case {
        const char *name;
        EditCommand edit;
    };
    // The innermost braces are one path, the next ones the list of paths, and the lone 0 is the
    // page index. The area from 90 to 160 encloses the blue square at 100 to 150.
    const Case cases[] = {
        {"erase by area", EditCommand::RemoveObjectsInArea{{90, 90, 160, 160}, 0}},
        {"move", EditCommand::MoveObjects{{{0}}, 0, 10, 5}},
        {"delete", EditCommand::DeleteObjects{{{1}}, 0}},
        {"change text", EditCommand::ChangeText{{{0}}, "Beta", 0}},
    };
    // A fresh document for each case keeps one edit from building on another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_undo_and_redo(objects_pdf(), c.edit);
    }
}

TEST(ObjectEdits, DeleteTakesTopLevelObjectsOnceFromTheHighestIndex) {
    EditSession s(objects_pdf());
    ASSERT_TRUE(s) << s.error();
    // Index 0 comes twice and one path is empty. Taking 0 first would slide the form down to index
    // 1, so that 2 named nothing; counting 0 twice would take the square as well. Only the square
    // may stay.
    auto r = s.edit(EditCommand::DeleteObjects{{{0}, {2}, {0}, {}}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    expect_top_kinds(s, {P});
}

TEST(ObjectEdits, MoveShiftsTheObjectAsDisplayed) {
    struct Case {
        int rotate;
        float dx, dy;
    };
    // One case for each quarter turn. With 90 and an offset of 10, 0, an offset applied in the
    // unturned page's axes would show up as a vertical shift and fail.
    for (const Case c : {Case{0, 10, -20}, Case{90, 10, 0}, Case{180, 7, 3}, Case{270, 0, 12}}) {
        SCOPED_TRACE(c.rotate);
        EditSession s(objects_pdf(c.rotate));
        ASSERT_TRUE(s) << s.error();
        auto before = s.objects(0);
        ASSERT_TRUE(before);
        // The square is measured rather than the text, as its box does not depend on font metrics.
        const Rect a = top(*before, 1)->rect;
        ASSERT_TRUE(s.edit(EditCommand::MoveObjects{{{1}}, 0, c.dx, c.dy}));
        const auto saved = test::save_copy(s);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        auto after = test::objects_of(again, 0);
        ASSERT_TRUE(after);
        const Rect b = top(*after, 1)->rect;
        EXPECT_NEAR(b.x0 - a.x0, c.dx, 0.01);
        EXPECT_NEAR(b.y0 - a.y0, c.dy, 0.01);
        // With x0 and x1 shifted by the same amount, the width is known to be unchanged.
        EXPECT_NEAR(b.x1 - a.x1, c.dx, 0.01);
    }
}

TEST(ObjectEdits, ChangeTextReplacesTheTextForSearch) {
    EditSession s(objects_pdf());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s.edit(EditCommand::ChangeText{{{0}}, "Beta Gamma", 0}));
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto beta = test::search_in(again, "Beta Gamma");
    ASSERT_TRUE(beta);
    // Exactly one hit also rules out that the new text was added twice.
    EXPECT_EQ(beta->size(), 1u);
    auto alpha = test::search_in(again, "Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_TRUE(alpha->empty());

    // Blanks only become one blank; later paths keep one blank each.
    EditSession two(test::make_pdf(
        {test::PdfPage{"0 0 595 842",
                       {},
                       0,
                       "BT /F1 12 Tf 72 720 Td (One) Tj ET BT /F1 12 Tf 72 700 Td (Two) Tj ET"}}));
    ASSERT_TRUE(two) << two.error();
    // Two paths share one new text: the first object takes "Neu", and the second must lose "Two"
    // without being given a copy.
    ASSERT_TRUE(two.edit(EditCommand::ChangeText{{{0}, {1}}, "Neu", 0}));
    auto objs = two.objects(0);
    ASSERT_TRUE(objs);
    // Only a lower bound, so the test leaves open whether the blanked second object is listed as
    // an entry of its own.
    ASSERT_GE(objs->size(), 1u);
    auto neu = two.search("Neu");
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu->size(), 1u);
    auto gone = two.search("Two");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->empty());
}

TEST(ObjectEdits, EraseByAreaTakesWholeTopLevelObjectsOnly) {
    struct Case {
        const char *name;
        Rect rect;
        std::vector<PageObjectKind> left;
    };
    // The first area equals the square's box, so touching edges count as inside. The second gives
    // the same area from the opposite corners. The last one, up to 500, takes form and square but
    // not the text, whose baseline is at 720.
    const Case cases[] = {
        {"square with edges touching", {100, 100, 150, 150}, {T, F}},
        {"corners swapped", {150, 150, 100, 100}, {T, F}},
        {"form wholly inside goes whole", {290, 290, 410, 410}, {T, P}},
        {"form and square", {0, 0, 500, 500}, {T}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(objects_pdf());
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(EditCommand::RemoveObjectsInArea{c.rect, 0});
        ASSERT_TRUE(r) << r.error().full_text();
        expect_top_kinds(s, c.left);
    }
}

TEST(ObjectEdits, EraseByAreaOnATurnedPageUsesTheDisplayedFrame) {
    // Turned a quarter: the square at page (100..150, 100..150) shows at x 100..150 from the
    // bottom of the 842-wide displayed page, y from 595 − 150 to 595 − 100.
    EditSession s(objects_pdf(90));
    ASSERT_TRUE(s) << s.error();
    // This leaves one point of room around the displayed box 100..150 by 445..495. Read in the
    // unturned page's frame, the same numbers would enclose nothing and the edit would be refused.
    auto r = s.edit(EditCommand::RemoveObjectsInArea{{99, 444, 151, 496}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    expect_top_kinds(s, {T, F});
}

TEST(ObjectEdits, RefusalsLeaveTheDocumentAsBefore) {
    const std::string nested = engine::NESTED_OBJECT_REFUSAL;
    struct Case {
        const char *name;
        EditCommand edit;
        std::string message;
    };
    // The first two lists pair a valid path with a nested one: the valid part must not be carried
    // out when the other is refused. The page has indices 0 to 2 and the document a single page,
    // so 7 and 3 lie beyond the end.
    const Case cases[] = {
        {"move inside a form", EditCommand::MoveObjects{{{0}, {2, 0}}, 0, 5, 5}, nested},
        {"delete inside a form", EditCommand::DeleteObjects{{{1}, {2, 1}}, 0}, nested},
        {"change text inside a form", EditCommand::ChangeText{{{2, 0}}, "x", 0}, nested},
        {"nothing inside the area", EditCommand::RemoveObjectsInArea{{0, 0, 20, 20}, 0},
         "Kein Objekt liegt vollständig im Bereich"},
        {"empty path to move", EditCommand::MoveObjects{{{}}, 0, 1, 1}, "Leerer Objektpfad"},
        {"empty path to change", EditCommand::ChangeText{{{}}, "x", 0}, "Leerer Objektpfad"},
        {"text of a path object", EditCommand::ChangeText{{{1}}, "x", 0}, "Kein Textobjekt"},
        {"index beyond the page", EditCommand::DeleteObjects{{{7}}, 0}, ""},
        {"page beyond the document", EditCommand::MoveObjects{{{0}}, 3, 1, 1}, ""},
    };
    // All cases run on one session and are compared with the same first bytes, so a change left by
    // one refusal would also show in the cases after it.
    EditSession s(objects_pdf());
    ASSERT_TRUE(s) << s.error();
    auto before = s.bytes();
    ASSERT_TRUE(before);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = s.edit(c.edit);
        ASSERT_FALSE(r);
        // An empty message means that only the refusal counts, not its wording.
        if (!c.message.empty())
            EXPECT_EQ(r.error().message(), c.message);
        test::expect_left_as_before(s, *before);
    }
}

TEST(ObjectEdits, EmptyPageAndEmptyListsOnlyRegenerate) {
    EditSession s(test::make_pdf({test::PdfPage{}}));
    ASSERT_TRUE(s) << s.error();
    // Even an area as large as 595 by 842 is refused on an empty page, with the same message as an
    // area that misses everything.
    auto r = s.edit(EditCommand::RemoveObjectsInArea{{0, 0, 595, 842}, 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Kein Objekt liegt vollständig im Bereich");
    // The delete list holds one empty path, the other two lists hold none. Having nothing to act
    // on is a success here, whereas moving or changing an empty path is refused.
    for (const EditCommand &e : {EditCommand(EditCommand::DeleteObjects{{{}}, 0}),
                                 EditCommand(EditCommand::MoveObjects{{}, 0, 1, 1}),
                                 EditCommand(EditCommand::ChangeText{{}, "x", 0})}) {
        auto ok = s.edit(e);
        EXPECT_TRUE(ok) << ok.error().full_text();
    }
}

} // namespace
