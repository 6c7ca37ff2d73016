#include "save/file_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "engine/created_files.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// When this process started, near enough: our files older than that were left by an earlier run.
const timespec kStarted = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}();

// Follows symlinks to the file that is really written; a dangling link gives the missing file
// it points to, which is then created.
Result<fs::path> resolve_links(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec)
            return fail("Verknüpfung nicht lesbar: {}", system_error_text(ec.value()));
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return fail("Zu viele Verknüpfungsebenen: {}", p.string());
}

Status write_all(int fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(system_error_text(n < 0 ? errno : EIO));
        data += n;
        size -= std::size_t(n);
    }
    return {};
}

fs::path folder_of(const fs::path &target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// A new, exclusive file beside the target, locked for as long as it is written, born with
// `mode`. The name does not repeat the target's: a long file name would make it too long for the
// folder. The name is noted first (when there is a note), so that no moment exists in which a
// kill leaves the file without its note.
int create_temp(const fs::path &target, mode_t mode, fs::path &out, int &err,
                std::optional<TempNote> &note) {
    std::random_device rd;
    const fs::path folder = folder_of(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = folder / fmt::format(".lumora-save-{:08x}.tmp", rd());
        if (note && !note->name(name))
            note.reset(); // then only a later save into the folder finds a leftover
        const int fd = create_file(name, O_WRONLY | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            (void)::flock(fd, LOCK_EX); // a fresh file nobody else has open: granted at once
            out = name;
            return fd;
        }
        if (errno != EEXIST) {
            err = errno;
            return -1;
        }
    }
    err = EEXIST;
    return -1;
}

// Temporary files of saves that a kill ended, beside `own`.
void remove_leftovers(const fs::path &folder, const fs::path &own) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_temp_name(it->path().filename().native()) && it->path() != own)
            found.push_back(it->path());
    for (const auto &p : found)
        remove_if_left_behind(p);
}

bool older_than_this_run(const struct stat &st) {
    return st.st_mtim.tv_sec < kStarted.tv_sec ||
           (st.st_mtim.tv_sec == kStarted.tv_sec && st.st_mtim.tv_nsec < kStarted.tv_nsec);
}

} // namespace

std::optional<WrittenFile> FileWriter::written_file_of(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return WrittenFile{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
                       std::uint64_t(st.st_size), digest_.value()};
}

bool is_temp_name(std::string_view name) {
    for (std::string_view prefix : {".lumora-save-", ".lumora-"}) {
        if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
            continue;
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.size() == 8 &&
            digits.find_first_not_of("0123456789abcdef") == std::string_view::npos)
            return true;
    }
    return false;
}

Status sync_file(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return fail(system_error_text(errno));
    return {};
}

void sync_folder_of(const fs::path &path) {
    const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd); // best effort: the rename itself has happened
        ::close(dfd);
    }
}

void remove_if_left_behind(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {
    }, named{};
    // Unlinked while locked, and only when the name still is this file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && older_than_this_run(st) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == st.st_ino && named.st_dev == st.st_dev)
        ::unlink(path.c_str());
    ::close(fd);
}

