// The real program under a virtual X display, the libraries it has mapped looked at from
// outside: the start screen goes without GTK (and what GTK brings), cairo and CUPS, Tesseract,
// curl and libsodium, which are opened when a file dialog, the printing, text recognition, the
// update check or the package signature first needs them.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

// The file names of the libraries process `pid` has mapped.
std::vector<std::string> mapped_libraries(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string name = fs::path(line.substr(slash)).filename().string();
        if (name.find(".so") != std::string::npos && (out.empty() || out.back() != name))
            out.push_back(name);
    }
    return out;
}

bool has_library(const std::vector<std::string> &mapped, const std::string &prefix) {
    for (const auto &name : mapped)
        if (name.starts_with(prefix))
            return true;
    return false;
}

TEST(LazyLibrariesWindow, TheStartScreenMapsNoLibraryOpenedOnFirstUseAndPrintingOpensCups) {
    TempDir dir;
    const std::string pdf = std::string(LUMORA_FIXTURES_DIR) + "/tracemonkey.pdf";
    // The printer search goes to a server that is not there: CUPS must be opened for it all
    // the same.
    start_lumora(
        dir,
        {.script =
             "wait 1500\nshot start\nopen " + pdf +
             "\npageclick 0 8 784\nwait 1500\nprint\nwait 4000\nshot print\nwait 110000\nquit\n",
         .env = "CUPS_SERVER=" + quote((dir.path / "no-cupsd.sock").string())});
    ASSERT_TRUE(wait_for(dir.path / "out" / "start.png", 90)) << read_file(dir.path / "stderr.txt");
    const int pid = std::stoi(read_file(dir.path / "lumora.pid"));
    ASSERT_GT(pid, 0);
    const auto at_start = mapped_libraries(pid);
    const bool printed = wait_for(dir.path / "out" / "print.png", 60);
    const auto printing = mapped_libraries(pid);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));

    // What the start screen does need is there, so the maps were read from the running program.
    ASSERT_TRUE(has_library(at_start, "libglfw.so"));
    ASSERT_TRUE(has_library(at_start, "libqpdf.so"));
    for (const char *library :
         {"libgtk-3.so", "libgdk-3.so", "libpango-1.0.so", "libgio-2.0.so", "libcairo.so",
          "libcups.so", "libtesseract.so", "liblept.so", "libcurl", "libsodium.so"})
        EXPECT_FALSE(has_library(at_start, library)) << library << " is mapped at start";
    ASSERT_TRUE(printed) << read_file(dir.path / "stderr.txt");
    EXPECT_TRUE(has_library(printing, "libcups.so"));
    // Listing printers needs no cairo; a document does.
    EXPECT_FALSE(has_library(printing, "libcairo.so"));
}

// A machine without GTK 3 still starts, and "Öffnen" then behaves as a cancelled dialog: the
// program goes on, and its log says why no dialog came.
TEST(LazyLibrariesWindow, WithoutGtkTheOpenDialogCountsAsCancelledAndTheLogSaysWhy) {
    TempDir dir;
    const auto r =
        run_lumora(dir, {.script = "wait 1500\nkey ctrl+o\nwait 1500\nshot after\nquit\n",
                         .env = std::string("LD_PRELOAD=") + LUMORA_HIDE_LIBRARIES_PRELOAD +
                                " LUMORA_HIDDEN_LIBRARIES=libgtk-3.so.0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path / "out" / "after.png"));
    EXPECT_NE(r.out.find("Dateidialog nicht geöffnet: Die Dialogbibliothek GTK 3 konnte nicht "
                         "geladen werden: Systembibliothek nicht gefunden (libgtk-3.so.0"),
              std::string::npos)
        << r.out;
}

} // namespace
