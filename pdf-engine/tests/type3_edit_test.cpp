// Object edits on pages that use Type3 fonts: made on the content stream, never through PDFium's
// regeneration, which would wipe the Type3 text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cstream/content_ops.hpp"
#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "kinds/edits.hpp"
#include "model/object_model.hpp"
#include "pixel_compare.hpp"
#include "saved_copy.hpp"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

using engine::EditCommand;
using engine::ObjectPath;
using engine::PageObjectKind;
using engine::Rect;
using test::changed_outside;
using test::EditSession;

// Builds the body of a stream object. /Length counts the bytes of `data` itself, so a NUL byte
// counts too: the one-pixel image of one zero byte gets /Length 1. The line break before
// "endstream" lies outside that count.
std::string stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page of 400 by 400 with a Type3 font T3 (a for a filled square glyph), a red square path
// (object 0), the text "aa" in T3 (object 1), an image XObject, black, scaled to 40 by 40
// (object 2), and a grey inline image of 30 by 30 (object 3). `text_state` is set before the
// text is shown.
std::string type3_page_pdf(const std::string &text_state = "") {
    // The drawing order here fixes the object indexes the tests use as paths. The Q after the
    // square restores black, which the text then paints with. `text_state` has to stand inside BT
    // and before Tj to act on the glyphs. With none given, the font matrix and size 20 make each
    // 750-unit glyph 15 wide and each advance 20, so the two squares cover x 200..215 and 220..235
    // at y 300..315.
    const std::string content = "q 1 0 0 rg 40 40 60 60 re f Q\n"
                                "BT /T3 20 Tf " +
                                text_state +
                                " 200 300 Td (aa) Tj ET\n"
                                "q 40 0 0 40 250 100 cm /Im1 Do Q\n"
                                "q 30 0 0 30 60 250 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x40 EI Q";
    // Objects are numbered by their place in this list, starting at 1, and the references rely on
    // that: 4 is the page content, 5 the font, 6 its glyph, 7 the image. Inserting an entry means
    // renumbering the references to those after it.
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /T3 5 0 R >> /XObject << /Im1 7 0 R >> >> >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /square 6 0 R >> /Encoding << /Type /Encoding /Differences [97 "
        "/square] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>",
        stream("", "1000 0 0 0 750 750 d1 0 0 750 750 re f"),
        stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
               "/ColorSpace /DeviceGray",
               std::string(1, '\0')),
    });
}

// The fixture's bytes with `extra` appended to the content of its first page.
std::string with_extra_content(const std::string &pdf, const std::string &extra) {
    // The content is changed through qpdf on the object model and not through an engine edit, so a
    // test can start from a page with operators that no edit command would write.
    auto out = engine::rewrite_bytes(
        engine::Bytes(pdf.begin(), pdf.end()), [&](engine::ObjectModel &m) -> engine::Status {
            // The `false` appends the new stream after the existing content. Put in front, it
            // would shift the index of every object already on the page.
            QPDFPageObjectHelper(m.pdf().getAllPages().at(0))
                .addPageContents(QPDFObjectHandle::newStream(&m.pdf(), extra), false);
            return {};
        });
    // The message is evaluated only when the check fails, so error() is not asked of a successful
    // result. A failure does not stop the function: it returns the unchanged input and the test is
    // already marked as failed.
    EXPECT_TRUE(out) << out.error().full_text();
    return out ? std::string(out->begin(), out->end()) : pdf;
}

// A negative `by` shrinks the box on all four sides. The tests shrink by 1 to look at ink well
// inside an object, and grow by 2 to allow for edge pixels outside its box.
Rect grown(const Rect &r, float by) {
    return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}
