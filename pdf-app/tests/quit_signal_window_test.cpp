// The real program under a virtual X display, ended by a signal as a logout or `kill` ends it:
// SIGTERM writes the preferences changed since the last auto-save and ends as a quit does, a
// second signal ends at once, and the open document stays on disk as it was.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/prefs.hpp"
#include "app/prefs_text.hpp"
#include "host/store.hpp"
#include "support/window_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace window_run;

TEST(QuitSignalWindow, SignalsWriteThePreferencesOrEndAtOnce) {
    struct Case {
        const char *name;
        std::vector<int> signals;
        bool quits; // ends as a quit does, with the preferences written; else killed
    };
    const Case cases[] = {
        {"SIGTERM", {SIGTERM}, true},
        {"SIGINT", {SIGINT}, true},
        {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto pdf = dir.path / "Vertrag.pdf";
        fs::copy_file(fs::path(LUMORA_FIXTURES_DIR) / "hello_world_rotated.pdf", pdf);
        const auto before = read_file(pdf);

        // Opening the file makes it the first recent file: a change of the preferences that no
        // auto-save (every 30 s) has written yet when the signal comes.
        start_lumora(dir,
                     {.script = "pageclick 0 8 604\nwait 2000\nshot ready\nwait 110000\nquit\n",
                      .args = {pdf.string()}});
        ASSERT_TRUE(wait_for(dir.path / "out" / "ready.png", 90))
            << read_file(dir.path / "stderr.txt");
        const int pid = std::stoi(read_file(dir.path / "lumora.pid"));
        ASSERT_GT(pid, 0);
        for (int s : c.signals)
            ASSERT_EQ(::kill(pid, s), 0);
        ASSERT_TRUE(wait_for(dir.path / "rc.txt", 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // rc.txt written whole
        const RunResult r = run_result(dir);

        EXPECT_EQ(read_file(pdf), before); // the document on disk is untouched
        if (!c.quits) {
            EXPECT_TRUE(r.exit_code == 128 + SIGINT || r.exit_code == 128 + SIGTERM) << r.exit_code;
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(c.name) + " empfangen"), std::string::npos) << r.out;
        const auto store = host::read_store(dir.path / "data" / "de.tarvo-it.lumora" / "store.txt");
        ASSERT_TRUE(store) << store.error().full_text();
        const auto text = store->get("prefs");
        ASSERT_TRUE(text);
        const auto prefs = app::deserialize_prefs(*text);
        ASSERT_TRUE(prefs) << *text;
        ASSERT_EQ(prefs->recent.size(), 1u) << *text;
        EXPECT_TRUE(fs::equivalent(prefs->recent.front(), pdf)) << *text;
    }
}

} // namespace
