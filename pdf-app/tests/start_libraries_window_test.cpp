// The real program under a virtual X display, the libraries it has loaded looked at while it
// shows the start screen: text recognition, the update check and the package signature load
// theirs only when first used.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

// The file names of the shared objects mapped into process `pid`.
std::set<std::string> mapped_libraries(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            out.insert(fs::path(line.substr(slash)).filename().string());
    }
    return out;
}

bool has_library(const std::set<std::string> &libraries, const std::string &stem) {
    for (const auto &name : libraries)
        if (name.starts_with(stem + ".so") || name.starts_with(stem + "-"))
            return true;
    return false;
}

TEST(StartLibrariesWindow, StartScreenHasNotLoadedOcrHttpOrSignatureLibraries) {
    TempDir dir;
    start_lumora(dir, {.script = "wait 1500\nshot ready\nwait 110000\nquit\n"});
    ASSERT_TRUE(wait_for(dir.path / "out" / "ready.png", 90)) << read_file(dir.path / "stderr.txt");
    const int pid = std::stoi(read_file(dir.path / "lumora.pid"));
    ASSERT_GT(pid, 0);
    const auto libraries = mapped_libraries(pid);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));

    // What the start screen does need is there, so the list was read from the right process.
    EXPECT_TRUE(has_library(libraries, "libglfw")) << ::testing::PrintToString(libraries);
    EXPECT_TRUE(has_library(libraries, "libqpdf")) << ::testing::PrintToString(libraries);
    for (const char *lazy : {"libtesseract", "liblept", "libcurl", "libsodium"}) {
        SCOPED_TRACE(lazy);
        EXPECT_FALSE(has_library(libraries, lazy)) << ::testing::PrintToString(libraries);
    }
}

} // namespace
