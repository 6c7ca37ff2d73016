// The real program opening files that need a word more than others: one protected with a
// password longer than the standard's 127 bytes, typed in the prompt.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
        const std::string script = "size 1280 860\nwait 1500\nshot prompt\ntext " + c.typed +
                                   "\nwait 200\nkey Enter\nwait 3000\nshot after\nquit\n";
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

} // namespace
