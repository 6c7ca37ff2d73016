// The host's key-value store and its file.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/created_files.hpp"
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
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries(), s.entries());
    EXPECT_EQ(back->get("missing"), std::nullopt);
}

// A damaged store file (cut off by a crash, foreign bytes in it) keeps every entry that still
// reads, and a last line cut short as far as it goes; the lines that are no entry are dropped.
// The whole file is copied aside as ".rejected" first, so that nothing of it is lost when the
// next write replaces it.
TEST(HostStore, DamagedFileKeepsWhatReads) {
    std::string random(64 * 1024, '\0');
    std::uint32_t x = 88172645u;
    for (auto &ch : random) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        ch = static_cast<char>(x);
        if (ch == '=')
            ch = '#'; // no line of it can be an entry
    }
    host::Store good;
    good.set("imgui", "[Window][Debug##Default]\nPos=60,60\n");
    good.set("prefs", "(dark:true)");
    good.set("window", "10 20 1440 920 0");
    const std::string text = good.to_text();
    auto changed = [&](std::initializer_list<std::pair<const char *, const char *>> set,
                       std::initializer_list<const char *> gone = {}) {
        std::map<std::string, std::string, std::less<>> out = good.entries();
        for (const auto &[k, v] : set)
            out[k] = v;
        for (const char *k : gone)
            out.erase(k);
        return out;
    };
    struct Case {
        const char *name;
        std::string bytes;
        std::map<std::string, std::string, std::less<>> kept;
    };
    const Case cases[] = {
        {"64 KB of foreign bytes before intact lines", random + "\n" + text, good.entries()},
        {"foreign bytes in front of the first line", "\x01\xFE" + text, changed({}, {"imgui"})},
        {"cut in its first line", text.substr(0, 12), {{"imgui", "[Windo"}}},
        {"cut in its last line", text.substr(0, text.size() - 3),
         changed({{"window", "10 20 1440 920"}})},
        {"a line without '='", text + "dark\n", good.entries()},
        {"a key that is no name", "\x01\xFE=1\n" + text, good.entries()},
        {"an empty key", "=1\n" + text, good.entries()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path / "store.txt";
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_FALSE(host::read_store(file));
        const auto started = std::chrono::steady_clock::now();
        const auto opened = host::open_store(file);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(opened.store.entries(), c.kept);
        ASSERT_TRUE(opened.warning);
        EXPECT_NE(opened.warning->find("store.txt.rejected"), std::string::npos) << *opened.warning;
        std::ifstream in(file.string() + ".rejected", std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(kept == c.bytes) << kept.size();
    }
}

// A file that cannot be read as text at all is not used, and not replaced either: it is moved
// aside as ".rejected", and the run starts with an empty store.
TEST(HostStore, FileThatCannotBeReadIsKeptAside) {
    // Larger than any store of ours, but each line a well-formed entry.
    std::string huge;
    while (huge.size() <= host::kMaxStoreBytes)
        huge += "imgui=" + std::string(1 << 20, 'x') + "\n";
    TempDir dir;
    const auto file = dir.path / "store.txt";
    std::ofstream(file, std::ios::binary) << huge;
    EXPECT_FALSE(host::read_store(file));
    const auto opened = host::open_store(file);
    EXPECT_TRUE(opened.store.entries().empty());
    ASSERT_TRUE(opened.warning);
    EXPECT_NE(opened.warning->find("store.txt.rejected"), std::string::npos) << *opened.warning;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file.string() + ".rejected"), huge.size());
}

TEST(HostStore, GoodOrEmptyFileIsUsedAsItIs) {
    host::Store good;
    good.set("prefs", "(dark:true)");
    good.set("window", "10 20 1440 920 0");
    const std::string text = good.to_text();
    for (const std::string &bytes : {text, std::string(), std::string("\n")}) {
        TempDir dir;
        const auto file = dir.path / "store.txt";
        std::ofstream(file, std::ios::binary) << bytes;
        const auto opened = host::open_store(file);
        EXPECT_FALSE(opened.warning) << *opened.warning;
        EXPECT_EQ(opened.store.to_text(), bytes == text ? text : "");
        EXPECT_FALSE(fs::exists(file.string() + ".rejected"));
    }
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

// The store names the user's recent files: its next version is born the user's alone, whatever
// the umask, and the file a killed write left (made wider by an older version, perhaps held open
// by someone) is not written into again: whoever holds it sees nothing of the new store.
TEST(HostStore, NextVersionIsBornPrivate) {
    TempDir dir;
    const auto file = dir.path / "store.txt";
    const auto tmp = dir.path / "store.txt.tmp";
    struct Case {
        const char *name;
        bool left_behind;
    };
    for (const Case &c : {Case{"first write", false}, Case{"over a left temporary file", true}}) {
        SCOPED_TRACE(c.name);
        int held = -1;
        if (c.left_behind) {
            std::ofstream(tmp) << "alt";
            fs::permissions(tmp, fs::perms(0644));
            held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
        }
        std::vector<std::pair<fs::path, mode_t>> born;
        engine::testing::watch_created_files(
            [&](const fs::path &p, mode_t mode) { born.emplace_back(p, mode); });
        const mode_t before = ::umask(0);
        host::Store s;
        s.set("prefs", "(recent:[\"/home/anna/Bericht.pdf\"])");
        const auto written = host::write_store(file, s);
        ::umask(before);
        engine::testing::watch_created_files({});
        ASSERT_TRUE(written) << written.error().full_text();
        ASSERT_EQ(born.size(), 1u);
        EXPECT_EQ(born[0].first, tmp);
        EXPECT_EQ(born[0].second, mode_t(0600));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
        if (held >= 0) {
            char seen[64] = {};
            const ssize_t n = ::pread(held, seen, sizeof seen, 0);
            ::close(held);
            EXPECT_EQ(std::string(seen, n > 0 ? std::size_t(n) : 0), "alt");
        }
    }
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
