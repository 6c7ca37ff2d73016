/*
 * Keeps a full second copy of a file's new contents while that file is overwritten, so that an
 * overwrite cut short can be run again. The calls go in order: create() writes the header and path
 * and leaves the descriptor where the contents begin, seal() records their length and renames
 * ".part" to ".journal", copy_to() overwrites the target, finish() deletes the journal. At start,
 * finish_interrupted_saves() goes by the suffix: sealed journals are copied out, unsealed ones are
 * cleared away. The lock a SaveJournal holds on its file makes such a scan pass over journals
 * still in use.
 */
#include "save/save_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/created_files.hpp"
#include "engine/log.hpp"
#include "save/file_write.hpp"
#include "save/temp_notes.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "lumora-save-";
// The suffix carries the state: a ".part" may be incomplete and is never copied out, a ".journal"
// is complete and already synced.
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kSealedSuffix = ".journal";
constexpr std::array<char, 8> kMagic{'L', 'M', 'R', 'S', 'A', 'V', 'E', '1'};
constexpr std::uint64_t kLongestPath = 64 * 1024;

// What a journal starts with; the target's path follows, then the contents.
struct Header {
    // Written and read as raw memory, so member order and types are the file format. With these
    // five 8-byte fields the header takes 40 bytes; a 13-byte path puts the contents at offset 53.
    std::array<char, 8> magic = kMagic;
    std::uint64_t dev = 0;  // the target's identity: a file that took its path meanwhile is not
    std::uint64_t ino = 0;  // written over
    std::uint64_t size = 0; // of the contents; 0 until sealed
    std::uint64_t path_size = 0;
};

// Falls back to "/tmp" when the system's answer is an error, for example when TMPDIR names a
// folder that does not exist.
fs::path temp_folder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

// The folders a journal may go to for a file on device `dev`, best first: the cache folder (made
// when missing), the temporary folder only on the same file system, and the cache folder also
// on another one.
std::vector<fs::path> journal_folders(dev_t dev) {
    std::vector<fs::path> same, other;
    const fs::path cache = user_cache_folder();
    if (!cache.empty()) {
        std::error_code ec;
        fs::create_directories(cache, ec);
        struct stat st {};
        if (::stat(cache.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            (st.st_dev == dev ? same : other).push_back(cache);
    }
    const fs::path temp = temp_folder();
    struct stat st {};
    if (::stat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev)
        same.push_back(temp);
    // With the cache on the target's device the result is cache, then temp if it is there too.
    // With only temp on that device it is temp, then cache. It may be empty, and create() then
    // fails.
    same.insert(same.end(), other.begin(), other.end());
    return same;
}

// Works at explicit offsets and leaves the descriptor's own position alone. Short writes are
// continued, and a write of 0 bytes counts as EIO so that the loop cannot spin.
Status pwrite_all(int fd, const void *data, std::size_t size, off_t at) {
    const auto *d = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, d, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(system_error_text(n < 0 ? errno : EIO));
        d += n;
        at += n;
        size -= std::size_t(n);
    }
    return {};
}

// False also when the file ends before `size` bytes were read, so a truncated journal is never
// taken for a whole one.
bool pread_all(int fd, void *data, std::size_t size, off_t at) {
    auto *d = static_cast<std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, d, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        d += n;
        at += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies in blocks of 1 MiB, so 2.5 MiB goes as 1, 1 and 0.5. The offsets start from 0 on each
// call, which is why a copy that broke off can simply be repeated from the start.
Status copy_contents(int from, std::uint64_t offset, std::uint64_t size, int to) {
    std::vector<std::uint8_t> block(1 << 20);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), size - done));
        if (!pread_all(from, block.data(), n, off_t(offset + done)))
            return fail(system_error_text(EIO));
        if (auto ok = pwrite_all(to, block.data(), n, off_t(done)); !ok)
            return ok;
        done += n;
    }
    // Cuts off the tail when the old file was longer than the new contents.
    if (::ftruncate(to, off_t(size)) != 0)
        return fail(system_error_text(errno));
    return sync_file(to);
}

// The exact length keeps out other files with the same prefix: 12 characters of prefix, 16 hex
// digits and 8 of ".journal" make 36.
bool is_journal_name(std::string_view name, std::string_view suffix) {
    return name.starts_with(kPrefix) && name.ends_with(suffix) &&
           name.size() == kPrefix.size() + 16 + suffix.size();
}

