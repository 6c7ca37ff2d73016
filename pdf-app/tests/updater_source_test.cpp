#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/build_settings.hpp"
#include "updater/source.hpp"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "lumora-source-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(UpdateSource, Precedence) {
    TempDir dir;
    const uid_t me = ::getuid();
    struct Case {
        const char *name;
        std::optional<std::string> env;
        std::optional<std::string> file; // nullopt: no machine file
        mode_t mode;
        uid_t owner;
        std::string want;
    };
    const std::string builtin = "https://updates.example/stable.json";
    const Case cases[] = {
        {"environment first", "https://env/m.json", "https://file/m.json\n", 0644, me,
         "https://env/m.json"},
        {"environment kept with its blanks", " https://env/m.json ", "https://file/m.json", 0644,
         me, " https://env/m.json "},
        {"blank environment passed over", " \t\u3000", "https://file/m.json\n", 0644, me,
         "https://file/m.json"},
        {"empty environment passed over", "", "https://file/m.json", 0644, me,
         "https://file/m.json"},
        {"environment not UTF-8 passed over", "https://env/\xff", "https://file/m.json", 0644, me,
         "https://file/m.json"},
        {"one trailing line break dropped", std::nullopt, "https://file/m.json\n\n", 0644, me,
         "https://file/m.json\n"},
        {"CRLF dropped", std::nullopt, "https://file/m.json\r\n", 0644, me, "https://file/m.json"},
        {"file kept with its blanks", std::nullopt, "  https://file/m.json", 0600, me,
         "  https://file/m.json"},
        {"blank file", std::nullopt, " \n", 0644, me, builtin},
        {"empty file", std::nullopt, "", 0644, me, builtin},
        {"file not UTF-8", std::nullopt, "https://file/\xc3\x28", 0644, me, builtin},
        {"group-writable file", std::nullopt, "https://file/m.json", 0664, me, builtin},
        {"world-writable file", std::nullopt, "https://file/m.json", 0646, me, builtin},
        {"file of another owner", std::nullopt, "https://file/m.json", 0644, me + 1, builtin},
        {"no file", std::nullopt, std::nullopt, 0644, me, builtin},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path / ("update-url-" + std::to_string(n++));
        if (c.file) {
            std::ofstream(file, std::ios::binary) << *c.file;
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        // The file is always this user's; another trusted owner makes it a stranger's.
        updater::UrlSources s{c.env, file, c.owner, builtin};
        EXPECT_EQ(updater::choose_update_url(s), c.want);
    }
}

TEST(UpdateSource, LinkAndFolderDoNotCount) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "https://planted/m.json";
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, dir.path / "link");
    fs::create_directory(dir.path / "folder");
    for (const char *name : {"link", "folder"}) {
        SCOPED_TRACE(name);
        updater::UrlSources s{std::nullopt, dir.path / name, ::getuid(), "B"};
        EXPECT_EQ(updater::choose_update_url(s), "B");
    }
}

TEST(UpdateSource, ProcessSources) {
    ::setenv("LUMORA_UPDATE_URL", "https://env.example/m.json", 1);
    auto s = updater::update_url_sources();
    EXPECT_EQ(s.env, "https://env.example/m.json");
    EXPECT_EQ(s.machine_file, fs::path(updater::kSysconfDir) / "lumora" / "update-url");
    EXPECT_EQ(s.trusted_owner, 0u);
    EXPECT_EQ(updater::update_url(), "https://env.example/m.json");
    ::unsetenv("LUMORA_UPDATE_URL");
    EXPECT_FALSE(updater::update_url_sources().env);
    const std::string builtin = updater::kDefaultUpdateUrl;
    EXPECT_TRUE(builtin.starts_with("https://"));
    EXPECT_TRUE(builtin.ends_with("/stable.json"));
}

} // namespace
