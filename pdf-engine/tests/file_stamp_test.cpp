// Whether a file still holds what was read from it: its attributes decide where they can, its bytes
// where they cannot, and a file whose name was taken by another still reads as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/file_read.hpp"
#include "base/file_stamp.hpp"
#include "test_support.hpp"

namespace {

using namespace test;
using engine::AttributeVerdict;
using engine::FileState;

// Each row starts from a stamp and a stat that agree, changes one or both and compares them, with
// no file on disk. A different device, inode or size settles the verdict at once; a doubtful time
// only leads to AskBytes, since times alone cannot prove that the bytes differ.
TEST(FileStamp, AttributesDecideWhereTheyCan) {
    struct Case {
        const char *name;
        // Both sides come by reference, so a row can move the moment of stamping as well as what
        // the file shows now.
        std::function<void(engine::FileStamp &, struct stat &)> change;
        AttributeVerdict verdict;
    };
    const Case cases[] = {
        {"unchanged, stamped long after its last change", [](auto &, auto &) {},
         AttributeVerdict::Same},
        {"stamped within the time step after its last change",
         [](auto &s, auto &) {
             s.taken = {1001, 0};
         },
         AttributeVerdict::AskBytes},
        {"stamped as the time step after its last change ends",
         [](auto &s, auto &) {
             // The step counts from the time of change, not of writing: 1000 s + 500 ns plus two
             // seconds is exactly this moment, and the end still belongs to the step. One
             // nanosecond later, in the next row, the attributes suffice.
             s.taken = {1002, 500};
         },
         AttributeVerdict::AskBytes},
        {"stamped just after the time step",
         [](auto &s, auto &) {
             s.taken = {1002, 501};
         },
         AttributeVerdict::Same},
        {"only its time of change differs (mode changed, or written with its time put back)",
         [](auto &, auto &st) {
             st.st_ctim = {1500, 0};
         },
         AttributeVerdict::AskBytes},
        {"written again at the same size",
         [](auto &, auto &st) {
             st.st_mtim = {1500, 0};
         },
         AttributeVerdict::AskBytes},
        {"a time of writing in the future keeps asking",
         [](auto &s, auto &st) {
             // Stamp and stat get the same time, so nothing differs between them; the bytes are
             // asked for because 90000 lies after the stamping at 1010.
             s.written = st.st_mtim = {90000, 0};
         },
         AttributeVerdict::AskBytes},
        {"another file under the name", [](auto &, auto &st) { st.st_ino = 78; },
         AttributeVerdict::Replaced},
        {"the same number on another device", [](auto &, auto &st) { st.st_dev = 6; },
         AttributeVerdict::Replaced},
        {"cut short, times put back", [](auto &, auto &st) { st.st_size = 999; },
         AttributeVerdict::Shorter},
        {"grown", [](auto &, auto &st) { st.st_size = 1001; }, AttributeVerdict::Grown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine::FileStamp stamp;
        stamp.device = 5;
        stamp.inode = 77;
        stamp.size = 1000;
        stamp.written = {1000, 0};
        stamp.changed = {1000, 500};
        // Ten seconds after the writing, well past the step, so a row that leaves the times alone
        // is not sent to the bytes.
        stamp.taken = {1010, 0};
        struct stat now {};
        now.st_dev = 5;
        now.st_ino = 77;
        now.st_size = 1000;
        now.st_mtim = stamp.written;
        now.st_ctim = stamp.changed;
        // Must come after both sides are filled in, or the baseline would overwrite the row's
        // change.
        c.change(stamp, now);
        EXPECT_EQ(engine::compare_attributes(stamp, now), c.verdict);
    }
}

// Writes `bytes` over the end of the file without growing it, then puts its time of writing back
// as it was: only the time of change and the bytes tell.
void write_over_keeping_time(const fs::path &p, const std::string &bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(p.c_str(), &before), 0);
    ASSERT_GE(before.st_size, off_t(bytes.size()));
    const int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The offset makes the write end exactly at the old end: ten bytes over a file of 51 start at
    // 41.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), before.st_size - off_t(bytes.size())),
              ssize_t(bytes.size()));
    ::close(fd);
    // Access time first, then time of writing, as utimensat expects. It has to follow the write,
    // which sets a new time of writing; the time of change cannot be put back this way and moves
    // on.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Each change made to a file holding `kOriginal` after it was opened, as its stamp tells it.
void tells_each_outside_change(const std::string &kOriginal) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &, const fs::path &)> change;
        // The answer for whatever the name leads to now. It can part from the next field: after a
        // rename or removal the descriptor still reads the old file.
        FileState at_path;
        bool reads_as_opened; // the descriptor still reads the bytes opened
    };
    const Case cases[] = {
        {"nothing", [](auto &, auto &) {}, FileState::Same, true},
        {"touched",
         [](auto &, const fs::path &p) {
             // Null sets both times to now, so Same can only come from comparing the bytes.
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0);
         },
         FileState::Same, true},
        {"mode changed", [](auto &, const fs::path &p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); },
         FileState::Same, true},
        {"written over at the same size, time put back",
         [](auto &, const fs::path &p) { write_over_keeping_time(p, "AS OPENED\n"); },
         FileState::Changed, false},
        {"written over and grown",
         [&](auto &, const fs::path &p) { write_file(p, kOriginal + "% appended\n"); },
         FileState::Changed, false},
        {"cut short", [](auto &, const fs::path &p) { ASSERT_EQ(::truncate(p.c_str(), 10), 0); },
         FileState::Shorter, false},
        {"replaced by a rename",
         [](const TempDir &dir, const fs::path &p) {
             write_file(dir / "other.pdf", "%PDF-1.4 another program's file\n");
             fs::rename(dir / "other.pdf", p);
         },
         FileState::Replaced, true},
        {"replaced by a copy of the same bytes",
         [&](const TempDir &dir, const fs::path &p) {
             // A new inode, which the attributes alone call Replaced; equal bytes under the name
             // still make it Same.
             write_file(dir / "copy.pdf", kOriginal);
             fs::rename(dir / "copy.pdf", p);
         },
         FileState::Same, true},
        {"removed", [](auto &, const fs::path &p) { fs::remove(p); }, FileState::Gone, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "doc.pdf";
        write_file(path, kOriginal);
        // Opened and stamped before the change, so that the stamp describes the original.
        auto fd = engine::open_for_reading(path);
        ASSERT_TRUE(fd);
        auto file = engine::DiskFile::opened(*fd);
        ASSERT_TRUE(file) << file.error().full_text();
        c.change(dir, path);
        EXPECT_EQ((*file)->state_at(path), c.at_path);
        EXPECT_EQ((*file)->unchanged(), c.reads_as_opened);
        const auto bytes = (*file)->bytes_if_unchanged();
        // Stops here on a mismatch, so the comparison below is skipped only where no bytes are
        // expected.
        ASSERT_EQ(bytes.has_value(), c.reads_as_opened);
        if (bytes)
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kOriginal);
        // Asked again, the answer stays (a stamp renewed by a look at the bytes still tells).
        EXPECT_EQ((*file)->state_at(path), c.at_path);
    }
}

TEST(DiskFile, TellsEachOutsideChange) {
    {
        SCOPED_TRACE("a file read in one piece");
        tells_each_outside_change("%PDF-1.4 original bytes of the document, as opened\n");
    }
    // Read in several pieces, the last a short one: a change in the last is told too.
    std::string long_original = "%PDF-1.4\n";
    // Stops at the first line that reaches the limit: 28,472 lines bring the text to 900,003
    // bytes, and the ending makes it 900,020.
    for (int line = 0; long_original.size() < 900'000; ++line)
        long_original += "% line " + std::to_string(line) + " of a long document\n";
    // Ends in the same ten bytes as the short text, so the same-size case changes only letter
    // case, at the very end of the last piece.
    long_original += "%%EOF, as opened\n";
    SCOPED_TRACE("a file read in pieces");
    tells_each_outside_change(long_original);
}

} // namespace
