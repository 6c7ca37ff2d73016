// The real program under a virtual X display: a page turned, then the file replaced by another
// program, then Ctrl+S. The question shows instead of "Gespeichert"; cancelled, the turn stays
// unsaved and the other program's file stays; "Speichern unter" writes the turn elsewhere, again
// leaving the other program's file as it was.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/screen_ocr.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;

using namespace window_run;
using screen_ocr::Region;

// Opens the copy, turns page 1 through "Seite" → "Rechts drehen", waits while the test replaces
// the file, presses Ctrl+S and takes the question; then `answer` and a last look.
std::string script(const fs::path &file, const std::string &answer) {
    return "size 1280 860\nopen " + file.string() +
           "\npageclick 0 8 784\nwait 1500\nclick 159 12\nwait 500\nclick 214 65\nwait 1500\nshot "
           "turned\n"
           "wait 6000\nkey ctrl+S\nwait 1500\nshot asked\n" +
           answer + "\nwait 2500\nshot after\nquit\n";
}

// Starts the program (through the file dialog answerer when `dialogs` names answers), replaces
// the file once the turn is on screen, and waits for the end.
RunResult run_with_replacement(const TempDir &dir, const fs::path &file, const std::string &answer,
                               const std::string &dialogs, const std::string &theirs) {
    Options o{.script = script(file, answer), .screen = "1920x1200x24"};
    std::string program = quote(LUMORA_EXE);
    if (!dialogs.empty()) {
        std::ofstream(dir.path / "answers.txt") << dialogs;
        program = quote(std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/answer_dialogs.sh") + " " +
                  quote((dir.path / "answers.txt").string()) + " " +
                  quote((dir.path / "dialogs.log").string()) + " -- " + program;
    }
    const std::string starter =
        "sh -c " + quote("echo $$ > lumora.pid; exec \"$0\" \"$@\"") + " " + program;
    std::system(("(" + run_command(dir, o, starter) + ") &").c_str());
    if (!wait_for(dir.path / "out" / "turned.png", 120)) {
        ADD_FAILURE() << "no turn on screen: " << read_file(dir.path / "stderr.txt");
        return {};
    }
    std::ofstream(dir.path / "theirs.pdf", std::ios::binary) << theirs;
    fs::rename(dir.path / "theirs.pdf", file);
    EXPECT_TRUE(wait_for(dir.path / "rc.txt", 120));
    return run_result(dir);
}

screen_ocr::ScreenText words(const TempDir &dir, const std::string &shot) {
    return {dir.path, dir.path / "out" / (shot + ".png")};
}

screen_ocr::ScreenText status_words(const TempDir &dir, const std::string &shot) {
    return screen_ocr::status_bar_text(dir.path, dir.path / "out" / (shot + ".png"));
}

// pdfinfo's report of every page (size and turn), empty when it cannot read the file.
std::string pdfinfo_pages(const fs::path &file) {
    std::string out;
    if (FILE *p =
            popen(("pdfinfo -f 1 -l 9 " + quote(file.string()) + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

TEST(ChangedFileWindow, QuestionInsteadOfOverwritingAndEachWayOutKeepsTheirFile) {
    struct Case {
        const char *name;
        std::string answer;   // the script's line that answers the question
        bool saved_elsewhere; // "Speichern unter" (at 501, 501), its dialog answered
    };
    const Case cases[] = {
        {"Abbrechen", "key Escape", false},
        {"Speichern unter", "click 501 501", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path / "doc.pdf", elsewhere = dir.path / "anderswo.pdf";
        fs::copy_file(fs::path(LUMORA_FIXTURES_DIR) / "rotation.pdf", file);
        const std::string theirs = "%PDF-1.4\n% von einem anderen Programm geschrieben\n";
        const RunResult run = run_with_replacement(
            dir, file, c.answer,
            c.saved_elsewhere ? "Speichern unter\t" + elsewhere.string() + "\n" : "", theirs);
        ASSERT_EQ(run.exit_code, 0) << run.err;

        auto asked = words(dir, "asked");
        EXPECT_TRUE(asked.shows("Datei inzwischen geändert")) << asked;
        EXPECT_TRUE(asked.shows("durch eine andere ersetzt")) << asked;
        EXPECT_TRUE(asked.shows("Überschreiben")) << asked;
        // White on the accent colour: read inverted, where the script clicks it.
        screen_ocr::ScreenText button(dir.path, dir.path / "out" / "asked.png",
                                      Region{437, 486, 130, 30});
        EXPECT_TRUE(button.shows("Speichern unter")) << button;
        auto asked_status = status_words(dir, "asked");
        EXPECT_TRUE(asked_status.shows("Zuletzt: Seiten drehen")) << asked_status;
        EXPECT_TRUE(asked_status.shows("ungespeichert")) << asked_status;

        auto after = words(dir, "after");
        EXPECT_FALSE(after.shows("Datei inzwischen geändert")) << after;
        EXPECT_EQ(read_file(file), theirs);
        if (c.saved_elsewhere) {
            // The tab is the new file now, saved with the turn.
            EXPECT_TRUE(after.shows("anderswo.pdf")) << after;
            auto status = status_words(dir, "after");
            EXPECT_TRUE(status.shows("Zuletzt: Gespeichert")) << status;
            const std::string info = pdfinfo_pages(elsewhere);
            EXPECT_NE(info.find("Page    1 rot:   90"), std::string::npos) << info;
        } else {
            // The turn is still on the page and still unsaved.
            EXPECT_FALSE(fs::exists(elsewhere));
            auto status = status_words(dir, "after");
            EXPECT_TRUE(status.shows("Zuletzt: Seiten drehen")) << status;
            EXPECT_TRUE(status.shows("ungespeichert")) << status;
        }
    }
}

} // namespace
