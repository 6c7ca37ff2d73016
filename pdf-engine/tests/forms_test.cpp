// Form filling, check boxes and radio buttons, annotation removal and flattening.
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "images/image_codec.hpp"
#include "model/object_model.hpp"
#include "pdf_bytes.hpp"
#include "saved_copy.hpp"

namespace {

using engine::EditCommand;
using engine::FormFieldInfo;
using test::EditSession;

// The fixture as PDFium writes it back, so that byte comparisons across a restore hold.
std::string fixture_bytes(const char *name) {
    return test::pdfium_written(test::read_file(test::fixture(name)));
}

// The field whose full name contains `part`.
std::optional<FormFieldInfo> field(engine::DocId id, const std::string &part) {
    // The first match in list order wins, so `part` must be specific enough: "Tekstveld1" would
    // also match a name containing "Tekstveld10". Failures are recorded without ending the test,
    // so a caller has to check the result before it dereferences it.
    auto fields = test::fields_of(id);
    if (!fields) {
        ADD_FAILURE() << fields.error().full_text();
        return std::nullopt;
    }
    for (const auto &f : *fields)
        if (f.name.find(part) != std::string::npos)
            return f;
    ADD_FAILURE() << "no field " << part;
    return std::nullopt;
}

// Every widget with `part` in its full name: index on the page, then the widget itself.
std::vector<FormFieldInfo> widgets(engine::DocId id, const std::string &part) {
    // A failed read gives an empty list and records nothing here. Callers therefore assert the
    // size before they index into the result.
    std::vector<FormFieldInfo> out;
    auto fields = test::fields_of(id);
    if (fields)
        for (const auto &f : *fields)
            if (f.name.find(part) != std::string::npos)
                out.push_back(f);
    return out;
}

// qpdf's reading of the saved form: for each widget object of `part`, the field value and the
// appearance state as qpdf's JSON writes them (names start with "/", text strings with "u:").
struct QpdfField {
    std::string value, state;
};
std::vector<QpdfField> qpdf_fields(const std::filesystem::path &file, const std::string &part) {
    // The script prints one line for each matching field, value and state joined by " | ". A
    // missing value becomes an empty string, and a list of values is printed the way Python writes
    // a list, which is why a field with several chosen entries is later compared with text such as
    // "['u:Deutsch', 'u:Franzoesisch']".
    const std::string script = "import json,sys\n"
                               "d=json.load(sys.stdin)['acroform']['fields']\n"
                               "for f in d:\n"
                               "  if sys.argv[1] in f['fullname']:\n"
                               "    print(f['value'] if f['value'] is not None else '', '|', "
                               "f['annotation']['appearancestate'])\n";
    const std::string out = test::run_output(
        "qpdf --json --json-key=acroform " + test::shell_quote(file.string()) +
        " | /usr/bin/python3 -c " + test::shell_quote(script) + " " + test::shell_quote(part));
    std::vector<QpdfField> fields;
    for (const auto &line : test::output_lines(out)) {
        // The line is split at the first " | ". A field without a value gives a line that begins
        // with the separator, so `bar` is 0 and `value` stays empty; lines without the separator
        // are dropped.
        const std::size_t bar = line.find(" | ");
        if (bar != std::string::npos)
            fields.push_back({line.substr(0, bar), line.substr(bar + 3)});
    }
    return fields;
}

// Dark pixels of a pdftoppm render of page 1 inside a box in points (origin lower left).
std::size_t poppler_ink(const std::filesystem::path &file, engine::Rect box) {
    // At 72 dpi one pixel is one point, so boxes in points can be passed on with the scale 1.0.
    // With -singlefile pdftoppm appends no page number, and the image is found under the plain
    // stem plus ".png".
    const auto dir = file.parent_path();
    const std::string stem = (dir / "render").string();
    test::run_output("pdftoppm -r 72 -f 1 -l 1 -png -singlefile " +
                     test::shell_quote(file.string()) + " " + test::shell_quote(stem));
    auto img = engine::decode_image_file(stem + ".png");
    if (!img) {
        // Returning 0 alone would satisfy the checks that expect an empty box. The recorded
        // failure keeps a broken render from passing as "no ink".
        ADD_FAILURE() << img.error().full_text();
        return 0;
    }
    engine::PageBitmap bmp;
    bmp.width = img->width;
    bmp.height = img->height;
    bmp.pixels = std::move(img->pixels);
    return test::ink_in(bmp, 1.0f, box);
}

// The old text reaches into the right half of the field and "Hallo" does not. Ink in that half
// before the edit and none after it therefore proves that the appearance was rebuilt, while the
// value is checked separately through the engine and through qpdf.
TEST(Forms, TextFieldTakesTheValueWithAFreshAppearance) {
    EditSession s(fixture_bytes("annotation-text-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto f = field(s.id(), "Tekstveld1");
    ASSERT_TRUE(f);
    const engine::Rect r = f->rect;
    // Two points are cut off at the outer edges so that a border of the field isn't counted as
    // text.
    const engine::Rect right_half{(r.x0 + r.x1) / 2, r.y0 + 2, r.x1 - 2, r.y1 - 2};
    {
        const auto before = test::save_copy(s, "before.pdf");
        EXPECT_GT(poppler_ink(before, right_half), 0u) << "the old text fills the field";
    }
    auto done = s.edit(EditCommand::SetFieldText{"Hallo", f->page, f->index});
    ASSERT_TRUE(done) << done.error().full_text();
    auto now = field(s.id(), "Tekstveld1");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->value, std::optional<std::string>("Hallo"));

    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto reread = field(again.id(), "Tekstveld1");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->value, std::optional<std::string>("Hallo"));
    const auto q = qpdf_fields(saved, "Tekstveld1");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].value, "u:Hallo");
    EXPECT_EQ(poppler_ink(saved, right_half), 0u) << "the appearance still shows the old text";
    // An empty right half would also result from an appearance that draws nothing, so the new text
    // has to show in the first 40 points of the field.
    EXPECT_GT(poppler_ink(saved, {r.x0, r.y0, r.x0 + 40, r.y1}), 0u);
}

