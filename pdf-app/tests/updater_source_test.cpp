/*
 * Checks how the update address is picked from an environment value, a machine file and a built-in
 * default, in that order. The first two tests lay out files in a temporary directory, fill an
 * UrlSources by hand and compare both the address returned by choose_update_url and the warnings
 * logged during the call. Warnings hooks a sink into the shared app logger, so it has to exist
 * before the call it observes. The last test takes its sources from the real process instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/log.hpp"
#include "updater/build_settings.hpp"
#include "updater/source.hpp"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the six X's in this buffer, so it must be a writable
        // string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "lumora-source-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the link test needs no
    // cleanup of its own.
    ~TempDir() { fs::remove_all(path); }
};

// The warnings of the "lumora::app" logger while it lives.
class Warnings {
  public:
    Warnings() : sink_(std::make_shared<Sink>()) { logger()->sinks().push_back(sink_); }
    // The logger outlives the test, so the sink is taken out again. It is found by pointer
    // identity, which leaves the logger's other sinks in place.
    ~Warnings() {
        auto &sinks = logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    // A copy would share the sink, and whichever object died first would unhook it for both.
    Warnings(const Warnings &) = delete;
    Warnings &operator=(const Warnings &) = delete;
    const std::vector<std::string> &lines() const { return sink_->lines; }

  private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::vector<std::string> lines;
        void sink_it_(const spdlog::details::log_msg &msg) override {
            // Other levels, errors included, are dropped. The payload is the bare message without
            // time or level, so tests can compare whole lines; it is a view, hence the copy into a
            // string.
            if (msg.level == spdlog::level::warn)
                lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    static std::shared_ptr<spdlog::logger> logger() { return engine::log::get(engine::log::kApp); }
    std::shared_ptr<Sink> sink_;
};

// A machine file that is passed over says why in one warning; one that counts, or none at all,
// says nothing.
TEST(UpdateSource, Precedence) {
    TempDir dir;
    const uid_t me = ::getuid();
    struct Case {
        const char *name;
        // nullopt is an unset variable, "" one that is set but empty; both let the file have its
        // turn.
        std::optional<std::string> env;
        std::optional<std::string> file; // nullopt: no machine file
        mode_t mode;
        uid_t owner;
        std::string want;
        std::string why = {}; // the reason the warning gives; empty: no warning
    };
    const std::string builtin = "https://updates.example/stable.json";
    // Changing a file's owner takes privileges, so the expected owner is shifted instead: for user
    // 1000 the text names 1000 and then 1001.
    const std::string stranger = fmt::format("sie gehört dem Benutzer {}, nicht {}", me, me + 1);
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
        {"blank file", std::nullopt, " \n", 0644, me, builtin, "sie enthält keine Adresse"},
        {"empty file", std::nullopt, "", 0644, me, builtin, "sie enthält keine Adresse"},
        {"file not UTF-8", std::nullopt, "https://file/\xc3\x28", 0644, me, builtin,
         "sie ist kein UTF-8-Text"},
        {"group-writable file", std::nullopt, "https://file/m.json", 0664, me, builtin,
         "Gruppe oder andere dürfen sie ändern (Rechte 0664)"},
        {"world-writable file", std::nullopt, "https://file/m.json", 0646, me, builtin,
         "Gruppe oder andere dürfen sie ändern (Rechte 0646)"},
        {"file of another owner", std::nullopt, "https://file/m.json", 0644, me + 1, builtin,
         stranger},
        {"file too large", std::nullopt, std::string(65 * 1024, 'x'), 0644, me, builtin,
         "sie ist größer als 64 KiB"},
        {"no file", std::nullopt, std::nullopt, 0644, me, builtin},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh name for each case keeps content and permissions of earlier cases out, and
        // leaves the "no file" path nonexistent.
        const fs::path file = dir.path / ("update-url-" + std::to_string(n++));
        if (c.file) {
            // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
            // statement, so the content is in the file before it is read.
            std::ofstream(file, std::ios::binary) << *c.file;
            // The mode is set explicitly because the umask applies at creation: with 022, a file
            // meant to be 0664 would end up 0644 and no longer be group-writable.
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        // The file is always this user's; another trusted owner makes it a stranger's.
        updater::UrlSources s{c.env, file, c.owner, builtin};
        // Made anew for each case, so its list starts empty and holds just what this one call
        // logs.
        const Warnings warnings;
        EXPECT_EQ(updater::choose_update_url(s), c.want);
        if (c.why.empty()) {
            // The streamed part is evaluated only on failure, when the list has a first element.
            EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
        } else {
            ASSERT_EQ(warnings.lines().size(), 1u);
            EXPECT_EQ(warnings.lines()[0],
                      "Update-Adresse aus " + file.string() + " nicht verwendet: " + c.why);
        }
    }
}

TEST(UpdateSource, LinkAndFolderDoNotCount) {
    TempDir dir;
    // The target alone would qualify: a regular file of this user with mode 0644. The refusal
    // therefore comes from the link and not from what it points to.
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "https://planted/m.json";
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, dir.path / "link");
    fs::create_directory(dir.path / "folder");
    struct Case {
        const char *name;
        const char *why;
    };
    for (const Case &c : {Case{"link", "sie ist eine symbolische Verknüpfung"},
                          Case{"folder", "sie ist keine gewöhnliche Datei"}}) {
        SCOPED_TRACE(c.name);
        updater::UrlSources s{std::nullopt, dir.path / c.name, ::getuid(), "B"};
        const Warnings warnings;
        EXPECT_EQ(updater::choose_update_url(s), "B");
        ASSERT_EQ(warnings.lines().size(), 1u);
        EXPECT_EQ(warnings.lines()[0], "Update-Adresse aus " + (dir.path / c.name).string() +
                                           " nicht verwendet: " + c.why);
    }
}

TEST(UpdateSource, ProcessSources) {
    ::setenv("LUMORA_UPDATE_URL", "https://env.example/m.json", 1);
    // The environment is read at the time of the call, so setenv has to come first, and the second
    // call below sees the variable gone.
    auto s = updater::update_url_sources();
    EXPECT_EQ(s.env, "https://env.example/m.json");
    EXPECT_EQ(s.machine_file, fs::path(updater::kSysconfDir) / "lumora" / "update-url");
    EXPECT_EQ(s.trusted_owner, 0u);
    // The environment wins here, so the result does not depend on whether the host has a machine
    // file. Without the variable it would, which is why only the sources and the constant are
    // checked after unsetenv.
    EXPECT_EQ(updater::update_url(), "https://env.example/m.json");
    ::unsetenv("LUMORA_UPDATE_URL");
    EXPECT_FALSE(updater::update_url_sources().env);
    const std::string builtin = updater::kDefaultUpdateUrl;
    EXPECT_TRUE(builtin.starts_with("https://"));
    EXPECT_TRUE(builtin.ends_with("/stable.json"));
}

} // namespace