// Page coordinates run upwards, so a negative `dy` moves the box down.
Rect moved(const Rect &r, float dx, float dy) {
    return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

const engine::PageObjectInfo *top(const std::vector<engine::PageObjectInfo> &objs,
                                  std::uint64_t i) {
    for (const auto &o : objs)
        if (o.first_path == ObjectPath{i})
            return &o;
    return nullptr;
}

// The name is more than a label for traces: the move and delete test compares it to pick the
// checks that hold for one source only, so renaming an entry changes what is tested.
struct Source {
    std::string name;
    std::string pdf;
};
std::vector<Source> type3_sources() {
    return {
        {"simpletype3font.pdf", test::read_file(test::fixture("simpletype3font.pdf"))},
        {"Type3WordSpacing.pdf", test::read_file(test::fixture("Type3WordSpacing.pdf"))},
        {"made with paths and images", type3_page_pdf()},
    };
}

// Moves and deletes every top-level object of each page in turn; the render changes only in the
// object's box and, for a move, where it went.
TEST(Type3Edit, ObjectsMoveAndDeleteThroughTheContentWithTheRenderChangingOnlyThere) {
    for (const auto &src : type3_sources()) {
        SCOPED_TRACE(src.name);
        // This session only lists the objects. Each edit below runs in a session of its own, so
        // the paths and boxes read here still fit the document being edited.
        EditSession probe(src.pdf);
        ASSERT_TRUE(probe) << probe.error();
        auto listed = probe.objects(0);
        ASSERT_TRUE(listed) << listed.error().full_text();
        std::vector<engine::PageObjectInfo> objs;
        // The listing can also hold objects nested in forms, with longer paths. They are left out
        // because moving a nested path is refused, as the refusals test shows.
        for (const auto &o : *listed)
            if (o.first_path.size() == 1)
                objs.push_back(o);
        ASSERT_FALSE(objs.empty());
        if (src.name.starts_with("made")) {
            std::vector<PageObjectKind> kinds;
            for (const auto &o : objs)
                kinds.push_back(o.kind);
            // Pins the kinds and their order for the made page, so that an index that came to mean
            // another object would show up here.
            EXPECT_EQ(kinds,
                      (std::vector<PageObjectKind>{PageObjectKind::Path, PageObjectKind::Text,
                                                   PageObjectKind::Image, PageObjectKind::Image}));
        }
        for (const auto &o : objs) {
            const std::uint64_t i = o.first_path[0];
            SCOPED_TRACE(i);
            // Away from where it was: up on the low word-spacing page, to the right elsewhere.
            const bool low = o.rect.y1 < 40;
            // The shift is the object's own width plus 10, so the new place cannot overlap the old
            // one. A box from 40 to 100 gives dx 70 and lands at 110 to 170.
            const float dx = low ? 0 : o.rect.x1 - o.rect.x0 + 10, dy = low ? 35 : 0;
            for (bool deleting : {false, true}) {
                SCOPED_TRACE(deleting ? "delete" : "move");
                // A fresh document for each object and each operation: after a deletion the later
                // indexes would move up, and the two renders would differ by more than one edit.
                EditSession s(src.pdf);
                ASSERT_TRUE(s) << s.error();
                auto before = s.render(0, 1);
                ASSERT_TRUE(before);
                // Without ink at the start, the later check that the ink is gone would prove
                // nothing.
                ASSERT_GT(test::ink_in(*before, 1, o.rect), 0u);
                // The braces spell a list of one path that holds one index; the 0 after it is the
                // page.
                const EditCommand cmd =
                    deleting ? EditCommand(EditCommand::DeleteObjects{{{i}}, 0})
                             : EditCommand(EditCommand::MoveObjects{{{i}}, 0, dx, dy});
                auto r = s.edit(cmd);
                ASSERT_TRUE(r) << r.error().full_text();
                auto after = s.render(0, 1);
                ASSERT_TRUE(after);
                // The old place may keep up to a tenth of its ink: with 200 counted before, fewer
                // than 21 may remain after. The added 1 keeps the strict comparison satisfiable
                // when the tenth rounds down to 0.
                const Rect gone = grown(o.rect, -1);
                const Rect there = grown(moved(o.rect, dx, dy), -1);
                // For a deletion only the old box may change; a move adds its target below.
                std::vector<Rect> changed{grown(o.rect, 2)};
                if (!deleting) {
                    changed.push_back(grown(moved(o.rect, dx, dy), 2));
                    EXPECT_GT(test::ink_in(*after, 1, there), 0u);
                }
                // Objects drawn over one another (the word-spacing lines) keep some ink there.
                if (src.name != "Type3WordSpacing.pdf")
                    EXPECT_LT(test::ink_in(*after, 1, gone),
                              test::ink_in(*before, 1, gone) / 10 + 1);
                EXPECT_EQ(changed_outside(*before, *after, changed), 0u);
            }
        }
    }
}

// Each edge may differ by less than half a unit, which leaves room for rounding when numbers are
// written to the content and read back.
bool near(const Rect &a, const Rect &b) {
    return std::abs(a.x0 - b.x0) < 0.5f && std::abs(a.y0 - b.y0) < 0.5f &&
           std::abs(a.x1 - b.x1) < 0.5f && std::abs(a.y1 - b.y1) < 0.5f;
}

// The box of the one visible text object of the page.
std::optional<Rect> text_box(const std::vector<engine::PageObjectInfo> &objs) {
    // Stays empty when no top-level text is listed, which callers must check before using it. A
    // second text object fails the test but does not end the loop, and the last box found is
    // returned.
    std::optional<Rect> out;
    for (const auto &o : objs)
        if (o.first_path.size() == 1 && o.kind == PageObjectKind::Text) {
            EXPECT_FALSE(out) << "more than one text object listed";
            out = o.rect;
        }
    return out;
}

// A moved Type3 text lands as wide and as high as it was, displaced by just the move.
TEST(Type3Edit, MovedTextKeepsItsScalingRiseAndSpacing) {
    // Each state changes where the glyphs land, so a move that dropped it would change the box. In
    // the last one the glyphs are half as wide (7.5), the advance is (20 + 3) * 0.5 = 11.5, and
    // the text sits 10 lower, at y 290..305.
    const char *const states[] = {"200 Tz", "20 Ts", "5 Tc", "50 Tz -10 Ts 3 Tc"};
    for (const char *state : states) {
        SCOPED_TRACE(state);
        EditSession s(type3_page_pdf(state));
        ASSERT_TRUE(s) << s.error();
        auto listed = s.objects(0);
        ASSERT_TRUE(listed) << listed.error().full_text();
        const auto old_box = text_box(*listed);
        ASSERT_TRUE(old_box);
        // 100 units down is an empty part of the page, between the text and the image below it, so
        // ink found there comes from the moved text.
        const Rect want = moved(*old_box, 0, -100);
        auto before = s.render(0, 1);
        ASSERT_TRUE(before);

        auto r = s.edit(EditCommand::MoveObjects{{{1}}, 0, 0, -100});
        ASSERT_TRUE(r) << r.error().full_text();
        // Undoing and redoing first means that the checks below look at the restored result of the
        // edit, not just at the state the edit left behind.
        ASSERT_TRUE(s.undo());
        ASSERT_TRUE(s.redo());
        auto objs = s.objects(0);
        ASSERT_TRUE(objs) << objs.error().full_text();
        const auto box = text_box(*objs);
        ASSERT_TRUE(box);
        EXPECT_TRUE(near(*box, want))
            << box->x0 << " " << box->y0 << " " << box->x1 << " " << box->y1 << " instead of "
            << want.x0 << " " << want.y0 << " " << want.x1 << " " << want.y1;
        auto after = s.render(0, 1);
        ASSERT_TRUE(after);
        EXPECT_GT(test::ink_in(*after, 1, grown(want, -1)), 0u);
        EXPECT_EQ(changed_outside(*before, *after, {grown(*old_box, 2), grown(want, 2)}), 0u);

        // The box is read a second time from a saved and reopened copy, which shows that the move
        // is in the written file and not only in the open document.
        const auto saved = test::save_copy(s);
        ASSERT_FALSE(saved.empty());
        test::OpenDoc reopened(saved);
        ASSERT_TRUE(reopened) << reopened.error();
        auto reread = test::objects_of(reopened, 0);
        ASSERT_TRUE(reread) << reread.error().full_text();
        const auto saved_box = text_box(*reread);
        ASSERT_TRUE(saved_box);
        EXPECT_TRUE(near(*saved_box, want));
    }
}

TEST(Type3Edit, ChangedTextTakesThePlaceOfTheType3TextAndTheRestStays) {
    const auto pdf = test::read_file(test::fixture("simpletype3font.pdf"));
    EditSession s(pdf);
    ASSERT_TRUE(s) << s.error();
    auto before = s.render(0, 1);
    ASSERT_TRUE(before);
    auto listed = s.objects(0);
    ASSERT_TRUE(listed);
    // With a single object on the page, path {0} below can only be the Type3 text.
    ASSERT_EQ(listed->size(), 1u);
    const Rect old_box = (*listed)[0].rect;
    auto r = s.edit(EditCommand::ChangeText{{{0}}, "Neu", 0});
    ASSERT_TRUE(r) << r.error().full_text();
    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    // The Type3 text leaves the content; the new text is the page's one object.
    ASSERT_EQ(objs->size(), 1u);
    EXPECT_EQ((*objs)[0].first_path, ObjectPath{0});
    EXPECT_EQ((*objs)[0].kind, PageObjectKind::Text);
    EXPECT_EQ((*objs)[0].text, "Neu");
    // The listing alone would not show whether the old string is still in the content, so the
    // document's bytes are parsed again and the operands of each operation are searched for it.
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    auto model = engine::load_object_model(std::move(*bytes));
    ASSERT_TRUE(model) << model.error().full_text();
    auto page = engine::model_page(*model, 0);
    ASSERT_TRUE(page);
    auto ops = cstream::page_operations(*page);
    ASSERT_TRUE(ops);
    for (const auto &o : *ops)
        for (auto v : o.operands)
            EXPECT_FALSE(v.isString() && v.getStringValue() == "ababab") << o.op;
    // Exactly one hit: the new text can be found by searching and is not on the page twice.
    auto hits = s.search("Neu");
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->size(), 1u);
    auto after = s.render(0, 1);
    ASSERT_TRUE(after);
    // Both boxes may change, since the new text need not be as wide or as high as the old.
    EXPECT_EQ(changed_outside(*before, *after, {grown(old_box, 2), grown((*objs)[0].rect, 2)}), 0u);
}

