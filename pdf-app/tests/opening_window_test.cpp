// The real program opening files that need a word more than others: one protected with a
// password longer than the standard's 127 bytes, typed in the prompt; one whose form is XFA,
// of which the window shows only the stand-in page.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

// 300 characters of the alphabet over and over.
std::string long_password() {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += char('a' + i % 26);
    return s;
}

// The paper protected by the qpdf program with AES-256 and the first 127 bytes of the long
// password, as the standard cuts it (qpdf 11 itself would hash the whole text).
fs::path protected_paper(const TempDir &dir) {
    const fs::path out = dir.path / "geschuetzt.pdf";
    const std::string pw = long_password().substr(0, 127);
    const std::string cmd = "qpdf --encrypt " + quote(pw) + " " + quote(pw) + " 256 -- " +
                            quote((fs::path(LUMORA_FIXTURES_DIR) / "tracemonkey.pdf").string()) +
                            " " + quote(out.string());
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// The whole long password opens the file from the prompt; one byte short of the cut, the prompt
// stays and says the password is wrong.
TEST(OpeningWindow, LongPasswordInThePromptOpensAsElsewhere) {
    struct Case {
        const char *name;
        std::string typed;
        bool opens;
    };
    const Case cases[] = {
        {"the whole 300 characters", long_password(), true},
        {"126 of them", long_password().substr(0, 126), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path pdf = protected_paper(dir);
        const std::string script =
            "size 1280 860\nwait 1500\nshot prompt\ntext " + c.typed +
            "\nwait 200\nkey Enter\npageclick 0 8 784\nwait 3000\nshot after\nquit\n";
        const RunResult r = run_lumora(dir, {.script = script, .args = {pdf.string()}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string prompt =
            screen_ocr::read_words(dir.path, dir.path / "out" / "prompt.png");
        EXPECT_TRUE(screen_ocr::reads(prompt, "Passwort erforderlich")) << prompt;
        const std::string after = screen_ocr::read_words(dir.path, dir.path / "out" / "after.png");
        EXPECT_EQ(screen_ocr::reads(after, "Trace-based Just-in-Time"), c.opens) << after;
        EXPECT_EQ(screen_ocr::reads(after, "Passwort falsch."), !c.opens) << after;
    }
}

// A page with an XFA form that PDFium cannot draw: its stand-in text, as such files carry it.
fs::path xfa_form(const TempDir &dir) {
    const std::string content = "BT /F1 18 Tf 72 700 Td (Bitte warten ...) Tj ET";
    const std::string packet = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /NeedsRendering true "
        "/AcroForm << /Fields [] /XFA 5 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string body = "%PDF-1.7\n";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        at.push_back(body.size());
        body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = body.size();
    body += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : at) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        body += line;
    }
    body += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const fs::path out = dir.path / "formular.pdf";
    std::ofstream(out, std::ios::binary) << body;
    return out;
}

// The information toast says, when the file opens, that the window shows the stand-in page and
// not the form (read on a shot taken as soon as the page is laid out, within the toast's 3.5 s,
// not after a fixed wait from the start, which a slow start used up); the stand-in page is read
// once drawn. A save afterwards, which brings the document's summary anew, does not say it
// again, and the saved file keeps its form.
TEST(OpeningWindow, XfaFormIsToldWhenItOpens) {
    TempDir dir;
    const fs::path pdf = xfa_form(dir);
    const RunResult r = run_lumora(
        dir, {.script = "size 1280 860\npageclick 0 8 834\nshot opened\nwait 1500\n"
                        "shot page\nwait 2500\nkey ctrl+S\nwait 1500\nshot saved\nquit\n",
              .args = {pdf.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string page = screen_ocr::read_words(dir.path, dir.path / "out" / "page.png");
    EXPECT_TRUE(screen_ocr::reads(page, "Bitte warten")) << page; // the stand-in page
    const std::string opened = screen_ocr::read_words(dir.path, dir.path / "out" / "opened.png");
    EXPECT_TRUE(screen_ocr::reads(opened, "XFA-Formular")) << opened;
    EXPECT_TRUE(screen_ocr::reads(opened, "nicht das Formular selbst")) << opened;
    const std::string saved = screen_ocr::read_words(dir.path, dir.path / "out" / "saved.png");
    EXPECT_TRUE(screen_ocr::reads(saved, "Gespeichert")) << saved;
    EXPECT_FALSE(screen_ocr::reads(saved, "XFA-Formular")) << saved;
    EXPECT_NE(read_file(pdf).find("/XFA"), std::string::npos);
}

} // namespace