// A journal file of this user, opened and locked; nullopt when another process holds it or it
// is not ours.
struct OpenJournal {
    int fd = -1;
    struct stat st {};
    OpenJournal() = default;
    // The descriptor moves along with its lock; were it left in the source, the source's
    // destructor would close it and release the lock.
    OpenJournal(OpenJournal &&o) noexcept : fd(std::exchange(o.fd, -1)), st(o.st) {}
    ~OpenJournal() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<OpenJournal> lock_journal(const fs::path &path) {
    OpenJournal j;
    // O_NOFOLLOW refuses a symlink under the journal's name, and O_NONBLOCK keeps a FIFO there
    // from hanging the start.
    j.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (j.fd < 0 || ::fstat(j.fd, &j.st) != 0 || !S_ISREG(j.st.st_mode) ||
        j.st.st_uid != ::geteuid() || (j.st.st_mode & 022) != 0)
        return std::nullopt;
    // Does not wait: a held lock means a save is still running, and its journal is left alone. The
    // early returns close the descriptor through the destructor.
    if (::flock(j.fd, LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    return j;
}

// `target` receives the path and is only meaningful when a header is returned. The path length is
// checked before it sizes the string, so a damaged header cannot ask for a huge allocation.
std::optional<Header> read_header(const OpenJournal &j, std::string &target) {
    Header h;
    if (!pread_all(j.fd, &h, sizeof h, 0) || h.magic != kMagic || h.path_size == 0 ||
        h.path_size > kLongestPath)
        return std::nullopt;
    // The parts must add up to the file's size: 40 + 13 + 1000 contents bytes need exactly 1053. A
    // header whose size is still 0 fails here as soon as contents follow it.
    if (std::uint64_t(j.st.st_size) != sizeof h + h.path_size + h.size)
        return std::nullopt;
    target.resize(std::size_t(h.path_size));
    if (!pread_all(j.fd, target.data(), target.size(), sizeof h))
        return std::nullopt;
    return h;
}

// Every journal file of every folder a journal may be in, with its name.
void for_each_journal(const std::function<void(const fs::path &, std::string_view)> &visit) {
    std::vector<fs::path> folders;
    if (auto cache = user_cache_folder(); !cache.empty())
        folders.push_back(std::move(cache));
    folders.push_back(temp_folder());
    for (const auto &folder : folders) {
        std::error_code ec;
        // Names are gathered before any visit, because visitors delete files and a folder should
        // not change under its iterator.
        std::vector<fs::path> found;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            found.push_back(it->path());
        for (const auto &p : found)
            visit(p, p.filename().native());
    }
}

// Writes a sealed journal's contents over its file, when that is still the file it was made for.
void finish_one(const fs::path &path) {
    auto j = lock_journal(path);
    if (!j)
        return;
    auto log = log::get(log::kEngine);
    std::string target;
    const auto h = read_header(*j, target);
    if (!h) {
        log->warn("unreadable save journal removed: {}", path.string());
        ::unlink(path.c_str());
        return;
    }
    // Without O_CREAT a missing target is not made anew, and O_NOFOLLOW refuses a symlink that has
    // taken its place.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    std::error_code ec;
    if (fd < 0 && errno == ENOENT && !fs::exists(fs::path(target).parent_path(), ec)) {
        log->warn("interrupted save of {} not finished yet: its folder is not there", target);
        return; // a medium not mounted now: kept for a later start
    }
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dev_t(h->dev) ||
        st.st_ino != ino_t(h->ino)) {
        if (fd >= 0)
            ::close(fd);
        log->warn("interrupted save of {} not finished: the file is gone or was replaced", target);
        ::unlink(path.c_str());
        return;
    }
    // Returns only after the target is synced, so the journal is deleted once the contents no
    // longer depend on it.
    auto ok = copy_contents(j->fd, sizeof(Header) + h->path_size, h->size, fd);
    ::close(fd);
    if (!ok) {
        log->warn("interrupted save of {} not finished: {}", target, ok.error().full_text());
        return; // kept for the next start
    }
    ::unlink(path.c_str());
    log->info("interrupted save of {} finished", target);
}

} // namespace

// A relative or unset XDG_CACHE_HOME falls through to HOME. The empty path means there is no cache
// folder, and callers must test for it before use.
fs::path user_cache_folder() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return fs::path(xdg) / "lumora";
    const char *home = std::getenv("HOME");
    if (home && *home == '/')
        return fs::path(home) / ".cache" / "lumora";
    return {};
}