TEST(Type3Edit, RefusalsLeaveTheDocumentAsItWas) {
    const auto simple = test::read_file(test::fixture("simpletype3font.pdf"));
    struct Case {
        std::string name, pdf;
        EditCommand cmd;
        std::string want;
    };
    // Each case reaches a different refusal. The added Do counts as a second object in the content
    // while PDFium lists one; {0, 1} has two indexes and so names something inside another object;
    // the area holds no object completely; and index 9 lies beyond the made page's four objects, 0
    // to 3.
    const std::vector<Case> cases = {
        {"an XObject PDFium does not draw", with_extra_content(simple, "/Nope Do"),
         EditCommand::DeleteObjects{{{0}}, 0},
         "Objektzuordnung unsicher: Inhalt hat 2 Objekte, PDFium meldet 1. Änderung "
         "abgebrochen, damit nichts beschädigt wird."},
        {"a nested path", simple, EditCommand::MoveObjects{{{0, 1}}, 0, 5, 5},
         engine::NESTED_OBJECT_REFUSAL},
        {"nothing in the area", simple, EditCommand::RemoveObjectsInArea{{0, 0, 50, 50}, 0},
         "Kein Objekt liegt vollständig im Bereich"},
        {"an object past the end", type3_page_pdf(), EditCommand::DeleteObjects{{{9}}, 0},
         "PDFium: Objekt 9 der Seite nicht gefunden"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole message is compared, so a refusal for another reason fails the case too.
        EXPECT_EQ(test::refusal_of(c.pdf, c.cmd).message(), c.want);
    }
}

TEST(Type3Edit, ObjectsInAreaAreRemovedAndUndone) {
    EditSession s(type3_page_pdf());
    ASSERT_TRUE(s) << s.error();
    // The square (40..100) and the inline image (60..90 by 250..280), not the text or image.
    auto r = s.edit(EditCommand::RemoveObjectsInArea{{30, 30, 110, 290}, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    auto objs = s.objects(0);
    ASSERT_TRUE(objs);
    std::vector<PageObjectKind> kinds;
    for (const auto &o : *objs)
        kinds.push_back(o.kind);
    // The remaining image has to be the XObject at x 250, outside the area's right edge of 110.
    EXPECT_EQ(kinds, (std::vector<PageObjectKind>{PageObjectKind::Text, PageObjectKind::Image}));
    // Starts again from an unedited page, so {1} and {2} are the text and the XObject image.
    // Moving both in one command checks that a single undo and redo covers several objects.
    test::expect_undo_and_redo(type3_page_pdf(), EditCommand::MoveObjects{{{1}, {2}}, 0, 10, -20});
}

// qpdf's own program encrypts the fixture with a user password; the edit must still keep the
// Type3 glyphs, which PDFium's regeneration would have wiped.
TEST(Type3Edit, EncryptedType3PageIsEditedOnTheContentToo) {
    test::TempDir dir;
    const auto in = test::fixture("simpletype3font.pdf");
    const auto out = dir / "locked.pdf";
    // Needs the qpdf program on the search path. A nonzero exit status ends the test here, before
    // a missing or incomplete file is opened. The paths are quoted because the command goes
    // through the shell.
    ASSERT_EQ(std::system(("qpdf --encrypt geheim chef 256 -- " + test::shell_quote(in.string()) +
                           " " + test::shell_quote(out.string()))
                              .c_str()),
              0);
    test::OpenDoc doc(out, std::string("geheim"));
    ASSERT_TRUE(doc) << doc.error();
    auto objs = test::engine_handle().page_objects_blocking(doc.id(), 0);
    ASSERT_TRUE(objs);
    ASSERT_EQ(objs->size(), 1u);
    const Rect box = (*objs)[0].rect;
    // The edit goes to the open document by its id, and its one object is moved 200 units down.
    auto r = test::engine_handle().edit(doc.id(), EditCommand::MoveObjects{{{0}}, 0, 0, -200});
    ASSERT_TRUE(r) << r.error().full_text();
    auto after = test::render_wait(doc.id(), 0, 1);
    ASSERT_TRUE(after);
    // The old place must be completely empty, while the new one must hold a clear amount of ink: a
    // text wiped by the edit would pass the first check and fail the second.
    EXPECT_EQ(test::ink_in(*after, 1, grown(box, -1)), 0u);
    EXPECT_GT(test::ink_in(*after, 1, grown(moved(box, 0, -200), -1)), 100u);
    auto bytes = test::bytes_wait(doc.id());
    ASSERT_TRUE(bytes);
    // Loading is tried without a password and has to fail, which shows that the edit did not write
    // the document out unencrypted.
    EXPECT_FALSE(engine::load_object_model(*bytes)) << "the document stays encrypted";
}

} // namespace
