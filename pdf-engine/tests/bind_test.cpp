// Finding PDFium: each case runs the probe in a child process, since a process binds only once.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int exit_code;
    std::string output;
};

// The log sits in a temporary folder, and the returned struct is filled before that folder's
// destructor runs, so the output is read while the file still exists.
ProbeRun run_probe(const std::string &command) {
    test::TempDir out;
    const fs::path log = out / "out.txt";
    // The parentheses make the redirection cover the whole command list. Without them it would
    // apply to the part after the last "&&" and miss a failing "cd".
    const std::string full = "(" + command + ") > '" + log.string() + "' 2>&1";
    const int status = std::system(full.c_str());
    return {WEXITSTATUS(status), test::read_file(log)};
}

const fs::path kLib = fs::path(LUMORA_PDFIUM_DIR) / "libpdfium.so";
const fs::path kProbe = BIND_PROBE_PATH;

// Quotes a path for the shell so that blanks in it survive. The path itself must contain no single
// quote, which would end the quoting early.
std::string q(const fs::path &p) {
    return "'" + p.string() + "'";
}

TEST(Bind, FoundBesideTheExecutableBeforePassedFolders) {
    test::TempDir dir;
    fs::copy_file(kProbe, dir / "bind_probe");
    fs::copy_file(kLib, dir / "libpdfium.so");
    test::TempDir elsewhere;
    // Both the probe's own folder and the passed one hold a usable library, so success alone
    // proves nothing; the logged path shows which place won.
    auto r = run_probe("cd " + q(elsewhere.path()) + " && " + q(dir / "bind_probe") + " " +
                       q(kLib.parent_path()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("pdfium bound from " + (dir / "libpdfium.so").string()),
              std::string::npos)
        << r.output;
}

TEST(Bind, FoundInPassedFolderWithOrWithoutTrailingSeparator) {
    for (const std::string folder :
         {kLib.parent_path().string(), kLib.parent_path().string() + "/"}) {
        SCOPED_TRACE(folder);
        test::TempDir cwd;
        auto r = run_probe("cd " + q(cwd.path()) + " && " + q(kProbe) + " '" + folder + "'");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // The newline ends the match exactly at the file name, and both spellings of the folder
        // must log the same path, so a doubled slash would fail here.
        EXPECT_NE(r.output.find("pdfium bound from " + kLib.string() + "\n"), std::string::npos)
            << r.output;
    }
}

TEST(Bind, FoundInWorkingFolder) {
    test::TempDir cwd;
    fs::copy_file(kLib, cwd / "libpdfium.so");
    auto r = run_probe("cd " + q(cwd.path()) + " && " + q(kProbe));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("pdfium bound from ./libpdfium.so"), std::string::npos) << r.output;
}

TEST(Bind, FoundThroughSystemSearchWithoutLogLine) {
    test::TempDir cwd;
    // The assignment stands after "&&" and directly before the probe, so it changes the
    // environment of the probe alone.
    auto r = run_probe("cd " + q(cwd.path()) + " && LD_LIBRARY_PATH=" + q(kLib.parent_path()) +
                       " " + q(kProbe));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("pdfium bound from"), std::string::npos) << r.output;
}

TEST(Bind, LibraryLackingFunctionsIsSkipped) {
    // A real shared library under PDFium's name that exports none of its functions.
    test::TempDir bad;
    fs::path libz;
    for (const char *cand :
         {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (fs::exists(cand))
            libz = cand;
    // Stops here when neither path exists, since copying from an empty path would throw.
    ASSERT_FALSE(libz.empty());
    fs::copy_file(libz, bad / "libpdfium.so");
    test::TempDir cwd;
    auto r = run_probe("cd " + q(cwd.path()) + " && " + q(kProbe) + " " + q(bad.path()) + " " +
                       q(kLib.parent_path()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("pdfium bound from " + kLib.string()), std::string::npos) << r.output;

    // The same folder without a good one behind it must end in failure, which shows that the first
    // run succeeded through the second folder.
    auto alone = run_probe("cd " + q(cwd.path()) + " && " + q(kProbe) + " " + q(bad.path()));
    EXPECT_EQ(alone.exit_code, 1);
}

TEST(Bind, NotFoundNamesTheLastAndTheSystemFailure) {
    test::TempDir cwd;
    // The message names ./libpdfium.so as the last failure although /nonexistent was passed, so
    // the working folder has to be tried after the passed folders. Emptying LD_LIBRARY_PATH keeps
    // an inherited setting from supplying the library.
    auto r =
        run_probe("cd " + q(cwd.path()) + " && LD_LIBRARY_PATH= " + q(kProbe) + " /nonexistent");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.output.find("error: libpdfium.so nicht gefunden (zuletzt: Ladefehler (./libpdfium.so"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("; system: Ladefehler (libpdfium.so: cannot open shared object file"),
              std::string::npos)
        << r.output;
}

TEST(Bind, SecondBindingInOneProcessIsRefused) {
    test::TempDir cwd;
    auto r =
        run_probe("cd " + q(cwd.path()) + " && " + q(kProbe) + " --twice " + q(kLib.parent_path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Funktionstabelle bereits installiert"), std::string::npos) << r.output;
}

} // namespace