// One page with two text fields drawn in Helvetica, each showing "alt": "frei" without MaxLen
// (annotation 0) and "kurz" with MaxLen 3 (annotation 1).
std::string two_text_fields_pdf() {
    const std::string shown = "/Tx BMC BT /Helv 12 Tf 2 6 Td (alt) Tj ET EMC";
    // `ap` is the object number of the field's appearance stream and `more` takes extra dictionary
    // entries. The box is 200 by 20 points, the same size as the appearance's /BBox, so the
    // appearance is shown unscaled.
    auto field = [&](const char *name, int y, const char *more, int ap) {
        return fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /V (alt) {} "
                           "/Rect [50 {} 250 {}] /F 4 /P 3 0 R /DA (/Helv 12 Tf 0 g) "
                           "/AP << /N {} 0 R >> >>",
                           name, more, y, y + 20, ap);
    };
    auto appearance = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font "
                      "<< /Helv 6 0 R >> >> /Length " +
                      std::to_string(shown.size()) + " >>\nstream\n" + shown + "\nendstream";
    // The two appearances have the same content but are separate objects, 7 and 8. If the fields
    // shared one stream, rewriting the first field's look could change the second one's too, and
    // the check on the untouched field would mean nothing.
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 12 Tf 0 g) "
        "/DR << /Font << /Helv 6 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R] >>",
        field("frei", 120, "", 7),
        field("kurz", 60, "/MaxLen 3", 8),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        appearance,
        appearance,
    });
}

// The decoded normal appearance of annotation `index` of the saved file's page.
std::string saved_appearance(const std::filesystem::path &file, int index) {
    const std::string bytes = test::read_file(file);
    auto m = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    if (!m) {
        ADD_FAILURE() << m.error().full_text();
        return {};
    }
    QPDFObjectHandle page = m->pdf().getAllPages().at(0);
    auto ap = page.getKey("/Annots").getArrayItem(index).getKey("/AP").getKey("/N");
    // An annotation without a normal appearance, or with a dictionary of states in its place,
    // gives an empty string. The check for "Tj" then fails, so a lost appearance doesn't go
    // unnoticed.
    if (!ap.isStream())
        return {};
    // The stream may have been written compressed. Decoding the general filters is what makes a
    // search for "(alt)" or "Tj" in the content meaningful.
    auto data = ap.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// Characters beyond U+FFFF are no reason to refuse a field without MaxLen: the value is stored
// as written with a fresh appearance, MaxLen counts characters, and its message comes only when
// a MaxLen is there and exceeded.
TEST(Forms, TextBeyondTheBasicPlaneIsStoredAsWritten) {
    // The limit is tested with "a\U0001F600b", which has three characters but four UTF-16 units
    // and six UTF-8 bytes. Only a count of characters lets it through MaxLen 3; one more letter
    // makes four and must be refused.
    struct Case {
        const char *name;
        std::uint64_t index; // 0: no MaxLen, 1: MaxLen 3
        std::string value;
        std::string refusal; // empty: taken
        std::string stored;  // /V of the saved file as qpdf's JSON writes it
    };
    // qpdf's "u:" marks a value given as text and "b:" one given as hexadecimal bytes. The five
    // letters of the accented word are stored as five single bytes, so that case expects ten
    // hexadecimal digits.
    const Case cases[] = {
        {"emoji alone", 0, "\U0001F600", "", "u:\U0001F600"},
        {"emoji between letters", 0, "a\U0001F600b", "", "u:a\U0001F600b"},
        {"letters beyond ASCII (the form fill's PDFDocEncoding)", 0, "Grüße", "", "b:4772fcdf65"},
        {"three characters under MaxLen 3", 1, "a\U0001F600b", "", "u:a\U0001F600b"},
        {"four characters over MaxLen 3", 1, "a\U0001F600bc",
         "Feld „kurz“ nimmt höchstens 3 Zeichen auf", ""},
        {"four letters over MaxLen 3", 1, "abcd", "Feld „kurz“ nimmt höchstens 3 Zeichen auf", ""},
    };
    const std::string pdf = two_text_fields_pdf();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(pdf);
        ASSERT_TRUE(s) << s.error();
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(EditCommand::SetFieldText{c.value, 0, c.index});
        // A refused value has to leave the document as it was, and nothing is saved or read back
        // for it. The `continue` keeps these cases away from the checks that assume a stored
        // value.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.refusal);
            test::expect_left_as_before(s, *before);
            continue;
        }
        ASSERT_TRUE(r) << r.error().full_text();
        const char *name = c.index == 0 ? "frei" : "kurz";
        EXPECT_EQ(field(s.id(), name)->value, std::optional<std::string>(c.value));

        const auto saved = test::save_copy(s);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(field(again.id(), name)->value, std::optional<std::string>(c.value));
        const auto q = qpdf_fields(saved, name);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].value, c.stored);
        const std::string ap = saved_appearance(saved, int(c.index));
        // Both conditions are needed: the old string must be gone and a text operator must be
        // present. An appearance that was merely deleted or emptied would pass the first one
        // alone.
        EXPECT_EQ(ap.find("(alt)"), std::string::npos) << ap;
        EXPECT_NE(ap.find("Tj"), std::string::npos) << ap;
        // `1 - c.index` picks the other of the two annotations, 1 for 0 and 0 for 1. Its
        // appearance must still contain "(alt)", so an edit that rebuilds the whole form would be
        // noticed.
        EXPECT_EQ(saved_appearance(saved, int(1 - c.index)).find("(alt)") != std::string::npos,
                  true)
            << "the other field keeps its appearance";
    }
    test::expect_undo_and_redo(pdf, EditCommand::SetFieldText{"a\U0001F600b", 0, 0});
}

