/*
 * Checks what the engine reports about a page's annotations and a document's form fields. A test
 * opens a fixture file, or a small PDF assembled from object strings, and then asks
 * annotations_wait for one page's list or fields_wait for the fields of the whole document. The
 * answer is compared entry by entry with a table of expected values. The two lists are linked by
 * index: a field carries the position of its widget in the page's annotation list, so annotations
 * that are not widgets leave gaps in the field indices. Rectangles are expected in the coordinates
 * of the page as turned by its /Rotate entry, not as written in /Rect.
 */
#include <gtest/gtest.h>

#include "query_helpers.hpp"

using namespace test::queries;
using engine::FormFieldKind;
using engine::Rect;
namespace fs = std::filesystem;

namespace {

// One page of `media` turned by `rotate` whose annotations are the objects `annots` (numbers);
// `extra` are objects 5, 6, ...; with `fields` the catalog gets an AcroForm listing them.
std::string annotated_pdf(const std::vector<std::string> &extra, const std::vector<int> &annots,
                          std::optional<std::vector<int>> fields = std::nullopt, int rotate = 0,
                          const std::string &media = "0 0 600 800") {
    // Turns object numbers into PDF references: {5, 6} becomes "5 0 R 6 0 R ". The trailing space
    // is harmless inside an array, and an empty list yields an empty array.
    auto refs = [](const std::vector<int> &v) {
        std::string s;
        for (int n : v)
            s += std::to_string(n) + " 0 R ";
        return s;
    };
    // The catalog is left unclosed here so that the AcroForm entry can still be added; the closing
    // brackets follow when the object list is built.
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    // An absent `fields` gives a document with no form at all, while an empty list would still
    // write an AcroForm with an empty /Fields array. The test for widgets without a form relies on
    // this difference.
    if (fields)
        catalog += " /AcroForm << /Fields [" + refs(*fields) + "] >>";
    // An object's number is its position in this list plus one: catalog 1, page tree 2, page 3,
    // content stream 4. Adding an object here would shift `extra` away from 5 and break the
    // numbers written out in the tests, including the /Parent and /Kids references.
    std::vector<std::string> objects = {
        catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + media + "] /Rotate " + std::to_string(rotate) +
            " /Contents 4 0 R /Annots [" + refs(annots) + "] >>",
        stream_object(""),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return pdf_from_objects(objects);
}

// `rest` replaces the default rectangle instead of adding to it, so a caller that passes other
// entries has to write /Rect as well. The rotation test uses this to build an annotation with no
// rectangle.
std::string annot(const std::string &subtype, const std::string &rest = "/Rect [10 20 110 70]") {
    return "<< /Type /Annot /Subtype /" + subtype + " " + rest + " >>";
}

} // namespace

// Real files, to cover what the assembled documents do not: a popup is listed as an annotation of
// its own, after the one it accompanies, and has no contents even where its neighbour does.
TEST(Annotations, FixturesReportKindRectangleAndContents) {
    struct Want {
        const char *kind;
        Rect rect;
        std::optional<std::string> contents;
    };
    struct Case {
        const char *file;
        std::vector<Want> want;
    };
    const Case cases[] = {
        {"annotation-highlight.pdf",
         {{"Highlight", {70.86f, 736.177f, 193.88f, 745.586f}, "Highlight content"},
          {"Popup", {517.838f, 625.433f, 697.838f, 745.433f}, std::nullopt}}},
        {"annotation-freetext.pdf",
         {{"FreeText", {71.0004f, 737.255f, 138.977f, 747.299f}, "FreeText content"},
          {"FreeText", {28.8538f, 765.348f, 29.8538f, 775.392f}, std::nullopt}}},
        {"annotation-stamp.pdf",
         {{"Stamp", {70.7933f, 720.631f, 169.793f, 751.631f}, "Stamp content"},
          {"Popup", {489.954f, 631.495f, 669.954f, 751.495f}, std::nullopt}}},
        {"annotation-line.pdf",
         {{"Line", {69.9721f, 683.066f, 250.933f, 735.194f}, "Line content"},
          {"Popup", {517.838f, 613.816f, 697.838f, 733.816f}, std::nullopt}}},
        {"annotation-choice-widget.pdf",
         {{"Widget", {128.071f, 751.323f, 348.165f, 771.165f}, std::nullopt},
          {"Widget", {128.071f, 715.323f, 348.165f, 735.165f}, std::nullopt},
          {"Widget", {20.835f, 614.835f, 190.913f, 684.992f}, std::nullopt},
          {"Widget", {20.835f, 517.961f, 190.913f, 585.992f}, std::nullopt},
          {"Widget", {20.835f, 418.961f, 190.913f, 486.63f}, std::nullopt}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Doc doc(test::fixture(c.file));
        // A failed ASSERT leaves the whole test, not just this round of the loop, so the files
        // after a broken one are not tried.
        ASSERT_TRUE(doc) << doc.error();
        auto list = annotations_wait(doc.id(), 0);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a result that holds a list.
        ASSERT_TRUE(list) << list.error().full_text();
        // Has to be fatal: the loop below indexes the reported list by the expected count and
        // would read past its end if the list were shorter.
        ASSERT_EQ(list->size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(i);
            const auto &got = (*list)[i];
            EXPECT_EQ(got.index, i);
            EXPECT_EQ(got.kind, c.want[i].kind);
            // The expected coordinates are rounded to about three decimals, hence the explicit
            // tolerance.
            expect_rect_near(got.rect, c.want[i].rect, 0.001f);
            EXPECT_EQ(got.contents, c.want[i].contents);
            // The flag has no column in the table; it must be set exactly where the expected kind
            // is "Widget".
            EXPECT_EQ(got.is_widget, std::string(c.want[i].kind) == "Widget");
        }
    }
}

// The same rectangle is read on a 600 by 800 page under each quarter turn. Swapped corners must
// come out in ascending order before or after the turn alike.
TEST(Annotations, RectanglesFollowThePageRotation) {
    struct Case {
        int rotate;
        std::string rect_entry;
        Rect want;
    };
    // A quarter turn maps (x, y) to (y, 600 - x), so x 10..110 becomes y 490..590 and y 20..70
    // becomes x 20..70. A half turn gives (600 - x, 800 - y), and 270 degrees gives (800 - y, x).
    // A missing rectangle counts as the point 0,0 and is turned too, which puts it at 600,800
    // after a half turn.
    const Case cases[] = {
        {0, "/Rect [10 20 110 70]", {10, 20, 110, 70}},
        {90, "/Rect [10 20 110 70]", {20, 490, 70, 590}},
        {180, "/Rect [10 20 110 70]", {490, 730, 590, 780}},
        {270, "/Rect [10 20 110 70]", {730, 10, 780, 110}},
        {0, "/Rect [110 70 10 20]", {10, 20, 110, 70}}, // corners swapped
        {90, "/Rect [110 70 10 20]", {20, 490, 70, 590}},
        {0, "", {0, 0, 0, 0}}, // no rectangle at all
        {180, "", {600, 800, 600, 800}},
    };
    // Declared before the documents so that it is destroyed after them; the cases reuse one file
    // name, each document being closed at the end of its round.
    test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotate);
        SCOPED_TRACE(c.rect_entry);
        Doc doc(dir, "a.pdf",
                annotated_pdf({annot("Square", c.rect_entry)}, {5}, std::nullopt, c.rotate));
        ASSERT_TRUE(doc) << doc.error();
        auto list = annotations_wait(doc.id(), 0);
        ASSERT_TRUE(list) << list.error().full_text();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().kind, "Square");
        expect_rect_near(list->front().rect, c.want);
    }
}

