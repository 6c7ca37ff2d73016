// Files saved with text in the built-in faces carry only the glyphs that text draws, and look
// and read exactly as the same document with the faces whole.
#include <cstdlib>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "doc_helpers.hpp"
#include "edit_session.hpp"
#include "fonts/builtin_fonts.hpp"
#include "fonts/builtin_subset.hpp"

namespace {

using namespace test;
using engine::Color;
using engine::EditCommand;

const Color kInk{20, 30, 160, 255};
// 40 KiB. It is the usual upper limit for a file with cut-down faces, and ten times as much,
// 409600 bytes, is the lower limit for one that holds them whole, so the two outcomes cannot be
// confused.
constexpr std::uintmax_t kSmallFile = 40 * 1024;

// The pieces join into one string without line breaks, because keeps_xmp looks for the packet as
// one unbroken run of bytes.
const std::string kXmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>Bericht 2026"
                         "</dc:title></x:xmpmeta><?xpacket end='w'?>";

// /Length counts the data alone; the line break after "stream" and the one before "endstream" do
// not belong to it.
std::string stream_object(const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Two pages with a line of Helvetica each, and an XMP packet.
std::string two_pages() {
    // The dictionary is left open after /Contents so that each page can add its own stream
    // reference and the closing brackets. The objects are numbered by position: the font is 5, the
    // contents are 6 and 7, the metadata is 8.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                             "/Resources << /Font << /F1 5 0 R >> >> /Contents ";
    return pdf_from_objects({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        page + "6 0 R >>",
        page + "7 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("BT /F1 24 Tf 72 760 Td (Erste Seite) Tj ET"),
        stream_object("BT /F1 24 Tf 72 760 Td (Zweite Seite) Tj ET"),
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(kXmp.size()) +
            " >>\nstream\n" + kXmp + "\nendstream",
    });
}

// Whether the file, decrypted, still holds the XMP packet readably.
bool keeps_xmp(const fs::path &file, const std::optional<std::string> &password) {
    // The copy's name is built from the checked file's, so copies of different files in one folder
    // do not overwrite each other.
    const fs::path plain = file.parent_path() / (file.stem().string() + "-decrypted.pdf");
    // Streams are unpacked and object streams turned off so that the packet, if it survived, lies
    // in the copy as plain bytes that a text search can find.
    const std::string cmd = "qpdf " + (password ? "--password=" + shell_quote(*password) : "") +
                            " --decrypt --stream-data=uncompress --object-streams=disable " +
                            shell_quote(file.string()) + " " + shell_quote(plain.string()) +
                            " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 && read_file(plain).find(kXmp) != std::string::npos;
}

// The pages of a file as PDFium draws them (through the engine) and as poppler draws them.
struct Looks {
    // One pixel buffer for each page that could be rendered, in page order.
    std::vector<std::vector<std::uint8_t>> pdfium;
    // The names and contents of poppler's page images joined together, so that one comparison also
    // notices a missing or additional page.
    std::string poppler;
};

// Renders the file twice, once through the engine and once with pdftoppm. If the file does not
// open, the result comes back empty, and two empty results would compare equal; callers therefore
// also check that there are pages.
Looks looks_of(const fs::path &file, const std::optional<std::string> &password) {
    Looks out;
    OpenDoc doc(file, password);
    EXPECT_TRUE(doc) << doc.error();
    if (!doc)
        return out;
    for (std::uint64_t page = 0; page < doc.summary().page_count; ++page) {
        auto bmp = render_wait(doc.id(), page, 1.0f);
        EXPECT_TRUE(bmp) << bmp.error().full_text();
        if (bmp)
            out.pdfium.push_back(bmp->pixels);
    }
    // The folder is named after the file, so the images of two compared files stay apart. The
    // image prefix is the same for both, since the names become part of the compared string.
    const fs::path folder = file.parent_path() / (file.stem().string() + "-poppler");
    fs::create_directory(folder);
    std::string cmd = "pdftoppm -r 72 ";
    if (password)
        cmd += "-upw " + shell_quote(*password) + " ";
    EXPECT_EQ(std::system((cmd + shell_quote(file.string()) + " " +
                           shell_quote((folder / "seite").string()) + " 2>/dev/null")
                              .c_str()),
              0);
    std::vector<fs::path> pages;
    for (const auto &entry : fs::directory_iterator(folder))
        pages.push_back(entry.path());
    // A directory is listed in no particular order; without sorting, equal pages could be joined
    // differently for the two files.
    std::sort(pages.begin(), pages.end());
    for (const auto &page : pages)
        out.poppler += page.filename().string() + ":" + read_file(page);
    return out;
}

// What `qpdf --check` says of a file opened with `password`; empty when it finds nothing wrong.
std::string complaints(const fs::path &file, const std::optional<std::string> &password) {
    // The shell appends qpdf's exit code to the output, so one string carries both. The file
    // passes when the success line is there and the code is 0; a file with mere warnings ends with
    // another code and its full output is returned for the failure message.
    const std::string out =
        run_output("qpdf --check " + (password ? "--password=" + shell_quote(*password) : "") +
                   " " + shell_quote(file.string()) + " 2>&1; echo rc=$?");
    return out.find("No syntax or stream encoding errors") != std::string::npos &&
                   out.find("rc=0") != std::string::npos
               ? std::string()
               : out;
}

// `saved` shows and reads as `whole` (the same document with its faces whole), is smaller than
// `limit`, and qpdf finds nothing wrong with it.
void expect_cut_down_copy(const fs::path &saved, const fs::path &whole,
                          const std::optional<std::string> &password,
                          std::uintmax_t limit = kSmallFile) {
    EXPECT_LT(fs::file_size(saved), limit);
    EXPECT_EQ(complaints(saved, password), "");
    const Looks a = looks_of(saved, password), b = looks_of(whole, password);
    // Without this, two files that both failed to open would count as drawn alike.
    ASSERT_FALSE(a.pdfium.empty());
    EXPECT_TRUE(a.pdfium == b.pdfium) << "PDFium draws the pages differently";
    EXPECT_FALSE(b.poppler.empty());
    EXPECT_TRUE(a.poppler == b.poppler) << "poppler draws the pages differently";
    const std::string text = pdf_text(whole, password.value_or(""));
    // The document under test must contain this word. It guards the comparison below against
    // passing on two empty texts, and its umlaut and sharp s show that characters beyond ASCII can
    // still be read out.
    EXPECT_NE(text.find("Grüße"), std::string::npos);
    EXPECT_EQ(pdf_text(saved, password.value_or("")), text);
}

// The document as it stands in the engine, faces whole (as undo keeps it), written to `path`.
void write_whole(engine::DocId id, const fs::path &path) {
    // Takes the current state straight from the engine, edits included, without going through a
    // save, which is where the faces are cut down.
    auto bytes = bytes_wait(id);
    ASSERT_TRUE(bytes) << bytes.error().full_text();
    write_file(path, std::string(bytes->begin(), bytes->end()));
}

TEST(BuiltinFaceSubset, SavedFileCarriesOnlyWhatItsTextDraws) {
    struct Case {
        const char *name;
        const char *encrypt; // qpdf's key length and options, or none
    };
    // The encrypted variants differ in how streams are written to disk: AES with a 256-bit key,
    // and RC4 with 128 bits because AES is switched off.
    const Case cases[] = {
        {"plain", nullptr},
        {"aes256", "256"},
        {"rc4", "128 --use-aes=n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "plain.pdf", two_pages());
        std::optional<std::string> password;
        const fs::path in = dir / "in.pdf";
        if (c.encrypt) {
            password = "geheim";
            // The first password opens the document and the second belongs to the owner. Newer
            // qpdf refuses to write RC4 unless weak encryption is allowed explicitly, hence the
            // additional option.
            ASSERT_EQ(std::system(("qpdf --allow-weak-crypto --encrypt geheim eigner " +
                                   std::string(c.encrypt) + " -- " +
                                   shell_quote((dir / "plain.pdf").string()) + " " +
                                   shell_quote(in.string()))
                                      .c_str()),
                      0);
        } else {
            fs::copy_file(dir / "plain.pdf", in);
        }
        OpenDoc doc(in, password);
        ASSERT_TRUE(doc) << doc.error();
        // A failed assertion in here leaves the lambda alone, so the test goes on with the next
        // edit and reports the failure as well.
        const auto edit = [&](EditCommand e) {
            auto r = engine_handle().edit(doc.id(), std::move(e));
            ASSERT_TRUE(r) << r.error().full_text();
        };
        // The edits put text on both pages by different kinds of command and in both built-in
        // faces, so the glyphs to keep have to be collected from several places.
        edit(EditCommand::InsertText{"Grüße aus Köln – 12,50 €", 0, 72, 700, 18, kInk, false});
        edit(EditCommand::InsertText{"Äpfel & Öl", 1, 72, 650, 30, kInk, true});
        edit(EditCommand::Stamp{"GEPRÜFT", 0, {300, 300}, 24, kInk});
        edit(EditCommand::PageNumbers{
            {0, 1}, "Seite {n} von {N}", 1, 10, 20, engine::PageNumberPosition::BottomCentre});
        edit(EditCommand::Watermark{{0, 1}, "ENTWURF", 60, Color{200, 0, 0, 90}, 45});
        // This text is taken back by the undo that follows; its letters XYZ must not turn up in
        // the text of the saved file.
        edit(EditCommand::InsertText{"wieder weg: XYZ", 1, 72, 400, 18, kInk, false});
        ASSERT_TRUE(engine_handle().undo(doc.id()));

        const fs::path saved = dir / "saved.pdf", whole = dir / "whole.pdf";
        ASSERT_TRUE(engine_handle().save(doc.id(), saved));
        write_whole(doc.id(), whole);
        // Confirms that the reference really holds the faces whole. Otherwise the comparison would
        // set one cut-down file against another and prove little.
        EXPECT_GT(fs::file_size(whole), 10 * kSmallFile); // the faces whole
        expect_cut_down_copy(saved, whole, password);
        EXPECT_TRUE(keeps_xmp(saved, password));
        EXPECT_EQ(pdf_text(saved, password.value_or("")).find("XYZ"), std::string::npos);

        // The document in memory keeps the faces whole: text with glyphs the file did not
        // need before is drawn in full after the save, and the next save carries it. (The undo
        // reloaded the document, so this text brings both faces once more: four cut faces.)
        edit(EditCommand::InsertText{"Quixotisch jagt Zwölf ß ÿ Ω", 0, 72, 500, 16, kInk, false});
        edit(EditCommand::InsertText{"Gewürz Ĳ ŉ", 1, 72, 500, 16, kInk, true});
        const fs::path again = dir / "again.pdf", again_whole = dir / "again-whole.pdf";
        ASSERT_TRUE(engine_handle().save(doc.id(), again));
        write_whole(doc.id(), again_whole);
        // Four cut faces instead of two, so the limit is doubled to 80 KiB.
        expect_cut_down_copy(again, again_whole, password, 2 * kSmallFile);
    }
}

TEST(BuiltinFaceSubset, OneLineInASmallFileStaysSmall) {
    TempDir dir;
    write_file(dir / "klein.pdf", make_pdf({PdfPage{}}));
    // The source is under 1 KiB, so nearly all of what the 16 KiB limit below allows is left for
    // what the edit and the save add.
    ASSERT_LT(fs::file_size(dir / "klein.pdf"), 1024u);
    OpenDoc doc(dir / "klein.pdf");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_TRUE(engine_handle().edit(
        doc.id(), EditCommand::InsertText{"Grüße, Jürgen", 0, 72, 700, 12, kInk, false}));
    const fs::path saved = dir / "saved.pdf", whole = dir / "whole.pdf";
    ASSERT_TRUE(engine_handle().save(doc.id(), saved));
    write_whole(doc.id(), whole);
    expect_cut_down_copy(saved, whole, std::nullopt, 16 * 1024);

    // Exporting the page cuts the faces down as well.
    const fs::path exported = dir / "export.pdf";
    // The document has a single page, so the export must look and read like the whole document and
    // can be held against the same reference.
    auto r = engine_handle().export_pages(doc.id(), {0}, exported);
    ASSERT_TRUE(r) << r.error().full_text();
    expect_cut_down_copy(exported, whole, std::nullopt, 16 * 1024);
}

} // namespace

// A file saved with cut-down faces and opened again: text added to it, and text of it changed,
// draws every glyph, exactly as the same edits do in one session with the faces whole.
TEST(BuiltinFaceSubset, ReopenedFileDrawsNewTextInFull) {
    TempDir dir;
    write_file(dir / "in.pdf", make_pdf({PdfPage{}}));
    // The first save needs H, a, l and o in one face and W, e, l and t in the other. The later
    // edits ask for letters such as Q, Z and X that neither set contains, so they cannot be drawn
    // from the cut-down faces in the file.
    const std::vector<EditCommand> first = {
        EditCommand{EditCommand::InsertText{"Hallo", 0, 72, 700, 20, kInk, false}},
        EditCommand{EditCommand::InsertText{"Welt", 0, 72, 650, 20, kInk, true}},
    };
    const std::vector<EditCommand> later = {
        EditCommand{EditCommand::InsertText{"Quizfrage: Jäger zahlen 9 € für Öl", 0, 72, 600, 20,
                                            kInk, false}},
        EditCommand{EditCommand::InsertText{"Wüste", 0, 72, 550, 20, kInk, true}},
        EditCommand{EditCommand::ChangeText{{{0}}, "Zebrastreifen", 0}},
        EditCommand{EditCommand::ChangeText{{{1}}, "Xylophon", 0}},
    };
    const auto apply = [](const OpenDoc &doc, const std::vector<EditCommand> &edits) {
        for (const auto &e : edits) {
            auto r = engine_handle().edit(doc.id(), e);
            ASSERT_TRUE(r) << r.error().full_text();
        }
    };
    {
        // The block closes this document before the saved file is opened, so the second round
        // starts from what the file holds.
        OpenDoc doc(dir / "in.pdf");
        ASSERT_TRUE(doc) << doc.error();
        apply(doc, first);
        ASSERT_TRUE(engine_handle().save(doc.id(), dir / "first.pdf"));
    }
    OpenDoc reopened(dir / "first.pdf");
    ASSERT_TRUE(reopened) << reopened.error();
    apply(reopened, later);
    const fs::path saved = dir / "saved.pdf";
    ASSERT_TRUE(engine_handle().save(reopened.id(), saved));

    // The reference repeats both rounds of edits on the original file without a save in between,
    // so the faces were whole when the later text was placed.
    OpenDoc one_session(dir / "in.pdf");
    ASSERT_TRUE(one_session) << one_session.error();
    apply(one_session, first);
    apply(one_session, later);
    const fs::path whole = dir / "whole.pdf";
    write_whole(one_session.id(), whole);

    // Checked on the saved file alone; the reference serves just for comparing looks and text.
    EXPECT_EQ(complaints(saved, std::nullopt), "");
    const Looks a = looks_of(saved, std::nullopt), b = looks_of(whole, std::nullopt);
    ASSERT_EQ(a.pdfium.size(), 1u);
    EXPECT_TRUE(a.pdfium == b.pdfium) << "PDFium draws the page differently";
    EXPECT_TRUE(a.poppler == b.poppler) << "poppler draws the page differently";
    const std::string text = pdf_text(saved);
    EXPECT_NE(text.find("Zebrastreifen"), std::string::npos) << text;
    EXPECT_EQ(text, pdf_text(whole));
}

// The strings the text operators of a content stream show, in order.
class ShownStrings final : public QPDFObjectHandle::ParserCallbacks {
  public:
    // In a content stream the operands come before their operator, so the object seen last before
    // a Tj or TJ is the string or array it shows. Other operators add nothing to the list.
    void handleObject(QPDFObjectHandle obj, size_t, size_t) override {
        if (!obj.isOperator()) {
            last = obj;
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "Tj" && last.isString())
            shown.push_back(last.getStringValue());
        // A TJ array mixes strings with numbers that shift the position. The numbers are skipped
        // and the strings joined, so [<0001> -20 <0002>] TJ yields the four bytes 00 01 00 02 as
        // one entry.
        if (op == "TJ" && last.isArray()) {
            std::string joined;
            for (auto item : last.aitems())
                if (item.isString())
                    joined += item.getStringValue();
            shown.push_back(joined);
        }
    }
    // The base class declares this without a body, so it has to be defined even though the end of
    // the stream needs no work.
    void handleEOF() override {}
    // The latest object that was not an operator.
    QPDFObjectHandle last;
    std::vector<std::string> shown;
};

// Writes raw bytes as a PDF hex string: the bytes 00 and 2A become <002A>. Glyph codes may hold
// zero bytes, brackets or backslashes, which this form carries without escaping. Reading them as
// unsigned keeps bytes from 80 up from turning into negative numbers.
std::string hex_string(const std::string &bytes) {
    std::string out = "<";
    for (unsigned char c : bytes)
        out += fmt::format("{:02X}", c);
    return out + ">";
}

// Glyphs shown only inside a form XObject (with the font it inherits from the page), inside
// one whose own resources hold the face (on a page whose resources do not), and inside an
// annotation's appearance stay in the cut-down face.
TEST(BuiltinFaceSubset, TextInFormsAndAppearancesKeepsItsGlyphs) {
    TempDir dir;
    std::string whole;
    {
        EditSession s(make_pdf({PdfPage{}, PdfPage{}}));
        ASSERT_TRUE(s) << s.error();
        // The order matters: strings.shown[0] to [3] below are these four texts. Where they stand
        // is of no concern, as the page's contents are replaced later; what is wanted is their
        // glyph codes and a font that knows them.
        for (const char *text : {"Seitentext", "Formular", "Notiz", "Quellen"})
            ASSERT_TRUE(s.edit(EditCommand::InsertText{text, 0, 72, 700, 20, kInk, false}));
        auto bytes = s.bytes();
        ASSERT_TRUE(bytes);
        whole.assign(bytes->begin(), bytes->end());
    }
    QPDF pdf;
    // QPDF reads from this buffer without copying it, so `whole` is declared outside the block
    // above and must stay unchanged while `pdf` is in use.
    pdf.processMemoryFile("placed", whole.data(), whole.size());
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    ShownStrings strings;
    QPDFObjectHandle::parseContentStream(page.getKey("/Contents"), &strings);
    // Each text must have come out as one shown string, otherwise the indexes below would pick the
    // wrong codes.
    ASSERT_EQ(strings.shown.size(), 4u);
    std::string font_name;
    QPDFObjectHandle font;
    // The built-in face is embedded as a composite font, which /Type0 tells apart from simple
    // fonts. Both its name and the object are kept: the page uses the name, while the other
    // streams enter the object under names of their own.
    for (auto &[name, each] : page.getKey("/Resources").getKey("/Font").getDictAsMap())
        if (each.getKey("/Subtype").isNameAndEquals("/Type0")) {
            font_name = name;
            font = each;
        }
    ASSERT_FALSE(font_name.empty());

    // The page shows the first text itself and draws the form after choosing the font, which
    // the form's own text then uses without a Tf of its own.
    QPDFObjectHandle form = QPDFObjectHandle::newStream(
        &pdf, "BT 72 600 Td " + hex_string(strings.shown[1]) + " Tj ET");
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 595 842]"));
    // Empty on purpose: the form names no font, so its glyphs can be credited to the face only by
    // following the text state in force when the page draws it.
    form.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
    page.getKey("/Resources")
        .replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm0", form}}));
    // The chosen font belongs to the graphics state and outlasts ET, so it still holds when /Fm0
    // is drawn; Q then restores the earlier state. The page's own stream no longer shows
    // "Formular", so those glyphs are needed by the form alone.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                     &pdf, "0 0 1 rg BT " + font_name + " 20 Tf 72 700 Td " +
                                               hex_string(strings.shown[0]) + " Tj ET q BT " +
                                               font_name + " 24 Tf ET /Fm0 Do Q"));
    QPDFObjectHandle look = QPDFObjectHandle::newStream(
        &pdf, "BT /FA 20 Tf 5 5 Td " + hex_string(strings.shown[2]) + " Tj ET");
    // The box is 200 by 40, the same size as the annotation's /Rect (72 to 272 and 400 to 440), so
    // the appearance is drawn unscaled.
    look.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 40]"));
    look.getDict().replaceKey("/Resources",
                              QPDFObjectHandle::newDictionary(
                                  {{"/Font", QPDFObjectHandle::newDictionary({{"/FA", font}})}}));
    QPDFObjectHandle annot = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Square /Rect [72 400 272 440] /F 4 >>"));
    // /N is the normal appearance, the one shown when the annotation is not being pointed at or
    // pressed. The glyphs of "Notiz" are used here and nowhere else.
    annot.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", look}}));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
    QPDFObjectHandle nested = QPDFObjectHandle::newStream(
        &pdf, "BT /FB 20 Tf 72 600 Td " + hex_string(strings.shown[3]) + " Tj ET");
    nested.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    nested.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    nested.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 595 842]"));
    nested.getDict().replaceKey("/Resources",
                                QPDFObjectHandle::newDictionary(
                                    {{"/Font", QPDFObjectHandle::newDictionary({{"/FB", font}})}}));
    QPDFObjectHandle second = pdf.getAllPages().at(1);
    // Replaces the page's resources entirely, so the face can be reached from this page just
    // through the form's own /Font entry, under the name /FB.
    second.replaceKey("/Resources",
                      QPDFObjectHandle::newDictionary(
                          {{"/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", nested}})}}));
    second.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "/Fm1 Do"));
    QPDFWriter writer(pdf, (dir / "whole.pdf").c_str());
    writer.write();

    OpenDoc doc(dir / "whole.pdf");
    ASSERT_TRUE(doc) << doc.error();
    const fs::path saved = dir / "saved.pdf";
    // Nothing was edited in this session: the faces to cut down are the ones that were already in
    // the opened file.
    ASSERT_TRUE(engine_handle().save(doc.id(), saved));
    EXPECT_LT(fs::file_size(saved), kSmallFile);
    EXPECT_EQ(complaints(saved, std::nullopt), "");
    const Looks a = looks_of(saved, std::nullopt), b = looks_of(dir / "whole.pdf", std::nullopt);
    ASSERT_EQ(a.pdfium.size(), 2u);
    EXPECT_TRUE(a.pdfium == b.pdfium) << "PDFium draws the pages differently";
    EXPECT_TRUE(a.poppler == b.poppler) << "poppler draws the pages differently";
    // The text of the form and of the nested form is looked for by name; that the annotation kept
    // its glyphs is shown by the two picture comparisons.
    const std::string text = pdf_text(saved);
    EXPECT_NE(text.find("Formular"), std::string::npos) << text;
    EXPECT_NE(text.find("Quellen"), std::string::npos) << text;
    EXPECT_EQ(text, pdf_text(dir / "whole.pdf"));
}

