#include "base/file_stamp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "base/file_read.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadPiece = 256 << 10;

timespec clock_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

std::int64_t nanoseconds(const timespec &t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool same_time(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileStamp stamp_from(const struct stat &st, const timespec &asked) {
    FileStamp s;
    s.device = std::uint64_t(st.st_dev);
    s.inode = std::uint64_t(st.st_ino);
    s.size = std::uint64_t(st.st_size);
    s.written = st.st_mtim;
    s.changed = st.st_ctim;
    s.taken = asked;
    return s;
}

// Every attribute the stamp keeps, equal in both.
bool same_attributes(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// A change right after the stamp may have been given the times the stamp holds: the file's
// latest time lies within one time step of the moment the stamp was taken (or after it).
bool taken_too_soon(const FileStamp &s) {
    const std::int64_t latest = std::max(nanoseconds(s.written), nanoseconds(s.changed));
    return latest + kTimeStepSeconds * 1'000'000'000 >= nanoseconds(s.taken);
}

struct ReadBack {
    Bytes bytes; // empty unless kept
    std::uint64_t digest = 0;
};

// All `size` bytes through `fd`, with their digest; nothing when a read fails or the file ends
// early. Kept bytes are read straight into the buffer handed back, a piece at a time so that the
// digest reads each piece while it is still in the cache; bytes only digested go through one
// piece's buffer.
std::optional<ReadBack> read_through(int fd, std::uint64_t size, bool keep) {
    ReadBack out;
    std::vector<std::uint8_t> piece;
    if (keep)
        out.bytes.resize(std::size_t(size));
    else
        piece.resize(std::size_t(std::min<std::uint64_t>(size, kReadPiece)));
    ByteDigest digest;
    std::uint64_t at = 0;
    while (at < size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(size - at, kReadPiece));
        std::uint8_t *into = keep ? out.bytes.data() + at : piece.data();
        const ssize_t n = ::pread(fd, into, want, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        digest.add(into, std::size_t(n));
        at += std::uint64_t(n);
    }
    out.digest = digest.value();
    return out;
}

} // namespace

ByteDigest::ByteDigest() : state_(XXH3_createState()) {
    XXH3_64bits_reset(state_);
}

ByteDigest::~ByteDigest() {
    if (state_)
        XXH3_freeState(state_);
}

ByteDigest::ByteDigest(ByteDigest &&o) noexcept : state_(std::exchange(o.state_, nullptr)) {}

void ByteDigest::add(const void *data, std::size_t size) {
    XXH3_64bits_update(state_, data, size);
}

std::uint64_t ByteDigest::value() const {
    return XXH3_64bits_digest(state_);
}

std::uint64_t digest_of(std::span<const std::uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

AttributeVerdict compare_attributes(const FileStamp &stamp, const struct stat &now) {
    if (std::uint64_t(now.st_dev) != stamp.device || std::uint64_t(now.st_ino) != stamp.inode)
        return AttributeVerdict::Replaced;
    if (std::uint64_t(now.st_size) < stamp.size)
        return AttributeVerdict::Shorter;
    if (std::uint64_t(now.st_size) > stamp.size)
        return AttributeVerdict::Grown;
    if (!same_time(now.st_mtim, stamp.written) || !same_time(now.st_ctim, stamp.changed) ||
        taken_too_soon(stamp))
        return AttributeVerdict::AskBytes;
    return AttributeVerdict::Same;
}

Result<std::shared_ptr<DiskFile>> DiskFile::opened(int fd) {
    const timespec asked = clock_now();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_error_text(err));
    }
    std::shared_ptr<DiskFile> file(new DiskFile(fd, stamp_from(st, asked)));
    // Written just now: what it holds now is digested, so that a later change that leaves the
    // same times is still told apart. Without a digest such a file counts as changed.
    if (taken_too_soon(file->stamp_)) {
        auto read = read_through(fd, file->stamp_.size, false);
        struct stat after {};
        if (read && ::fstat(fd, &after) == 0 && same_attributes(st, after))
            file->stamp_.digest = read->digest;
    }
    return file;
}

std::shared_ptr<DiskFile> DiskFile::written(const fs::path &path, const WrittenFile &file) {
    FileStamp stamp;
    stamp.device = file.device;
    stamp.inode = file.inode;
    stamp.size = file.size;
    stamp.digest = file.digest;
    int fd = -1;
    const timespec asked = clock_now();
    if (auto opened = open_for_reading(path)) {
        struct stat st {};
        if (::fstat(*opened, &st) == 0 && std::uint64_t(st.st_dev) == file.device &&
            std::uint64_t(st.st_ino) == file.inode && std::uint64_t(st.st_size) == file.size) {
            stamp = stamp_from(st, asked);
            stamp.digest = file.digest;
            fd = *opened;
        } else {
            ::close(*opened);
        }
    }
    // Where the file could not be opened again (or another stood there already), the stamp
    // keeps its identity without times: whatever stands there later is compared by its bytes.
    if (fd < 0)
        stamp.taken = asked;
    return std::shared_ptr<DiskFile>(new DiskFile(fd, stamp));
}

DiskFile::~DiskFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DiskFile::holds_stamped_bytes(int fd, const struct stat &now, const timespec &asked) {
    if (!stamp_.digest)
        return false;
    auto read = read_through(fd, std::uint64_t(now.st_size), false);
    struct stat after {};
    if (!read || ::fstat(fd, &after) != 0 || !same_attributes(now, after) ||
        read->digest != *stamp_.digest)
        return false;
    // The bytes are the stamped ones as of `asked`: any later change gives other times, unless
    // this stamp too is taken too soon, when the bytes decide again next time.
    if (fd == fd_) {
        const std::uint64_t digest = *stamp_.digest;
        stamp_ = stamp_from(now, asked);
        stamp_.digest = digest;
    }
    return true;
}

std::optional<Bytes> DiskFile::bytes_if_unchanged() {
    if (fd_ < 0)
        return std::nullopt;
    const timespec asked = clock_now();
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        return std::nullopt;
    const AttributeVerdict verdict = compare_attributes(stamp_, now);
    if (verdict != AttributeVerdict::Same && verdict != AttributeVerdict::AskBytes)
        return std::nullopt;
    auto read = read_through(fd_, std::uint64_t(now.st_size), true);
    struct stat after {};
    if (!read || ::fstat(fd_, &after) != 0 || !same_attributes(now, after))
        return std::nullopt;
    if (verdict == AttributeVerdict::AskBytes) {
        if (!stamp_.digest || *stamp_.digest != read->digest)
            return std::nullopt;
        stamp_ = stamp_from(now, asked);
    }
    stamp_.digest = read->digest;
    return std::move(read->bytes);
}

bool DiskFile::unchanged() {
    if (fd_ < 0)
        return false;
    const timespec asked = clock_now();
    struct stat now {};
    if (::fstat(fd_, &now) != 0)
        return false;
    switch (compare_attributes(stamp_, now)) {
    case AttributeVerdict::Same:
        return true;
    case AttributeVerdict::AskBytes:
        return holds_stamped_bytes(fd_, now, asked);
    default:
        return false;
    }
}

FileState DiskFile::state_at(const fs::path &path) {
    const timespec asked = clock_now();
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
        // Nothing there to overwrite; any other failure is the save's to report.
        return errno == ENOENT ? FileState::Gone : FileState::Same;
    const AttributeVerdict verdict = compare_attributes(stamp_, now);
    switch (verdict) {
    case AttributeVerdict::Same:
        return FileState::Same;
    case AttributeVerdict::Shorter:
        return FileState::Shorter;
    case AttributeVerdict::Grown:
        return FileState::Changed;
    case AttributeVerdict::AskBytes:
    case AttributeVerdict::Replaced:
        break;
    }
    const FileState otherwise =
        verdict == AttributeVerdict::Replaced ? FileState::Replaced : FileState::Changed;
    if (verdict == AttributeVerdict::AskBytes && fd_ >= 0)
        return holds_stamped_bytes(fd_, now, asked) ? FileState::Same : otherwise;
    auto opened = open_for_reading(path);
    if (!opened)
        return otherwise;
    struct stat there {};
    const bool same = ::fstat(*opened, &there) == 0 && there.st_dev == now.st_dev &&
                      there.st_ino == now.st_ino && holds_stamped_bytes(*opened, there, asked);
    ::close(*opened);
    return same ? FileState::Same : otherwise;
}

Error file_changed_error(FileState state) {
    const char *text = "Die Datei wurde inzwischen von einem anderen Programm geändert";
    if (state == FileState::Replaced)
        text = "Die Datei wurde inzwischen durch eine andere ersetzt";
    else if (state == FileState::Shorter)
        text = "Die Datei wurde inzwischen gekürzt";
    return Error(text).with_kind(ErrorKind::FileChangedOnDisk);
}

} // namespace engine