// All cases sit on one page, so that besides kind and contents the test also shows that no
// annotation is dropped: an unknown subtype is still listed and keeps the indices after it in
// place.
TEST(Annotations, ContentsSubtypesAndIndices) {
    struct Case {
        std::string object;
        const char *kind;
        bool widget;
        std::optional<std::string> contents;
    };
    // Contents given as UTF-16 with a byte order mark come back as UTF-8: 00FC becomes C3 BC and
    // 00DF becomes C3 9F. The expected literal is split before its last "e" because that letter is
    // a hex digit and would be read as part of the \x escape. A name or a number in /Contents
    // counts as no contents. XFAWidget has a kind of its own and is not flagged as a widget.
    const Case cases[] = {
        {annot("Text", "/Rect [0 0 10 10] /Contents (Hallo)"), "Text", false, "Hallo"},
        {annot("Text", "/Rect [0 0 10 10] /Contents <FEFF0047007200FC00DF0065>"), "Text", false,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {annot("Text", "/Rect [0 0 10 10] /Contents ()"), "Text", false, std::nullopt},
        {annot("Text", "/Rect [0 0 10 10] /Contents /Name"), "Text", false, std::nullopt},
        {annot("Text", "/Rect [0 0 10 10] /Contents 42"), "Text", false, std::nullopt},
        {annot("Link"), "Link", false, std::nullopt},
        {annot("Widget", "/Rect [0 0 10 10] /FT /Tx /T (f)"), "Widget", true, std::nullopt},
        {annot("XFAWidget"), "XfaWidget", false, std::nullopt},
        {annot("Ink"), "Ink", false, std::nullopt},
        {annot("Redact"), "Redacted", false, std::nullopt},
        {annot("Gibtsnicht"), "Unknown", false, std::nullopt},
    };
    std::vector<std::string> objects;
    std::vector<int> refs;
    for (const auto &c : cases) {
        // The number must be taken before the object is appended: with no objects yet it is 5, the
        // first number free after the four fixed ones, and the eleventh case gets 15.
        refs.push_back(5 + int(objects.size()));
        objects.push_back(c.object);
    }
    test::TempDir dir;
    Doc doc(dir, "a.pdf", annotated_pdf(objects, refs));
    ASSERT_TRUE(doc) << doc.error();
    auto list = annotations_wait(doc.id(), 0);
    ASSERT_TRUE(list) << list.error().full_text();
    ASSERT_EQ(list->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].object);
        EXPECT_EQ((*list)[i].index, i);
        EXPECT_EQ((*list)[i].kind, cases[i].kind);
        EXPECT_EQ((*list)[i].is_widget, cases[i].widget);
        EXPECT_EQ((*list)[i].contents, cases[i].contents);
    }
}

