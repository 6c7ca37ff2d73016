// The host's key-value store and its file.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/store.hpp"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/lumora-store-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(HostStore, TextRoundTrip) {
    host::Store s;
    s.set("prefs", "(dark:true,recent:[\"/a\\\\b\"])");
    s.set("imgui", "[Window][x]\nPos=1,2\r\n\n");
    s.set("empty", "");
    const auto back = host::Store::from_text(s.to_text());
    EXPECT_EQ(back.entries(), s.entries());
    EXPECT_EQ(back.get("missing"), std::nullopt);
}

TEST(HostStore, FileIsReplacedWhole) {
    TempDir dir;
    const auto file = dir.path / "sub" / "store.txt";
    auto empty = host::read_store(file);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries().empty());

    host::Store s;
    s.set("prefs", "eins");
    ASSERT_TRUE(host::write_store(file, s));
    s.set("prefs", "zwei");
    ASSERT_TRUE(host::write_store(file, s));
    auto back = host::read_store(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("prefs"), "zwei");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(HostStore, FolderUnderTheUsersDataFolder) {
    struct Case {
        const char *xdg;
        const char *home;
        std::optional<fs::path> want;
    };
    const Case cases[] = {
        {"/x/data", "/home/u", fs::path("/x/data/de.tarvo-it.lumora")},
        {"", "/home/u", fs::path("/home/u/.local/share/de.tarvo-it.lumora")},
        {nullptr, "/home/u", fs::path("/home/u/.local/share/de.tarvo-it.lumora")},
        {nullptr, nullptr, std::nullopt},
    };
    const char *old_xdg = std::getenv("XDG_DATA_HOME");
    const char *old_home = std::getenv("HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want ? c.want->string() : "(none)");
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(host::store_folder("de.tarvo-it.lumora"), c.want);
    }
    old_xdg ? setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

} // namespace