// The two radio buttons are ticked one after the other, so the second tick has to switch the first
// one off. The result is read from a saved copy, once through the engine and once through qpdf,
// because both the group's value and each widget's own state must be right.
TEST(Forms, CheckBoxAndRadioTakeTheWidgetsOwnOnState) {
    EditSession s(fixture_bytes("annotation-button-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto box = field(s.id(), "Selectievakje1");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->ticked, std::optional<bool>(false));
    // Both buttons of the group are found under the same name, so they can be told apart only by
    // their position in this list and by their annotation index.
    auto radios = widgets(s.id(), "LijstKeuzerondje[1]");
    ASSERT_EQ(radios.size(), 2u);
    ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{box->page, box->index, true}));
    ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{radios[0].page, radios[0].index, true}));
    ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{radios[1].page, radios[1].index, true}));

    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(field(again.id(), "Selectievakje1")->ticked, std::optional<bool>(true));
    auto group = widgets(again.id(), "LijstKeuzerondje[1]");
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0].ticked, std::optional<bool>(false)) << "the group's other button is off";
    EXPECT_EQ(group[1].ticked, std::optional<bool>(true));

    const auto qbox = qpdf_fields(saved, "Selectievakje1");
    ASSERT_EQ(qbox.size(), 1u);
    // The on state is a name that the widget's own file defines, here "/1". Writing a usual name
    // such as /Yes would leave the box without a matching appearance.
    EXPECT_EQ(qbox[0].value, "/1");
    EXPECT_EQ(qbox[0].state, "/1");
    const auto qradio = qpdf_fields(saved, "LijstKeuzerondje[1]");
    ASSERT_EQ(qradio.size(), 2u);
    // The name of the button's on state is left open: it must be a name, must not be /Off, and
    // must equal the group's value. That equality is what tells a reader which button of the group
    // is chosen.
    EXPECT_EQ(qradio[1].state.substr(0, 1), "/");
    EXPECT_NE(qradio[1].state, "/Off");
    EXPECT_EQ(qradio[1].value, qradio[1].state);
    EXPECT_EQ(qradio[0].state, "/Off");
    const engine::Rect b = box->rect;
    // The box is narrowed by one point on each side so that its border doesn't count as the tick.
    EXPECT_GT(poppler_ink(saved, {b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1}), 0u);

    // And off again: the check box goes back to Off, a radio button ignores it.
    ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{box->page, box->index, false}));
    EXPECT_EQ(field(s.id(), "Selectievakje1")->ticked, std::optional<bool>(false));
    ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{radios[1].page, radios[1].index, false}));
    // The edit above reported success although it changed nothing: a radio button is left only by
    // choosing another one of its group.
    EXPECT_EQ(widgets(s.id(), "LijstKeuzerondje[1]")[1].ticked, std::optional<bool>(true));
}