// A page without annotations is a success with an empty list, whereas a page index beyond the end
// is an error. Callers can therefore tell the two apart.
TEST(Annotations, EmptyPageAndPageBeyondTheEnd) {
    Doc doc(test::fixture("tracemonkey.pdf"));
    ASSERT_TRUE(doc) << doc.error();
    auto none = annotations_wait(doc.id(), 0);
    ASSERT_TRUE(none) << none.error().full_text();
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(annotations_wait(doc.id(), 14));
}

namespace {

// One expected entry per widget, not per field: the buttons of a radio group appear separately
// under the same name.
struct WantField {
    // Position among all annotations of the page, links and other kinds included.
    std::uint64_t index;
    FormFieldKind kind;
    std::string name;
    // Unset for buttons and signatures, and for a choice field with nothing chosen.
    std::optional<std::string> value;
    // Set for check boxes and radio buttons only; false means present but not ticked, unset means
    // the kind has no such state.
    std::optional<bool> ticked;
};

// `page` is expected of every entry, so a document with fields on several pages needs its own
// checks. The function returns void because the fatal assertions require it, and a failure in here
// ends only this function: the calling test goes on and must guard its own later accesses.
void expect_fields(const std::vector<engine::FormFieldInfo> &got,
                   const std::vector<WantField> &want, std::uint64_t page = 0) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].page, page);
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].ticked, want[i].ticked);
    }
}

} // namespace