// PDFium hands its output over in blocks; the entry that marks a whole face may be split
// anywhere between them.
TEST(BuiltinFaceSubset, WholeFaceIsSeenAcrossBlocks) {
    // A whole face is recognised by /Length1, the size of the unpacked font program. The numbers
    // are taken from the faces themselves, so the cases stay right when a face is replaced.
    const std::string regular = std::to_string(engine::builtin_regular_face().size());
    const std::string bold = std::to_string(engine::builtin_bold_face().size());
    struct Case {
        std::string name;
        std::string text;
        bool whole;
    };
    // The number must match from its first digit to its last: one with a zero appended and one
    // without its first digit are both refused, and so is the right number under another key.
    const std::vector<Case> cases = {
        {"regular", "<</Length1 " + regular + "/Filter/FlateDecode/Length 9>>", true},
        {"bold, blanks", "<< /Length1\n  " + bold + " >>", true},
        {"a longer number", "<</Length1 " + regular + "0/Length 9>>", false},
        {"a shorter number", "<</Length1 " + regular.substr(1) + "/Length 9>>", false},
        {"another key", "<</Length " + regular + ">>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Padding on both sides lets cuts fall before, inside and after the entry.
        const std::string padded = std::string(100, 'x') + c.text + std::string(100, 'y');
        EXPECT_EQ(engine::holds_whole_builtin_face(padded), c.whole);
        // Runs from 0 to the full length inclusive, so an empty first block and an empty second
        // block are tried too. A new watch for each cut keeps an earlier match from counting.
        for (std::size_t cut = 0; cut <= padded.size(); ++cut) {
            engine::WholeFaceWatch watch;
            watch.feed(padded.data(), cut);
            watch.feed(padded.data() + cut, padded.size() - cut);
            EXPECT_EQ(watch.seen(), c.whole) << "cut at " << cut;
        }
    }
}

// Text placed on a page whose content does not read (a filter nobody knows): which glyphs that
// content shows cannot be told, so the faces stay whole; the save goes through and the file
// shows what the document shows.
TEST(BuiltinFaceSubset, UnreadableContentKeepsTheFacesWhole) {
    TempDir dir;
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                             "/Resources << /Font << /F1 5 0 R >> >> /Contents ";
    // Object 6 has a filter that does not exist, so its nine bytes cannot be decoded, while the
    // second page reads normally and shows that one such stream is enough to keep the faces whole.
    write_file(dir / "in.pdf",
               pdf_from_objects({
                   "<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                   page + "6 0 R >>",
                   page + "7 0 R >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Length 9 /Filter /KeinFilter >>\nstream\nBT (x) Tj\nendstream",
                   stream_object("BT /F1 24 Tf 72 760 Td (Zweite Seite) Tj ET"),
               }));
    OpenDoc doc(dir / "in.pdf");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_TRUE(engine_handle().edit(
        doc.id(), EditCommand::InsertText{"Grüße", 0, 72, 700, 18, kInk, false}));
    const fs::path saved = dir / "saved.pdf", whole = dir / "whole.pdf";
    auto r = engine_handle().save(doc.id(), saved);
    // The save has to succeed: failing to work out the glyphs must not cost the user the file.
    ASSERT_TRUE(r) << r.error().full_text();
    write_whole(doc.id(), whole);
    const Looks a = looks_of(saved, std::nullopt), b = looks_of(whole, std::nullopt);
    ASSERT_EQ(a.pdfium.size(), 2u);
    EXPECT_TRUE(a.pdfium == b.pdfium) << "PDFium draws the pages differently";
    EXPECT_EQ(pdf_text(saved), pdf_text(whole));
    // Above 400 KiB the file can only hold uncut faces, as everything else in it is a few short
    // streams.
    EXPECT_GT(fs::file_size(saved), 10 * kSmallFile);
}