// The page and annotation indexes are read from two probe sessions. They hold for the sessions
// used by the loop too, because those are opened from the same fixture bytes and nothing has been
// edited in them.
TEST(Forms, EveryKindUndoesAndRedoes) {
    EditSession probe(fixture_bytes("annotation-button-widget.pdf"));
    ASSERT_TRUE(probe);
    const auto box = field(probe.id(), "Selectievakje1");
    ASSERT_TRUE(box);
    EditSession text(fixture_bytes("annotation-text-widget.pdf"));
    ASSERT_TRUE(text);
    const auto tx = field(text.id(), "Tekstveld1");
    ASSERT_TRUE(tx);
    struct Case {
        const char *name;
        const char *file;
        EditCommand edit;
    };
    // Deleting, ticking and flattening all start from the button form in its original state; no
    // case sees the result of an earlier one.
    const Case cases[] = {
        {"text", "annotation-text-widget.pdf",
         EditCommand::SetFieldText{"Neu", tx->page, tx->index}},
        {"check box", "annotation-button-widget.pdf",
         EditCommand::SetCheckbox{box->page, box->index, true}},
        {"delete annotation", "annotation-button-widget.pdf",
         EditCommand::DeleteAnnotation{box->page, box->index}},
        {"flatten", "annotation-button-widget.pdf", EditCommand::FlattenForms{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_undo_and_redo(fixture_bytes(c.file), c.edit);
    }
}

// Each refusal must carry its exact message, with the full field name where the message names a
// field, and the document's bytes must be the same before and after, apart from what `without_id`
// takes out.
TEST(Forms, RefusalsNameTheFieldAndLeaveTheDocumentAsBefore) {
    struct Case {
        const char *name;
        const char *file;
        const char *field;
        std::optional<bool> tick; // set: SetCheckbox, else SetFieldText
        std::string value;
        std::string message;
    };
    // In the MaxLen case the value "Hallo Welt 123" has 14 characters and the field takes 10. It
    // is expected to be refused as a whole, not stored in a shortened form.
    const Case cases[] = {
        {"read-only text",
         "annotation-text-widget.pdf",
         "Tekstveld5",
         {},
         "x",
         "Feld „formulier1[0].#subform[0].Tekstveld5[0]“ ist schreibgeschützt"},
        {"cut at MaxLen",
         "annotation-text-widget.pdf",
         "Tekstveld2",
         {},
         "Hallo Welt 123",
         "Feld „formulier1[0].#subform[0].Tekstveld2[0]“ nimmt höchstens 10 Zeichen auf"},
        {"read-only check box", "annotation-button-widget.pdf", "Selectievakje2", true, "",
         "Feld „formulier1[0].#subform[0].Selectievakje2[0]“ ist schreibgeschützt"},
        {"text into a check box",
         "annotation-button-widget.pdf",
         "Selectievakje1",
         {},
         "x",
         "Kein Textfeld"},
        {"tick on a text field", "annotation-text-widget.pdf", "Tekstveld1", true, "",
         "Kein Kontrollkästchen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(fixture_bytes(c.file));
        ASSERT_TRUE(s) << s.error();
        auto f = field(s.id(), c.field);
        ASSERT_TRUE(f);
        auto before = s.bytes();
        ASSERT_TRUE(before);
        // A set `tick` selects the check box edit, even when it holds false; an empty one selects
        // the text edit. That is why `tick` is an optional and not a plain bool.
        auto r = c.tick ? s.edit(EditCommand::SetCheckbox{f->page, f->index, *c.tick})
                        : s.edit(EditCommand::SetFieldText{c.value, f->page, f->index});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        auto after = s.bytes();
        ASSERT_TRUE(after);
        EXPECT_TRUE(test::without_id(*after) == test::without_id(*before));
    }

    // Annotations that are not form fields.
    EditSession hl(fixture_bytes("annotation-highlight.pdf"));
    ASSERT_TRUE(hl) << hl.error();
    // Annotation 0 of this file is a highlight and no widget. Both edits must answer "Kein
    // Formularfeld", which differs from "Kein Textfeld" and "Kein Kontrollkästchen", the answers
    // for a form field of the wrong kind.
    for (const EditCommand &e : {EditCommand(EditCommand::SetFieldText{"x", 0, 0}),
                                 EditCommand(EditCommand::SetCheckbox{0, 0, true})}) {
        auto r = hl.edit(e);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Kein Formularfeld");
    }
}

TEST(Forms, DeleteAnnotationRemovesTheWidget) {
    EditSession s(fixture_bytes("annotation-button-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto annots = s.annotations(0);
    ASSERT_TRUE(annots);
    const std::size_t n = annots->size();
    auto box = field(s.id(), "Selectievakje1");
    ASSERT_TRUE(box);
    // Indexes run from 0 to n - 1, so n is the first one past the end. The refused edit must
    // remove nothing; otherwise `box->index`, read before it, could point to another annotation in
    // the next edit.
    auto beyond = s.edit(EditCommand::DeleteAnnotation{0, n});
    EXPECT_FALSE(beyond);
    ASSERT_TRUE(s.edit(EditCommand::DeleteAnnotation{box->page, box->index}));
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    auto fields = test::fields_of(again.id());
    ASSERT_TRUE(fields);
    for (const auto &f : *fields)
        EXPECT_EQ(f.name.find("Selectievakje1"), std::string::npos);
    auto rx = test::engine_handle().annotations(again.id(), 0);
    auto left = engine::wait_reply(rx);
    ASSERT_TRUE(left);
    // Exactly one annotation may be missing. The name check above would also pass if the edit had
    // removed the box together with its neighbours.
    EXPECT_EQ(left->size(), n - 1);
}

// Two plain pages with no form are a valid input: flattening reports success when there is nothing
// to flatten, so a caller needn't look for a form first.
TEST(Forms, FlattenWithoutFormsSucceeds) {
    EditSession s(test::make_pdf({test::PdfPage{}, test::PdfPage{}}));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::FlattenForms{});
    EXPECT_TRUE(r) << r.error().full_text();
}

// Through the engine on copies of the real files: fill, tick, flatten, save; the saved file
// shows the text and the tick and has no widget left.
TEST(Forms, FilledTickedAndFlattenedFormsShowInTheSavedFile) {
    {
        EditSession s(fixture_bytes("annotation-text-widget.pdf"));
        ASSERT_TRUE(s) << s.error();
        auto f = field(s.id(), "Tekstveld1");
        ASSERT_TRUE(f);
        ASSERT_TRUE(s.edit(EditCommand::SetFieldText{"Zebrafink", f->page, f->index}));
        ASSERT_TRUE(s.edit(EditCommand::FlattenForms{}));
        const auto saved = test::save_copy(s);
        // The word must be found as text in the saved file, and the ink check after it shows that
        // it is also visible at the place of the old field. Either one alone could hold while the
        // other fails.
        EXPECT_NE(test::pdf_text(saved).find("Zebrafink"), std::string::npos);
        EXPECT_GT(poppler_ink(saved, {f->rect.x0, f->rect.y0, f->rect.x0 + 60, f->rect.y1}), 0u);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        auto fields = test::fields_of(again.id());
        ASSERT_TRUE(fields);
        EXPECT_TRUE(fields->empty());
        // The annotation list is checked as well as the field list. Only widgets have to be gone;
        // the check lets other kinds of annotations stay.
        auto rx = test::engine_handle().annotations(again.id(), 0);
        auto left = engine::wait_reply(rx);
        ASSERT_TRUE(left);
        EXPECT_TRUE(
            std::none_of(left->begin(), left->end(), [](const auto &a) { return a.is_widget; }));
    }
    {
        EditSession s(fixture_bytes("annotation-button-widget.pdf"));
        ASSERT_TRUE(s) << s.error();
        auto box = field(s.id(), "Selectievakje1");
        ASSERT_TRUE(box);
        const engine::Rect b{box->rect.x0 + 1, box->rect.y0 + 1, box->rect.x1 - 1,
                             box->rect.y1 - 1};
        {
            // The unticked box is flattened first as a comparison: its inside must stay blank. Ink
            // at the same place in the second run can then only come from the tick.
            ASSERT_TRUE(s.edit(EditCommand::FlattenForms{}));
            const auto plain = test::save_copy(s, "plain.pdf");
            EXPECT_EQ(poppler_ink(plain, b), 0u) << "unticked box drawn with a tick";
            // Undo brings the widget back. Without it the check box edit below would have no field
            // to act on, since flattening has removed it; the page and index read at the start are
            // valid again afterwards.
            ASSERT_TRUE(s.undo());
        }
        ASSERT_TRUE(s.edit(EditCommand::SetCheckbox{box->page, box->index, true}));
        ASSERT_TRUE(s.edit(EditCommand::FlattenForms{}));
        const auto saved = test::save_copy(s);
        EXPECT_GT(poppler_ink(saved, b), 0u);
        test::OpenDoc again(saved);
        ASSERT_TRUE(again) << again.error();
        auto rx = test::engine_handle().annotations(again.id(), 0);
        auto left = engine::wait_reply(rx);
        ASSERT_TRUE(left);
        EXPECT_TRUE(
            std::none_of(left->begin(), left->end(), [](const auto &a) { return a.is_widget; }));
    }
}

// A form made in the test: the field "Name" (its own widget, on page 1) and the field "Ort" with
// a widget on page 1 and, when `unplaced_twin`, one that no page lists, which flattening cannot
// reach. Both widgets of page 1 show their value.
std::string two_field_form_pdf(bool unplaced_twin) {
    auto stream = [](const std::string &dict, const std::string &data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    // The appearance's /BBox of 180 by 30 points matches the widgets' boxes, for example [20 200
    // 200 230]. It draws the value itself, so the text that shows after flattening can be traced
    // to the widget's appearance.
    auto look = [&](const char *value) {
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << "
                      "/Helv 5 0 R >> >>",
                      std::string("/Tx BMC BT /Helv 12 Tf 0 g 2 10 Td (") + value + ") Tj ET EMC");
    };
    // Object 9 is written in both variants, but only the longer /Kids list makes it a widget of
    // "Ort". It stands in no page's /Annots and has no /P, so no walk over the pages can find it.
    const std::string kids = unplaced_twin ? "[8 0 R 9 0 R]" : "[8 0 R]";
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] /CO [6 0 R] /DA "
        "(/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font "
        "<< /Helv 5 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [6 0 R 8 0 R] /Contents 10 0 "
        "R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 11 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Zebrafink) /Rect [20 200 200 230] "
        "/F 4 /DA (/Helv 12 Tf 0 g) /P 3 0 R /AP << /N 12 0 R >> >>",
        "<< /FT /Tx /T (Ort) /V (Ulmenhain) /DA (/Helv 12 Tf 0 g) /Kids " + kids + " >>",
        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [20 100 200 130] /F 4 /P 3 0 R "
        "/AP << /N 13 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [20 100 200 130] /F 4 "
        "/AP << /N 13 0 R >> >>",
        stream("", ""),
        stream("", "BT /Helv 12 Tf 20 250 Td (Seite zwei) Tj ET"),
        look("Zebrafink"),
        look("Ulmenhain"),
    });
}

// The form of a saved file as the object model reads it: whether it has one, and its fields by
// name, with the number of widgets below a field that has kids ("Ort/2").
struct SavedForm {
    bool present = false;
    std::vector<std::string> fields;
};
SavedForm saved_form(const std::filesystem::path &file) {
    SavedForm form;
    const std::string bytes = test::read_file(file);
    auto m = engine::load_object_model(engine::Bytes(bytes.begin(), bytes.end()));
    // An ASSERT can't be used here because the function returns a value. The failure is recorded
    // and an empty result is returned, as for a file without a form.
    EXPECT_TRUE(m) << m.error().full_text();
    if (!m)
        return form;
    auto acro = m->root().getKey("/AcroForm");
    form.present = acro.isDictionary();
    // Without a form the handle stays empty; `isArray` is then false and the loop below doesn't
    // run.
    auto fields = form.present ? acro.getKey("/Fields") : QPDFObjectHandle();
    for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
        auto f = fields.getArrayItem(i);
        std::string name = f.getKey("/T").isString() ? f.getKey("/T").getUTF8Value() : "?";
        // A field that is its own widget has no /Kids and keeps its plain name, as "Name" does.
        // "Ort" always gets a count, so a widget that left the field shows up as a change from
        // "Ort/2" to "Ort/1".
        if (auto kids = f.getKey("/Kids"); kids.isArray())
            name += "/" + std::to_string(kids.getArrayNItems());
        form.fields.push_back(name);
    }
    return form;
}