TEST(FormFields, WidgetFixtures) {
    // Names are expected in full, the partial names of the parents joined by dots; all fields in
    // these files share this prefix.
    const std::string p = "formulier1[0].#subform[0].";
    const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.";
    struct Case {
        const char *file;
        std::vector<WantField> want;
    };
    // Line breaks inside a text value stay the carriage returns they are in the file and are not
    // turned into newlines.
    const Case cases[] = {
        {"annotation-text-widget.pdf",
         {
             {0, FormFieldKind::Text, p + "Tekstveld1[0]", lorem, std::nullopt},
             {1, FormFieldKind::Text, p + "Tekstveld2[0]", "Lorem ipsu", std::nullopt},
             {2, FormFieldKind::Text, p + "Tekstveld3[0]", lorem, std::nullopt},
             {3, FormFieldKind::Text, p + "Tekstveld4[0]", lorem, std::nullopt},
             {4, FormFieldKind::Text, p + "Tekstveld5[0]", "", std::nullopt},
             {5, FormFieldKind::Text, p + "Tekstveld6[0]", "abcdefghijklmnopqrstuvwxyz",
              std::nullopt},
             {6, FormFieldKind::Text, p + "Tekstveld7[0]",
              lorem + "\rAliquam vitae felis ac lectus bibendum ultricies quis non diam.\rMorbi id "
                      "porttitor quam, a iaculis dui.\rPellentesque habitant morbi tristique "
                      "senectus et netus et malesuada fames ac turpis egestas.\rNulla "
                      "consectetur, ligula in tincidunt placerat, velit augue consectetur "
                      "orci,\rsed mattis libero nunc ut massa.\rEtiam facilisis tempus interdum.",
              std::nullopt},
         }},
        {"annotation-button-widget.pdf",
         {
             {0, FormFieldKind::CheckBox, p + "Selectievakje1[0]", std::nullopt, false},
             {1, FormFieldKind::CheckBox, p + "Selectievakje2[0]", std::nullopt, false},
             // Its on-state is called "1", not "Yes".
             {2, FormFieldKind::CheckBox, p + "Selectievakje3[0]", std::nullopt, true},
             {3, FormFieldKind::RadioButton, p + "LijstKeuzerondje[0]", std::nullopt, false},
             {4, FormFieldKind::RadioButton, p + "LijstKeuzerondje[0]", std::nullopt, true},
             // A group with nothing chosen reads as nothing ticked.
             {5, FormFieldKind::RadioButton, p + "LijstKeuzerondje[1]", std::nullopt, false},
             {6, FormFieldKind::RadioButton, p + "LijstKeuzerondje[1]", std::nullopt, false},
             {7, FormFieldKind::RadioButton, p + "LijstKeuzerondje[2]", std::nullopt, false},
             {8, FormFieldKind::RadioButton, p + "LijstKeuzerondje[2]", std::nullopt, false},
         }},
        {"annotation-choice-widget.pdf",
         {
             {0, FormFieldKind::ComboBox, p + "Vervolgkeuzelijst1[0]", "Dolor", std::nullopt},
             {1, FormFieldKind::ComboBox, p + "Vervolgkeuzelijst2[0]", std::nullopt, std::nullopt},
             {2, FormFieldKind::ListBox, p + "Keuzelijst1[0]", "Sit", std::nullopt},
             {3, FormFieldKind::ListBox, p + "Keuzelijst2[0]", "Ipsum", std::nullopt},
             {4, FormFieldKind::ListBox, p + "Keuzelijst3[0]", std::nullopt, std::nullopt},
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Doc doc(test::fixture(c.file));
        ASSERT_TRUE(doc) << doc.error();
        auto fields = fields_wait(doc.id());
        ASSERT_TRUE(fields) << fields.error().full_text();
        expect_fields(*fields, c.want);
    }
}

// Small fields written by hand, each isolating one rule for the value or the ticked state, with
// non-widgets at both ends of the annotation list to show that fields keep their annotation index.
TEST(FormFields, ValuesAndTickedStatesByKind) {
    // Object numbers start at 5; each widget is its own field unless it has a parent.
    const std::vector<std::string> objects = {
        /* 5 */ annot("Link"),
        /* 6 */ annot("Widget", "/Rect [10 700 200 720] /FT /Tx /T (Name) /V (Anna)"),
        /* 7 */
        annot("Widget", "/Rect [10 670 200 690] /FT /Tx /Ff 33554432 /T (Reich) /V (schlicht) "
                        "/RV (<p>reich</p>)"),
        /* 8 */ annot("Widget", "/Rect [10 640 200 660] /FT /Tx /T (Leer) /V ()"),
        /* 9 */ annot("Widget", "/Rect [10 610 20 620] /FT /Btn /T (Aus) /V /Yes /AS /Off"),
        /* 10 */ annot("Widget", "/Rect [10 580 20 590] /FT /Btn /T (OhneStatus) /V /Yes"),
        /* 11 */ annot("Widget", "/Rect [10 550 20 560] /FT /Btn /T (Eins) /V /1 /AS /1"),
        /* 12 */ annot("Widget", "/Rect [10 520 20 530] /FT /Btn /T (Ja) /V /Yes /AS /Yes"),
        /* 13 */ "<< /FT /Btn /Ff 49152 /T (Wahl) /V /b /Kids [14 0 R 15 0 R] >>",
        /* 14 */ annot("Widget", "/Rect [10 490 20 500] /Parent 13 0 R /AS /Off"),
        /* 15 */ annot("Widget", "/Rect [30 490 40 500] /Parent 13 0 R /AS /b"),
        /* 16 */ annot("Widget", "/Rect [10 460 20 470] /FT /Btn /Ff 49152 /T (Knopf)"),
        /* 17 */
        annot("Widget", "/Rect [10 400 200 450] /FT /Ch /T (Liste) /Ff 2097152 /Opt [(Eins) "
                        "(Zwei) (Drei)] /V [(Zwei) (Drei)] /I [1 2]"),
        /* 18 */
        annot("Widget", "/Rect [10 370 200 390] /FT /Ch /Ff 131072 /T (Auswahl) /Opt [(A) (B)]"),
        /* 19 */ annot("Widget", "/Rect [10 340 100 360] /FT /Btn /Ff 65536 /T (Senden)"),
        /* 20 */ annot("Widget", "/Rect [10 300 100 330] /FT /Sig /T (Unterschrift)"),
        /* 21 */ "<< /T (Person) /Kids [22 0 R] >>",
        /* 22 */ annot("Widget", "/Rect [10 270 200 290] /FT /Tx /Parent 21 0 R /T (Vorname)"),
        /* 23 */ annot("Square"),
    };
    // Objects 13 and 21 are left out because they are parent fields without a widget; their
    // children 14, 15 and 22 stand here instead. The link (5) takes index 0 and the square (23)
    // index 16, so the fields run from 1 to 15.
    const std::vector<int> annots = {5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23};
    // Here it is the other way round: the form lists the top-level fields, so 13 and 21 appear and
    // their children are reached through /Kids.
    const std::vector<int> fields = {6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
    test::TempDir dir;
    Doc doc(dir, "form.pdf", annotated_pdf(objects, annots, fields));
    ASSERT_TRUE(doc) << doc.error();
    auto got = fields_wait(doc.id());
    ASSERT_TRUE(got) << got.error().full_text();
    // For a check box the appearance state wins over the value: "Aus" has /V /Yes but /AS /Off and
    // is not ticked, while "OhneStatus" has no /AS and falls back to its value. Rich text is
    // reported in place of the plain value. A list with two chosen entries reports the first,
    // "Zwei". The child of "Person" has no type-specific value of its own yet still gets a set
    // value, unlike the combo box without one.
    expect_fields(*got,
                  {
                      {1, FormFieldKind::Text, "Name", "Anna", std::nullopt},
                      {2, FormFieldKind::Text, "Reich", "<p>reich</p>", std::nullopt},
                      {3, FormFieldKind::Text, "Leer", "", std::nullopt},
                      {4, FormFieldKind::CheckBox, "Aus", std::nullopt, false},
                      {5, FormFieldKind::CheckBox, "OhneStatus", std::nullopt, true},
                      {6, FormFieldKind::CheckBox, "Eins", std::nullopt, true},
                      {7, FormFieldKind::CheckBox, "Ja", std::nullopt, true},
                      {8, FormFieldKind::RadioButton, "Wahl", std::nullopt, false},
                      {9, FormFieldKind::RadioButton, "Wahl", std::nullopt, true},
                      // PDFium reports the missing value as an empty one, which differs from the
                      // missing state.
                      {10, FormFieldKind::RadioButton, "Knopf", std::nullopt, false},
                      {11, FormFieldKind::ListBox, "Liste", "Zwei", std::nullopt},
                      {12, FormFieldKind::ComboBox, "Auswahl", std::nullopt, std::nullopt},
                      {13, FormFieldKind::PushButton, "Senden", std::nullopt, std::nullopt},
                      {14, FormFieldKind::Signature, "Unterschrift", std::nullopt, std::nullopt},
                      {15, FormFieldKind::Text, "Person.Vorname", "", std::nullopt},
                  });
    // Needed although the sizes were compared above: a mismatch there ends only the helper, and
    // front() on an empty list would be undefined.
    ASSERT_FALSE(got->empty());
    expect_rect_near(got->front().rect, {10, 700, 200, 720});
}

// Combo and list boxes list their entries with the chosen ones and say what they take: a text
// of their own (Edit), several entries (MultiSelect), nothing (ReadOnly).
TEST(FormFields, ChoiceFieldsListTheirEntriesAndWhatTheyTake) {
    // The octal escape \374 puts the single byte FC into the PDF string, which is expected back as
    // the UTF-8 form of "ü". "Farbe" and "Stadt" differ in /Ff by 262144 (393216 - 131072), and
    // only "Stadt" is expected to accept a text of its own.
    const std::vector<std::string> objects = {
        /* 5 */
        annot("Widget",
              "/Rect [10 700 200 720] /FT /Ch /Ff 131072 /T (Farbe) /Opt [(Rot) (Gr\374n) "
              "(Blau)] /V (Blau)"),
        /* 6 */
        annot("Widget", "/Rect [10 670 200 690] /FT /Ch /Ff 393216 /T (Stadt) /Opt [(Ulm) (Bonn)] "
                        "/V (Eigenes Dorf)"),
        /* 7 */
        annot("Widget", "/Rect [10 560 200 660] /FT /Ch /Ff 2097152 /T (Sprachen) /Opt [(de) (en) "
                        "(fr)] /V [(de) (fr)] /I [0 2]"),
        /* 8 */
        annot("Widget", "/Rect [10 450 200 550] /FT /Ch /Ff 1 /T (Fest) /Opt [[(a) (Erstens)] [(b) "
                        "(Zweitens)]] /V (b)"),
    };
    test::TempDir dir;
    // Each object is field and widget in one, so the same numbers serve as annotations and as form
    // fields.
    Doc doc(dir, "choice.pdf", annotated_pdf(objects, {5, 6, 7, 8}, std::vector<int>{5, 6, 7, 8}));
    ASSERT_TRUE(doc) << doc.error();
    auto got = fields_wait(doc.id());
    ASSERT_TRUE(got) << got.error().full_text();
    using O = engine::FormFieldOption;
    struct Want {
        const char *name;
        FormFieldKind kind;
        std::optional<std::string> value;
        std::vector<O> options;
        bool editable, multi_select, read_only;
    };
    // With several entries chosen, `value` holds only the first ("de"), and the full choice has to
    // be read from the flags in `options`. For "Fest" the stored value is the export value "b",
    // yet both the value and the option list show the label "Zweitens".
    const Want want[] = {
        {"Farbe",
         FormFieldKind::ComboBox,
         "Blau",
         {{"Rot", false}, {"Grün", false}, {"Blau", true}},
         false,
         false,
         false},
        // Its own text is its value; no entry is chosen.
        {"Stadt", FormFieldKind::ComboBox, "Eigenes Dorf", {{"Ulm"}, {"Bonn"}}, true, false, false},
        {"Sprachen",
         FormFieldKind::ListBox,
         "de",
         {{"de", true}, {"en", false}, {"fr", true}},
         false,
         true,
         false},
        // Entries with an export value show their label.
        {"Fest",
         FormFieldKind::ListBox,
         "Zweitens",
         {{"Erstens", false}, {"Zweitens", true}},
         false,
         false,
         true},
    };
    ASSERT_EQ(got->size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].name);
        const auto &f = (*got)[i];
        EXPECT_EQ(f.name, want[i].name);
        EXPECT_EQ(f.kind, want[i].kind);
        EXPECT_EQ(f.value, want[i].value);
        // Compares order, labels and chosen flags together.
        EXPECT_EQ(f.options, want[i].options);
        EXPECT_EQ(f.editable, want[i].editable);
        EXPECT_EQ(f.multi_select, want[i].multi_select);
        EXPECT_EQ(f.read_only, want[i].read_only);
    }
}

// The field entries on a widget are not enough: without an AcroForm in the catalog the field list
// is empty, and that is a success, not an error.
TEST(FormFields, WidgetsWithoutAFormAreNoFields) {
    test::TempDir dir;
    Doc doc(dir, "noform.pdf",
            annotated_pdf({annot("Widget", "/Rect [10 700 200 720] /FT /Tx /T (Name) /V (Anna)")},
                          {5}));
    ASSERT_TRUE(doc) << doc.error();
    auto annots = annotations_wait(doc.id(), 0);
    ASSERT_TRUE(annots) << annots.error().full_text();
    // Shows that the page and its widget were read, so the empty field list below is not merely
    // the result of a page that failed to load.
    EXPECT_EQ(annots->size(), 1u);
    auto fields = fields_wait(doc.id());
    ASSERT_TRUE(fields) << fields.error().full_text();
    EXPECT_TRUE(fields->empty());
}

// Fields are gathered across all pages, and one unusable page must neither end the search nor
// shift the page numbers after it.
TEST(FormFields, TurnedPagesAndAPageThatDoesNotLoad) {
    // Pages 0 (turned a quarter), 1, a broken entry, 3; each real page holds one text field.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 10 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 12 0 R 5 0 R] /Count 4 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate 90 /Contents 6 0 R "
        "/Annots [7 0 R 8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 6 0 R /Annots [9 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 6 0 R /Annots [10 0 R] "
        ">>",
        stream_object(""),
        annot("Link"),
        annot("Widget", "/Rect [10 20 110 70] /FT /Tx /T (Erste) /V (a)"),
        annot("Widget", "/Rect [10 20 110 70] /FT /Tx /T (Zweite) /V (b)"),
        annot("Widget", "/Rect [10 20 110 70] /FT /Tx /T (Vierte) /V (d)"),
        "(keine Seite)",
        "(auch keine Seite)",
    };
    test::TempDir dir;
    Doc doc(dir, "pages.pdf", pdf_from_objects(objects));
    ASSERT_TRUE(doc) << doc.error();
    auto got = fields_wait(doc.id());
    ASSERT_TRUE(got) << got.error().full_text();
    // The broken entry is skipped; the page after it is listed.
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].name, "Erste");
    EXPECT_EQ((*got)[0].page, 0u);
    // The link comes first on this page, so the field has index 1; on the other pages counting
    // starts again at 0.
    EXPECT_EQ((*got)[0].index, 1u);
    // Field rectangles follow the page's turn just as annotation rectangles do: x 10..110 becomes
    // y 490..590.
    expect_rect_near((*got)[0].rect, {20, 490, 70, 590});
    EXPECT_EQ((*got)[1].name, "Zweite");
    EXPECT_EQ((*got)[1].page, 1u);
    EXPECT_EQ((*got)[1].index, 0u);
    expect_rect_near((*got)[1].rect, {10, 20, 110, 70});
    EXPECT_EQ((*got)[2].name, "Vierte");
    // The broken entry still counts as page 2, so this field stays on page 3 and does not move up.
    EXPECT_EQ((*got)[2].page, 3u);
    EXPECT_EQ((*got)[2].index, 0u);
}
