#include "save/temp_notes.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/created_files.hpp"
#include "engine/log.hpp"
#include "save/file_write.hpp"
#include "save/save_journal.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "lumora-temp-";
constexpr std::string_view kSuffix = ".note";
constexpr std::size_t kLongestNote = 64 * 1024;

bool is_note_name(std::string_view name) {
    return name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
           name.size() == kPrefix.size() + 16 + kSuffix.size();
}

// The note's text, read whole; nothing when it is not a note of ours.
std::optional<std::string> read_note(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        std::size_t(st.st_size) > kLongestNote)
        return std::nullopt;
    std::string text(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += std::size_t(n);
    }
    return text;
}

// One note of an ended run: its temporary file goes, then the note. Kept while the file is
// still there (its writer holds it, or it is newer than this run) or its folder is missing (a
// medium not mounted now).
void remove_noted(const fs::path &note) {
    const int fd = ::open(note.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    // Locked: its save still runs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const auto text = read_note(fd);
    bool done = true;
    if (text && !text->empty()) {
        const fs::path temp(*text);
        // Only a temporary file of a save: a damaged or foreign note must not cost a user's file.
        if (temp.is_absolute() && is_temp_name(temp.filename().native())) {
            struct stat st {};
            if (::lstat(temp.c_str(), &st) == 0) {
                remove_if_left_behind(temp);
                done = ::lstat(temp.c_str(), &st) != 0;
                if (done)
                    log::get(log::kEngine)
                        ->info("temporary file of an interrupted save removed: {}", temp.string());
            } else if (errno == ENOENT) {
                std::error_code ec;
                done = fs::exists(temp.parent_path(), ec);
            }
        }
    }
    if (done)
        ::unlink(note.c_str());
    ::close(fd); // the lock goes with it
}

} // namespace

std::optional<TempNote> TempNote::create() {
    const fs::path folder = user_cache_folder();
    if (folder.empty())
        return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path name =
            folder / fmt::format("{}{:08x}{:08x}{}", kPrefix, rd(), rd(), kSuffix);
        const int fd = create_file(name, O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        (void)::flock(fd, LOCK_EX); // a fresh file nobody else has open: granted at once
        TempNote note;
        note.path_ = name;
        note.fd_ = fd;
        return note;
    }
    return std::nullopt;
}

TempNote::TempNote(TempNote &&o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {
    o.path_.clear();
}

TempNote::~TempNote() {
    if (!path_.empty())
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
}

bool TempNote::name(const fs::path &temp) {
    std::error_code ec;
    const std::string text = fs::absolute(temp, ec).native();
    if (ec || text.size() > kLongestNote)
        return false;
    // A kill, not a power cut, is what leaves the file behind: the note needs no sync.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return ::ftruncate(fd_, off_t(text.size())) == 0;
}

void remove_noted_temp_files() {
    const fs::path folder = user_cache_folder();
    if (folder.empty())
        return;
    std::error_code ec;
    std::vector<fs::path> notes;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_note_name(it->path().filename().native()))
            notes.push_back(it->path());
    for (const auto &note : notes)
        remove_noted(note);
}

} // namespace engine
