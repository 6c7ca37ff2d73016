/*
 * Opens files with O_CREAT and reports every success, with path and permission bits, to one
 * process-wide watch if one is set. A mutex guards both replacing and calling it.
 */
#include "engine/created_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

namespace engine {
namespace {

std::mutex watch_mutex;
testing::CreatedFileWatch &watch() {
    static testing::CreatedFileWatch w;
    return w;
}

} // namespace

int create_file(const std::filesystem::path &path, int flags, mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_CREAT, mode);
    if (fd >= 0)
        note_created_file(path, fd);
    return fd;
}

// The watch runs under the lock, so it must not call back into these functions.
void note_created_file(const std::filesystem::path &path, int fd) {
    std::lock_guard lock(watch_mutex);
    if (!watch())
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        watch()(path, st.st_mode & 07777);
}

namespace testing {
void watch_created_files(CreatedFileWatch w) {
    std::lock_guard lock(watch_mutex);
    watch() = std::move(w);
}
} // namespace testing

} // namespace engine