// Flattened fields leave the form with their values, which are drawn on the page instead; a
// field with a widget that was not flattened stays, and a form left without fields goes.
TEST(Forms, FlattenedFieldsLeaveTheForm) {
    // In the first case both widgets are on page 1, so both fields lose their last widget and the
    // form goes. In the second case "Ort" has two widgets and only the one on the page is drawn:
    // one is left, so the field and with it the form stay, while "Name" is gone.
    struct Case {
        const char *name;
        bool unplaced_twin;
        SavedForm before, after;
    };
    const Case cases[] = {
        {"every widget flattened", false, {true, {"Name", "Ort/1"}}, {false, {}}},
        {"a widget on no page", true, {true, {"Name", "Ort/2"}}, {true, {"Ort/1"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(test::pdfium_written(two_field_form_pdf(c.unplaced_twin)));
        ASSERT_TRUE(s) << s.error();
        const auto before = test::save_copy(s, "before.pdf");
        const auto was = saved_form(before);
        EXPECT_EQ(was.present, c.before.present);
        EXPECT_EQ(was.fields, c.before.fields);

        auto r = s.edit(EditCommand::FlattenForms{});
        ASSERT_TRUE(r) << r.error().full_text();
        const auto saved = test::save_copy(s);
        const auto is = saved_form(saved);
        EXPECT_EQ(is.present, c.after.present);
        EXPECT_EQ(is.fields, c.after.fields);
        EXPECT_EQ(test::qpdf_complaints(saved), "");
        // The text is taken from the whole file: both values must now be drawn on page 1, and page
        // 2, which has no annotations, must keep its own line.
        const std::string text = test::pdf_text(saved);
        EXPECT_NE(text.find("Zebrafink"), std::string::npos) << text;
        EXPECT_NE(text.find("Ulmenhain"), std::string::npos) << text;
        EXPECT_NE(text.find("Seite zwei"), std::string::npos) << text;
        // Undo gives the form back.
        ASSERT_TRUE(s.undo());
        const auto back = saved_form(test::save_copy(s, "undone.pdf"));
        EXPECT_EQ(back.fields, c.before.fields);
    }
}

} // namespace

namespace {

// A rich-text field and a radio button without an appearance state, made in the test.
std::string small_form_pdf() {
    // The page lists the text field as annotation 0 and the radio button as annotation 1, and
    // these are the indexes the edits use. The radio widget has looks for /Ja and /Off but no /AS
    // entry saying which one is current. The field "Wahl" itself is object 6, kept apart from its
    // widget, object 7.
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R 7 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (Reich) "
        "/Rect [50 700 300 720] /DA (/Helv 12 Tf 0 g) /P 4 0 R >>",
        "<< /FT /Btn /Ff 49152 /T (Wahl) /Kids [7 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [50 600 62 612] "
        "/AP << /N << /Ja 8 0 R /Off 8 0 R >> >> /P 4 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 12 12] /Length 0 >>\nstream\n\nendstream",
    });
}

TEST(Forms, RichTextKeepsRvAndARadioWithoutStateFails) {
    EditSession s(test::pdfium_written(small_form_pdf()));
    ASSERT_TRUE(s) << s.error();
    auto r = s.edit(EditCommand::SetFieldText{"Fett", 0, 0});
    ASSERT_TRUE(r) << r.error().full_text();
    auto rich = field(s.id(), "Reich");
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->value, std::optional<std::string>("Fett")); // read from RV
    auto bytes = s.bytes();
    ASSERT_TRUE(bytes);
    // The date of the last change isn't part of the field information used elsewhere here, so it
    // is read straight from the saved bytes through PDFium, from the annotation's /M entry.
    test::inspect_pdf(*bytes, [](engine::pdf::FPDF_DOCUMENT d) {
        const auto &p = engine::pdf::api();
        auto page = engine::open_page(d, 0);
        ASSERT_TRUE(page);
        auto *a = p.FPDFPage_GetAnnot(page->get(), 0);
        ASSERT_TRUE(a);
        // The buffer holds 64 units of 16 bits and starts out as zeros. PDFium expects its size in
        // bytes, hence the factor 2; passing the number of units would offer only half of the
        // room.
        std::vector<engine::pdf::FPDF_WCHAR> buf(64, 0);
        p.FPDFAnnot_GetStringValue(a, "M", buf.data(), (unsigned long)(buf.size() * 2));
        std::string m;
        // The zero units after the text are skipped. Narrowing each unit to a char loses nothing
        // here, because a PDF date consists of ASCII characters.
        for (auto u : buf)
            if (u)
                m += char(u);
        EXPECT_TRUE(std::regex_match(m, std::regex(R"(D:\d{14}Z00'00')"))) << m;
        // The handle from FPDFPage_GetAnnot must be given back while its page is still open. The
        // check above is an EXPECT, which doesn't leave the function, so the handle is closed even
        // when the date is wrong.
        p.FPDFPage_CloseAnnot(a);
    });

    // These bytes are taken after the text edit, so the comparison below covers only the refused
    // radio edit and not the change made to the rich-text field.
    auto before = s.bytes();
    ASSERT_TRUE(before);
    auto radio = s.edit(EditCommand::SetCheckbox{0, 1, true});
    ASSERT_FALSE(radio);
    EXPECT_EQ(radio.error().message(), "PDFium: Optionsfeld ohne Erscheinungszustand");
    auto after = s.bytes();
    ASSERT_TRUE(after);
    EXPECT_TRUE(test::without_id(*after) == test::without_id(*before));
    EXPECT_TRUE(s.edit(EditCommand::SetCheckbox{0, 1, false})) << "turning a radio off is no-op";
}

} // namespace

