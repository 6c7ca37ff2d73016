#include "file_write.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 8 * 1024;

std::string os_error(int err) {
    return std::strerror(err);
}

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
            return fail("Verknüpfung nicht lesbar: {}", ec.message());
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return fail("Zu viele Verknüpfungsebenen: {}", p.string());
}

Status write_all(int fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
        if (n == 0)
            return fail("Schreiben fehlgeschlagen: {}", os_error(EIO));
        data += n;
        size -= std::size_t(n);
    }
    return {};
}

// A new, exclusive file beside the target. Created with 0666 so that the process's umask gives
// a new file the same mode a direct creation would. The name does not repeat the target's: a
// long file name would make it too long for the folder.
int create_temp(const fs::path &target, fs::path &out, int &err) {
    std::random_device rd;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = folder / fmt::format(".lumora-{:08x}.tmp", rd());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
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

void sync_folder(const fs::path &target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd); // best effort: the rename itself has happened
        ::close(dfd);
    }
}

} // namespace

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
            return fail("Datei nicht beschreibbar: {}", os_error(errno));
        if (S_ISDIR(st.st_mode))
            return fail("Datei nicht beschreibbar: {}", os_error(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe cannot be replaced by renaming; it is written as it is.
            w.fd_ = ::open(w.target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (w.fd_ < 0)
                return fail("Datei nicht beschreibbar: {}", os_error(errno));
            w.in_place_ = true;
            return w;
        }
    }

    int err = 0;
    w.fd_ = create_temp(w.target_, w.temp_, err);
    if (w.fd_ < 0) {
        // Only a folder that refuses new files while the file itself may be written is written
        // in place; every other failure leaves the old file alone.
        if (!exists || (err != EACCES && err != EPERM))
            return fail("Datei anlegen fehlgeschlagen: {}", os_error(err));
        // The contents are kept in memory until the end, so that the old file is touched only
        // once everything is ready.
        w.in_place_ = true;
        return w;
    }
    if (exists) {
        if (::fchmod(w.fd_, st.st_mode & 07777) != 0) {
            const int e = errno;
            w.discard();
            return fail("Dateirechte nicht übernehmbar: {}", os_error(e));
        }
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(w.fd_, st.st_uid, st.st_gid); // keeps the owner where we may
    }
    return w;
}

FileWriter::FileWriter(FileWriter &&o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), fd_(std::exchange(o.fd_, -1)),
      in_place_(o.in_place_), done_(std::exchange(o.done_, true)), failure_(std::move(o.failure_)),
      failed_(o.failed_), buffer_(std::move(o.buffer_)) {
    o.temp_.clear();
}

FileWriter::~FileWriter() {
    if (!done_)
        discard();
}

void FileWriter::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    done_ = true;
}

Status FileWriter::flush_buffer() {
    if (buffer_.empty())
        return {};
    auto ok = write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

Status FileWriter::write(const void *data, std::size_t size) {
    if (failed_)
        return std::unexpected(failure_);
    if (done_)
        return fail("Schreiben fehlgeschlagen: Datei bereits geschlossen");
    const auto *d = static_cast<const std::uint8_t *>(data);
    if (in_place_ && fd_ < 0) {
        buffer_.insert(buffer_.end(), d, d + size); // written over the target at commit
        return {};
    }
    if (buffer_.size() + size > kBufferSize) {
        if (auto ok = flush_buffer(); !ok) {
            failed_ = true;
            failure_ = ok.error();
            return ok;
        }
    }
    if (size >= kBufferSize) {
        auto ok = write_all(fd_, d, size);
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
        return fail("Schreiben fehlgeschlagen: Datei bereits geschlossen");
    auto finish = [&]() -> Status {
        if (in_place_ && fd_ < 0)
            return overwrite_in_place();
        if (auto ok = flush_buffer(); !ok)
            return ok;
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
        if (!temp_.empty()) {
            if (::rename(temp_.c_str(), target_.c_str()) != 0)
                return fail("Datei ersetzen fehlgeschlagen: {}", os_error(errno));
            temp_.clear();
            sync_folder(target_);
        }
        return {};
    };
    auto ok = finish();
    discard();
    return ok;
}

// The old file stays whole until its new size is known to fit: within the file size limit and
// reserved on the disk. Only then is it written over from the start, cut to the new size and
// synced.
Status FileWriter::overwrite_in_place() {
    const std::size_t size = buffer_.size();
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur)
        return fail("Schreiben fehlgeschlagen: {}", os_error(EFBIG));
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0)
        return fail("Datei nicht beschreibbar: {}", os_error(errno));
    if (size > 0) {
        const int err = ::posix_fallocate(fd_, 0, off_t(size));
        if (err != 0)
            return fail("Speicherplatz nicht reservierbar: {}", os_error(err));
    }
    if (auto ok = flush_buffer(); !ok)
        return ok;
    if (::ftruncate(fd_, off_t(size)) != 0)
        return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        return fail("Schreiben fehlgeschlagen: {}", os_error(errno));
    return {};
}

Status write_file_safely(const fs::path &target, std::span<const std::uint8_t> data) {
    auto w = FileWriter::create(target);
    if (!w)
        return std::unexpected(std::move(w.error()));
    if (auto ok = w->write(data.data(), data.size()); !ok)
        return ok;
    return w->commit();
}

} // namespace engine
