/*
 * Opens a path without waiting, checks through the descriptor that it is a regular file, then
 * switches it back to blocking reads. The whole-file reader builds on this and puts its own prefix
 * before the reason. On failure each function closes the descriptor it holds; on success the
 * opener hands it to its caller.
 */
#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace engine {
namespace {

Error not_a_file(mode_t mode) {
    return Error(S_ISDIR(mode) ? "ist ein Ordner" : "ist keine Datei");
}

} // namespace

Result<int> open_for_reading(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int err = errno;
        // A socket cannot be opened at all; say what it is rather than the system's riddle.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return std::unexpected(not_a_file(st.st_mode));
        return fail(system_error_text(err));
    }
    // Asks the descriptor rather than the path, so the answer holds for the file actually opened
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(not_a_file(st.st_mode));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(system_error_text(err));
    }
    return fd;
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path &path) {
    auto opened = open_for_reading(path);
    if (!opened)
        return fail("Datei nicht lesbar: {}", opened.error().message());
    const int fd = *opened;
    std::vector<std::uint8_t> out;
    std::uint8_t buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any byte arrived; trying again loses nothing.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail("Datei nicht lesbar: {}", system_error_text(err));
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

} // namespace engine
