#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "file_write.hpp"
#include "test_support.hpp"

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

} // namespace