namespace {

// One page with four choice fields drawn in Helvetica, by annotation index: 0 the combo box
// "Farbe" (Rot, Gelb, Blau; Rot chosen), 1 the list box "Groesse" (S, M, XL; S chosen), 2 the
// list box "Sprachen" that takes several (Deutsch, Englisch, Franzoesisch; none chosen), 3 the
// combo box "Stadt" that takes a text of its own (Ulm, Bonn; its own text "Dorf").
std::string choice_form_pdf() {
    // The flags in `rest` are sums of powers of two from the PDF standard: 131072 (2^17) makes a
    // combo box, 262144 (2^18) more lets it take its own text, giving 393216 for "Stadt", and
    // 2097152 (2^21) lets a list box take several entries. "Groesse" has no flags and is a list
    // box of one. None of the fields has an /AP.
    auto field = [](const char *rest, int y, int height) {
        return fmt::format("<< /Type /Annot /Subtype /Widget /FT /Ch {} /Rect [40 {} 260 {}] /F 4 "
                           "/P 3 0 R /DA (/Helv 12 Tf 0 g) >>",
                           rest, y, y + height);
    };
    return test::pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R] /DA "
        "(/Helv 12 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
        field("/Ff 131072 /T (Farbe) /Opt [(Rot) (Gelb) (Blau)] /V (Rot) /I [0]", 350, 20),
        field("/T (Groesse) /Opt [(S) (M) (XL)] /V (S) /I [0]", 250, 60),
        field("/Ff 2097152 /T (Sprachen) /Opt [(Deutsch) (Englisch) (Franzoesisch)]", 150, 60),
        field("/Ff 393216 /T (Stadt) /Opt [(Ulm) (Bonn)] /V (Dorf)", 100, 20),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

// The words pdftotext finds on page 1 with their boxes in points, origin lower left.
std::vector<std::pair<std::string, engine::Rect>> words_of(const std::filesystem::path &file,
                                                           float page_height) {
    const std::string out = test::run_output("pdftotext -bbox -f 1 -l 1 " +
                                             test::shell_quote(file.string()) + " - 2>/dev/null");
    // The groups are xMin, yMin, xMax, yMax and the word, in the order in which pdftotext writes
    // them. The word is taken as it stands in the markup, so a character written there as an
    // entity would stay in that form.
    static const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::vector<std::pair<std::string, engine::Rect>> words;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator();
         ++it) {
        const auto &m = *it;
        // pdftotext measures from the top of the page, so the y values are turned round and change
        // places: yMax becomes the lower edge. On a page 400 points high, yMin 30 and yMax 42 give
        // a box from 358 to 370.
        words.push_back({m[5].str(),
                         {std::stof(m[1].str()), page_height - std::stof(m[4].str()),
                          std::stof(m[3].str()), page_height - std::stof(m[2].str())}});
    }
    return words;
}

