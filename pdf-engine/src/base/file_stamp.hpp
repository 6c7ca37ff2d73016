// Whether a file on disk still holds what this program read from it or wrote into it.
//
// Other programs may change a document's file while it is open: replace it by a rename, write
// over it, cut it short. What stat says (device and inode, size, time of the last write and of
// the last change to the inode) tells such a change in nearly every case without reading the
// file. Two cases it cannot tell, and there the bytes decide, against a digest of what was read
// or written: a file whose time of change differs while everything else is equal (its mode was
// changed, or it was written over and its time of writing put back), and a file looked at so
// soon after its last change that a further one could carry the same times (file systems keep
// their times in steps of up to two seconds).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "engine/engine_command.hpp"
#include "engine/error.hpp"

struct XXH3_state_s;

namespace engine {

// A running digest of bytes (XXH3, 64 bits): it tells a changed file from an unchanged one, not a
// forged one.
class ByteDigest {
  public:
    ByteDigest();
    ~ByteDigest();
    ByteDigest(ByteDigest &&o) noexcept;
    ByteDigest &operator=(ByteDigest &&) = delete;
    ByteDigest(const ByteDigest &) = delete;
    ByteDigest &operator=(const ByteDigest &) = delete;

    void add(const void *data, std::size_t size);
    std::uint64_t value() const;

  private:
    XXH3_state_s *state_ = nullptr;
};
std::uint64_t digest_of(std::span<const std::uint8_t> bytes);

// What stat said of a file at one moment, and when that moment was.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    timespec written{}; // st_mtim
    timespec changed{}; // st_ctim
    timespec taken{};   // the clock just before stat was asked
    // The digest of the file's bytes at that moment, where they were read or written.
    std::optional<std::uint64_t> digest;
};

// What a save wrote: the file and the digest of everything written into it.
struct WrittenFile {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::uint64_t digest = 0;
};

// How the file at a document's path compares with the one the document last opened or wrote.
enum class FileState {
    Same,     // the same file, holding the same bytes
    Gone,     // no file there any more
    Replaced, // another file stands there (renamed over it, or deleted and written anew)
    Shorter,  // the same file, cut short
    Changed,  // the same file, written over
};

// What the attributes alone say of a file's stat `now` against its stamp.
enum class AttributeVerdict {
    Same,     // unchanged, and no change since could have left the same attributes
    AskBytes, // the bytes decide: a time differs while the size is the same (a touch, a mode
              // changed, or a write with its time put back), or the stamp was taken so soon
              // after the file's last change that a further one could look the same
    Replaced, // another file (its bytes may still be the same)
    Shorter,
    Grown,
};
// How long after a change a file system may still give a further change the same times.
inline constexpr long kTimeStepSeconds = 2;
AttributeVerdict compare_attributes(const FileStamp &stamp, const struct stat &now);

// One file that a document was opened from or saved to, with the descriptor it was read through
// (absent where it could not be opened for reading again). Engine thread only.
class DiskFile {
  public:
    // The regular file open on `fd`, taken over, stamped now. Its bytes are digested at once
    // when it changed so shortly before that a further change could go unseen.
    static Result<std::shared_ptr<DiskFile>> opened(int fd);
    // The file a save has just written at `path` (symlinks followed).
    static std::shared_ptr<DiskFile> written(const std::filesystem::path &path,
                                             const WrittenFile &file);
    ~DiskFile();
    DiskFile(const DiskFile &) = delete;
    DiskFile &operator=(const DiskFile &) = delete;

    int fd() const { return fd_; }
    std::uint64_t size() const { return stamp_.size; }
    const FileStamp &stamp() const { return stamp_; }

    // The whole file, when it still holds what was stamped; nothing when it may have changed
    // since or cannot be read.
    std::optional<Bytes> bytes_if_unchanged();
    // Whether the file (the one the descriptor reads, wherever its name went) still holds what
    // was stamped.
    bool unchanged();
    // What stands at `path` now, against this file. A file there whose bytes are the ones
    // stamped counts as the same, whatever its attributes say (a touch, a copy of it renamed
    // over it).
    FileState state_at(const std::filesystem::path &path);

  private:
    DiskFile(int fd, FileStamp stamp) : fd_(fd), stamp_(stamp) {}
    // Whether the file open on `fd`, stat'ed as `now` a moment after `asked`, holds the stamped
    // bytes; when it does and `fd` reads this very file, `now` becomes the stamp.
    bool holds_stamped_bytes(int fd, const struct stat &now, const timespec &asked);

    int fd_ = -1;
    FileStamp stamp_;
};

// "Die Datei wurde inzwischen …": why a save over the document's own file was not made, of kind
// ErrorKind::FileChangedOnDisk.
Error file_changed_error(FileState state);

} // namespace engine