Result<SaveJournal> SaveJournal::create(const fs::path &target, const struct stat &target_st) {
    const std::string path_text = target.native();
    if (path_text.size() > kLongestPath)
        return std::unexpected(Error(system_error_text(ENAMETOOLONG))
                                   .context(kInPlaceSaveUnsafe)
                                   .with_kind(ErrorKind::InPlaceSaveUnsafe));
    std::random_device rd;
    // Reported when there was no folder to try at all.
    int last_error = EACCES;
    for (const auto &folder : journal_folders(target_st.st_dev)) {
        // Two 32-bit values in 8 hex digits each give the 16 that is_journal_name() expects.
        const fs::path name =
            folder / fmt::format("{}{:08x}{:08x}{}", kPrefix, rd(), rd(), kPartSuffix);
        // O_EXCL never takes over an existing file. Mode 0600 matters later as well:
        // lock_journal() rejects a journal that group or others may write.
        const int fd = create_file(name, O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        SaveJournal j;
        j.path_ = name;
        j.fd_ = fd;
        j.dev_ = target_st.st_dev;
        j.ino_ = target_st.st_ino;
        j.data_offset_ = sizeof(Header) + path_text.size();
        (void)::flock(fd, LOCK_EX); // a fresh file nobody else has open: granted at once
        Header h;
        h.dev = std::uint64_t(target_st.st_dev);
        h.ino = std::uint64_t(target_st.st_ino);
        h.path_size = path_text.size();
        auto ok = pwrite_all(fd, &h, sizeof h, 0);
        if (ok)
            ok = pwrite_all(fd, path_text.data(), path_text.size(), sizeof h);
        // pwrite does not move the file position, so it is set here for a caller that appends the
        // contents with plain writes.
        if (ok && ::lseek(fd, off_t(j.data_offset_), SEEK_SET) < 0)
            ok = fail(system_error_text(errno));
        // Returning destroys `j`, which removes the half-made journal; the remaining folders are
        // not tried.
        if (!ok)
            return std::unexpected(std::move(ok.error())
                                       .context(kInPlaceSaveUnsafe)
                                       .with_kind(ErrorKind::InPlaceSaveUnsafe));
        return j;
    }
    return std::unexpected(Error(system_error_text(last_error))
                               .context(kInPlaceSaveUnsafe)
                               .with_kind(ErrorKind::InPlaceSaveUnsafe));
}

SaveJournal::SaveJournal(SaveJournal &&o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), data_offset_(o.data_offset_),
      size_(o.size_), dev_(o.dev_), ino_(o.ino_), sealed_(o.sealed_) {
    // A moved-from path may keep its text, and the source's destructor would then unlink the
    // journal now owned here.
    o.path_.clear();
}

SaveJournal::~SaveJournal() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
    // A sealed journal outlives the object on purpose: it is what the next start finishes the save
    // from.
    if (!sealed_ && !path_.empty())
        ::unlink(path_.c_str());
}

// `size` must be the number of bytes written after the path, or read_header() will reject the
// journal.
Status SaveJournal::seal(std::uint64_t size) {
    size_ = size;
    Header h;
    h.dev = std::uint64_t(dev_);
    h.ino = std::uint64_t(ino_);
    h.size = size;
    h.path_size = data_offset_ - sizeof(Header);
    if (auto ok = pwrite_all(fd_, &h, sizeof h, 0); !ok)
        return ok;
    // Must come before the rename, so that the sealed name never stands for contents that are not
    // on disk yet.
    if (auto ok = sync_file(fd_); !ok)
        return ok;
    std::string sealed = path_.native();
    sealed.replace(sealed.size() - kPartSuffix.size(), kPartSuffix.size(), kSealedSuffix);
    if (::rename(path_.c_str(), sealed.c_str()) != 0)
        return fail(system_error_text(errno));
    path_ = sealed;
    // Set only after the rename: when an earlier step fails, the destructor still removes the
    // journal.
    sealed_ = true;
    sync_folder_of(path_);
    return {};
}

// Needs seal() first, which sets the size. On failure the sealed journal stays, so the copy can be
// repeated at the next start.
Status SaveJournal::copy_to(int target_fd) const {
    return copy_contents(fd_, data_offset_, size_, target_fd);
}

void SaveJournal::finish() {
    ::unlink(path_.c_str());
    // With the path cleared, the destructor only closes the descriptor.
    sealed_ = false;
    path_.clear();
    // A journal of an earlier save of this file that could not be written over it is
    // superseded now: finishing it at the next start would undo this save.
    for_each_journal([&](const fs::path &p, std::string_view name) {
        if (!is_journal_name(name, kSealedSuffix))
            return;
        auto j = lock_journal(p);
        std::string target;
        if (!j)
            return;
        // Matched by device and inode rather than by path, so a journal made under another name of
        // the same file is found too.
        if (auto h = read_header(*j, target); h && h->dev == dev_ && h->ino == ino_)
            ::unlink(p.c_str());
    });
}

void finish_interrupted_saves() {
    for_each_journal([](const fs::path &p, std::string_view name) {
        if (is_journal_name(name, kSealedSuffix))
            finish_one(p);
        else if (is_journal_name(name, kPartSuffix))
            remove_if_left_behind(p); // an unfinished copy: its file was never touched
    });
    // Deals with the temporary files of saves that go by rename, which have no journal.
    remove_noted_temp_files();
}

} // namespace engine