// The field's chosen entries by label, as the engine reads them.
std::vector<std::string> chosen_labels(const FormFieldInfo &f) {
    // The labels come out in the order of the field's options, not in the order in which they were
    // chosen. A field with no selected option, such as a combo box holding its own text, gives an
    // empty list.
    std::vector<std::string> out;
    for (const auto &o : f.options)
        if (o.selected)
            out.push_back(o.label);
    return out;
}

} // namespace

// A chosen entry goes into /V (and /I) with a fresh appearance: the engine reads it back, the
// saved file holds it, and once flattened the page shows it: a combo box its text, a list box its
// entry marked.
TEST(Forms, ChosenEntriesAreStoredAndDrawn) {
    // Every case is followed through three stages: the field as the engine reads it after the
    // edit, /V in a saved copy, and the words on the page after flattening. A value stored without
    // a new appearance would pass the first two and fail the last.
    struct Case {
        const char *name;
        EditCommand edit;
        const char *field;
        std::vector<std::string> chosen; // as the engine reads them afterwards
        std::string value;               // /V of the saved file as qpdf's JSON writes it
        std::string shown;               // a word the flattened page shows
        std::string gone;                // a word it no longer shows ("" for none)
        bool marked;                     // whether `shown` stands on a marked row (list boxes)
    };
    // Entries are counted from 0, so {2} in Rot, Gelb, Blau means "Blau". The two cases on "Stadt"
    // cover both ways out of its text "Dorf": another text, which matches no option and leaves
    // `chosen` empty, and a listed entry, which replaces the text.
    const Case cases[] = {
        {"combo box",
         EditCommand::SetFieldChoice{{2}, 0, 0},
         "Farbe",
         {"Blau"},
         "u:Blau",
         "Blau",
         "Rot",
         false},
        {"list box",
         EditCommand::SetFieldChoice{{2}, 0, 1},
         "Groesse",
         {"XL"},
         "u:XL",
         "XL",
         "",
         true},
        {"list box of several",
         EditCommand::SetFieldChoice{{0, 2}, 0, 2},
         "Sprachen",
         {"Deutsch", "Franzoesisch"},
         "['u:Deutsch', 'u:Franzoesisch']",
         "Franzoesisch",
         "",
         true},
        {"own text of a combo box",
         EditCommand::SetFieldText{"Waldhausen", 0, 3},
         "Stadt",
         {},
         "u:Waldhausen",
         "Waldhausen",
         "Dorf",
         false},
        {"entry of a combo box with a text of its own",
         EditCommand::SetFieldChoice{{1}, 0, 3},
         "Stadt",
         {"Bonn"},
         "u:Bonn",
         "Bonn",
         "Dorf",
         false},
    };
    const std::string pdf = choice_form_pdf();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditSession s(pdf);
        ASSERT_TRUE(s) << s.error();
        auto r = s.edit(c.edit);
        ASSERT_TRUE(r) << r.error().full_text();
        auto now = field(s.id(), c.field);
        ASSERT_TRUE(now);
        EXPECT_EQ(chosen_labels(*now), c.chosen);
        // The value is the first chosen entry, or the combo box's own text.
        EXPECT_EQ(now->value, std::optional<std::string>(c.chosen.empty() ? c.shown : c.chosen[0]));

        const auto saved = test::save_copy(s);
        const auto q = qpdf_fields(saved, c.field);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].value, c.value);

        // The copy for qpdf had to be saved before this step, because flattening takes the field
        // out of the form. From here on only the page content can tell what was chosen.
        ASSERT_TRUE(s.edit(EditCommand::FlattenForms{}));
        const auto flat = test::save_copy(s, "flat.pdf");
        const auto words = words_of(flat, 400);
        // The whole word has to match, and its box is kept for the check of the marked row. The
        // height 400 is that of the page in `choice_form_pdf`.
        auto at = std::ranges::find(words, c.shown, &std::pair<std::string, engine::Rect>::first);
        ASSERT_NE(at, words.end()) << test::pdf_text(flat);
        // A combo box shows only its current text, so the old one must disappear. A list box goes
        // on showing its other entries, so these cases name no word that has to be gone.
        if (!c.gone.empty())
            EXPECT_EQ(
                std::ranges::find(words, c.gone, &std::pair<std::string, engine::Rect>::first),
                words.end());
        if (c.marked) {
            // The marked row is filled around its text; an unmarked one has only the letters.
            const engine::Rect w = at->second;
            // The row spans the field's width from 40 to 260, less two points at each side for the
            // border, and takes its height from the word. The word's own box would be too narrow
            // to tell a filled row from dense letters.
            const engine::Rect row{42, w.y0, 258, w.y1};
            const float area = (row.x1 - row.x0) * (row.y1 - row.y0);
            // One pixel is one point here, so the ink can be compared with the area directly. A
            // row 12 points high has 216 * 12 = 2592 pixels and needs more than 1296 dark ones,
            // far more than the letters alone could give.
            EXPECT_GT(float(poppler_ink(flat, row)), 0.5f * area);
        }
    }
}