Result<FileWriter> FileWriter::create(const fs::path &requested) {
    auto resolved = resolve_links(requested);
    if (!resolved)
        return std::unexpected(std::move(resolved.error()));
    FileWriter w;
    w.target_ = *resolved;

    struct stat st {};
    const bool exists = ::stat(w.target_.c_str(), &st) == 0;
    if (exists) {
        // The permission test a direct open for writing makes: a file we may not write fails
        // here. Asked without opening it, so that watchers see no write to the old file.
        if (::faccessat(AT_FDCWD, w.target_.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(system_error_text(errno));
        if (S_ISDIR(st.st_mode))
            return fail(system_error_text(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe cannot be replaced by renaming; it is written as it is. Without
            // waiting for a pipe's reader, which would stop the engine thread.
            w.fd_ = ::open(w.target_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
            if (w.fd_ < 0)
                return fail(system_error_text(errno));
            const int flags = ::fcntl(w.fd_, F_GETFL);
            if (flags >= 0)
                (void)::fcntl(w.fd_, F_SETFL, flags & ~O_NONBLOCK);
            w.in_place_ = true;
            return w;
        }
    }

    int err = 0;
    if (auto note = TempNote::create())
        w.note_.emplace(std::move(*note));
    // A new file is born as a direct creation would make it (0666 under the umask). One that
    // replaces a file is born private and takes the old file's owner and mode before the first
    // byte goes in: born with a wider mode, it could be opened by others between its creation
    // and the change, and read through that handle later; its owner goes first, since the
    // group of a file made by us may not be the old file's.
    w.fd_ = create_temp(w.target_, exists ? 0600 : 0666, w.temp_, err, w.note_);
    if (w.fd_ < 0) {
        w.note_.reset();
        // Only a folder that refuses new files while the file itself may be written is written
        // in place; every other failure leaves the old file alone.
        if (!exists || (err != EACCES && err != EPERM))
            return fail(system_error_text(err));
        auto journal = SaveJournal::create(w.target_, st);
        if (!journal)
            return std::unexpected(std::move(journal.error()));
        w.journal_.emplace(std::move(*journal));
        w.fd_ = w.journal_->fd();
        w.in_place_ = true;
        return w;
    }
    remove_leftovers(folder_of(w.target_), w.temp_);
    if (exists) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(w.fd_, st.st_uid, st.st_gid); // keeps the owner where we may
        if (::fchmod(w.fd_, st.st_mode & 07777) != 0) {
            const int e = errno;
            w.discard();
            return std::unexpected(
                Error(system_error_text(e)).context("Dateirechte nicht übernehmbar"));
        }
    }
    return w;
}

FileWriter::FileWriter(FileWriter &&o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(std::exchange(o.fd_, -1)),
      in_place_(o.in_place_), done_(std::exchange(o.done_, true)), failure_(std::move(o.failure_)),
      failed_(o.failed_), buffer_(std::move(o.buffer_)), put_(o.put_),
      journal_(std::move(o.journal_)), note_(std::move(o.note_)), written_(o.written_),
      digest_(std::move(o.digest_)), written_file_(std::move(o.written_file_)) {
    o.temp_.clear();
    o.journal_.reset();
    o.note_.reset();
}

FileWriter::~FileWriter() {
    if (!done_)
        discard();
}

void FileWriter::discard() {
    if (fd_ >= 0 && !journal_)
        ::close(fd_); // the journal closes its own
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    note_.reset();    // after the temporary file: its note must not go first
    journal_.reset(); // removed unless sealed: then the next start finishes the save from it
    done_ = true;
}

// Each piece written before the last is handed to the disk at once (without waiting), so that
// the sync at the end finds little left to write; the last one goes with that sync.
Status FileWriter::put(const std::uint8_t *data, std::size_t size, bool last) {
    auto ok = write_all(fd_, data, size);
    if (ok && !last)
        (void)::sync_file_range(fd_, off_t(put_), off_t(size), SYNC_FILE_RANGE_WRITE);
    put_ += size;
    return ok;
}

Status FileWriter::flush_buffer(bool last) {
    if (buffer_.empty())
        return {};
    auto ok = put(buffer_.data(), buffer_.size(), last);
    buffer_.clear();
    return ok;
}

Status FileWriter::write(const void *data, std::size_t size) {
    if (failed_)
        return std::unexpected(failure_);
    if (done_)
        return fail("Datei bereits geschlossen");
    const auto *d = static_cast<const std::uint8_t *>(data);
    written_ += size;
    digest_.add(data, size);
    if (buffer_.size() + size > kBufferSize) {
        if (auto ok = flush_buffer(); !ok) {
            failed_ = true;
            failure_ = ok.error();
            return ok;
        }
    }
    if (size >= kBufferSize) {
        auto ok = put(d, size);
        if (!ok) {
            failed_ = true;
            failure_ = ok.error();
        }
        return ok;
    }
    buffer_.insert(buffer_.end(), d, d + size);
    return {};
}

Status FileWriter::commit() {
    if (failed_) {
        discard();
        return std::unexpected(failure_);
    }
    if (done_)
        return fail("Datei bereits geschlossen");
    auto finish = [&]() -> Status {
        if (auto ok = flush_buffer(true); !ok)
            return ok;
        if (journal_)
            return overwrite_in_place();
        if (auto ok = sync_file(fd_); !ok)
            return ok;
        const std::optional<WrittenFile> file = written_file_of(fd_);
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            return fail(system_error_text(errno));
        if (!temp_.empty()) {
            if (::rename(temp_.c_str(), target_.c_str()) != 0)
                return fail(system_error_text(errno));
            temp_.clear();
            sync_folder_of(target_);
            written_file_ = file;
        }
        return {};
    };
    auto ok = finish();
    discard();
    return ok;
}

// The old file stays whole until the new contents are complete in the journal and their size is
// known to fit: within the file size limit and reserved on the disk. Only then is the journal
// sealed and the file written over from the start, cut to the new size and synced.
Status FileWriter::overwrite_in_place() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        written_ > limit.rlim_cur)
        return fail(system_error_text(EFBIG));
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(system_error_text(errno));
    auto written_over = [&]() -> Status {
        // Reserved without growing the file: a kill before the journal is sealed leaves the
        // old file exactly as it was.
        if (written_ > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(written_)) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            return fail(system_error_text(errno));
        if (auto ok = journal_->seal(written_); !ok)
            return ok;
        if (auto ok = journal_->copy_to(fd); !ok)
            return ok;
        written_file_ = written_file_of(fd);
        return {};
    }();
    if (::close(fd) != 0 && written_over) {
        written_file_.reset();
        return fail(system_error_text(errno));
    }
    if (!written_over)
        return written_over;
    journal_->finish();
    return {};
}

Status write_file_safely(const fs::path &target, std::span<const std::uint8_t> data,
                         std::optional<WrittenFile> *written) {
    auto w = FileWriter::create(target);
    if (!w)
        return std::unexpected(std::move(w.error()));
    if (auto ok = w->write(data.data(), data.size()); !ok)
        return ok;
    auto ok = w->commit();
    if (ok && written)
        *written = w->written_file();
    return ok;
}

} // namespace engine
