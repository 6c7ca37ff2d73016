#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "file_write.hpp"
#include "test_support.hpp"
#include "in_child.hpp"

namespace {

using namespace test;

std::span<const std::uint8_t> as_bytes(const std::string &s) {
    return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

std::size_t entries(const fs::path &folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(FileWriter, ReplacesTheTargetWhole) {
    struct Case {
        const char *name;
        std::function<fs::path(const TempDir &)> prepare; // returns the path to write to
        const char *written;                              // the file that must hold the data
        bool ok;
        std::size_t added = 0; // new entries in the folder
        bool link = false;
    };
    const Case cases[] = {
        {"new file", [](const TempDir &d) { return d / "new.bin"; }, "new.bin", true, 1},
        {"existing file",
         [](const TempDir &d) {
             write_file(d / "old.bin", std::string(100000, 'x'));
             return d / "old.bin";
         },
         "old.bin", true},
        {"symlink to an existing file",
         [](const TempDir &d) {
             write_file(d / "real.bin", "old");
             fs::create_symlink("real.bin", d / "link.bin");
             return d / "link.bin";
         },
         "real.bin", true, 0, true},
        {"dangling symlink creates the file it names",
         [](const TempDir &d) {
             fs::create_symlink("missing.bin", d / "link.bin");
             return d / "link.bin";
         },
         "missing.bin", true, 1, true},
        {"a folder is not replaced",
         [](const TempDir &d) {
             fs::create_directories(d / "folder");
             return d / "folder";
         },
         nullptr, false},
        {"missing folder", [](const TempDir &d) { return d / "nope" / "x.bin"; }, nullptr, false},
    };
    const std::string data = "new contents";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = c.prepare(dir);
        const std::size_t before = entries(dir.path());
        auto ok = engine::write_file_safely(target, as_bytes(data));
        EXPECT_EQ(bool(ok), c.ok);
        if (c.written)
            EXPECT_EQ(read_file(dir / c.written), data);
        // No temporary file stays behind, whatever happened; a link stays a link.
        EXPECT_EQ(entries(dir.path()), before + c.added);
        if (c.link)
            EXPECT_TRUE(fs::is_symlink(target));
    }
}

TEST(FileWriter, WithoutCommitTheOldFileStays) {
    TempDir dir;
    write_file(dir / "doc.pdf", "old");
    ::chmod((dir / "doc.pdf").c_str(), 0640);
    {
        auto w = engine::FileWriter::create(dir / "doc.pdf");
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write("half", 4));
        EXPECT_EQ(entries(dir.path()), 2u); // the temporary file beside the target
    }
    EXPECT_EQ(read_file(dir / "doc.pdf"), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    auto w = engine::FileWriter::create(dir / "doc.pdf");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->in_place());
    ASSERT_TRUE(w->write("whole", 5));
    ASSERT_TRUE(w->commit());
    EXPECT_EQ(read_file(dir / "doc.pdf"), "whole");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "doc.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1u);
}

constexpr uid_t kNobody = 65534;

// A folder that refuses new files to the writer while `file` in it stays writable: as root the
// child acts as another user (call become_writer() there), otherwise the folder is made
// read-only for its owner.
struct ClosedFolder {
    explicit ClosedFolder(const fs::path &folder) : folder(folder) {
        if (::geteuid() != 0)
            ::chmod(folder.c_str(), 0555);
    }
    ~ClosedFolder() { ::chmod(folder.c_str(), 0755); }
    void give(const fs::path &file) const {
        if (::geteuid() == 0)
            (void)::chown(file.c_str(), kNobody, kNobody);
    }
    static bool become_writer() {
        if (::geteuid() != 0)
            return true;
        return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    }
    fs::path folder;
};

struct stat stat_of(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
}

// A save that does not fit the file size limit fails and leaves the old file byte for byte,
// whichever way the writer would have gone.
TEST(FileWriter, FailedSaveLeavesTheOldFileWhole) {
    struct Case {
        const char *name;
        std::string file_name;
        bool closed_folder;
        std::size_t old_size;
    };
    const Case cases[] = {
        {"250-byte name in a writable folder", std::string(246, 'n') + ".pdf", false, 100000},
        {"in place, old file beyond the limit", "doc.pdf", true, 100000},
        {"in place, old file within the limit", "doc.pdf", true, 1000},
    };
    const std::string data(200000, 'N');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path target = dir / c.file_name;
        std::string old(c.old_size, 'o');
        old.replace(0, 5, "%PDF-");
        write_file(target, old);
        const auto inode = stat_of(target).st_ino;
        std::optional<ClosedFolder> closed;
        if (c.closed_folder) {
            closed.emplace(dir.path());
            closed->give(target);
        }
        const int code = test::in_child([&] {
            if (c.closed_folder && !ClosedFolder::become_writer())
                return 5;
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto w = engine::FileWriter::create(target);
            if (!w)
                return 2;
            if (w->in_place() != c.closed_folder)
                return 3;
            auto ok = w->write(data.data(), data.size());
            if (ok)
                ok = w->commit();
            return ok ? 1 : 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(read_file(target) == old);
        EXPECT_EQ(stat_of(target).st_ino, inode);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

// A good save goes through a new file renamed over the old one (a new inode), also for a name
// close to the longest the folder allows; only a closed folder has the file written in place.
TEST(FileWriter, GoodSaveReplacesTheFileOrWritesInPlace) {
    struct Case {
        const char *name;
        std::string file_name;
        bool closed_folder;
        std::size_t old_size;
        std::size_t new_size;
    };
    const Case cases[] = {
        {"short name", "doc.pdf", false, 1000, 3000},
        {"250-byte name", std::string(246, 'n') + ".pdf", false, 1000, 3000},
        {"in place, growing", "doc.pdf", true, 1000, 300000},
        {"in place, shrinking", "doc.pdf", true, 300000, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const fs::path target = dir / c.file_name;
        write_file(target, std::string(c.old_size, 'o'));
        ::chmod(target.c_str(), 0640);
        const auto inode = stat_of(target).st_ino;
        std::optional<ClosedFolder> closed;
        if (c.closed_folder) {
            closed.emplace(dir.path());
            closed->give(target);
        }
        std::string data(c.new_size, 'N');
        data.back() = 'E';
        const int code = test::in_child([&] {
            if (c.closed_folder && !ClosedFolder::become_writer())
                return 5;
            auto w = engine::FileWriter::create(target);
            if (!w)
                return 2;
            if (w->in_place() != c.closed_folder)
                return 3;
            // In blocks, as PDFium hands them over.
            for (std::size_t at = 0; at < data.size(); at += 5000)
                if (!w->write(data.data() + at, std::min<std::size_t>(5000, data.size() - at)))
                    return 4;
            return w->commit() ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(read_file(target) == data);
        const auto st = stat_of(target);
        EXPECT_EQ(st.st_ino == inode, c.closed_folder);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

} // namespace