// The cases separate three rules: a combo box needs exactly one entry, a list box without the flag
// for several refuses two, and an entry must exist. The kind of field and its read-only state are
// checked as well, and after each refusal the document must be as before.
TEST(Forms, ChoicesThatCannotBeMadeAreRefused) {
    struct Case {
        const char *name;
        const char *file; // nullptr: the choice form made here
        EditCommand edit;
        std::string message;
    };
    // Messages use the full field name. The fixture's fields lie below these two parent names,
    // while the fields of the form made here have no parent and appear as plain "Farbe" or
    // "Groesse".
    const std::string fixture = "formulier1[0].#subform[0].";
    // The edit counts entries from 0 and the message from 1: {3} asks for the fourth entry of a
    // field that has three, and the answer names "Eintrag 4". Text for "Farbe" is refused as "Kein
    // Textfeld", although it is a combo box like "Stadt", because only "Stadt" is flagged to take
    // its own text.
    const Case cases[] = {
        {"no entry there", nullptr, EditCommand::SetFieldChoice{{3}, 0, 0},
         "Feld „Farbe“ hat keinen Eintrag 4"},
        {"two entries for a combo box", nullptr, EditCommand::SetFieldChoice{{0, 1}, 0, 0},
         "Feld „Farbe“ braucht genau einen Eintrag"},
        {"none for a combo box", nullptr, EditCommand::SetFieldChoice{{}, 0, 0},
         "Feld „Farbe“ braucht genau einen Eintrag"},
        {"two entries for a list box of one", nullptr, EditCommand::SetFieldChoice{{0, 1}, 0, 1},
         "Feld „Groesse“ nimmt nur einen Eintrag"},
        {"text into a combo box without a text of its own", nullptr,
         EditCommand::SetFieldText{"Lila", 0, 0}, "Kein Textfeld"},
        {"text into a list box", nullptr, EditCommand::SetFieldText{"XXL", 0, 1}, "Kein Textfeld"},
        {"read-only combo box", "annotation-choice-widget.pdf",
         EditCommand::SetFieldChoice{{0}, 0, 1},
         "Feld „" + fixture + "Vervolgkeuzelijst2[0]“ ist schreibgeschützt"},
        {"read-only list box", "annotation-choice-widget.pdf",
         EditCommand::SetFieldChoice{{0}, 0, 4},
         "Feld „" + fixture + "Keuzelijst3[0]“ ist schreibgeschützt"},
        {"a choice for a text field", "annotation-text-widget.pdf",
         EditCommand::SetFieldChoice{{0}, 0, 0}, "Kein Auswahlfeld"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null `file` selects the form built in this file, whose annotation indexes 0 to 3 are
        // fixed by its /Annots list. The other cases rely on the positions of the annotations in
        // the fixtures.
        EditSession s(c.file ? fixture_bytes(c.file) : choice_form_pdf());
        ASSERT_TRUE(s) << s.error();
        auto before = s.bytes();
        ASSERT_TRUE(before);
        auto r = s.edit(c.edit);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        test::expect_left_as_before(s, *before);
    }
}

// The real form: a combo box and a list box of several take the entries chosen.
TEST(Forms, ChoiceFixtureTakesTheChosenEntries) {
    EditSession s(fixture_bytes("annotation-choice-widget.pdf"));
    ASSERT_TRUE(s) << s.error();
    auto combo = field(s.id(), "Vervolgkeuzelijst1");
    auto list = field(s.id(), "Keuzelijst2");
    ASSERT_TRUE(combo && list);
    // The tests of size and `multi_select` come first because the edits below use entries 0 to 2
    // and choose two at once in the list. A fixture that doesn't fit stops the test here, before
    // an index runs past the end of `options`.
    ASSERT_GE(combo->options.size(), 3u);
    ASSERT_TRUE(list->multi_select);
    ASSERT_GE(list->options.size(), 3u);
    ASSERT_TRUE(s.edit(EditCommand::SetFieldChoice{{2}, combo->page, combo->index}));
    ASSERT_TRUE(s.edit(EditCommand::SetFieldChoice{{0, 1}, list->page, list->index}));
    const auto saved = test::save_copy(s);
    test::OpenDoc again(saved);
    ASSERT_TRUE(again) << again.error();
    // The expected labels come from `combo` and `list`, which were read before the edits. They
    // describe the original options, so the saved file is not compared with itself.
    EXPECT_EQ(field(again.id(), "Vervolgkeuzelijst1")->value, combo->options[2].label);
    EXPECT_EQ(chosen_labels(*field(again.id(), "Keuzelijst2")),
              (std::vector<std::string>{list->options[0].label, list->options[1].label}));
    // This runs on a newly read fixture and not on the edited session. The page and index of the
    // combo box still fit, since choosing an entry adds and removes no annotation.
    test::expect_undo_and_redo(fixture_bytes("annotation-choice-widget.pdf"),
                               EditCommand::SetFieldChoice{{2}, combo->page, combo->index});
}
